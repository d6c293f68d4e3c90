#pragma once

// Runs a function in a child process and gives what it wrote to standard
// error; for code that logs once per process (its switch is read once).

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qorzen::sim {

// `variable` is set to `value` in the child (unset when null) before `fn` runs.
inline std::string StderrOf(const std::function<void()>& fn, const char* variable,
                            const char* value) {
    int err[2];
    if (::pipe(err) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        if (value)
            ::setenv(variable, value, 1);
        else
            ::unsetenv(variable);
        fn();
        ::_exit(0);
    }
    ::close(err[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<size_t>(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "[child failed]";
    return text;
}

// How many MiB the peak memory of a child grows while `fn` runs there (a
// fork's peak starts at its own size); -1 when `fn` gives false.
inline long PeakGrowthMiB(const std::function<bool()>& fn) {
    const std::string told = StderrOf(
        [&fn] {
            rusage before{}, after{};
            ::getrusage(RUSAGE_SELF, &before);
            if (!fn())
                ::_exit(1);
            ::getrusage(RUSAGE_SELF, &after);
            std::fprintf(stderr, "%ld", (after.ru_maxrss - before.ru_maxrss) / 1024);
        },
        "PD_PEAK_CHILD", "1");
    return told.find("[child failed]") == std::string::npos ? std::atol(told.c_str()) : -1;
}

} // namespace qorzen::sim
