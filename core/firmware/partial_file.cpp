/*
 * Creates, fills, publishes and sweeps up the hidden files that packages are downloaded into. The
 * constructor makes and locks a file, bytes arrive through write() or the stream that forwards to
 * it, and keep_as() renames the result; without a successful rename the destructor deletes it. The
 * advisory lock on the open descriptor is what the writer and remove_abandoned() share: the sweep
 * deletes only files it can lock itself. Since creating and locking are two steps, both sides also
 * compare the open file with its name.
 */
#include "core/firmware/partial_file.h"

#include "core/device/device.h"
#include "core/fw_version.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <streambuf>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::core {

namespace {

namespace fs = std::filesystem;

// A word in the name that no one writes by chance: a user's own hidden
// ".<id>.bin.backup" is never taken for an abandoned download.
constexpr std::string_view suffix = ".bin.pivotdesk-partial-";
// Must match the count of X's in the constructor's pattern, which mkostemp replaces.
constexpr std::size_t random_length = 6;
// Each new name is lost only to a store that opened in the instant between
// making and locking it.
constexpr int max_attempts = 16;

// The open file is still the one named `path`.
bool same_file(int fd, fs::path const& path) {
    struct stat opened {};
    struct stat named {};
    // lstat fails once the name is gone, and inode numbers are unique only within a device, so
    // both fields are compared.
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

// Hands what a stream writes to the partial file's own writes.
class partial_file::buffer : public std::streambuf {
public:
    explicit buffer(partial_file& file) : file(file) {}

protected:
    // No put area is set, so nothing waits for a flush; returning 0 makes the ostream go bad.
    std::streamsize xsputn(char const* data, std::streamsize length) override {
        return file.write(data, static_cast<std::size_t>(length)) ? length : 0;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        char const one = traits_type::to_char_type(c);
        return file.write(&one, 1) ? c : traits_type::eof();
    }

private:
    partial_file& file;
};

partial_file::partial_file(fs::path const& folder, std::string const& id) {
    std::string const base = (folder / ("." + id + std::string(suffix) + "XXXXXX")).string();
    for (int attempt = 0; attempt < max_attempts; ++attempt) {
        // mkostemp overwrites the X's, so each attempt needs a fresh copy.
        std::string pattern = base;
        int const made = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (made < 0) {
            failure = std::error_code(errno, std::generic_category());
            return;
        }
        // Waits if a sweep holds the lock at this moment; the check below then notices whether it
        // removed the file.
        if (::flock(made, LOCK_EX) != 0) {
            failure = std::error_code(errno, std::generic_category());
            ::close(made);
            ::unlink(pattern.c_str());
            return;
        }
        // A store that opened between the two calls may have taken it for
        // abandoned and removed it: then another name is made.
        if (same_file(made, pattern)) {
            name = pattern;
            fd = made;
            return;
        }
        ::close(made);
    }
    failure = std::make_error_code(std::errc::resource_unavailable_try_again);
}

partial_file::~partial_file() {
    if (fd < 0) {
        return;
    }
    // The name goes before close() releases the lock.
    if (!kept) {
        std::error_code ignored;
        fs::remove(name, ignored);
    }
    ::close(fd);
}

bool partial_file::write(char const* data, std::size_t length) {
    // The first failure sticks, so later bytes can't land after a gap.
    if (fd < 0 || write_failure) {
        return false;
    }
    while (length > 0) {
        ssize_t const written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // A zero-byte result counts as a full disk; retrying it could loop forever.
        if (written <= 0) {
            write_failure = std::error_code(written < 0 ? errno : ENOSPC, std::generic_category());
            return false;
        }
        // A write may be short: 4 of 10 bytes taken leaves 6 to go.
        data += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

std::ostream& partial_file::stream() {
    if (!out) {
        out_buffer = std::make_unique<buffer>(*this);
        out = std::make_unique<std::ostream>(out_buffer.get());
    }
    return *out;
}

bool partial_file::keep_as(fs::path const& target, std::error_code& ec) {
    // On failure `kept` stays false and the destructor still removes the partial file.
    fs::rename(name, target, ec);
    kept = !ec;
    return kept;
}

bool partial_file::is_partial_name(std::string const& file_name) {
    // The size check keeps the subtraction below from wrapping.
    if (file_name.size() < 1 + suffix.size() + random_length || file_name.front() != '.') {
        return false;
    }
    // For a two-character id the name has 1 + 2 + 23 + 6 = 32 characters, so `at` is 3 and the id
    // is the 2 characters from position 1.
    std::size_t const at = file_name.size() - random_length - suffix.size();
    if (file_name.compare(at, suffix.size(), suffix) != 0) {
        return false;
    }
    for (std::size_t i = at + suffix.size(); i < file_name.size(); ++i) {
        if (std::isalnum(static_cast<unsigned char>(file_name[i])) == 0) {
            return false;
        }
    }
    return device::is_known_dist_id(file_name.substr(1, at - 1));
}

void partial_file::remove_abandoned(fs::path const& store) {
    std::error_code ec;
    for (fs::directory_iterator folder(store, ec); !ec && folder != fs::directory_iterator();
         folder.increment(ec)) {
        fw_version named;
        std::error_code kind;
        // symlink_status doesn't follow links, so a linked folder is not swept.
        if (!named.load(folder->path().filename().string()) ||
            !fs::is_directory(fs::symlink_status(folder->path(), kind))) {
            continue;
        }
        // A separate error code, so one unreadable folder doesn't end the outer walk.
        std::error_code inner;
        for (fs::directory_iterator file(folder->path(), inner);
             !inner && file != fs::directory_iterator(); file.increment(inner)) {
            fs::path const path = file->path();
            if (!is_partial_name(path.filename().string()) ||
                !fs::is_regular_file(fs::symlink_status(path, kind))) {
                continue;
            }
            // O_NOFOLLOW refuses a link put there since the check above; read access is enough to
            // take the lock.
            int const fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // A writer holds its lock until the file is renamed or removed.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && same_file(fd, path)) {
                ::unlink(path.c_str());
            }
            ::close(fd);
        }
    }
}

} // namespace qor::core
