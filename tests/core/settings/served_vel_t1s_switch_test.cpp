// The blocks simd serves for the VEL-Lark 2, VEL-Lark 3, VEL-Pell T1S,
// VEL-Marl, VEL-MarlXL, VEL-Holm, the five Tollbus 4 models, the VEL-A2B,
// the VEL-Kite 2, the Glimbus and the VEL-wBMS, at the length the device library declares, read
// back without an event as the trees they were written from; the Larks also at their layout's
// length. Devices served through the stand-in daemon read and write their settings through the
// settings component, and refuse a tree of the wrong shape without sending it.

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/value_yaml.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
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
    // A sub-structure member the test replaces by a number.
    char const* structure;
};

std::vector<served_block> const blocks = {
    {"VELLark2", device_types::vellark2, 498, 28, "pwr_man_timeout", 210, "eth_gptp"},
    {"VELLark2", device_types::vellark2, 742, 30, "pwr_man_timeout", 210, "cmp_global"},
    {"VELLark3", device_types::vellark3, 674, 40, "pwr_man_timeout", 218, "t1s_ext_6"},
    {"VELLark3", device_types::vellark3, 918, 42, "pwr_man_timeout", 218, "eth_t1s_4"},
    {"VELPellT1S", device_types::velpellt1s, 160, 14, "pwr_man_timeout", 38, "t1s"},
    {"VELMarl", device_types::velmarl, 400, 25, "pwr_man_timeout", 72, "switch_settings"},
    {"VELMarlXL", device_types::velmarlxl, 400, 25, "pwr_man_timeout", 72, "disk"},
    {"VELHolm", device_types::velholm, 348, 23, "pwr_man_timeout", 72, "switch_settings"},
    {"Tollbus4Industrial", device_types::tollbus4_industrial, 228, 16, "pwr_man_timeout", 180,
     "flags"},
    {"Tollbus4_4", device_types::tollbus4_4, 342, 18, "pwr_man_timeout", 324, "text_api"},
    {"Tollbus4_2EL", device_types::tollbus4_2el, 342, 18, "pwr_man_timeout", 324, "ethernet_2"},
    {"Tollbus4_1", device_types::tollbus4_1, 148, 11, "pwr_man_timeout", 62, "text_api"},
    {"Tollbus4_2", device_types::tollbus4_2, 148, 11, "pwr_man_timeout", 62, "dwcan_2"},
    {"VELA2B", device_types::vela2b, 416, 23, "pwr_man_timeout", 274, "monitor"},
    {"VELKite2", device_types::velkite2, 422, 34, "pwr_man_timeout", 126, "ae_general"},
    {"Glimbus", device_types::glimbus, 64, 13, "pwr_man_timeout", 50, "swcan_1"},
    {"VELwBMS", device_types::velwbms, 156, 22, "pwr_man_timeout", 90, "spi_config"},
};

std::size_t settings_writes(sim::SimulatedDevice const& device) {
    std::size_t n = 0;
    for (auto const& frame : device.frames())
        n += frame.command() == qorzen::Command::SetSettings;
    return n;
}

TEST(ServedVelT1sSwitch, BlocksReadCleanlyAsTheTreesTheyWereWrittenFrom) {
    for (auto const& b : blocks) {
        SCOPED_TRACE(::testing::Message() << b.model << " " << b.length);
        qor::testing::expect_served_block_reads_as_its_tree(b.model, b.type, b.length, b.keys);
    }
    EXPECT_EQ(sim::SettingsBlock("VELLark2").size(), 498u);
    EXPECT_EQ(sim::SettingsBlock("VELLark3").size(), 674u);
}

TEST(ServedVelT1sSwitch, DevicesThroughTheDaemonReadAndWriteTheirSettings) {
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
        qorzen::ModelInfo const* info = qorzen::ModelInfo::Find(b.model);
        ASSERT_NE(info, nullptr) << b.model;
        std::string serial = qorzen::ModelFactory::ExampleSerial(*rule);
        if (!serials.empty() && serials.back() == serial)
            serial.back() = '5'; // a second device of the model
        serials.push_back(serial);
        auto simulated = std::make_shared<sim::SimulatedDevice>();
        simulated->configure([&](sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.settingsBlock =
                sim::SettingsBlock(b.model, sim::SettingsTreePath(b.model), b.length);
        });
        sim::FrameAs(*simulated, *info);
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
        EXPECT_EQ(errors, std::vector<std::string>{});

        // A sub-structure given as a number: one event, false, nothing sent.
        value imported = *tree;
        imported.get_object()[b.structure] = value(1ul);
        auto const writes = settings_writes(*served[i]);
        EXPECT_FALSE(component->apply(imported, true));
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("Writing the given settings failed"), std::string::npos)
            << errors[0];
        errors.clear();
        EXPECT_EQ(settings_writes(*served[i]), writes);
        EXPECT_EQ(served[i]->state().settingsBlock, expected);
        d.close();
    }
}

} // namespace
