// The ONYX 2's "MISC IO" page and its selectable network switch over a
// simulated ONYX 2 behind the stand-in daemon: the edits written through
// the device view reach the block as exactly their bytes.
#include "core/device/cm_net.h"
#include "core/isettings_serializer.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/misc_io_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/network_settings.h"
#include "tests/gui/simulated_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

using qor::core::value;
using served::wait_until;

constexpr char const* A = "O21313";
// The order matters twice: entry i names container i, and the entries run in the order in which
// the six network values are passed to the switch. They form three pairs, one for each choice of
// can_switch_mode.
constexpr char const* switched[] = {"DW CAN 06",   "DW CAN 07", "LSFT CAN 01",
                                    "LSFT CAN 02", "SW CAN 01", "SW CAN 02"};

class onyx2_io : public qor::pd::device_settings {
public:
    explicit onyx2_io(qor::core::device* d) : device_settings(d) {
        // The words are added in ascending order, 16 bits each, since a network's number picks its
        // bit across them.
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            enables.add(getv(key), qor::core::net_enable_size::bits_16);
        misc = emplace<qor::pd::onyx2_misc_io>(qor::pd::onyx2_misc_io_args{
            getv("misc_io_report_period"), getv("misc_io_on_report_events"), getv("ain_threshold"),
            getv("misc_io_analog_enable"), getv("digital_io_threshold_ticks"),
            getv("digital_io_threshold_enable"), getv("misc_io_initial_ddr"),
            getv("misc_io_initial_latch")});
        swap = emplace<qor::pd::onyx2_selectable_network_switch>(
            "Selectable Network", getv("can_switch_mode"), getv("dwcan_6"), getv("dwcan_7"),
            getv("lsftcan_1"), getv("lsftcan_2"), getv("swcan_1"), getv("swcan_2"));
        // The loop runs over the page's containers but indexes switched, so that array needs an
        // entry for each container.
        for (std::size_t i = 0; i < swap->containers.size(); ++i) {
            swap->name_container(i, switched[i]);
            // The containers all work on the one enables member, which is also what
            // get_net_enables() hands out, so a change of choice and the enable boxes meet in the
            // same words.
            swap->containers[i].page->add_network_enable(
                &enables, qor::core::network_from_string(switched[i]));
        }
        last = this;
    }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    qor::core::net_enables enables;
    qor::pd::onyx2_misc_io* misc = nullptr;
    qor::pd::onyx2_selectable_network_switch* swap = nullptr;
    static inline onyx2_io* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_io>(d);
}

class served_io_pages : public served::simulated_window {
protected:
    served_io_pages()
        : serializer(qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr)) {}

    std::vector<std::uint8_t> encode(value const& tree) {
        std::vector<std::uint8_t> block(serializer->get_size(), 0);
        EXPECT_TRUE(serializer->set(tree, block.data(), static_cast<unsigned>(block.size())));
        return block;
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

// Looks at direct children, not deeper ones, and returns the first whose name matches exactly, or
// null if there is none.
qor::pd::generic_setting* named(qor::pd::generic_setting* parent, std::string const& name) {
    for (auto const& child : parent->get_children())
        if (child->get_name() == name)
            return child.get();
    return nullptr;
}

TEST_F(served_io_pages, misc_io_and_switch_edits_reach_exactly_their_bytes) {
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    value tree = blocks.decode(std::vector<std::uint8_t>(serializer->get_size(), 0));
    // With every network enabled at the start, switching one off shows up as a cleared bit in the
    // block.
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        tree.get(key) = 0xfffful;
    // An input pin whose latch bit is set, and a tick count whose volts
    // would round down: showing the pages must keep both.
    tree.get("misc_io_on_report_events") = 0x0801ul;
    // Pin n is bit n in both words. Pin 0 has both bits set, while pin 1 has its latch bit without
    // its direction bit, which is the input case that must survive.
    tree.get("misc_io_initial_ddr") = 0x0001ul;
    tree.get("misc_io_initial_latch") = 0x0003ul;
    tree.get("digital_io_threshold_ticks") = 493ul;
    tree.get("can_switch_mode") = "LSFT CAN";
    auto const initial = encode(tree);

    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    auto* root = onyx2_io::last;
    ASSERT_NE(root, nullptr);

    // Both pages are shown, and the first one again, before any edit. Whatever a page wrote back
    // merely by being shown would turn up as an unexpected changed byte.
    view->set_current_view("MISC IO");
    view->set_current_view("Selectable Network");
    view->set_current_view("MISC IO");
    static_cast<QCheckBox*>(named(root->misc, "PWM Input")->get_widget())->setChecked(true);
    // Index 3 is bit 3: choosing an output that starts on sets it in both words, so the direction
    // goes from 0x0001 to 0x0009 and the latch from 0x0003 to 0x000b.
    auto* pin = static_cast<QComboBox*>(root->misc->pin_settings.at(3)->get_widget());
    pin->setCurrentIndex(pin->findText("Digital Output (Initially On)"));
    view->set_current_view("Selectable Network");
    auto* combo = static_cast<QComboBox*>(root->swap->combo->get_widget());
    combo->setCurrentIndex(combo->findText("SW CAN"));

    view->write_settings();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

    value expected = tree;
    // The PWM Input box adds 0x0200 to 0x0801, so the low byte stays 0x01 and the high byte goes
    // from 0x08 to 0x0a.
    expected.get("misc_io_on_report_events") = 0x0a01ul;
    expected.get("misc_io_initial_ddr") = 0x0009ul;
    expected.get("misc_io_initial_latch") = 0x000bul;
    expected.get("can_switch_mode") = "SW CAN";
    // words is given pointers into expected, so set() changes expected itself. That is why the
    // encoding has to come after the loop below.
    qor::core::net_enables words;
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        words.add(expected.getp(key), qor::core::net_enable_size::bits_16);
    // rfind with position 0 is a prefix test: it holds for SW CAN 01 and SW CAN 02 and fails for
    // the DW CAN and LSFT CAN names. Those four are switched off, and the two SW CAN networks stay
    // on.
    for (char const* net : switched)
        words.set(qor::core::network_from_string(net), std::string(net).rfind("SW CAN", 0) == 0);
    auto const wanted = encode(expected);

    auto const written = sims[A]->state().settingsBlock;
    // Checked first because the loop indexes initial and wanted by the size of written.
    ASSERT_EQ(written.size(), initial.size());
    std::vector<std::size_t> changed, expected_changed;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != initial[i])
            changed.push_back(i);
        if (wanted[i] != initial[i])
            expected_changed.push_back(i);
    }
    // The events' high byte, the two pin words' low bytes, the choice and
    // the enable words' bytes of the four networks switched off.
    EXPECT_GE(expected_changed.size(), 5u);
    EXPECT_EQ(changed, expected_changed);
    EXPECT_EQ(written, wanted);
}

} // namespace
