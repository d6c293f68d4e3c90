/*
 * Gives the rest of the program its directories, process rights, whole-file reads, hashes, number
 * checks and text layout. The directory functions build on one another: the resource directory
 * falls back to one beside the executable, whose own directory is looked up once and kept in a
 * function static. That static is the one piece of state held between calls. Both file reads share
 * one template and both number checks share one prefix parser. Failures of the file reads come
 * back as false, while delete_directory and fmt_table can throw.
 */
#include "core/utils.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <type_traits>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace qor::core {

namespace {

// The executable's path as the kernel names it now. A file replaced or
// removed since the start (as a package upgrade does) has no canonical path:
// the link then reads as the path it had followed by " (deleted)".
std::string exe_path() {
    std::error_code ec;
    fs::path const canonical = fs::canonical("/proc/self/exe", ec);
    if (!ec) {
        return canonical.string();
    }
    std::string link = fs::read_symlink("/proc/self/exe", ec).string();
    if (ec) {
        return {};
    }
    constexpr std::string_view gone = " (deleted)";
    // With the suffix present, "/opt/a/prog (deleted)" becomes "/opt/a/prog". The strict
    // comparison means the path is never cut down to nothing.
    if (link.size() > gone.size() &&
        link.compare(link.size() - gone.size(), gone.size(), gone) == 0) {
        link.resize(link.size() - gone.size());
    }
    return link;
}

// An empty path from exe_path has no slash and so yields the root. A program lying directly in the
// root, such as "/prog", has its last slash at 0; substr(0, 0) would give an empty path, so that
// case is caught here too.
fs::path find_exe_dir() {
    std::string const exe = exe_path();
    auto const cut = exe.find_last_of("/\\");
    if (cut == std::string::npos || cut == 0) {
        return fs::path("/");
    }
    return fs::path(exe.substr(0, cut));
}

} // namespace

fs::path get_exe_dir() {
    // Found once, at the first call (the program's start): its file may be
    // replaced or removed while it runs.
    static fs::path const dir = find_exe_dir();
    return dir;
}

fs::path get_app_resource_dir() {
    return get_exe_dir() / ".." / "res";
}

fs::path get_resource_dir() {
    char const* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return get_app_resource_dir();
    }
    return fs::path(home) / ".qor" / "pd" / "res";
}

bool running_as_root() {
    return geteuid() == 0;
}

bool has_capture_perms() {
    return true;
}

// A missing rules directory answers true. False means that the walk ended, or stopped on an error,
// before the file was found.
bool host_has_udev_rules() {
    std::error_code ec;
    if (!fs::is_directory("/etc/udev/rules.d/", ec)) {
        return true;
    }
    // A folder that cannot be read holds no rules file this program can see.
    for (fs::directory_iterator it("/etc/udev/rules.d", ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // The loop condition tests ec, so the type check gets its own error code: one entry whose
        // type cannot be read must not end the walk.
        std::error_code kind;
        if (it->is_regular_file(kind) && it->path().filename() == "99-quorvane.rules") {
            return true;
        }
    }
    return false;
}

namespace {

// AT_EACCESS makes the kernel check the effective ids; without it faccessat uses the real ones,
// which differ in a set-uid program.
bool effective_access(fs::path const& path, int mode) {
    return faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0;
}

// Reads into a local vector and moves it to out only at the end, so a failed call leaves the
// caller's old content as it was.
template <typename Byte> bool read_whole_file(fs::path const& path, std::vector<Byte>& out) {
    std::error_code ec;
    if (!fs::exists(path, ec) || !is_readable(path) || !fs::is_regular_file(path, ec)) {
        return false;
    }
    auto const size = fs::file_size(path, ec);
    if (ec) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::vector<Byte> data;
    if constexpr (std::is_same_v<Byte, unsigned char>) {
        data.resize(size);
        // read() fails when fewer than size bytes arrive, so a file that shrank after file_size
        // was asked is an error. An empty file skips the read and succeeds with no bytes.
        if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size))) {
            return false;
        }
    } else {
        // Here the size is only a reservation: the iterators take whatever the stream yields up to
        // its end.
        data.reserve(size);
        data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return false;
        }
    }
    out = std::move(data);
    return true;
}

} // namespace

bool is_readable(fs::path const& path) {
    return effective_access(path, R_OK);
}

bool is_writable(fs::path const& path) {
    return effective_access(path, W_OK);
}

bool read_file(fs::path const& path, std::vector<unsigned char>& out) {
    return read_whole_file(path, out);
}

bool read_file(fs::path const& path, std::vector<char>& out) {
    return read_whole_file(path, out);
}

// Works depth first, because remove takes a directory only once it is empty. A path that does not
// exist counts as deleted. The filesystem calls are the throwing overloads, so an error such as a
// denied permission leaves as a filesystem_error, with the entries removed so far gone.
bool delete_directory(fs::path const& path) {
    if (!fs::exists(path)) {
        return true;
    }
    // Listed first so that removing entries cannot disturb the walk.
    std::vector<fs::directory_entry> entries(fs::directory_iterator(path), {});
    for (auto const& entry : entries) {
        // is_directory follows symlinks. The second test keeps a link to a directory from having
        // its target emptied; only the link is removed.
        bool const removed = entry.is_directory() && !entry.is_symlink()
                                 ? delete_directory(entry.path())
                                 : fs::remove(entry.path());
        if (!removed) {
            return false;
        }
    }
    return fs::remove(path);
}

// Arithmetic is modulo 2^32. "a" gives 5381 * 33 + 97 = 177670. The single byte 0xFF counts as -1
// and gives 177572, where an unsigned byte would give 177828.
std::uint32_t hash_djb2(std::string_view const& text) {
    std::uint32_t h = 5381;
    for (char const c : text) {
        // Bytes count as signed: the firmware files' keys were made that way.
        h = h * 33 +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
    }
    return h;
}

// zlib's: the same CRC, several bytes a step (firmware packages are large).
std::uint32_t crc32(unsigned crc, unsigned char const* data, unsigned len) {
    // zlib answers a null buffer with its start value 0, which would lose a running result.
    // Returning early keeps the crc for an empty piece, whatever data is.
    if (len == 0) {
        return crc;
    }
    return static_cast<std::uint32_t>(::crc32(crc, data, len));
}

// Empty pieces between separators are kept, but an empty one at the end is dropped: "a,,b," gives
// "a", "" and "b", and an empty text gives no pieces.
std::vector<std::string_view> split(char const* text, char separator) {
    std::vector<std::string_view> pieces;
    char const* start = text;
    char const* p = text;
    for (; *p != '\0'; ++p) {
        if (*p == separator) {
            pieces.emplace_back(start, std::size_t(p - start));
            start = p + 1;
        }
    }
    if (p != start) {
        pieces.emplace_back(start, std::size_t(p - start));
    }
    return pieces;
}

// Going through c_str() means that splitting ends at the first zero byte in text. Changing or
// destroying the string leaves the views dangling.
std::vector<std::string_view> split(std::string const& text, char separator) {
    return split(text.c_str(), separator);
}

namespace {

// A decimal prefix: optional '-', at least one digit, in the signed 64-bit
// range; anything after the digits is ignored.
bool parse_int_prefix(std::string const& text, std::int64_t& value) {
    // from_chars accepts neither leading blanks nor a plus sign, so " 5" and "+5" fail while
    // "12ab" gives 12. A number out of range is reported through ec although ptr has moved past
    // its digits, hence the test of both.
    char const* first = text.data();
    auto const [ptr, ec] = std::from_chars(first, first + text.size(), value, 10);
    return ec == std::errc{} && ptr != first;
}

} // namespace

bool is_int(std::string const& text) {
    std::int64_t value = 0;
    return parse_int_prefix(text, value);
}

// The accepted range is 0 to 2^63 - 1, as the parser is signed.
bool is_uint(std::string const& text) {
    std::int64_t value = 0;
    return parse_int_prefix(text, value) && value >= 0;
}

// Wall-clock milliseconds. The system clock can be set back, so a later call may return a smaller
// number.
std::int64_t time_since_epoch() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

char const* fmt_bool(bool value) {
    return value ? "true" : "false";
}

// The first pass finds the widest cell of each column, in bytes, and the second pads to it. Rows
// may differ in length. With gap 2, a column holding "a" and "bcd" puts 3 + 2 - 1 = 4 blanks after
// "a" and 2 after "bcd".
std::string fmt_table(std::vector<std::vector<std::string>> const& rows, int gap) {
    std::vector<std::size_t> widths;
    for (auto const& row : rows) {
        if (widths.size() < row.size()) {
            widths.resize(row.size(), 0);
        }
        for (std::size_t k = 0; k < row.size(); ++k) {
            widths[k] = std::max(widths[k], row[k].size());
        }
    }
    std::string out;
    for (auto const& row : rows) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            out += row[k];
            // The last cell of a row gets a newline instead of padding. An empty row never enters
            // this loop and adds nothing, not even a newline.
            if (k + 1 == row.size()) {
                out += '\n';
                break;
            }
            // Computed signed, so that a negative gap shows up as a negative count instead of
            // wrapping to a huge size_t.
            auto const blanks =
                static_cast<long long>(widths[k]) + gap - static_cast<long long>(row[k].size());
            if (blanks < 0) {
                throw std::length_error("fmt_table: negative column gap");
            }
            out.append(static_cast<std::size_t>(blanks), ' ');
        }
    }
    return out;
}

// Two lowercase digits a byte with colons between: 0x0A, 0xFF gives "0a:ff". A zero or negative
// len returns an empty string without touching data.
std::string fmt_hex(unsigned char const* data, int len) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    if (len <= 0) {
        return out;
    }
    out.reserve(std::size_t(len) * 3);
    for (int i = 0; i < len; ++i) {
        if (i > 0) {
            out += ':';
        }
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0x0F];
    }
    return out;
}

} // namespace qor::core
