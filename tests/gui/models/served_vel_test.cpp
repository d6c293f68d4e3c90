// The VEL model pages through real discovery of simulated devices behind the
// stand-in daemon, in the real main window and device view: every entry
// opens, an edit written goes out as exactly its bytes, the VEL-Brontal 2's
// pages follow the variant the device reports and the SFP ports offer the
// speeds of the module the device names.
#include "core/enums/ethernet_enums.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/sfp_port_settings.h"
#include "gui/viewer/page_viewer.h"
#include "qorzen/models/model_table.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/simulated_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>

namespace {

using qor::core::value;
using served::wait_until;

// One edit: a box ticked, or a combo box's text chosen, and the members of
// the tree it writes.
struct edit {
    char const* page;
    char const* setting;
    char const* text; // null: tick the box
    std::vector<std::pair<std::vector<std::string>, value>> writes;
};

struct served_case {
    char const* what;
    char const* serial;
    unsigned type;
    std::optional<unsigned> variant; // reported in the device's component record
    std::size_t networks;
    edit change;
};

using path = std::vector<std::string>;
path const latency{"flags", "enable_latency_test"};
path const blast{"enable_performance_blast_test"};
path const usb_check{"flags", "disable_usb_check_on_boot"};

std::vector<served_case> const cases = {
    {"brontal",
     "BR1234",
     4,
     {},
     20,
     {"Performance Tests", "Enable Performance Blast Test", nullptr, {{blast, value(true)}}}},
    {"brontal2_lin_variant",
     "B21234",
     5,
     0,
     43,
     {"Logger Settings",
      "Disable logging during extraction",
      nullptr,
      {{{"logger", "disable_extraction_timeout"}, value(true)}}}},
    {"brontal2_can_variant",
     "B21235",
     5,
     1,
     38,
     {"Performance Tests", "Enable Hardware COM Latency Test", nullptr, {{latency, value(true)}}}},
    {"lark2",
     "L20301",
     6,
     {},
     12,
     {"Logger Settings",
      "Load script on boot even if USB is connected",
      nullptr,
      {{usb_check, value(true)}}}},
    {"lark3",
     "L31234",
     7,
     {},
     20,
     {"Performance Tests", "Enable Hardware COM Latency Test", nullptr, {{latency, value(true)}}}},
    {"pell2",
     "P21234",
     9,
     {},
     3,
     {"Ethernet Port Settings",
      "Link Speed",
      "1Gbps",
      {{{"ae_1", "flags", "link_speed"}, value("1Gbps")}}}},
    {"pell3",
     "P31234",
     10,
     {},
     3,
     {"Ethernet Port Settings",
      "Link Speed (Full Duplex)",
      "5Gbps",
      {{{"auto_eth", "link_speed"}, value("5Gbps")}, {{"eth10g", "link_speed"}, value("5Gbps")}}}},
    {"pellt1s",
     "PT1234",
     11,
     {},
     4,
     {"Logger Settings",
      "Load script on boot even if USB is connected",
      nullptr,
      {{usb_check, value(true)}}}},
    {"marl",
     "MR1234",
     23,
     {},
     5,
     {"Orientation Reporting",
      "Enable Orientation Reporting",
      nullptr,
      {{{"misc_io_on_report_events"}, value(0x000Ful)}}}},
    {"marlxl",
     "MX1234",
     24,
     {},
     5,
     {"Performance Tests", "Enable Performance Blast Test", nullptr, {{blast, value(true)}}}},
    {"holm",
     "HM1234",
     25,
     {},
     5,
     {"Performance Tests", "Enable Hardware COM Latency Test", nullptr, {{latency, value(true)}}}},
};

class served_vel : public served::simulated_window,
                   public ::testing::WithParamInterface<served_case> {
protected:
    value decode(std::vector<std::uint8_t> block) const {
        auto s = qor::core::isettings_serializer::create(qor::core::device_type{type()}, nullptr);
        return s->get(block.data(), static_cast<unsigned>(block.size()));
    }
    void SetUp() override {
        simulated_window::SetUp();
        answers.emplace();
    }
    void TearDown() override {
        // Nothing on the way asked or failed.
        EXPECT_TRUE(answers->messages.isEmpty())
            << answers->messages.join("\n").toStdString() << "\n"
            << log_lines().join("\n").toStdString();
        simulated_window::TearDown();
    }
    unsigned type() const { return GetParam().type; }
    char const* served_model() const { return zentra::model_of(type()).served; }

    // Serves the case's device and connects to it; its view, or null.
    qor::pd::device_view* connect(std::vector<std::uint8_t> const& block) {
        auto const& c = GetParam();
        add_served(c.serial, block);
        if (HasFatalFailure())
            return nullptr;
        // The wire as the model speaks it.
        qorzen::sim::FrameAs(*sims[c.serial], *qorzen::ModelInfo::Find(served_model()));
        if (c.variant)
            sims[c.serial]->configure([&](qorzen::sim::DeviceState& state) {
                // The record that names the VEL-Brontal 2's hardware variant.
                state.components = {{true, 0, static_cast<std::uint8_t>(*c.variant), 131, 0, 0}};
            });
        EXPECT_TRUE(daemon.start());
        window->refresh_devices();
        return connect_described(QString(zentra::model_of(type()).name) + " " + QString(c.serial));
    }

    std::optional<modal_answerer> answers;
};

TEST_P(served_vel, every_entry_opens_and_one_edit_reaches_the_block) {
    auto const& c = GetParam();
    auto const initial = zentra::served_block(served_model(), type());
    auto* view = connect(initial);
    ASSERT_NE(view, nullptr);
    auto* root = view->get_settings_page();
    ASSERT_NE(root, nullptr) << "no model page";
    EXPECT_EQ(root->get_networks().size(), c.networks);

    served::show_every_entry(*view, *root);

    view->set_current_view(c.change.page);
    auto* page = root->get(c.change.page);
    ASSERT_NE(page, nullptr);
    auto* setting = page->get(c.change.setting);
    ASSERT_NE(setting, nullptr) << c.change.setting;
    if (c.change.text) {
        auto* combo = static_cast<QComboBox*>(setting->get_widget());
        int const at = combo->findText(c.change.text);
        ASSERT_GE(at, 0);
        combo->setCurrentIndex(at);
    } else {
        static_cast<QCheckBox*>(setting->get_widget())->setChecked(true);
    }
    ASSERT_TRUE(served::write_and_wait(*view));

    value expected = decode(initial);
    for (auto const& [keys, v] : c.change.writes) {
        value* node = &expected;
        for (auto const& key : keys)
            node = &node->get(key);
        ASSERT_NE(*node, v) << "the edit changes nothing";
        *node = v;
    }
    value const written = decode(sims[c.serial]->state().settingsBlock);
    served::expect_members(written, expected);
}

INSTANTIATE_TEST_SUITE_P(models, served_vel, ::testing::ValuesIn(cases),
                         [](auto const& info) { return std::string(info.param.what); });

// With a larger application font (lines 18 pixels high) every entry still
// fits the window at its minimum size, where a page too wide or a label cut
// shows first.
class served_vel_large_font : public served_vel {
protected:
    void SetUp() override {
        font_height = 18;
        served_vel::SetUp();
    }
};

TEST_P(served_vel_large_font, every_entry_fits_at_the_minimum_size) {
    auto* view = connect(zentra::served_block(served_model(), type()));
    ASSERT_NE(view, nullptr);
    auto* root = view->get_settings_page();
    ASSERT_NE(root, nullptr) << "no model page";
    served::show_every_entry(*view, *root, served::fit_at::minimum);
}

INSTANTIATE_TEST_SUITE_P(models, served_vel_large_font, ::testing::ValuesIn(cases),
                         [](auto const& info) { return std::string(info.param.what); });

using served_sfp = served_vel;

// The VEL-Brontal's served tree names a module in each SFP port.
TEST_P(served_sfp, the_sfp_ports_offer_the_modules_speeds) {
    auto* view = connect(zentra::served_block(served_model(), type()));
    ASSERT_NE(view, nullptr);
    auto* root = view->get_settings_page();
    ASSERT_NE(root, nullptr);
    for (auto [title, module] : {std::pair{"SFP Ethernet 01", qor::core::sfp_id::crag},
                                 std::pair{"SFP Ethernet 02", qor::core::sfp_id::tarna2}}) {
        SCOPED_TRACE(title);
        view->set_current_view(title);
        auto* port = dynamic_cast<qor::pd::sfp_port_settings*>(root->get(title));
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port->module_type, static_cast<std::uint8_t>(module));
        ASSERT_NE(port->link_speed, nullptr);
        auto* combo = static_cast<QComboBox*>(port->link_speed->get_widget());
        QStringList offered;
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        EXPECT_EQ(offered, QStringList(qor::pd::sfp_port_settings::module_options(
                               static_cast<std::uint8_t>(module))));
    }
}

INSTANTIATE_TEST_SUITE_P(brontal, served_sfp, ::testing::Values(cases.front()),
                         [](auto const& info) { return std::string(info.param.what); });

} // namespace
