// A download that cannot begin says which package and why.
#include "core/curl.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "sim/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace qor;

TEST(DownloadFailure, NamesThePackageAndTheCause) {
    qor::testing::temp_dir home("pd-download-failure");
    std::string const old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home.path().c_str(), 1);
    core::event_manager events;
    std::vector<std::string> said;
    events.add_event_callback([&](std::string text, core::event_level) { said.push_back(text); });
    core::curl client(nullptr);
    {
        core::fw_source store(&client, &events, "https://127.0.0.1:9/");
        // The version's folder cannot be made: a file holds its name.
        std::ofstream(home / ".qor/pd/res/firmware/3.1.0.0") << "mine";
        core::fw_version version;
        ASSERT_TRUE(version.load("3.1.0.0"));
        EXPECT_FALSE(store.download_firmware("onyx3", version, {}, false));
    }
    ::setenv("HOME", old_home.c_str(), 1);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("onyx3 3.1.0.0"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find(std::make_error_code(std::errc::not_a_directory).message()),
              std::string::npos)
        << said[0];
    // The user's file stays as it was.
    std::ifstream kept(home / ".qor/pd/res/firmware/3.1.0.0");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "mine");
}

} // namespace
