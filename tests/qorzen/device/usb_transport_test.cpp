// With the daemon off, discovery finds a simulated device behind the
// simulated usbdevfs node of a D3XX product, listed in a stand-in sysfs
// tree, and opens, reads and writes it as through the daemon.

#include "qorzen/device/idevice_settings.h"
#include "qorzen/device_finder.h"
#include "qorzen/drivers/dxx.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_usb.h"
#include "sim/system_tree.h"
#include "sim/usb_descriptors.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using namespace qorzen::sim;

// Byte i is i * 5 + seed, cut to eight bits. Five is odd, so the 64 bytes all differ and a shifted
// or zeroed block cannot compare equal: seed 9 gives 9, 14, 19 and so on, up to 324 - 256 = 68.
std::vector<uint8_t> Block(uint8_t seed) {
    std::vector<uint8_t> block(64);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 5 + seed);
    return block;
}

class UsbTransport : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("VAVEZIVIR_USE_TETHERD", "0", 1);
        // The event manager is shared by the whole process, so it is reset before this test's
        // discovery.
        EventManager::GetInstance().ResetInstance();
        device->configure([&](DeviceState& state) {
            state.serial = Device::SerialStringToNum(serial);
            state.settingsBlock = Block(9);
        });
        BehaveAsAttached(*device);
        // Tree and node must agree: bus 2 and device 5 are what /dev/bus/usb/002/005 names below,
        // and the serial is the one the simulated device was configured with.
        tree.usbDevice({.name = "2-3",
                        .descriptors = BulkUsbDevice(DXX::Vendor, 0x1205).bytes,
                        .busnum = "2\n",
                        .devnum = "5\n",
                        .serial = serial + "\n"});
        usb.attach(device);
    }
    void TearDown() override { ::unsetenv("VAVEZIVIR_USE_TETHERD"); }

    const std::string serial =
        ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor("ZentraONYX3"));
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SystemTree tree;
    SimulatedUsb usb{"/dev/bus/usb/002/005"};
};

TEST_F(UsbTransport, FindsOpensReadsAndWritesAD3xxDevice) {
    const auto found = DeviceFinder::FindAll();
    ASSERT_EQ(found.size(), 1u);
    const auto onyx3 = found[0];
    EXPECT_EQ(onyx3->getSerial(), serial);
    EXPECT_EQ(onyx3->getRecord().type, DeviceType::ONYX3);

    ASSERT_TRUE(onyx3->open());
    const auto* dxx = dynamic_cast<const DXX*>(onyx3->getCommunication()->driver.get());
    ASSERT_NE(dxx, nullptr);
    EXPECT_EQ(dxx->productId(), 0x1205);
    EXPECT_EQ(dxx->deviceType(), LIBTORVEX_DEVICE_TYPE_D3XX);
    auto& settings = *onyx3->getSettings();
    // A block already loaded is taken as it is; otherwise refresh is retried until it succeeds or
    // the wait gives up.
    ASSERT_TRUE(Eventually([&] { return settings.blockLoaded || settings.refresh(); }));
    EXPECT_EQ(settings.deviceBlock, Block(9));

    // Flipping every bit guarantees a change: byte 7 goes from 7 * 5 + 9 = 44 (0x2C) to 0xD3. The
    // copy is taken before apply, so the comparison does not depend on what apply does to the
    // editable block.
    settings.editableBlock[7] ^= 0xFF;
    const auto changed = settings.editableBlock;
    ASSERT_TRUE(settings.apply(false));
    EXPECT_EQ(device->state().settingsBlock, changed);

    // Seen again: the same object, still open.
    const auto again = DeviceFinder::FindAll();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], onyx3);
    EXPECT_TRUE(onyx3->close());
    // Closing must also release the device node, not just mark the object closed.
    EXPECT_EQ(usb.openNodes(), 0u);
}

} // namespace
} // namespace qorzen
