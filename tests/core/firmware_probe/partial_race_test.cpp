// Partial files made while another store opens on the same folder.
#include "core/firmware/partial_file.h"
#include "sim/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace qor;

TEST(PartialRace, MadeWhileAStoreOpens) {
    qor::testing::temp_dir store("pd-partial-race");
    std::filesystem::create_directories(store / "3.1.0.0");
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done)
            core::partial_file::remove_abandoned(store.path());
    });
    int failed = 0;
    int const rounds = 3000;
    std::string why;
    for (int i = 0; i < rounds; ++i) {
        core::partial_file file(store / "3.1.0.0", "onyx3");
        if (!file.ok()) {
            ++failed;
            why = file.error().message();
        }
    }
    done = true;
    opener.join();
    EXPECT_EQ(failed, 0) << failed << " of " << rounds << " failed: " << why;
}

} // namespace
