// Logical-disk reads and writes of one device from two threads at once:
// both use the read driver's cache, so they must not meet inside it.

#include "qorzen/models/zentra_models.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;

TEST(DeviceDiskThreads, AReadAndAWriteAtOnce) {
    auto device = std::make_shared<sim::SimulatedDevice>();
    sim::BehaveAsAttached(*device);
    device->serveDisks();
    auto model = sim::MakeModelOver<ZentraONYX2>(device, "ZentraONYX2");
    ASSERT_TRUE(model->open());

    const std::vector<uint8_t> data(700, 0xA5);
    bool allWritten = true;
    bool allRead = true;
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i)
            allWritten &= model->writeLogicalDisk(300, data.data(), data.size(), 5s,
                                                  Disk::MemoryType::SD) == data.size();
    });
    std::vector<uint8_t> got(700);
    for (int i = 0; i < 10; ++i)
        allRead &= model->readLogicalDisk(300, got.data(), got.size(), 5s, Disk::MemoryType::SD) ==
                   got.size();
    writer.join();
    EXPECT_TRUE(allWritten);
    EXPECT_TRUE(allRead);
    EXPECT_EQ(device->disk(1).read(300, 700), data);
    model->close();
}

} // namespace
} // namespace qorzen
