// Every benchmark's report says what it measures: the library under test in
// the build type of this tree, timed by Debian's benchmark library, which is
// a debug build (hence its "Library was built as DEBUG" warning) whatever the
// build type here. Its timing loop is all of it that runs.
#include <benchmark/benchmark.h>

namespace {

const bool noted = [] {
#ifdef NDEBUG
    benchmark::AddCustomContext(
        "measured code", "release build (the benchmark library alone is Debian's debug build)");
#else
    benchmark::AddCustomContext("measured code",
                                "DEBUG build: for figures, build with tools/bench (release)");
#endif
    return true;
}();

} // namespace
