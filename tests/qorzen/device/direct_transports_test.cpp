// With the daemon off, discovery asks the direct transports: a simulated
// ONYX 2 on the local Ethernet segment (a veth pair in this program's own
// network namespace) and a simulated ONYX 3 behind a USB serial port (a
// pseudo-terminal under a stand-in sysfs tree) are found, opened and read
// as through the daemon.

#include "qorzen/communication/communication.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/device_finder.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/models/model_factory.h"
#include "sim/pty_device.h"
#include "sim/raw_ethernet_device.h"
#include "sim/simd/served_simulation.h"
#include "sim/system_tree.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <cctype>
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

std::vector<uint8_t> PatternBlock(size_t size, uint8_t seed) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = static_cast<uint8_t>(i * 7 + seed);
    return block;
}

std::shared_ptr<SimulatedDevice> Attached(const std::string& serial, uint8_t seed) {
    auto device = std::make_shared<SimulatedDevice>();
    device->configure([&](DeviceState& state) {
        state.serial = Device::SerialStringToNum(serial);
        state.settingsBlock = PatternBlock(64, seed);
    });
    BehaveAsAttached(*device);
    return device;
}

std::string Lowercase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class DirectTransports : public testing::Test {
protected:
    void SetUp() override {
        ::setenv("VAVEZIVIR_USE_TETHERD", "0", 1);
        EventManager::GetInstance().ResetInstance();
        tree.acmInterface({.name = "1-1.2:1.0",
                           .ttys = {"ttyACM3"},
                           .uevent = "PRODUCT=93c/1201/100\n",
                           .serial = Lowercase(serialSerial) + "\n"});
        tree.pointTTY(3, pty.terminal());
    }
    void TearDown() override { ::unsetenv("VAVEZIVIR_USE_TETHERD"); }

    std::shared_ptr<Device> bySerial(const std::vector<std::shared_ptr<Device>>& devices,
                                     const std::string& serial) {
        const auto it = std::find_if(devices.begin(), devices.end(),
                                     [&](const auto& d) { return d->getSerial() == serial; });
        return it == devices.end() ? nullptr : *it;
    }

    const std::string ethernetSerial =
        ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor("ZentraONYX2"));
    const std::string serialSerial =
        ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor("ZentraONYX3"));
    std::shared_ptr<SimulatedDevice> onEthernet = Attached(ethernetSerial, 3);
    std::shared_ptr<SimulatedDevice> onSerial = Attached(serialSerial, 5);
    VethPair pair{"direct0", "direct1", {0x02, 0x00, 0x00, 0x00, 0x00, 0x21}};
    RawEthernetDevice far{onEthernet, pair.far, {0x00, 0xFC, 0x70, 0x0A, 0x0B, 0x0C}};
    SystemTree tree;
    PtyDevice pty{onSerial};
    OpenReplyWait patient{PatientReply};
};

TEST_F(DirectTransports, BothAreFoundOpenedReadAndWrittenAsTheirTransportAllows) {
    const auto found = DeviceFinder::FindAll();
    ASSERT_EQ(found.size(), 2u);
    const auto onyx2 = bySerial(found, ethernetSerial);
    const auto onyx3 = bySerial(found, serialSerial);
    ASSERT_TRUE(onyx2 && onyx3);
    EXPECT_EQ(onyx2->getRecord().type, DeviceType::ONYX2);
    EXPECT_EQ(onyx3->getRecord().type, DeviceType::ONYX3);
    EXPECT_EQ(onyx3->getRecord().handle, 13);

    ASSERT_TRUE(onyx2->open());
    ASSERT_TRUE(onyx3->open());
    EXPECT_TRUE(onyx2->getCommunication()->driver->isEthernet());
    EXPECT_FALSE(onyx3->getCommunication()->driver->isEthernet());
    // Opening read both blocks; a slow machine may need another read.
    for (const auto& device : {onyx2, onyx3}) {
        const auto& settings = device->getSettings();
        ASSERT_TRUE(Eventually([&] { return settings->blockLoaded || settings->refresh(); }));
    }
    EXPECT_EQ(onyx2->getSettings()->deviceBlock, PatternBlock(64, 3));
    EXPECT_EQ(onyx3->getSettings()->deviceBlock, PatternBlock(64, 5));

    // Behind the serial port the change is stored by the device.
    auto& serialSettings = *onyx3->getSettings();
    serialSettings.editableBlock[7] ^= 0xFF;
    const auto changed = serialSettings.editableBlock;
    ASSERT_TRUE(serialSettings.apply(false));
    EXPECT_EQ(onSerial->state().settingsBlock, changed);

    // Over raw Ethernet the ONYX 2's settings are read-only.
    auto& ethernetSettings = *onyx2->getSettings();
    ethernetSettings.editableBlock[7] ^= 0xFF;
    EXPECT_FALSE(ethernetSettings.apply(false));
    EXPECT_EQ(EventManager::GetInstance().getLastError().getType(),
              APIEvent::Type::SettingsReadOnly);
    EXPECT_EQ(onEthernet->state().settingsBlock, PatternBlock(64, 3));

    // Seen again: the same objects, still open.
    const auto again = DeviceFinder::FindAll();
    EXPECT_EQ(bySerial(again, ethernetSerial), onyx2);
    EXPECT_EQ(bySerial(again, serialSerial), onyx3);

    // Each finds its device again through its own transport.
    for (const auto& device : {onyx2, onyx3}) {
        SCOPED_TRACE(device->getSerial());
        // As after a loss, no watch uses the driver while it is replaced.
        device->stopHeartbeat();
        ASSERT_TRUE(device->reconnect(5s, 10ms));
        const auto serial = device->getCommunication()->getSerialNumberSync(2s);
        ASSERT_TRUE(serial);
        EXPECT_EQ(serial->serial, device->getSerial());
        EXPECT_TRUE(device->close());
    }
}

} // namespace
} // namespace qorzen
