// Partial files made while another store opens on the same folder.
#include "core/firmware/partial_file.h"
#include "sim/temp_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>

namespace {

using namespace qor;

// Each file made while another store opens on the folder is one that
// store leaves alone: a byte written into it arrives under the name it is
// kept as.
TEST(PartialRace, MadeWhileAStoreOpens) {
    qor::testing::temp_dir store("pd-partial-race");
    std::filesystem::path const folder = store / "3.1.0.0";
    std::filesystem::create_directories(folder);
    std::atomic<bool> done{false};
    std::thread opener([&] {
        while (!done)
            core::partial_file::remove_abandoned(store.path());
    });
    int failed = 0;
    int const rounds = 3000;
    std::string why;
    for (int i = 0; i < rounds; ++i) {
        char const byte = static_cast<char>('a' + i % 26);
        std::filesystem::path const target = folder / ("onyx3." + std::to_string(i));
        core::partial_file file(folder, "onyx3");
        std::error_code ec;
        if (!file.ok()) {
            why = "not made: " + file.error().message();
        } else if (!file.write(&byte, 1)) {
            why = "not written: " + file.write_error().message();
        } else if (!file.keep_as(target, ec)) {
            why = "not kept: " + ec.message();
        } else {
            std::ifstream kept(target, std::ios::binary);
            std::string const held((std::istreambuf_iterator<char>(kept)), {});
            if (held == std::string(1, byte)) {
                std::filesystem::remove(target, ec);
                continue;
            }
            why = "kept as \"" + held + "\"";
        }
        ++failed;
    }
    done = true;
    opener.join();
    EXPECT_EQ(failed, 0) << failed << " of " << rounds << " failed, the last " << why;
}

} // namespace
