/*
 * Compares the exact bytes a logger sends to standard output, escape codes included, for different
 * kinds of output and values of TERM. Each row of the table names a body that `run_logger`
 * executes in a forked child, while the parent collects the output and hands it back as a string.
 * Colour is expected on a pseudo-terminal with a colour-capable TERM; a pipe, or a TERM that is
 * unset, empty or `dumb`, must give plain text.
 */
#include "core/logger.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

using qor::core::logger;

namespace {

enum class sink { pty, pipe };

// Runs `body` with a fresh logger in a child whose standard output is a
// pseudo-terminal or a pipe and whose TERM is `term` (null: unset); returns
// what the child wrote. A child is needed because the colour decision is
// taken once per process.
std::string run_logger(sink where, char const* term, std::function<void(logger const&)> body) {
    int read_fd = -1;
    int write_fd = -1;
    if (where == sink::pty) {
        termios raw{};
        cfmakeraw(&raw); // no newline translation
        if (openpty(&read_fd, &write_fd, nullptr, &raw, nullptr) != 0) {
            // Setup errors come back as the output, so they show up as a mismatch in the caller's
            // comparison.
            return "openpty failed";
        }
    } else {
        int fds[2];
        if (pipe(fds) != 0) {
            return "pipe failed";
        }
        read_fd = fds[0];
        write_fd = fds[1];
    }
    std::fflush(nullptr); // the child must not repeat the parent's buffered output
    pid_t const pid = fork();
    if (pid == 0) {
        close(read_fd);
        dup2(write_fd, STDOUT_FILENO);
        close(write_fd);
        if (term != nullptr) {
            setenv("TERM", term, 1);
        } else {
            unsetenv("TERM");
        }
        {
            // The inner scope runs the logger's destructor, whose output is part of what is
            // checked; `_exit` would skip it.
            logger log;
            body(log);
        }
        // `_exit` does not flush streams, so anything still buffered would be lost. It also keeps
        // the child from running the exit handlers inherited from the test program.
        std::cout.flush();
        _exit(0);
    }
    // While the parent holds a write end itself, the read loop below would never see the end of
    // the output.
    close(write_fd);
    std::string out;
    char buf[256];
    for (;;) {
        ssize_t const n = read(read_fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, std::size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break; // end of pipe, or EIO once the terminal's last writer closed
        }
    }
    close(read_fd);
    int status = 0;
    // Waiting comes after draining, since a child blocked on a full pipe could not exit.
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        // No expected string contains this marker, so a crash fails the case even when the output
        // was right.
        out += "[child failed]";
    }
    return out;
}

std::string sgr(int code) {
    return "\x1b[" + std::to_string(code) + "m";
}

struct logger_case {
    char const* what;
    sink where;
    char const* term;
    std::function<void(logger const&)> body;
    std::string expected;
};

void error_line(logger const& log) {
    log.e() << "boom " << 42 << log.endl();
}
void warning_line(logger const& log) {
    log.w() << "careful" << log.endl();
}
void colours(logger const& log) {
    log.v() << 'v';
    log.r() << 'r';
    log.g() << 'g';
    log.b() << 'b';
    log.y() << 'y';
    log.clear_color() << 'c';
}
// Leaves only what constructing and destroying the logger writes.
void nothing(logger const&) {}
// Ends a line in a stream that is not the terminal; the newline must arrive without colour codes
// even when standard output has colour.
void string_stream(logger const&) {
    std::ostringstream s;
    s << "x";
    logger::end_line(s);
    std::cout << '[' << s.str() << ']';
}

} // namespace

TEST(logger, colours_only_a_colour_terminal) {
    // `endl` gives the 39 and the newline; the trailing 49 comes from the destructor, as the rows
    // with `nothing` show by themselves.
    std::string const end = sgr(39) + "\n" + sgr(49);
    std::vector<logger_case> const cases = {
        {"error on xterm", sink::pty, "xterm-256color", error_line,
         sgr(39) + sgr(31) + "Error: " + sgr(39) + sgr(31) + "boom 42" + end},
        {"warning on screen.xterm", sink::pty, "screen.xterm", warning_line,
         sgr(39) + sgr(33) + "Warning: " + sgr(39) + sgr(33) + "careful" + end},
        {"colours on linux console", sink::pty, "linux", colours,
         sgr(39) + "v" + sgr(39) + sgr(31) + "r" + sgr(39) + sgr(32) + "g" + sgr(39) + sgr(34) +
             "b" + sgr(39) + sgr(33) + "y" + sgr(39) + sgr(39) + "c" + sgr(49)},
        {"destructor on terminal", sink::pty, "rxvt", nothing, sgr(49)},
        {"string stream on terminal", sink::pty, "xterm", string_stream, "[x\n]" + sgr(49)},
        {"error to pipe", sink::pipe, "xterm-256color", error_line, "Error: boom 42\n"},
        {"warning to pipe", sink::pipe, "xterm", warning_line, "Warning: careful\n"},
        {"colours to pipe", sink::pipe, "xterm", colours, "vrgbyc"},
        {"destructor to pipe", sink::pipe, "xterm", nothing, ""},
        {"TERM unset", sink::pty, nullptr, error_line, "Error: boom 42\n"},
        {"TERM dumb", sink::pty, "dumb", warning_line, "Warning: careful\n"},
        {"TERM empty", sink::pty, "", colours, "vrgbyc"},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(run_logger(c.where, c.term, c.body), c.expected) << c.what;
    }
}
