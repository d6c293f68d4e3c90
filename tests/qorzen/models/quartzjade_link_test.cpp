// QUARTZ and JADE speak through a one-channel multi-channel link; a model
// object opens over it and reads what the device holds.

#include "qorzen/base/found_device.h"
#include "qorzen/communication/multi_channel_communication.h"
#include "qorzen/models/model_factory.h"
#include "sim/channel_framing.h"
#include "sim/device_link.h"
#include "sim/simd/served_simulation.h"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::ChannelFraming;
using sim::LoopbackDriver;
using sim::SimulatedDevice;

// The driver factory holds the simulated device through a shared pointer captured by value, so the
// device lives as long as the factory does, whichever of the test and the model lets go first.
FoundDevice FoundOver(const std::string& serial, const std::shared_ptr<SimulatedDevice>& device,
                      bool framed) {
    FoundDevice found;
    // Copies at most six characters and no terminator, and leaves the rest of the buffer as
    // FoundDevice set it up.
    std::memcpy(found.serial, serial.c_str(), std::min<size_t>(serial.size(), 6));
    found.makeDriver = [device, framed](const ReportFunction& report, zendevice_t&) {
        // Framing goes on before the driver is handed over, so no packet can leave the host
        // unframed.
        auto driver = std::make_unique<LoopbackDriver>(report, device);
        if (framed)
            ChannelFraming::Install(*driver);
        return std::unique_ptr<Driver>(std::move(driver));
    };
    return found;
}

TEST(QuartzjadeLink, OnlyQuartzAndJadeGetAOneChannelLink) {
    const struct {
        const char* model;
        bool multiChannel;
    } cases[] = {
        {"ZentraQUARTZ", true}, {"ZentraJADE", true}, {"ZentraONYX3", false}, {"VELMarl", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        const auto serial = ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor(c.model));
        // Only the type of the link matters here and the device is not opened, so the driver can
        // stay unframed and the simulated device unconfigured.
        const auto device =
            ModelFactory::Make(FoundOver(serial, std::make_shared<SimulatedDevice>(), false));
        ASSERT_TRUE(device);
        // The cast gives null for another kind of link, so a null is the expected answer for the
        // last two models, not a failure.
        const auto* link =
            dynamic_cast<MultiChannelCommunication*>(device->getCommunication().get());
        EXPECT_EQ(link != nullptr, c.multiChannel);
        if (link) {
            EXPECT_EQ(link->channels(), 1u);
        }
    }
}

TEST(QuartzjadeLink, AQuartzOpensAndReadsItsSettingsThroughTheFrames) {
    const auto serial = ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor("ZentraQUARTZ"));
    auto simulated = std::make_shared<SimulatedDevice>();
    const std::vector<uint8_t> block = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x10, 0x32};
    simulated->configure([&](sim::DeviceState& state) {
        state.serial = Device::SerialStringToNum(serial);
        state.settingsBlock = block;
    });
    sim::BehaveAsAttached(*simulated);
    const auto device = ModelFactory::Make(FoundOver(serial, simulated, true));
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());

    std::vector<uint8_t> settings;
    ASSERT_TRUE(device->getCommunication()->getSettingsSync(settings, 2s));
    // The reply may carry bytes ahead of the block, so only its last ten are compared, and this
    // size check keeps end() - 10 inside the vector.
    ASSERT_GE(settings.size(), block.size());
    EXPECT_EQ(
        std::vector<uint8_t>(settings.end() - static_cast<long>(block.size()), settings.end()),
        block);
    // The serial went in as a number through SerialStringToNum and must come back as the same
    // text.
    const auto answered = device->getCommunication()->getSerialNumberSync(2s);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->serial, serial);
    // Every host packet reached the device inside a 0x20 frame.
    EXPECT_EQ(simulated->protocolErrors(), 0u);
    EXPECT_TRUE(device->close());
}

} // namespace
} // namespace qorzen
