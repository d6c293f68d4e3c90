// The ISO 15765, text API, FlexRay and A2B pages: the ISO 15765 and text API
// pages over the tree the settings reader makes of an ONYX 2 block, FlexRay
// over an ONYX3 FlexRay block, A2B over a VEL-A2B block's node.
#include "core/device/net_enables.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/a2b_settings.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/text_api.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using qor::core::cm_net;
using qor::core::value;
using namespace qor::pd;

value zero_tree(unsigned type) {
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// Builds the page as the page viewer does and shows it once.
QWidget* show_page(generic_setting& setting, QWidget* host) {
    QWidget* page = setting.init(host);
    static_cast<settings_page*>(page)->update();
    return page;
}

QStringList items(QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

TEST(iso15765_page, offset_and_time) {
    ensure_qt_app();
    EXPECT_EQ(iso15765_offset::time_text(100), " x 6.4μs = 640.0μs");
    struct row {
        short offset;
        char const* time;
    };
    // 7 x 6.4 is 44.800000000000004: printed with six decimals, then cut.
    for (auto const& r : {row{100, "640.0"}, row{-1563, "-10003.2"}, row{1563, "10003.2"},
                          row{0, "0.0"}, row{7, "44.8"}, row{-1, "-6.4"}})
        EXPECT_EQ(iso15765_offset::time_text(r.offset), QString(" x 6.4μs = ") + r.time + "μs")
            << r.offset;

    value tree = zero_tree(0);
    value& node = tree.get("iso15765_offset");
    node = 7;
    iso15765 page(&node);
    EXPECT_EQ(page.get_ui_type(), generic_setting::ui_type::page);
    ASSERT_EQ(page.get_children().size(), 1u);
    auto* offset = static_cast<iso15765_offset*>(page.get_children()[0].get());
    EXPECT_EQ(offset->get_name(), "IFS Shift Register (μs)");
    EXPECT_EQ(offset->description,
              "This value is added to the received Inner Frame Spacing\nfor USDT frames "
              "transmitted from Runelet.\nEach increment represents 6.4μs. Range: [-1563, 1563]");
    QWidget host;
    QWidget* shown = show_page(page, &host);
    EXPECT_EQ(offset->edit->text(), "7");
    EXPECT_EQ(offset->time->text(), " x 6.4μs = 44.8μs");
    // The label stands level with the edit.
    shown->resize(800, 400);
    host.show();
    QApplication::processEvents();
    auto middle = [shown](QWidget* w) {
        return w->mapTo(shown, w->rect().center()).y();
    };
    EXPECT_NEAR(middle(offset->get_label()), middle(offset->edit), 1);

    struct typed {
        char const* keys;
        char const* shown;
        long stored;
        char const* time;
    };
    typed const rows[] = {{"-", "-", 0, "0.0"},
                          {"1563", "1563", 1563, "10003.2"},
                          {"1564", "156", 156, "998.4"},
                          {"-1563", "-1563", -1563, "-10003.2"},
                          {"12a", "12", 12, "76.8"}};
    for (auto const& r : rows) {
        offset->edit->clear();
        QTest::keyClicks(offset->edit, r.keys);
        EXPECT_EQ(offset->edit->text(), r.shown) << r.keys;
        EXPECT_EQ(node, value(r.stored)) << r.keys;
        EXPECT_EQ(offset->time->text(), QString(" x 6.4μs = ") + r.time + "μs") << r.keys;
    }

    // Outside the range, and beyond 16 bits, the stored number is shown as
    // it is and nothing is written back, on a refresh and on a page shown.
    for (long const stored : {2000L, 70000L, -70000L, 65541L}) {
        node = stored;
        static_cast<settings_page*>(page.get_widget())->update();
        EXPECT_EQ(offset->edit->text(), QString::number(stored));
        EXPECT_EQ(node, value(stored)) << stored;
        EXPECT_EQ(offset->time->text(), iso15765_offset::time_text(stored));
    }
}

struct text_api_page {
    value tree = zero_tree(0);
    value& node = tree.get("text_api");
    QWidget host;
    std::unique_ptr<text_api> page;
    explicit text_api_page(std::vector<cm_net> const& networks) {
        page = std::make_unique<text_api>(networks, &node);
    }
    void show(unsigned long mask) {
        node.get("net_enables") = mask;
        if (!page->get_widget())
            show_page(*page, &host);
        else
            static_cast<settings_page*>(page->get_widget())->update();
    }
    QComboBox* list() const { return static_cast<QComboBox*>(page->network_list->get_widget()); }
    unsigned long mask() const { return node.get("net_enables").get_uint(); }
};

TEST(text_api_page, selection_and_mask) {
    ensure_qt_app();
    text_api_page t(text_api::all_networks);
    t.show(0);
    EXPECT_EQ(items(t.list()), (QStringList{"None", "UART 01", "RS232/UART 02", "DW CAN 01",
                                            "DW CAN 02", "DW CAN 03", "DW CAN 08"}));
    EXPECT_EQ(t.list()->currentText(), "None");

    struct chosen {
        char const* network;
        unsigned long mask;
    };
    for (auto const& c : {chosen{"DW CAN 02", 32}, chosen{"UART 01", 2097152},
                          chosen{"RS232/UART 02", 4194304}, chosen{"DW CAN 08", 2},
                          chosen{"DW CAN 03", 256}, chosen{"DW CAN 01", 1}, chosen{"None", 0}}) {
        choose(t.page->network_list, c.network);
        EXPECT_EQ(t.mask(), c.mask) << c.network;
    }

    struct stored {
        unsigned long mask;
        char const* shown;
        unsigned long kept;
    };
    // Several bits show the first in table order; bits of no network the
    // text interface knows show no choice. The mask stays as stored however
    // often the page is shown.
    stored const masks[] = {{0, "None", 0},
                            {32, "DW CAN 02", 32},
                            {2097152 | 1, "UART 01", 2097152 | 1},
                            {2 | 256, "DW CAN 03", 2 | 256},
                            {1ul << 3, "", 1ul << 3},
                            {1ul << 3, "", 1ul << 3}};
    for (auto const& m : masks) {
        t.show(m.mask);
        EXPECT_EQ(t.list()->currentText(), m.shown) << m.mask;
        EXPECT_EQ(t.mask(), m.kept) << m.mask;
    }
}

TEST(text_api_page, blocks_follow_the_choice) {
    ensure_qt_app();
    text_api_page t({cm_net{21}, cm_net{22}, cm_net{0}});
    t.show(0);
    EXPECT_EQ(items(t.list()), (QStringList{"None", "UART 01", "RS232/UART 02", "DW CAN 01"}));
    ASSERT_EQ(t.page->get_children().size(), 2u) << "the list and one block";
    auto* block = t.page->get("DW CAN 01");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->get_value(), t.node.getp("can_1"));
    EXPECT_FALSE(block->is_writable());

    choose(t.page->network_list, "DW CAN 01");
    EXPECT_TRUE(block->is_writable());
    auto* tx = static_cast<QLineEdit*>(block->get("Tx ID")->get_widget());
    tx->clear();
    QTest::keyClicks(tx, "4294967295");
    EXPECT_EQ(t.node.get("can_1").get("tx_id").get_uint(), 4294967295u);
    QTest::keyClicks(tx, "0");
    EXPECT_EQ(tx->text(), "4294967295") << "beyond 32 bits is refused";
    static_cast<QCheckBox*>(block->get("29 Bit ArbIDs")->get_widget())->setChecked(true);
    EXPECT_EQ(t.node.get("can_1").get("use_extended_arbid"), value(true));

    // DW CAN 02 is not on this model: its mask shows no choice, writes nothing
    // and leaves the block read-only.
    t.show(32);
    EXPECT_EQ(t.list()->currentIndex(), -1);
    EXPECT_EQ(t.mask(), 32u);
    EXPECT_FALSE(block->is_writable());

    // The full list: DW CAN 08's block is "can_2", read-only beside DW CAN 01.
    text_api_page all(text_api::all_networks);
    all.show(1);
    ASSERT_EQ(all.page->get_children().size(), 5u);
    EXPECT_EQ(all.page->get("DW CAN 08")->get_value(), all.node.getp("can_2"));
    EXPECT_EQ(all.page->get("DW CAN 02")->get_value(), all.node.getp("can_3"));
    EXPECT_EQ(all.page->get("DW CAN 03")->get_value(), all.node.getp("can_4"));
    EXPECT_TRUE(all.page->get("DW CAN 01")->is_writable());
    EXPECT_FALSE(all.page->get("DW CAN 08")->is_writable());
}

// The FlexRay page over an ONYX3 FlexRay tree, its two enable words as the
// model binds them.
struct flexray_page {
    value tree = zero_tree(21);
    qor::core::net_enables enables;
    QWidget host;
    std::unique_ptr<flexray_settings> page;
    explicit flexray_page(std::uint32_t component_info) {
        enables.add(tree.getp("net_enables_1"), qor::core::net_enable_size::bits_64);
        enables.add(tree.getp("net_enables_2"), qor::core::net_enable_size::bits_64);
        page = std::make_unique<flexray_settings>(component_info, &enables, tree.getp("flex_mode"),
                                                  tree.getp("flex_termination"));
    }
    void show(char const* stored) {
        tree.get("flex_mode") = stored;
        if (!page->get_widget())
            show_page(*page, &host);
        else
            static_cast<settings_page*>(page->get_widget())->update();
    }
    // FlexRay 1A, 1B, 2A, 2B.
    std::string bits() {
        std::string out;
        for (unsigned n : {20u, 26u, 30u, 31u})
            out += enables.get(cm_net{static_cast<std::uint8_t>(n)}) ? '1' : '0';
        return out;
    }
    // The 1A, 1B and 2A termination rows shown.
    std::string rows() {
        if (page->split_termination->isHidden())
            return "---";
        std::string out;
        for (char const* name : {"1A", "1B", "2A"})
            out += page->get(name)->get_widget()->isHidden() ? '-' : '1';
        return out;
    }
    void set_all_bits() {
        for (unsigned n : {20u, 26u, 30u, 31u})
            enables.set(cm_net{static_cast<std::uint8_t>(n)}, true);
    }
};

TEST(flexray_page, modes_offered_bits_and_rows) {
    ensure_qt_app();
    QStringList const basic{"Disabled", "Single-Channel (1A)", "Dual-Channel (1A, 1B)"};
    for (std::uint32_t info : {0u, 1u, 2u}) {
        flexray_page f(info);
        f.show("Disabled");
        QStringList expected = basic;
        if (info > 1)
            expected << "Two Single-Channel (1A, 2A)"
                     << "Cold Start";
        EXPECT_EQ(items(f.page->mode_combo), expected) << info;
    }

    struct row {
        char const* mode;
        char const* bits; // 1A 1B 2A 2B
        char const* rows; // 1A 1B 2A
    };
    row const rows[] = {{"Disabled", "0000", "---"},
                        {"Single-Channel (1A)", "1000", "1--"},
                        {"Dual-Channel (1A, 1B)", "1100", "11-"},
                        {"Two Single-Channel (1A, 2A)", "1010", "1-1"},
                        {"Cold Start", "1100", "11-"}};
    flexray_page chosen(2);
    chosen.show("Disabled");
    flexray_page stored(2);
    for (auto const& r : rows) {
        SCOPED_TRACE(r.mode);
        chosen.set_all_bits();
        chosen.page->mode_combo->setCurrentIndex(-1);
        chosen.page->mode_combo->setCurrentText(r.mode);
        EXPECT_EQ(chosen.tree.get("flex_mode"), value(r.mode));
        EXPECT_EQ(chosen.bits(), r.bits) << "chosen";
        EXPECT_EQ(chosen.rows(), r.rows) << "chosen";

        // A stored mode is shown; its bits are the Network Enables page's
        // as well, and stay as stored.
        stored.set_all_bits();
        stored.show(r.mode);
        EXPECT_EQ(stored.page->mode_combo->currentText(), r.mode);
        EXPECT_EQ(stored.bits(), "1111") << "stored";
        EXPECT_EQ(stored.rows(), r.rows) << "stored";
        EXPECT_EQ(stored.tree.get("flex_mode"), value(r.mode));
    }

    auto* channel = static_cast<QComboBox*>(chosen.page->get("2A")->get_widget());
    channel->setCurrentText("100 Ohm");
    EXPECT_EQ(chosen.tree.get("flex_termination").get("channels").get("channel_2a"),
              value("100 Ohm"));
}

TEST(flexray_page, unknown_and_unoffered_modes) {
    ensure_qt_app();
    // A mode without a name changes neither the node nor a bit, shown first
    // or after another mode, until the user picks one.
    flexray_page f(2);
    f.set_all_bits();
    f.show("N/A");
    EXPECT_EQ(f.page->mode_combo->currentIndex(), -1);
    EXPECT_EQ(f.tree.get("flex_mode"), value("N/A"));
    EXPECT_EQ(f.bits(), "1111");
    f.page->mode_combo->setCurrentText("Single-Channel (1A)");
    EXPECT_EQ(f.bits(), "1000");
    f.show("N/A");
    EXPECT_EQ(f.page->mode_combo->currentIndex(), -1);
    EXPECT_EQ(f.tree.get("flex_mode"), value("N/A"));
    EXPECT_EQ(f.bits(), "1000");
    f.page->mode_combo->setCurrentText("Cold Start");
    EXPECT_EQ(f.tree.get("flex_mode"), value("Cold Start"));
    EXPECT_EQ(f.bits(), "1100");

    // Another letter case selects the mode; the node and the bits stay.
    f.show("dual-channel (1a, 1b)");
    EXPECT_EQ(f.page->mode_combo->currentText(), "Dual-Channel (1A, 1B)");
    EXPECT_EQ(f.bits(), "1100");
    EXPECT_EQ(f.rows(), "11-");
    f.show("single-channel (1a)");
    EXPECT_EQ(f.tree.get("flex_mode"), value("single-channel (1a)"));
    EXPECT_EQ(f.bits(), "1100");

    // A mode the controller does not offer shows no selection; the node,
    // its bits and rows stay as stored, shown first or after an offered
    // mode, until the user picks one.
    flexray_page narrow(1);
    narrow.set_all_bits();
    narrow.show("Cold Start");
    EXPECT_EQ(narrow.page->mode_combo->currentIndex(), -1);
    EXPECT_EQ(narrow.tree.get("flex_mode"), value("Cold Start"));
    EXPECT_EQ(narrow.bits(), "1111");
    EXPECT_EQ(narrow.rows(), "11-");
    struct unoffered {
        char const* mode;
        char const* rows;
    };
    for (auto const& u : {unoffered{"Cold Start", "11-"}, {"Two Single-Channel (1A, 2A)", "1-1"}}) {
        SCOPED_TRACE(u.mode);
        narrow.show("Single-Channel (1A)");
        narrow.page->mode_combo->setCurrentIndex(-1);
        narrow.page->mode_combo->setCurrentText("Single-Channel (1A)");
        ASSERT_EQ(narrow.bits(), "1000");
        narrow.show(u.mode);
        EXPECT_EQ(narrow.page->mode_combo->currentIndex(), -1);
        EXPECT_EQ(narrow.tree.get("flex_mode"), value(u.mode));
        EXPECT_EQ(narrow.bits(), "1000");
        EXPECT_EQ(narrow.rows(), u.rows);
        narrow.page->refresh();
        EXPECT_EQ(narrow.tree.get("flex_mode"), value(u.mode));
        EXPECT_EQ(narrow.bits(), "1000");
    }
    narrow.page->mode_combo->setCurrentText("Dual-Channel (1A, 1B)");
    EXPECT_EQ(narrow.tree.get("flex_mode"), value("Dual-Channel (1A, 1B)"));
    EXPECT_EQ(narrow.bits(), "1100");

    // Without enables the mode sets no bit; without channels, no rows.
    value tree = zero_tree(21);
    value termination(value::object_t{});
    flexray_settings bare(2, nullptr, tree.getp("flex_mode"), &termination);
    QWidget host;
    show_page(bare, &host);
    bare.mode_combo->setCurrentText("Cold Start");
    EXPECT_EQ(tree.get("flex_mode"), value("Cold Start"));
    EXPECT_EQ(bare.split_termination, nullptr);
    EXPECT_TRUE(bare.get_children().empty());
}

// A VEL-A2B block whose node holds TDM8, upstream offset 40 (beyond what
// the page offers), downstream offset 3, the main node and 16-bit channels,
// and the tree its serializer reads of it.
constexpr unsigned a2b_type = 3;
constexpr std::size_t a2b_node_at = 254;

struct a2b_block {
    std::unique_ptr<qor::core::isettings_serializer> serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{a2b_type}, nullptr);
    std::vector<unsigned char> bytes = [this] {
        std::vector<unsigned char> block(serializer->get_size(), 0);
        unsigned char const node[] = {2, 40, 3, 1, 1};
        std::copy(std::begin(node), std::end(node), block.begin() + a2b_node_at);
        return block;
    }();
    value tree = serializer->get(bytes.data(), static_cast<unsigned>(bytes.size()));

    // The node's five bytes after writing the tree back.
    std::vector<unsigned char> written_node() {
        EXPECT_TRUE(serializer->set(tree, bytes.data(), static_cast<unsigned>(bytes.size())));
        return {bytes.begin() + a2b_node_at, bytes.begin() + a2b_node_at + 5};
    }
};

std::vector<std::string> row_names(generic_setting& page) {
    std::vector<std::string> out;
    for (auto const& c : page.get_children())
        if (!c->is_independent())
            out.push_back(c->get_name());
    return out;
}

TEST(a2b_page, node_and_monitor) {
    ensure_qt_app();
    std::vector<std::string> const monitor_rows{"TDM Mode", "Channel Size",
                                                "Upstream Channel Offset (0-31)",
                                                "Downstream Channel Offset (0-31)"};
    a2b_block block;
    value& tree = block.tree.get_object().at("node");
    qor::core::net_enables enables;
    value words[] = {value(~0ul), value(~0ul)};
    for (auto& w : words)
        enables.add(&w, qor::core::net_enable_size::bits_64);

    a2b_monitor monitor("A2B Monitor", &tree);
    monitor.add_network_enable(&enables, qor::core::network_from_string("A2B Monitor"));
    QWidget host;
    show_page(monitor, &host);
    EXPECT_EQ(row_names(monitor), monitor_rows);

    a2b_node node("A2B Node", &tree);
    node.add_network_enable(&enables, qor::core::network_from_string("A2B Node"));
    show_page(node, &host);
    std::vector<std::string> node_rows{"Node"};
    node_rows.insert(node_rows.end(), monitor_rows.begin(), monitor_rows.end());
    EXPECT_EQ(row_names(node), node_rows);
    EXPECT_EQ(static_cast<QComboBox*>(node.get("Node")->get_widget())->currentText(), "Main");
    EXPECT_EQ(static_cast<QComboBox*>(node.get("Channel Size")->get_widget())->currentText(),
              "16-bit");
    choose(node.get("TDM Mode"), "TDM32");
    EXPECT_EQ(tree.get("tdm"), value("TDM32"));
    choose(node.get("Channel Size"), "32-bit");
    EXPECT_EQ(tree.get("flags").get("channel_size"), value("32-bit"));

    auto* up =
        dynamic_cast<spin_box_setting<unsigned char>*>(node.get("Upstream Channel Offset (0-31)"));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->spin->edit()->text(), "40") << "shown as stored until edited";
    EXPECT_EQ(tree.get("upstream_channel_offset").get_uint(), 40u);
    up->spin->stepBy(1);
    EXPECT_EQ(tree.get("upstream_channel_offset").get_uint(), 31u);
    // TDM32, the clamped offset, 32-bit channels.
    EXPECT_EQ(block.written_node(), (std::vector<unsigned char>{7, 31, 3, 1, 0}));
    up->spin->edit()->clear();
    QTest::keyClicks(up->spin->edit(), "32");
    EXPECT_EQ(up->spin->edit()->text(), "3");

    // Without "flags" the channel size has no row.
    tree.get_object().erase("flags");
    a2b_node bare("A2B Node", &tree);
    show_page(bare, &host);
    EXPECT_FALSE(bare.has("Channel Size"));
    EXPECT_TRUE(bare.has("TDM Mode"));
}

} // namespace
