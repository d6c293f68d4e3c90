// The blocks simd serves for the ONYX 3 family read back without an event as
// the very trees they were written from, and a device served through the
// stand-in daemon gets a settings component that reads and writes them.

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/value_yaml.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/served_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "tests/core/settings/recorder.h"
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

// One row per model, shared by both tests. The first uses type and size; the second finds its
// devices by serial and uses key and offset.
struct served_model {
    char const* model;
    std::uint32_t type;
    std::size_t size;
    // A member the test changes through the settings component, and where
    // its first byte sits in the block.
    char const* key;
    std::size_t offset;
};

// Sizes and offsets are in bytes and follow each model's own layout: the same
// iso_tester_pullup_enable sits at 1122 in one block and at 1336 in another.
std::vector<served_model> const models = {
    {"ZentraONYX3", 1, 1722, "pwr_man_timeout", 32},
    {"ZentraONYX3FlexRay", 21, 1372, "iso_tester_pullup_enable", 1122},
    {"ZentraONYX3T1SLIN", 22, 1594, "iso_tester_pullup_enable", 1336},
};

TEST(ServedOnyx3Family, BlocksReadCleanlyAsTheTreesTheyWereWrittenFrom) {
    // A failed ASSERT leaves the whole test, so the models after it are not checked; the trace
    // tells which one failed.
    for (auto const& m : models) {
        SCOPED_TRACE(m.model);
        std::vector<std::uint8_t> block = sim::SettingsBlock(m.model);
        ASSERT_EQ(block.size(), m.size);
        recorder r;
        auto ser = isettings_serializer::create(device_type{m.type}, &r.events);
        ASSERT_TRUE(ser);
        value const tree = ser->get(block.data(), static_cast<unsigned>(block.size()));
        EXPECT_EQ(r.take(), std::vector<std::string>{});
        EXPECT_EQ(tree, value(YAML::LoadFile(sim::SettingsTreePath(m.model))))
            << tree.encode_yaml();
        // Starting from zeros means each nonzero byte of the served block has to come from the
        // tree. Writing over a copy of the block would hide a member that is never written.
        std::vector<std::uint8_t> again(block.size(), 0);
        EXPECT_TRUE(ser->set(tree, again.data(), static_cast<unsigned>(again.size())));
        EXPECT_EQ(again, block);
    }
}

TEST(ServedOnyx3Family, DevicesThroughTheDaemonReadAndWriteTheirSettings) {
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    event_manager em;
    // Collects error events alone; events of other levels do not fail the test.
    std::vector<std::string> errors;
    em.add_event_callback([&](std::string text, event_level level) {
        if (level == event_level::error)
            errors.push_back(std::move(text));
    });
    // Served devices answer across sockets: a loaded machine can miss 50 ms.
    sim::OpenReplyWait replies{std::chrono::milliseconds(1000)};
    // Both waits are named locals so that they last until the test ends; a temporary would be gone
    // after its own statement.
    sim::SettingsReadWait reads{std::chrono::milliseconds(1000)};
    sim::StandInDaemon daemon;
    std::vector<std::shared_ptr<sim::SimulatedDevice>> served;
    std::vector<std::string> serials;
    for (auto const& m : models) {
        auto const* rule = qorzen::ModelFactory::FindRuleFor(m.model);
        ASSERT_NE(rule, nullptr) << m.model;
        serials.push_back(qorzen::ModelFactory::ExampleSerial(*rule));
        auto simulated = std::make_shared<sim::SimulatedDevice>();
        // The state holds the serial as a number, while the daemon and the later id check use the
        // same serial as text.
        simulated->configure([&](sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serials.back());
            state.settingsBlock = sim::SettingsBlock(m.model);
        });
        sim::BehaveAsAttached(*simulated);
        daemon.addDevice(sim::Serve(simulated, serials.back()));
        served.push_back(simulated);
    }
    // The devices are added before the daemon starts, and the search comes after it, so one search
    // has to find them all.
    ASSERT_TRUE(daemon.start());

    auto const found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), models.size());
    for (std::size_t i = 0; i < models.size(); ++i) {
        auto const& m = models[i];
        SCOPED_TRACE(m.model);
        device& d = *found[i];
        // The loop pairs found[i], models[i] and served[i] by index, so it depends on devices
        // being found in the order they were added. This check stops the test if they are not.
        ASSERT_EQ(d.get_id(), serials[i]);
        ASSERT_TRUE(d.has(device_component::type::settings));
        ASSERT_TRUE(d.open(nullptr, 0));
        auto* component = dynamic_cast<settings*>(d.get(device_component::type::settings));
        ASSERT_NE(component, nullptr);
        ASSERT_TRUE(component->refresh());
        value* tree = component->get();
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(*tree, value(YAML::LoadFile(sim::SettingsTreePath(m.model))));

        // This changes the component's own tree, which apply() then sends. at() throws on a
        // missing key instead of adding one, and the two bytes of 0x0102 differ, so swapped byte
        // order would show.
        tree->get_object().at(m.key) = value(0x0102ul);
        ASSERT_TRUE(component->apply(true));
        // Built afresh from the tree file with two bytes changed, so the comparison also proves
        // that the write altered nothing else in the device's block.
        std::vector<std::uint8_t> expected = sim::SettingsBlock(m.model);
        expected[m.offset] = 0x02;
        expected[m.offset + 1] = 0x01;
        EXPECT_EQ(served[i]->state().settingsBlock, expected);
        d.close();
    }
    // Checked once after the loop, so it covers the search, opening, reading and writing of all
    // the models, but a failure here does not name the model.
    EXPECT_EQ(errors, std::vector<std::string>{});
}

} // namespace
