// The VEL-wBMS gateway and the five SFP modules: with every page of the
// device shown, refreshed after a read, after an import of its own export
// and after the device's defaults, the tree writes back the block the device
// was read from, and every editor is as writable as on a root built afresh
// over the same tree. The devices answer through the loopback driver (the
// gateway) and a simulated carrier (the modules).
#include "core/device/components/settings.h"
#include "core/settings/sfp_settings.h"
#include "core/sfp/sfp_devices.h"
#include "gui/device/settings_file.h"
#include "gui/device/settings_pages.h"
#include "sim/gui/modal_answerer.h"
#include "sim/settings_blocks.h"
#include "sim/temp_dir.h"
#include "tests/core/sfp/carrier_fixture.h"
#include "tests/gui/unchanged_checks.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using qor::core::value;

// A device with its settings read, whose block the test chooses.
class rig {
public:
    virtual ~rig() = default;
    virtual qor::core::device* device() = 0;
    // The block the simulated device holds at first.
    virtual bytes served() = 0;
    // Has the device hold `block` for the next read.
    virtual void hold(bytes const& block) = 0;
    virtual std::unique_ptr<qor::core::isettings_serializer> serializer() = 0;
    // The values its pages recompute when shown.
    virtual void recompute(value&) {}
    // Trees that turn what its pages lock by, each made from the served one.
    virtual std::vector<void (*)(value&)> turns() const { return {}; }

    qor::core::settings* settings() {
        return static_cast<qor::core::settings*>(
            device()->get(qor::core::device_component::type::settings));
    }
};

// The gateway fixture used as a part, not as the test.
class wbms_rig final : public rig, public wbms_testing::gateway_test {
public:
    wbms_rig() { SetUp(); }
    ~wbms_rig() override { TearDown(); }
    void TestBody() override {}

    qor::core::device* device() override { return core.get(); }
    bytes served() override { return qorzen::sim::SettingsBlock("VELwBMS"); }
    void hold(bytes const& block) override {
        sim->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = block; });
    }
    std::unique_ptr<qor::core::isettings_serializer> serializer() override {
        return qor::core::isettings_serializer::create(qor::core::device_type{27}, nullptr);
    }
    // Each manager mode with both SPI ports raw, which locks the cards the
    // mode uses; the first of them is the mode that shows the second card.
    std::vector<void (*)(value&)> turns() const override {
        return {[](value& t) {
                    raw_in_mode(t, {true, false, false, true});
                },
                [](value& t) {
                    raw_in_mode(t, {true, false, false, false});
                },
                [](value& t) {
                    raw_in_mode(t, {false, true, false, false});
                },
                [](value& t) {
                    raw_in_mode(t, {true, true, false, false});
                }};
    }

private:
    static void raw_in_mode(value& tree, std::array<bool, 4> const& flags) {
        for (char const* port : {"port_a", "port_b"})
            tree.get("spi_config").get(port).get("config").get("type") = "Raw";
        tree.get("wil_1").get("using_port_a") = flags[0];
        tree.get("wil_1").get("using_port_b") = flags[1];
        tree.get("wil_2").get("using_port_a") = flags[2];
        tree.get("wil_2").get("using_port_b") = flags[3];
    }
};

// The SFP modules' pages keep the PHY's link speed and auto-negotiation in
// step with their "Link Speed" row, which shows "Auto Negotiate" while
// auto_neg is set on the modules that offer negotiation, and the speed
// otherwise: once shown, link_speed is "Auto Negotiate" when that is shown,
// and auto_neg is whether it is.
void keep_link_speed_in_step(value& phy, bool negotiation_offered) {
    if (negotiation_offered && phy.get("auto_neg").conv<bool>())
        phy.get("link_speed") = "Auto Negotiate";
    phy.get("auto_neg") = phy.get("link_speed").conv<std::string>() == "Auto Negotiate";
}

struct sfp_model {
    unsigned type;
    char const* part;
    bool link_speed_row;
    bool negotiation_offered;
    bool t1s;
};

constexpr sfp_model sfp_models[] = {
    {28, "SFP-TARN-A2", true, true, false},  {29, "SFP-BRISK-B1", true, true, false},
    {30, "SFP-CRAG-A1", true, false, false}, {31, "SFP-DUNE-C1", false, false, true},
    {32, "SFP-ESK", true, false, false},
};

// The carrier fixture used as a part: the module in slot 1, assembled into
// its device as discovery does.
class sfp_rig final : public rig, public CarrierFixture {
public:
    explicit sfp_rig(sfp_model const& m) : model(m) {
        SetUp();
        auto ours = OurModule(model.part, "MOD00001");
        if (model.t1s)
            ours.appReplies[0x1C] = bytes(sizeof(qor::core::sfp_t1s_settings), 0);
        sim->setModule(1, ours);
        bus = bareCarrier();
        module = qor::core::create_sfp_device(bus, &events.em, qor::core::sfp_slot::slot1);
        EXPECT_NE(module, nullptr) << model.part;
        if (module) {
            EXPECT_EQ(static_cast<unsigned>(module->get_type()), model.type);
        }
    }
    ~sfp_rig() override {
        module.reset();
        bus.reset();
        TearDown();
    }
    void TestBody() override {}

    qor::core::device* device() override { return module.get(); }
    bytes served() override {
        auto m = sim->module(1);
        bytes block = m.appReplies[0x02];
        if (model.t1s)
            block.insert(block.end(), m.appReplies[0x1C].begin(), m.appReplies[0x1C].end());
        return block;
    }
    void hold(bytes const& block) override {
        auto m = sim->module(1);
        auto const phy = block.begin() + sizeof(qor::core::sfp_phy_settings);
        m.appReplies[0x02].assign(block.begin(), phy);
        if (model.t1s)
            m.appReplies[0x1C].assign(phy, block.end());
        sim->setModule(1, m);
    }
    std::unique_ptr<qor::core::isettings_serializer> serializer() override {
        return qor::core::make_sfp_profile_serializer(model.t1s ? 1 : 0, nullptr);
    }
    void recompute(value& tree) override {
        if (model.link_speed_row && tree.has("phy"))
            keep_link_speed_in_step(tree.get("phy"), model.negotiation_offered);
    }

    sfp_model const model;
    std::shared_ptr<qor::core::i2c_comm> bus;
    LevelledEvents events;
    std::unique_ptr<qor::core::device> module;
};

// The device's root page from the table, every page built and shown.
struct shown_root {
    explicit shown_root(qor::core::device* device) : root(qor::pd::make_settings_page(device)) {
        EXPECT_NE(root, nullptr);
        if (!root)
            return;
        root->init_ui(nullptr);
        unchanged::show_every_page(*root, stack);
    }
    QWidget stack;
    std::unique_ptr<qor::pd::device_settings> root;
};

class unchanged_device_blocks : public ::testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        ensure_qt_app();
        answers.emplace();
        if (GetParam() == 27) {
            made = std::make_unique<wbms_rig>();
        } else {
            for (auto const& m : sfp_models)
                if (m.type == GetParam())
                    made = std::make_unique<sfp_rig>(m);
        }
        ASSERT_NE(made, nullptr);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(made->device(), nullptr);
        serializer = made->serializer();
        ASSERT_NE(serializer, nullptr);
    }
    void TearDown() override { made.reset(); }

    value decode(bytes block) const {
        return serializer->get(block.data(), static_cast<unsigned>(block.size()));
    }
    // The block as the device holds it once its pages were shown: the
    // values they recompute recomputed.
    bytes settled(bytes block) const {
        value tree = decode(block);
        made->recompute(tree);
        serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
        return block;
    }
    // The device holds the block, and its settings are read.
    void read(bytes const& block) {
        made->hold(block);
        ASSERT_TRUE(made->settings()->refresh());
    }
    bytes read_block() {
        auto* s = made->settings();
        return bytes(s->get_serial(), s->get_serial() + s->get_serial_size());
    }
    value& tree() { return *made->settings()->get(); }

    // The tree is the block read; every editor is as writable as on a root
    // built afresh over it.
    void expect_state(shown_root const& shown, bytes const& block, char const* step) {
        SCOPED_TRACE(step);
        bytes const was_read = read_block();
        ASSERT_EQ(was_read, block) << "the device's block was not read";
        bytes now = was_read;
        ASSERT_TRUE(serializer->set(tree(), now.data(), static_cast<unsigned>(now.size())));
        EXPECT_TRUE(now == was_read)
            << "changed: " << unchanged::differences(decode(was_read), decode(now));
        auto const got = unchanged::writability(*shown.root);
        shown_root const fresh(made->device());
        auto const expected = unchanged::writability(*fresh.root);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], expected[i]);
    }

    void run(bytes const& first, bytes const& second) {
        read(first);
        ASSERT_FALSE(HasFatalFailure());
        shown_root const shown(made->device());
        ASSERT_NE(shown.root, nullptr);
        expect_state(shown, first, "every page shown");

        read(second);
        ASSERT_FALSE(HasFatalFailure());
        shown.root->update();
        expect_state(shown, second, "refreshed after a read");

        // An export of the tree imported again.
        qor::testing::temp_dir dir;
        auto const path = (dir.path() / "export.yml").string();
        ASSERT_TRUE(qor::pd::write_settings_file(path, tree()));
        auto file = qor::pd::read_settings_file(path);
        ASSERT_TRUE(file);
        ASSERT_FALSE(qor::pd::find_settings_mismatch(tree(), *file));
        qor::pd::overlay_settings(tree(), std::move(*file));
        shown.root->update();
        expect_state(shown, second, "an export imported");

        // Apply Defaults (and a write) refresh over what the device holds.
        read(first);
        ASSERT_FALSE(HasFatalFailure());
        shown.root->update();
        expect_state(shown, first, "refreshed after defaults");
    }

    std::optional<modal_answerer> answers;
    std::unique_ptr<rig> made;
    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

// The served block read over itself, then over the served block turned,
// over random blocks of the layout, and back.
TEST_P(unchanged_device_blocks, showing_and_refreshing_writes_back_what_was_read) {
    std::mt19937_64 rng(GetParam());
    bytes const served = settled(made->served());
    std::vector<bytes> blocks{served};
    for (auto* turn : made->turns()) {
        value tree = decode(served);
        turn(tree);
        bytes block = served;
        serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
        blocks.push_back(settled(block));
    }
    // Valid blocks: bools 0 or 1, enumerations one of their named codes.
    auto const* layout = serializer->layout();
    ASSERT_NE(layout, nullptr);
    for (int i = 0; i < 3; ++i)
        blocks.push_back(settled(qor::testing::make_random_block(*layout, rng).bytes));
    blocks.push_back(blocks.front());
    run(blocks.front(), blocks.front());
    for (std::size_t i = 0; i + 1 < blocks.size() && !HasFatalFailure(); ++i) {
        SCOPED_TRACE(::testing::Message() << "blocks " << i << " and " << i + 1);
        run(blocks[i], blocks[i + 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(devices, unchanged_device_blocks,
                         ::testing::Values(27u, 28u, 29u, 30u, 31u, 32u),
                         [](auto const& info) { return "type_" + std::to_string(info.param); });

} // namespace
