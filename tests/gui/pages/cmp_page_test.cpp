// The capture module protocol page over the tree the settings reader makes of
// an ONYX 3 block (ten streams) and over a three-stream cut of it.
#include "core/device/cm_net.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/cmp_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

using qor::core::cm_net;
using qor::core::value;
using namespace qor::pd;

// The block is sized by the serializer and filled with zeros, so the switches the tests turn on
// start off and the stored indexes start at 0.
value onyx3_tree() {
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{1}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

cm_net net(char const* name) {
    return qor::core::network_from_string(name);
}

// global and streams are references into tree, which is why tree is declared first and the struct
// must stay in place. The page is declared last and so is destroyed before the host and the tree
// it points into.
struct cmp_page {
    value tree = onyx3_tree();
    value& global = tree.get("cmp_global");
    value& streams = tree.get("cmp_stream_data");
    QWidget host;
    std::unique_ptr<cmp_protocol> page;
    // The stream array is cut here, before build() hands it to the page, so the page never sees
    // its length change.
    explicit cmp_page(std::size_t count = 10) { streams.get_array().resize(count); }
    // Values a test wants on the first display go into the tree before this call. The config port
    // is optional, and null stands for a device without one. init() makes the widgets and update()
    // then loads the tree into them.
    void build(std::vector<std::string> interfaces = {"Ethernet 01", "Ethernet 02"},
               value* config_port = nullptr) {
        // The order matters to the tests: "DW CAN 01" comes first, so network_checks[0] is its
        // box. "DW CAN 02" comes last, out of line with its number, so the labels show whether the
        // given order is kept.
        std::vector<cm_net> const nets{net("DW CAN 01"), net("FlexRay 01"),  net("LIN 16"),
                                       net("AE 01"),     net("Ethernet 03"), net("A2B Node"),
                                       net("DW CAN 02")};
        page = std::make_unique<cmp_protocol>(nets, interfaces, &global, &streams, config_port);
        QWidget* w = page->init(&host);
        host.show();
        static_cast<settings_page*>(w)->update();
    }
    // Runs the same update() as the first display. A test uses it after changing the tree
    // directly, since such a write doesn't notify the page.
    void refresh() { static_cast<settings_page*>(page->get_widget())->update(); }
    // The cast is unchecked, so pass a setting whose editor really is a combo box, and call this
    // after build().
    QComboBox* combo(generic_setting* s) const { return static_cast<QComboBox*>(s->get_widget()); }
    // The text sits in a label beside the box, not in the box itself, so it is reached through the
    // parent they share.
    QStringList labels() const {
        QStringList out;
        for (auto const& c : page->network_checks)
            out << c.box->parentWidget()->findChild<QLabel*>()->text();
        return out;
    }
};

TEST(cmp_page, streams_and_their_values) {
    ensure_qt_app();
    // Both lengths run through the same steps, so the numbers offered must come from the array and
    // not from a fixed ten.
    for (std::size_t const count : {3u, 10u}) {
        cmp_page c(count);
        // Just the last stream gets values. Stream 01 stays at zero, so choosing the last one has
        // to change every field checked below.
        value& last = c.streams.get_array()[count - 1];
        last.get("stream_id") = 42ul;
        last.get("flags").get("bstream_enabled") = true;
        // The module is a zero-based index into the interface list, so 1 should show as "Ethernet
        // 02".
        last.get("flags").get("eth_module") = 1ul;
        last.get("net_enables_1") = 1ul; // DW CAN 01
        c.build();
        QStringList numbers;
        for (int i = 0; i < c.combo(c.page->stream_instance)->count(); ++i)
            numbers << c.combo(c.page->stream_instance)->itemText(i);
        EXPECT_EQ(numbers.size(), static_cast<int>(count));
        EXPECT_EQ(numbers.front(), "01");
        QString const n = count == 3 ? "03" : "10";
        EXPECT_EQ(numbers.back(), n);
        EXPECT_EQ(c.page->stream_form->get_title(), "Stream 01");
        EXPECT_FALSE(c.page->network_checks[0].box->isChecked());

        choose(c.page->stream_instance, n.toLatin1().constData());
        // Stream numbers start at 01 and current_stream at 0, so "10" gives 9 and "03" gives 2.
        EXPECT_EQ(c.page->current_stream, static_cast<int>(count) - 1);
        EXPECT_EQ(c.page->stream_form->get_title(), "Stream " + n);
        EXPECT_EQ(static_cast<QLineEdit*>(c.page->stream_id->get_widget())->text(), "42");
        EXPECT_EQ(c.combo(c.page->output_interface)->currentText(), "Ethernet 02");
        EXPECT_TRUE(c.page->network_checks[0].box->isChecked());
        // A refresh keeps the stream shown.
        c.refresh();
        EXPECT_EQ(c.page->current_stream, static_cast<int>(count) - 1);

        // A number outside the streams is ignored.
        *c.page->stream_instance->get_value() = "11";
        // The text is written straight into the setting and its callbacks are run by hand, because
        // a number that isn't in the list can't be chosen. "11" would be index 10, past the end
        // for both lengths, and "00" would be index -1.
        c.page->stream_instance->update_callbacks();
        *c.page->stream_instance->get_value() = "00";
        c.page->stream_instance->update_callbacks();
        EXPECT_EQ(c.page->current_stream, static_cast<int>(count) - 1);
    }
}

TEST(cmp_page, network_box_sets_exactly_its_bit) {
    ensure_qt_app();
    cmp_page c;
    // The module and stream switches are both stored as on before the build, since the network
    // list stays disabled otherwise.
    c.global.get("cmp_enabled") = true;
    c.streams.get_array()[1].get("flags").get("bstream_enabled") = true;
    c.build();
    choose(c.page->stream_instance, "02");
    EXPECT_TRUE(c.page->network_list->isEnabled());
    // Taken once the page is built and stream 02 is shown. The loop at the end compares the other
    // nine streams with it to catch a tick that reaches the wrong stream.
    value const before = c.streams;
    struct row {
        char const* name;
        unsigned long first, second; // the two words after the tick
    };
    // LIN 16 (code 100) sits in the second word.
    for (auto const& r :
         {row{"DW CAN 02", 1ul << 5, 0}, row{"AE 01", 1ul << 36, 0}, row{"LIN 16", 0, 1ul << 36}}) {
        // AE 01 and LIN 16 both use bit 36, in different words: code 100 is 64 + 36, so it lands
        // in the second. Picking the wrong word would therefore show up here.
        value& stream = c.streams.get_array()[1];
        stream.get("net_enables_1") = 0ul;
        stream.get("net_enables_2") = 0ul;
        for (auto const& check : c.page->network_checks)
            if (qor::core::network_to_string(check.net) == std::string(r.name))
                check.box->setChecked(true);
        EXPECT_EQ(stream.get("net_enables_1").conv<unsigned long>(), r.first) << r.name;
        EXPECT_EQ(stream.get("net_enables_2").conv<unsigned long>(), r.second) << r.name;
        // The boxes are cleared for the next row, because setChecked(true) on a box that is
        // already ticked emits no signal and would write nothing.
        for (auto const& check : c.page->network_checks)
            check.box->setChecked(false);
    }
    for (std::size_t i = 0; i < 10; ++i) {
        if (i != 1) {
            EXPECT_EQ(c.streams.get_array()[i], before.get_array()[i]) << i;
        }
    }
}

TEST(cmp_page, networks_and_their_ids) {
    ensure_qt_app();
    EXPECT_EQ(cmp_interface_ids.size(), 67u);
    cmp_page c;
    c.build();
    // FlexRay and A2B are not offered.
    EXPECT_EQ(c.labels(), QStringList({"DW CAN 01 (0x0001)", "LIN 16 (0x0110)", "AE 01 (0x0801)",
                                       "Ethernet 03 (0x0303)", "DW CAN 02 (0x0002)"}));
}

// The switches work in two steps. cmp_enabled unlocks the device id, the stream choice and the
// stream's own switch; stream_enabled then unlocks that stream's fields and the network list.
TEST(cmp_page, switches_and_writability) {
    ensure_qt_app();
    cmp_page c;
    c.build();
    auto* p = c.page.get();
    std::vector<generic_setting*> const stream_rows{p->control_enabled, p->stream_id,
                                                    p->output_interface, p->dest_addr};
    // Returning one flag for each row lets a failed comparison show which row differs.
    auto const writable = [&](std::vector<generic_setting*> const& rows) {
        std::vector<bool> out;
        for (auto* s : rows)
            out.push_back(s->is_writable());
        return out;
    };
    EXPECT_TRUE(p->cmp_enabled->is_writable());
    EXPECT_EQ(writable({p->device_id, p->stream_instance, p->stream_enabled}),
              std::vector<bool>(3, false));
    EXPECT_FALSE(p->network_list->isEnabled());
    tick(p->cmp_enabled, true);
    EXPECT_EQ(writable({p->device_id, p->stream_instance, p->stream_enabled}),
              std::vector<bool>(3, true));
    EXPECT_EQ(writable(stream_rows), std::vector<bool>(4, false));
    EXPECT_FALSE(p->network_list->isEnabled());
    tick(p->stream_enabled, true);
    EXPECT_EQ(writable(stream_rows), std::vector<bool>(4, true));
    EXPECT_TRUE(p->network_list->isEnabled());
    // Stream 01 is the one shown, so its switch is written to element 0.
    EXPECT_EQ(c.streams.get_array()[0].get("flags").get("bstream_enabled"), value(true));

    // The output interface is stored as its index.
    choose(p->output_interface, "Ethernet 02");
    EXPECT_EQ(c.streams.get_array()[0].get("flags").get("eth_module").conv<unsigned long>(), 1u);
    choose(p->output_interface, "Ethernet 01");
    EXPECT_EQ(c.streams.get_array()[0].get("flags").get("eth_module").conv<unsigned long>(), 0u);
}

// The warning needs three things together: a config port was passed in, it names the same
// interface as the stream's output, and the stream is enabled.
TEST(cmp_page, linux_warning) {
    ensure_qt_app();
    struct row {
        bool has_port;
        char const* port;
        bool enabled;
        char const* output;
        bool shown;
    };
    // The second row meets all the conditions. The others each break one: no port passed, stream
    // off, another output, and a port that isn't the output interface.
    for (auto const& r : {row{false, "", true, "Ethernet 01", false},
                          row{true, "Ethernet 01", true, "Ethernet 01", true},
                          row{true, "Ethernet 01", false, "Ethernet 01", false},
                          row{true, "Ethernet 01", true, "Ethernet 02", false},
                          row{true, "USB", true, "Ethernet 01", false}}) {
        cmp_page c;
        value& port = c.tree.get("linux_settings").get("ethernet_config_port");
        port = r.port;
        // Without this the stream's switch would be locked when the row ticks it.
        c.global.get("cmp_enabled") = true;
        c.build({"Ethernet 01", "Ethernet 02"}, r.has_port ? &port : nullptr);
        tick(c.page->stream_enabled, r.enabled);
        choose(c.page->output_interface, r.output);
        // isVisibleTo() tells whether the label would be visible with the host shown, so the
        // result doesn't depend on the state of the window.
        EXPECT_EQ(c.page->linux_warning->isVisibleTo(&c.host), r.shown)
            << r.has_port << r.port << r.enabled << r.output;
    }
    // The Linux port changed elsewhere reaches the warning at the next refresh.
    cmp_page c;
    value& port = c.tree.get("linux_settings").get("ethernet_config_port");
    port = "USB";
    // cmp_enabled is left off here and the warning still appears below, so it follows the stream's
    // own flag and not the module switch.
    c.streams.get_array()[0].get("flags").get("bstream_enabled") = true;
    c.build({"Ethernet 01", "Ethernet 02"}, &port);
    EXPECT_FALSE(c.page->linux_warning->isVisibleTo(&c.host));
    port = "Ethernet 01";
    c.refresh();
    EXPECT_TRUE(c.page->linux_warning->isVisibleTo(&c.host));
}

// A stored index with no matching interface must show as no selection and stay stored until the
// user picks something.
TEST(cmp_page, module_past_the_interfaces) {
    ensure_qt_app();
    cmp_page c;
    c.streams.get_array()[0].get("flags").get("eth_module") = 1ul;
    c.global.get("cmp_enabled") = true;
    c.streams.get_array()[0].get("flags").get("bstream_enabled") = true;
    c.build({"Ethernet 01"});
    // With one interface the valid indexes stop at 0, so the stored 1 leaves the combo box blank.
    EXPECT_EQ(c.combo(c.page->output_interface)->currentIndex(), -1);
    c.refresh();
    value& flags = c.streams.get_array()[0].get("flags");
    EXPECT_EQ(flags.get("eth_module").conv<unsigned long>(), 1u);
    // Read after a stream that showed "Ethernet 01" and was off: the
    // editors that the stream's switch unlocks are shown before they are
    // asked again.
    flags.get("eth_module") = 0ul;
    flags.get("bstream_enabled") = false;
    // This leaves the combo box on "Ethernet 01". If unlocking the editors in the next refresh
    // wrote that old selection back, the stored 1 would turn into 0.
    c.refresh();
    flags.get("eth_module") = 1ul;
    flags.get("bstream_enabled") = true;
    c.refresh();
    EXPECT_EQ(flags.get("eth_module").conv<unsigned long>(), 1u);
    // Going from no selection to index 0 is a real change, so this choice is written.
    choose(c.page->output_interface, "Ethernet 01");
    EXPECT_EQ(flags.get("eth_module").conv<unsigned long>(), 0u);
}

} // namespace
