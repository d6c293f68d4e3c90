// Files of every name shape beside the store's partial files: a store that
// opens removes only an abandoned file of a name it gives.
#include "core/firmware/partial_file.h"
#include "sim/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace qor;

TEST(PartialNames, OnlyAbandonedPartialFilesGo) {
    qor::testing::temp_dir store("pd-partial-names");
    fs::path const version = store / "3.1.0.0";
    fs::create_directories(version);
    fs::create_directories(store / "notes");
    fs::create_directories(version / "deeper");
    std::string const partial = ".onyx3.bin.pivotdesk-partial-";
    struct name {
        fs::path where;
        bool removed;
    };
    std::vector<name> const files = {
        {version / (partial + "aB3xY9"), true},
        {version / (partial + "aB3xY"), false},
        {version / (partial + "aB3xY9z"), false},
        {version / (partial + "aB-xY9"), false},
        {version / (partial + "aB3xY9.bin"), false},
        {version / ".onyx3.bin.backup", false},
        {version / ".onyx3.bin.Orig01", false},
        {version / ".onyx3.bin.abcdef", false},
        {version / "onyx3.bin.pivotdesk-partial-aB3xY9", false},
        {version / ".nokind.bin.pivotdesk-partial-aB3xY9", false},
        {version / ".onyx3.pivotdesk-partial-aB3xY9", false},
        {version / ".onyx3.bin.PIVOTDESK-PARTIAL-aB3xY9", false},
        {version / "onyx3.bin", false},
        {version / ".onyx3.bin", false},
        {version / "deeper" / (partial + "aB3xY9"), false},
        {store / "notes" / (partial + "aB3xY9"), false},
        {store / (partial + "aB3xY9"), false},
    };
    for (auto const& f : files)
        std::ofstream(f.where) << "mine";
    // A link of a partial name leads to a file of the user's: neither goes.
    fs::path const own = store / "notes" / "own.bin";
    std::ofstream(own) << "mine";
    fs::create_symlink(own, version / (partial + "Link01"));
    // Nor a folder or a pipe of that name.
    fs::create_directories(version / (partial + "Fold01"));
    ASSERT_EQ(::mkfifo((version / (partial + "Pipe01")).c_str(), 0600), 0);
    // A partial file being written stays.
    core::partial_file live(version, "onyx3");
    ASSERT_TRUE(live.ok());

    core::partial_file::remove_abandoned(store.path());

    for (auto const& f : files) {
        SCOPED_TRACE(f.where.string());
        EXPECT_EQ(!fs::exists(f.where), f.removed);
    }
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::is_symlink(version / (partial + "Link01")));
    EXPECT_TRUE(fs::is_directory(version / (partial + "Fold01")));
    EXPECT_TRUE(fs::exists(version / (partial + "Pipe01")));
    EXPECT_TRUE(fs::exists(live.path()));
}

} // namespace
