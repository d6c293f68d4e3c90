/*
 * Checks the free functions of qor::core against real files, real user ids and fixed tables of
 * inputs and results. Tests that touch the disk build their files under a temp_dir, which is
 * removed when the test leaves its scope. The access test needs two identities: root prepares the
 * files, and a forked child that gave up its privileges probes them and sends its findings back as
 * text through a pipe. The hash, split, integer and table tests walk local case tables whose rows
 * spell out the edge cases. The directories test changes HOME for the whole process and puts it
 * back at its end.
 */
#include "core/utils.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace qor::core;

namespace {

// The child switches to these ids and the access cases use them as file owner and group, so both
// uses must keep the same numbers.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

class temp_dir {
public:
    temp_dir() {
        // mkdtemp replaces the X characters in place, so this has to be a writable array, and two
        // instances in one test get different paths.
        char tmpl[] = "/tmp/pd-utils-XXXXXX";
        path_ = mkdtemp(tmpl);
        chmod(path_.c_str(), 0755); // traversable for the unprivileged child
    }
    ~temp_dir() {
        // With an error_code a failed removal is not thrown out of the destructor, where it would
        // end the program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    fs::path const& path() const { return path_; }

    fs::path file(std::string const& name, std::string const& content = "data") const {
        auto p = path_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete when the path is returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }

private:
    fs::path path_;
};

// Runs `body` in a child that has dropped to nobody:nogroup; the child's text
// (empty for success) comes back. Empty optional when the drop is impossible.
template <typename Body> std::optional<std::string> run_as_nobody(Body body) {
    if (geteuid() != 0) {
        return std::nullopt;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return "pipe failed";
    }
    pid_t const pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string out;
        // setgroups and setgid need the privilege that setuid gives away, so the user id has to
        // change last. Emptying the supplementary groups keeps groups inherited from root from
        // granting access the cases don't expect.
        if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) {
            out = "cannot drop privileges";
        } else {
            // A failed EXPECT in here would be recorded in the child's memory alone, so body
            // reports problems by returning text.
            out = body();
        }
        ssize_t const n = write(fds[1], out.data(), out.size());
        // _exit skips the exit handlers and the stdio buffers copied from the parent, and no
        // destructor of the test's objects runs, so the child can't delete the parent's temp_dir.
        // An empty text writes 0 bytes, which matches its size and gives status 0.
        _exit(n == ssize_t(out.size()) ? 0 : 1);
    }
    // While the parent holds its own copy of the write end, read can't report end of file and the
    // loop below would hang.
    close(fds[1]);
    std::string text;
    char buf[512];
    // Draining comes before waitpid: a child with more text than the pipe holds blocks in write
    // until someone reads, so waiting first could deadlock.
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        text.append(buf, std::size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that was killed or could not write its whole text leaves a mark here, so a crash
    // can't pass as the empty text of success.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        text += " [child failed]";
    }
    return text;
}

// One file of the access test, with the rights that nobody:nogroup should have on it. The name is
// also the file name, so it must be unique.
struct access_case {
    char const* name;
    uid_t owner;
    gid_t group;
    mode_t mode;
    bool readable;
    bool writable;
};

} // namespace

TEST(utils, access_checks_follow_the_effective_user) {
    // One permission class decides: owner, else group, else others. For group_write (owner 0,
    // group nogroup, mode 0620) the group digit 2 gives write without read, and the others digit
    // is not consulted.
    std::vector<access_case> const cases = {
        {"own_private", nobody, nogroup, 0600, true, true},
        {"own_read_only", nobody, nogroup, 0400, true, false},
        {"own_no_bits", nobody, nogroup, 0000, false, false},
        // The owner's bits decide for the owner, even when others may.
        {"own_others_only", nobody, nogroup, 0066, false, false},
        {"root_public", 0, 0, 0644, true, false},
        {"root_private", 0, 0, 0600, false, false},
        {"root_world_rw", 0, 0, 0666, true, true},
        {"group_read", 0, nogroup, 0640, true, false},
        {"group_write", 0, nogroup, 0620, false, true},
    };
    temp_dir dir;
    for (auto const& c : cases) {
        auto p = dir.file(c.name);
        ASSERT_EQ(chown(p.c_str(), c.owner, c.group), 0);
        // The bits a file gets at creation depend on the umask, so the exact mode is set
        // afterwards.
        ASSERT_EQ(chmod(p.c_str(), c.mode), 0);
    }
    auto result = run_as_nobody([&] {
        std::ostringstream bad;
        for (auto const& c : cases) {
            auto p = dir.path() / c.name;
            if (is_readable(p) != c.readable || is_writable(p) != c.writable) {
                bad << c.name << ": readable " << is_readable(p) << ", writable " << is_writable(p)
                    << "; ";
            }
        }
        auto missing = dir.path() / "missing";
        if (is_readable(missing) || is_writable(missing)) {
            bad << "missing file counted as accessible; ";
        }
        // The old 9 must be gone after a successful read; appending would give five bytes instead
        // of the four of "data".
        std::vector<unsigned char> bytes{9};
        if (!read_file(dir.path() / "own_private", bytes) ||
            bytes != std::vector<unsigned char>{'d', 'a', 't', 'a'}) {
            bad << "own private file not read; ";
        }
        // A failed read must leave the caller's vector as it was, which the x makes visible.
        std::vector<char> chars{'x'};
        if (read_file(dir.path() / "root_private", chars) || chars != std::vector<char>{'x'}) {
            bad << "unreadable file read or vector touched; ";
        }
        return bad.str();
    });
    if (!result) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    EXPECT_EQ(*result, "");

    // Root reads and writes whatever the mode bits say.
    for (char const* name : {"own_no_bits", "root_private"}) {
        EXPECT_TRUE(is_readable(dir.path() / name)) << name;
        EXPECT_TRUE(is_writable(dir.path() / name)) << name;
    }
    EXPECT_TRUE(running_as_root());
}

TEST(utils, read_file_reads_regular_files_only) {
    temp_dir dir;
    // The length keeps the zero byte and what follows it; from the literal alone the string would
    // end after the a.
    std::string const content("a\0b\xff\n", 5);
    auto file = dir.file("blob", content);
    fs::create_symlink(file, dir.path() / "link");

    for (auto const& p : {file, dir.path() / "link"}) {
        // Eight old bytes outnumber the five in the file, so overwriting without shrinking the
        // vector would fail here.
        std::vector<unsigned char> bytes{1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_TRUE(read_file(p, bytes)) << p;
        EXPECT_EQ(bytes, std::vector<unsigned char>(content.begin(), content.end()));
        std::vector<char> chars{'z'};
        ASSERT_TRUE(read_file(p, chars)) << p;
        EXPECT_EQ(std::string(chars.begin(), chars.end()), content);
    }
    std::vector<char> empty{'z'};
    ASSERT_TRUE(read_file(dir.file("empty", ""), empty));
    EXPECT_TRUE(empty.empty());

    for (auto const& p : {dir.path(), dir.path() / "missing"}) {
        std::vector<unsigned char> bytes{7};
        EXPECT_FALSE(read_file(p, bytes)) << p;
        EXPECT_EQ(bytes, std::vector<unsigned char>{7});
    }
}

TEST(utils, delete_directory_removes_the_tree_but_not_link_targets) {
    temp_dir dir;
    // The link targets live in a second directory, so following dir_link or file_link while
    // deleting would show as the loss of keep.
    temp_dir outside;
    auto keep = outside.file("keep");
    auto root = dir.path() / "tree";
    fs::create_directories(root / "a" / "b");
    std::ofstream(root / "a" / "b" / "f") << "x";
    std::ofstream(root / "g") << "y";
    fs::create_directory_symlink(outside.path(), root / "a" / "dir_link");
    fs::create_symlink(keep, root / "file_link");
    fs::create_symlink(root / "nowhere", root / "dangling");

    EXPECT_TRUE(delete_directory(root));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root)));
    EXPECT_TRUE(fs::exists(keep));
    EXPECT_TRUE(delete_directory(root)); // already gone
}

TEST(utils, directories) {
    auto const exe = fs::canonical("/proc/self/exe");
    EXPECT_EQ(get_exe_dir(), exe.parent_path());
    EXPECT_EQ(get_app_resource_dir().string(), exe.parent_path().string() + "/../res");

    char const* saved = std::getenv("HOME");
    // Copied, because the pointer from getenv may become invalid once setenv changes the variable.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;

    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(get_resource_dir(), fs::path("/home/u/.qor/pd/res"));
    // An empty HOME must act like an unset one, and both fall back to the application's resource
    // directory.
    setenv("HOME", "", 1);
    EXPECT_EQ(get_resource_dir(), get_app_resource_dir());
    unsetenv("HOME");
    EXPECT_EQ(get_resource_dir(), get_app_resource_dir());

    // If HOME was unset at the start, the unsetenv above has already restored that state.
    if (old) {
        setenv("HOME", old->c_str(), 1);
    }
}

TEST(utils, hashes) {
    std::string const check = "123456789";
    auto const* bytes = reinterpret_cast<unsigned char const*>(check.data());
    // 0xCBF43926 is the standard CRC-32 check value for these nine digits. The first argument is
    // the checksum so far, so 4 bytes followed by 5 give the same result, and a length of zero
    // returns it unchanged.
    EXPECT_EQ(crc32(0, bytes, 9), 0xCBF43926u);
    EXPECT_EQ(crc32(crc32(0, bytes, 4), bytes + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32(0x12345678u, bytes, 0), 0x12345678u);
    EXPECT_EQ(crc32(0, nullptr, 0), 0u);

    struct djb2_case {
        std::string text;
        std::uint32_t hash;
    };
    // For a run of a the hash goes 177670, 5863207, 193485928; the fourth step gives 6385035721,
    // which is past 2^32 and wraps to 2090068425.
    for (auto const& c : std::vector<djb2_case>{
             {"", 5381u},
             {"a", 177670u},                                    // 5381 * 33 + 97
             {"ab", 5863208u},                                  // 177670 * 33 + 98
             {"\xE9", 177550u},                                 // the byte counts as -23, not 233
             {"\x80", 177445u},                                 // -128
             {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0x2D5BF325u}, // wraps modulo 2^32
         }) {
        EXPECT_EQ(hash_djb2(c.text), c.hash) << c.text;
    }
}

TEST(utils, split_keeps_inner_and_leading_empty_pieces) {
    struct split_case {
        std::string text;
        std::vector<std::string_view> pieces;
    };
    // Each separator closes a piece, and text left after the last one counts only if it isn't
    // empty. So ".." has two separators and gives two empty pieces, while "a." gives just "a".
    for (auto const& c : std::vector<split_case>{
             {"", {}},
             {"1.2.3", {"1", "2", "3"}},
             {".a", {"", "a"}},
             {"a.", {"a"}},
             {".", {""}},
             {"a..b", {"a", "", "b"}},
             {"..", {"", ""}},
             {"abc", {"abc"}},
             {std::string("a.b\0.c", 6), {"a", "b"}}, // stops at a zero character
         }) {
        EXPECT_EQ(split(c.text, '.'), c.pieces) << c.text;
        EXPECT_EQ(split(c.text.c_str(), '.'), c.pieces) << c.text;
    }
}

TEST(utils, integer_texts) {
    struct number_case {
        char const* text;
        bool is_int;
        bool is_uint;
    };
    // An optional minus and at least one digit are needed, and what follows the digits is ignored.
    // Both checks stop at the signed 64-bit maximum, so 9223372036854775808 is refused even as
    // unsigned. The limit is on the value, not the length, as the row of leading zeros shows.
    for (auto const& c : std::vector<number_case>{
             {"", false, false},
             {"-", false, false},
             {"+1", false, false},
             {" 1", false, false},
             {"abc", false, false},
             {"-x", false, false},
             {"0", true, true},
             {"42", true, true},
             {"-0", true, true},
             {"-1", true, false},
             {"12ab", true, true},
             {"7 ", true, true},
             {"9223372036854775807", true, true},
             {"9223372036854775808", false, false},
             {"-9223372036854775808", true, false},
             {"-9223372036854775809", false, false},
             {"18446744073709551616", false, false},
             {"00000000000000000000000001", true, true},
         }) {
        EXPECT_EQ(is_int(c.text), c.is_int) << '"' << c.text << '"';
        EXPECT_EQ(is_uint(c.text), c.is_uint) << '"' << c.text << '"';
    }
}

TEST(utils, formatting) {
    using rows = std::vector<std::vector<std::string>>;
    struct table_case {
        rows input;
        int gap;
        std::string text;
    };
    // A cell is padded to the widest cell of its column plus the gap, and the last cell of a row
    // is not padded. In the first row "a" gets 3 - 1 + 2 = 4 blanks. A row without cells adds no
    // line at all.
    for (auto const& c : std::vector<table_case>{
             {{{"a", "bb"}, {"ccc", "d"}}, 2, "a    bb\nccc  d\n"},
             {{}, 2, ""},
             {{{}, {"x"}}, 1, "x\n"},
             {{{"a", "b", "c"}, {"long"}, {"xy", "z"}}, 0, "a   bc\nlong\nxy  z\n"},
             {{{"aa", "b"}, {"c", "d"}}, 0, "aab\nc d\n"},
             // A negative gap is fine while no run of blanks turns negative.
             {{{"a", "b"}, {"ccc"}}, -1, "a b\nccc\n"},
         }) {
        EXPECT_EQ(fmt_table(c.input, c.gap), c.text);
    }
    // The cell "aa" already fills its column, so the padding would be 2 - 2 - 1 = -1 blanks.
    EXPECT_THROW(fmt_table({{"aa", "b"}, {"c", "d"}}, -1), std::length_error);

    unsigned char const bytes[] = {0x0A, 0xFF, 0x00, 0x05};
    EXPECT_EQ(fmt_hex(bytes, 3), "0a:ff:00");
    EXPECT_EQ(fmt_hex(bytes + 3, 1), "05");
    EXPECT_EQ(fmt_hex(bytes, 0), "");
    EXPECT_EQ(fmt_hex(bytes, -1), "");
    EXPECT_STREQ(fmt_bool(true), "true");
    EXPECT_STREQ(fmt_bool(false), "false");
}

TEST(utils, time_since_epoch_is_the_system_clock_in_ms) {
    using namespace std::chrono;
    // Reading the same clock before and after brackets the result without a tolerance, as long as
    // the clock isn't set back in between.
    auto const before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto const t = time_since_epoch();
    auto const after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, t);
    EXPECT_LE(t, after);
}
