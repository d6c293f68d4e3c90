// The blocks simd serves for the TEAL 2, the Zentra Span and the VEL models
// (Tessels, Brontals, Pells), at the length the device library declares,
// read back without an event as the trees they were written from; the Span,
// the VEL-Tessel 2 and the VEL-Brontal 2 also at their layout's length.
// Devices served through the stand-in daemon, framed as their models are,
// read and write their settings at every length served.

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/value_yaml.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/served_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "tests/core/settings/recorder.h"
#include "tests/core/settings/served_blocks.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qor::core;
using qor::testing::recorder;
namespace sim = qorzen::sim;

struct served_block {
    char const* model;
    device_type type;
    std::size_t length; // of the block served
    std::size_t keys;   // the tree of such a block has
    // A member the test changes through the settings component, and where
    // its first byte sits in the block.
    char const* key;
    std::size_t offset;
};

std::vector<served_block> const blocks = {
    {"ZentraTEAL2", device_types::teal2, 918, 42, "pwr_man_timeout", 32},
    {"ZentraSpan", device_types::span, 628, 33, "misc_io_initial_latch", 578},
    {"ZentraSpan", device_types::span, 632, 34, "misc_io_initial_latch", 578},
    {"VELTessel", device_types::veltessel, 776, 56, "pwr_man_timeout", 446},
    {"VELTessel2", device_types::veltessel2, 960, 54, "pwr_man_timeout", 186},
    {"VELTessel2", device_types::veltessel2, 1210, 57, "pwr_man_timeout", 186},
    {"VELBrontal", device_types::velbrontal, 1026, 50, "pwr_man_timeout", 142},
    {"VELBrontal2", device_types::velbrontal2, 2156, 83, "pwr_man_timeout", 1324},
    {"VELBrontal2", device_types::velbrontal2, 2400, 85, "pwr_man_timeout", 1324},
    {"VELPell2", device_types::velpell2, 170, 13, "net_enables_1", 38},
    {"VELPell3", device_types::velpell3, 68, 9, "net_enables_1", 50},
};

TEST(ServedTeal2SpanVel, BlocksReadCleanlyAsTheTreesTheyWereWrittenFrom) {
    for (auto const& b : blocks) {
        SCOPED_TRACE(::testing::Message() << b.model << " " << b.length);
        qor::testing::expect_served_block_reads_as_its_tree(b.model, b.type, b.length, b.keys);
    }
    EXPECT_EQ(sim::SettingsBlock("ZentraSpan").size(), 628u);
    EXPECT_EQ(sim::SettingsBlock("VELTessel2").size(), 960u);
    EXPECT_EQ(sim::SettingsBlock("VELBrontal2").size(), 2156u);
}

TEST(ServedTeal2SpanVel, DevicesThroughTheDaemonReadAndWriteTheirSettings) {
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    event_manager em;
    std::vector<std::string> errors;
    em.add_event_callback([&](std::string text, event_level level) {
        if (level == event_level::error)
            errors.push_back(std::move(text));
    });
    // Served devices answer across sockets: a loaded machine can miss 50 ms.
    sim::OpenReplyWait replies{std::chrono::milliseconds(1000)};
    sim::SettingsReadWait reads{std::chrono::milliseconds(1000)};
    sim::StandInDaemon daemon;
    std::vector<std::shared_ptr<sim::SimulatedDevice>> served;
    std::vector<std::string> serials;
    for (auto const& b : blocks) {
        auto const* rule = qorzen::ModelFactory::FindRuleFor(b.model);
        ASSERT_NE(rule, nullptr) << b.model;
        std::string serial = qorzen::ModelFactory::ExampleSerial(*rule);
        if (!serials.empty() && serials.back() == serial)
            serial.back() = '5'; // a second device of the model
        serials.push_back(serial);
        auto simulated = std::make_shared<sim::SimulatedDevice>();
        auto const* info = qorzen::ModelInfo::Find(b.model);
        ASSERT_NE(info, nullptr) << b.model;
        sim::FrameAs(*simulated, *info);
        simulated->configure([&](sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.settingsBlock =
                sim::SettingsBlock(b.model, sim::SettingsTreePath(b.model), b.length);
        });
        sim::BehaveAsAttached(*simulated);
        daemon.addDevice(sim::Serve(simulated, serial));
        served.push_back(simulated);
    }
    ASSERT_TRUE(daemon.start());

    auto const found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        auto const& b = blocks[i];
        SCOPED_TRACE(::testing::Message() << b.model << " " << b.length);
        device& d = *found[i];
        ASSERT_EQ(d.get_id(), serials[i]);
        ASSERT_TRUE(d.has(device_component::type::settings));
        ASSERT_TRUE(d.open(nullptr, 0)) << ::testing::PrintToString(errors);
        auto* component = dynamic_cast<settings*>(d.get(device_component::type::settings));
        ASSERT_NE(component, nullptr);
        ASSERT_TRUE(component->refresh());
        value* tree = component->get();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->get_object().size(), b.keys);

        tree->get_object().at(b.key) = value(0x0102ul);
        ASSERT_TRUE(component->apply(true));
        std::vector<std::uint8_t> expected =
            sim::SettingsBlock(b.model, sim::SettingsTreePath(b.model), b.length);
        expected[b.offset] = 0x02;
        expected[b.offset + 1] = 0x01;
        EXPECT_EQ(served[i]->state().settingsBlock, expected);
        d.close();
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
}

// A VEL-Brontal 2 tree whose flag word or sub-structure is a number, through
// the settings component: one event, false, and nothing sent to the device.
TEST(ServedTeal2SpanVel, AWrongShapedBrontal2TreeIsRefusedWithoutSending) {
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    event_manager em;
    std::vector<std::string> errors;
    em.add_event_callback([&](std::string text, event_level level) {
        if (level == event_level::error)
            errors.push_back(std::move(text));
    });
    // Served devices answer across sockets: a loaded machine can miss 50 ms.
    sim::OpenReplyWait replies{std::chrono::milliseconds(1000)};
    sim::SettingsReadWait reads{std::chrono::milliseconds(1000)};
    sim::StandInDaemon daemon;
    auto const* rule = qorzen::ModelFactory::FindRuleFor("VELBrontal2");
    ASSERT_NE(rule, nullptr);
    std::string const serial = qorzen::ModelFactory::ExampleSerial(*rule);
    auto simulated = std::make_shared<sim::SimulatedDevice>();
    sim::FrameAs(*simulated, *qorzen::ModelInfo::Find("VELBrontal2"));
    // The layout's length, so that the streams are in the tree.
    std::vector<std::uint8_t> const block =
        sim::SettingsBlock("VELBrontal2", sim::SettingsTreePath("VELBrontal2"), 2400);
    simulated->configure([&](sim::DeviceState& state) {
        state.serial = qorzen::Device::SerialStringToNum(serial);
        state.settingsBlock = block;
    });
    sim::BehaveAsAttached(*simulated);
    daemon.addDevice(sim::Serve(simulated, serial));
    ASSERT_TRUE(daemon.start());

    auto const found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), 1u);
    device& d = *found[0];
    ASSERT_TRUE(d.open(nullptr, 0));
    auto* component = dynamic_cast<settings*>(d.get(device_component::type::settings));
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(component->refresh());
    auto const sent = [&] {
        std::size_t n = 0;
        for (auto const& frame : simulated->frames())
            n += frame.command() == qorzen::Command::SetSettings;
        return n;
    };
    std::size_t const before = sent();

    struct shape {
        char const* key;
        char const* event; // a part of the one event
    };
    // A number where an object is thrown by the layout and reported once; a
    // number where the streams' array is refused by the layout itself.
    for (auto const& [key, event] : {shape{"flags", "Writing the given settings failed"},
                                     shape{"kline_3", "Writing the given settings failed"},
                                     shape{"cmp_stream_data", "Expected array of 10 elements"}}) {
        SCOPED_TRACE(key);
        errors.clear();
        value imported = *component->get();
        imported.get_object().at(key) = value(1ul);
        EXPECT_FALSE(component->apply(imported, false));
        ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
        EXPECT_NE(errors[0].find(event), std::string::npos) << errors[0];
    }
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(simulated->state().settingsBlock, block);
    d.close();
}

} // namespace
