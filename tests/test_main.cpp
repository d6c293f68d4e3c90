// The entry point of every test program. Besides GoogleTest's own flags it
// takes --pd_list_tests, which prints each test with the source file that
// holds it (`<file>\t<suite>.<name>` a line), so that ctest can name the
// tests of one file after it while a folder's files share one program.
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>

// Fontconfig keeps caches for the life of the process; they are not ours.
extern "C" __attribute__((used)) char const* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--pd_list_tests") != 0)
            continue;
        auto const& unit = *testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            auto const& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                auto const& info = *suite.GetTestInfo(t);
                std::cout << info.file() << '\t' << suite.name() << '.' << info.name() << '\n';
            }
        }
        return 0;
    }
    return RUN_ALL_TESTS();
}
