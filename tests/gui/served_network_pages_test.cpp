// The DW CAN, LIN and K-Line pages over a simulated ONYX 2 behind the
// stand-in daemon: edits written through the device view reach the device's
// block as exactly their bytes.
#include "core/isettings_serializer.h"
#include "gui/device/device_settings.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/kline_table.h"
#include "gui/pages/lin_settings.h"
#include "gui/settings/leaf_settings.h"
#include "simulated_window.h"

#include <QPushButton>
#include <QTableView>

namespace {

using qor::core::value;
using served::wait_until;

// Names the one simulated device; serving, connecting, finding its view and reading its block back
// all go by this string.
constexpr char const* A = "O21212";

// DW CAN 01, LIN 01 and K-Line 02 of the ONYX 2, with their enable boxes (K-Line
// 01 would share LIN 01's pin, and only one of them can be enabled).
class onyx2_networks : public qor::pd::device_settings {
public:
    explicit onyx2_networks(qor::core::device* d) : device_settings(d) {
        // Each key names one 16-bit word of enable bits, so the three words together hold 48 bits.
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            enables.add(getv(key), qor::core::net_enable_size::bits_16);
        maybe_add<qor::pd::dwcan_settings>(qor::core::get_dwcan(1), "dwcan_1");
        maybe_add<qor::pd::lin_settings>(qor::core::get_lin(1), "lin_1");
        maybe_add<qor::pd::kline_settings>(qor::core::get_kline(2), "kline_2");
        networks = {qor::core::get_dwcan(1), qor::core::get_lin(1), qor::core::get_kline(2)};
        // The view builds this tree itself through make_root, so the test has no other pointer to
        // it. It may be used while that view still holds the tree.
        last = this;
    }
    std::vector<qor::core::cm_net> const& get_networks() const override { return networks; }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    std::vector<qor::core::cm_net> networks;
    qor::core::net_enables enables;
    static inline onyx2_networks* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_networks>(d);
}

class served_network_pages : public served::simulated_window {
protected:
    served_network_pages()
        : serializer(qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr)) {}

    // Bytes the serializer leaves untouched stay zero in every block made here, so two encoded
    // trees differ just where their settings do.
    std::vector<std::uint8_t> encode(value const& tree) {
        std::vector<std::uint8_t> block(serializer->get_size(), 0);
        EXPECT_TRUE(serializer->set(tree, block.data(), static_cast<unsigned>(block.size())));
        return block;
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

// The setting's editor must already exist and be a combo box. The text has to match a choice
// exactly: findText gives -1 otherwise, which clears the selection.
void choose(qor::pd::generic_setting* s, char const* text) {
    auto* combo = static_cast<QComboBox*>(s->get_widget());
    combo->setCurrentIndex(combo->findText(text));
}

TEST_F(served_network_pages, edits_reach_exactly_their_bytes) {
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    // Decoding an all-zero block yields a tree with the serializer's keys in place, so the lines
    // below only fill in values.
    value tree = blocks.decode(std::vector<std::uint8_t>(serializer->get_size(), 0));
    // With all bits set each network starts enabled; a page whose bit is clear would be read-only
    // and refuse the edits.
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        tree.get(key) = 0xfffful;
    value& can = tree.get("dwcan_1");
    can.get("timing_mode") = "Baud Rate";
    can.get("baud_rate") = "250000";
    value& lin = tree.get("lin_1");
    lin.get("baud_rate") = "19200";
    lin.get("spbrg") = 519ul;
    lin.get("master_slave_interval_settings").get("bit_delay") = 2ul;
    value& kline = tree.get("kline_2");
    kline.get("baud_rate") = "10400";
    kline.get("spbrg") = 960ul;
    kline.get("init_step_count") = 5ul;
    // Every step starts as 7 ms, K 1, L 0, which differs from both steps of a fast init, so the
    // button's work shows up in the bytes.
    for (auto& step : kline.get("init_table").get_array())
        step =
            value(value::object_t{{"time_ms", value(7ul)}, {"k", value(1ul)}, {"l", value(0ul)}});
    auto const initial = encode(tree);

    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    auto* root = onyx2_networks::last;
    ASSERT_NE(root, nullptr);

    // A page is made current before its editors are touched, because a setting has no widget until
    // its page is built.
    view->set_current_view("DW CAN 01");
    choose(root->get("DW CAN 01")->get("Baud Rate"), "500000");
    view->set_current_view("LIN 01");
    auto* bits = dynamic_cast<qor::pd::spin_box_setting<unsigned char>*>(
        root->get("LIN 01")->get("Master Slave Interval Bits"));
    ASSERT_NE(bits, nullptr);
    // Steps the spin box as its arrows would, from 2 to the 5 expected below.
    bits->spin->stepBy(3);
    view->set_current_view("ISO9141/KeyWord 2000/K-Line 02");
    auto* table = dynamic_cast<qor::pd::kline_table*>(
        root->get("ISO9141/KeyWord 2000/K-Line 02")->get("Init Table"));
    ASSERT_NE(table, nullptr);
    QPushButton* fast = nullptr;
    // The table offers no accessor for its buttons here, so the button is found by its caption
    // beside the view.
    for (auto* b : table->view->parentWidget()->findChildren<QPushButton*>())
        if (b->text() == "Fast Init")
            fast = b;
    ASSERT_NE(fast, nullptr);
    fast->click();

    view->write_settings();
    // The write runs on after write_settings returns; reading the device's block earlier could
    // still give the old bytes.
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

    value expected = tree;
    expected.get("dwcan_1").get("baud_rate") = "500000";
    expected.get("lin_1").get("master_slave_interval_settings").get("bit_delay") = 5ul;
    value& steps = expected.get("kline_2");
    steps.get("init_step_count") = 2ul;
    // Against 7 ms, K 1, L 0 this step changes the time and K, and the next one the time and L.
    // Steps from the third on keep their old values, as the count of 2 excludes them.
    steps.get("init_table").get_array()[0] =
        value(value::object_t{{"time_ms", value(50ul)}, {"k", value(0ul)}, {"l", value(0ul)}});
    steps.get("init_table").get_array()[1] =
        value(value::object_t{{"time_ms", value(50ul)}, {"k", value(1ul)}, {"l", value(1ul)}});
    auto const wanted = encode(expected);

    auto const written = sims[A]->state().settingsBlock;
    // The loop below indexes all three blocks by one counter, so their sizes must agree first.
    ASSERT_EQ(written.size(), initial.size());
    std::vector<std::size_t> changed, expected_changed;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != initial[i])
            changed.push_back(i);
        if (wanted[i] != initial[i])
            expected_changed.push_back(i);
    }
    // The baud rate's code, the delay's bits, the step count, two times and
    // one step's two levels.
    EXPECT_EQ(expected_changed.size(), 7u);
    // Comparing positions first makes a failure name the stray or missing byte; the comparison of
    // contents then checks the values.
    EXPECT_EQ(changed, expected_changed);
    EXPECT_EQ(written, wanted);
}

} // namespace
