// The package version the updater reads, and the error lines it writes when
// the bootloader's error log is switched on. The log reads its switch once
// per process, so every case runs in a child of its own.
#include "qorzen/bootloader/firmware_source_version.h"
#include "qorzen/bootloader/log_error.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qorzen::Bootloader::FirmwareSourceVersion;

struct child_result {
    bool loaded = false;
    FirmwareSourceVersion version;
    std::string stderr_text;
};

// Loads `text` over 9.9.9.9 in a child whose log switch is `log`.
child_result load_in_child(std::string const& text, char const* log) {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    pid_t const pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (log)
            ::setenv(qorzen::Bootloader::LogErrorVariable, log, 1);
        else
            ::unsetenv(qorzen::Bootloader::LogErrorVariable);
        FirmwareSourceVersion v{9, 9, 9, 9};
        unsigned char reply[5];
        reply[0] = v.load(text) ? 1 : 0;
        reply[1] = v.major;
        reply[2] = v.minor;
        reply[3] = v.patch;
        reply[4] = v.build;
        (void)!::write(out[1], reply, sizeof reply);
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    child_result result;
    unsigned char reply[5] = {};
    EXPECT_EQ(::read(out[0], reply, sizeof reply), 5);
    char chunk[256];
    for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;)
        result.stderr_text.append(chunk, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    result.loaded = reply[0] == 1;
    result.version = {reply[1], reply[2], reply[3], reply[4]};
    return result;
}

int lines(std::string const& text) {
    int n = 0;
    for (char c : text)
        n += c == '\n';
    return n;
}

TEST(FirmwareSourceVersion, LoadsFourNumbersAndLogsWhatItRejects) {
    const struct {
        const char* text;
        bool loaded;
        FirmwareSourceVersion version;
        int errorLines;
    } cases[] = {
        {"1.2.3.4", true, {1, 2, 3, 4}, 0},
        {"0.0.0.0", true, {0, 0, 0, 0}, 0},
        {"255.0.0255.7", true, {255, 0, 255, 7}, 0},
        // Out of range: logged, stored as 0, still loaded.
        {"1.2.3.256", true, {1, 2, 3, 0}, 1},
        {"1.99999999999999999999.3.4", true, {1, 0, 3, 4}, 1},
        {"300.2.3.400", true, {0, 2, 3, 0}, 2},
        // Anything but four runs of digits: logged, version untouched.
        {"1.2.3", false, {9, 9, 9, 9}, 1},
        {"1.2.3.4x", false, {9, 9, 9, 9}, 1},
        {"1.2.3.4.5", false, {9, 9, 9, 9}, 1},
        {"1..3.4", false, {9, 9, 9, 9}, 1},
        {" 1.2.3.4", false, {9, 9, 9, 9}, 1},
        {"", false, {9, 9, 9, 9}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto logged = load_in_child(c.text, "1");
        EXPECT_EQ(logged.loaded, c.loaded);
        EXPECT_EQ(logged.version, c.version);
        EXPECT_EQ(lines(logged.stderr_text), c.errorLines) << logged.stderr_text;

        // Switched off (unset, 0 or no number), the same load writes nothing.
        for (const char* off : {static_cast<const char*>(nullptr), "0", "no"}) {
            const auto quiet = load_in_child(c.text, off);
            EXPECT_EQ(quiet.loaded, c.loaded);
            EXPECT_EQ(quiet.version, c.version);
            EXPECT_EQ(quiet.stderr_text, "");
        }
    }
}

TEST(FirmwareSourceVersion, TheLogNamesWhatItRejected) {
    const auto logged = load_in_child("1.2.3.256", "2");
    EXPECT_NE(logged.stderr_text.find("256"), std::string::npos) << logged.stderr_text;
    const auto mismatch = load_in_child("7.7.x", "1");
    EXPECT_NE(mismatch.stderr_text.find("7.7.x"), std::string::npos) << mismatch.stderr_text;
}

} // namespace
