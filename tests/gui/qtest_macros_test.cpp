// QTest's checking macros report to QTest's own runner: in a GoogleTest case
// a failed QVERIFY, QCOMPARE or QTRY_ returns from the case, which then
// passes having checked nothing after it. The tests wait with QTest::qWaitFor
// under ASSERT_TRUE instead.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace {

TEST(test_sources, use_no_qtest_checking_macro) {
    namespace fs = std::filesystem;
    std::regex const macro(R"(\b(QVERIFY\w*|QCOMPARE\w*|QTRY_\w+|QFAIL|QSKIP|QEXPECT_FAIL)\s*\()");
    fs::path const root = fs::path(PD_SOURCE_DIR) / "tests";
    std::string found;
    for (auto const& entry : fs::recursive_directory_iterator(root)) {
        auto const& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h") ||
            path.filename() == "qtest_macros_test.cpp")
            continue;
        std::ifstream in(path);
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            if (line.find('Q') != std::string::npos && std::regex_search(line, macro))
                found += fs::relative(path, root).string() + ":" + std::to_string(n) + ": " + line +
                         "\n";
    }
    EXPECT_TRUE(found.empty()) << found;
}

} // namespace
