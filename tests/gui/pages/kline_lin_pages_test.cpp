// The K-Line and LIN pages over the trees the settings reader makes of an
// ONYX 2 block (condensed K-Line) and an ONYX 3 block (full K-Line), and over
// small literal trees where a fault needs a shape no layout has.
#include "core/enums/bus_enums.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/kline_table.h"
#include "gui/pages/lin_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;

// The tree of an all-zero block of the model's layout.
value zero_tree(unsigned type) {
    // Sizing the block by get_size() gives the tree the layout's full shape, so a test can look up
    // keys by name without building them. The tests pass type 0 for the ONYX 2 layout and 1 for
    // the ONYX 3.
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// A page built as the page viewer builds it, with its enable bit set.
struct shown_page {
    // The enables object is given pointers to these two words, so they are declared first and
    // destroyed last. With all bits set, the enable bit of whichever network a test asks for reads
    // as on.
    value words[2] = {value(~0ul), value(~0ul)};
    qor::core::net_enables enables;
    QWidget host;
    QWidget* page = nullptr;
    // The order matters: the words go into the enables, the setting gets the enables and its net,
    // and only then does init() create the widgets. The tests declare the setting before the
    // frame, so the host and its widgets are gone before the setting is destroyed.
    void build(network_settings& setting, qor::core::cm_net net) {
        for (auto& w : words)
            enables.add(&w, qor::core::net_enable_size::bits_64);
        setting.add_network_enable(&enables, net);
        page = setting.init(&host);
        refresh(setting);
    }
    void refresh(network_settings& setting) {
        // A page shown by itself is a settings_page and refreshes through its own update(). An
        // embedded page is another kind of widget, for which the cast gives null, so the setting
        // is refreshed directly: first the values, then the callbacks.
        if (auto* p = qobject_cast<settings_page*>(page)) {
            p->update();
        } else {
            setting.update();
            setting.update_callbacks();
        }
    }
};

// A message spacing setting keeps its combo box in a member, while for the other spacing setting
// the widget itself is the combo box. The static_cast is unchecked, so pass only settings of these
// two kinds.
QComboBox* spacing_combo(generic_setting* s) {
    if (auto* spacing = dynamic_cast<kline_message_spacing*>(s))
        return spacing->combo;
    return static_cast<QComboBox*>(s->get_widget());
}

// Gives null when "Init Table" is not a kline_table; the callers use the result without testing
// it.
kline_table* table_of(network_settings& page) {
    return dynamic_cast<kline_table*>(page.get("Init Table"));
}

// The item must exist: model->item() gives null for a cell outside the model, so tests assert the
// row count before reading rows that depend on it.
QString cell(kline_table* t, int row, int column) {
    return t->model->item(row, column)->text();
}

// findChildren searches the whole widget tree below w, so labels inside group boxes and nested
// forms are found too.
std::vector<QString> labels_in(QWidget* w) {
    std::vector<QString> out;
    for (auto* l : w->findChildren<QLabel*>())
        out.push_back(l->text());
    return out;
}

// Returns a null QString when no label starts with "NOTE:", which is what the embedded page tests
// compare against.
QString pin_note(QWidget* page) {
    for (auto const& text : labels_in(page))
        if (text.startsWith("NOTE:"))
            return text;
    return {};
}

// Runs the same checks on a LIN and a K-Line page, since both must write spbrg and brgh when the
// user picks a rate, and neither may write them when a page is merely shown or refreshed.
TEST(kline_lin_pages, divisor_follows_every_baud_rate) {
    ensure_qt_app();
    struct row {
        char const* rate;
        unsigned long spbrg;
    };
    // Each divisor equals 10,000,000 / rate cut to a whole number, less one. For 19200 that is
    // 520.83, cut to 520, giving 519; for 10400 it is 961.54, cut to 961, giving 960.
    row const rows[] = {{"4800", 2082}, {"9600", 1040}, {"10400", 960}, {"10417", 958},
                        {"10504", 951}, {"10593", 943}, {"10684", 934}, {"10776", 926},
                        {"10870", 918}, {"10965", 910}, {"11062", 902}, {"19200", 519}};
    // Ties the table to the list of rate names, so a rate added there fails here until it gets a
    // row with its divisor.
    ASSERT_EQ(std::size(rows), qor::core::lin_baud_rate_mp.names.size());
    for (bool lin : {false, true}) {
        SCOPED_TRACE(lin ? "LIN" : "K-Line");
        value tree = zero_tree(0);
        value& node = tree.get(lin ? "lin_1" : "kline_1");
        // A value that no rate writes: it must survive the first showing, and must turn to 0 once
        // a rate is chosen. Left at the block's zero, neither check could tell a write from no
        // write.
        node.get("brgh") = 7ul;
        std::unique_ptr<network_settings> page;
        if (lin)
            page = std::make_unique<lin_settings>("LIN 01", &node, false);
        else
            page = std::make_unique<kline_settings>("ISO9141/KeyWord 2000/K-Line 01", &node, false,
                                                    false);
        shown_page frame;
        frame.build(*page, lin ? qor::core::get_lin(1) : qor::core::get_kline(1));
        EXPECT_EQ(node.get("baud_rate"), value("N/A"));
        EXPECT_EQ(node.get("brgh").get_uint(), 7u) << "a rate without a name writes nothing";
        for (auto const& r : rows) {
            choose(page->get("Baud Rate"), r.rate);
            EXPECT_EQ(node.get("spbrg").conv<unsigned long>(), r.spbrg) << r.rate;
            EXPECT_EQ(node.get("brgh").conv<unsigned long>(), 0u) << r.rate;
        }
        // A refresh shows the stored rate and leaves the divisor as stored.
        node.get("baud_rate") = value("10400");
        // 1 is deliberately not the divisor of 10400, which is 960. A refresh that recomputed the
        // divisor would replace it.
        node.get("spbrg") = 1ul;
        frame.refresh(*page);
        EXPECT_EQ(node.get("spbrg").conv<unsigned long>(), 1u);
    }
}

// write_serial_divisor must write both fields or neither, so with one key gone the other has to
// keep its seed, 5 for spbrg or 6 for brgh.
TEST(kline_lin_pages, divisor_needs_both_fields) {
    for (char const* missing : {"spbrg", "brgh"}) {
        value node(value::object_t{{"spbrg", value(5ul)}, {"brgh", value(6ul)}});
        node.get_object().erase(missing);
        write_serial_divisor(&node, value("19200"));
        char const* kept = std::string(missing) == "spbrg" ? "brgh" : "spbrg";
        // The expected seed is picked by the key that remains: without "spbrg" it is brgh with 6,
        // without "brgh" it is spbrg with 5.
        EXPECT_EQ(node.get(kept).get_uint(), std::string(kept) == "spbrg" ? 5u : 6u)
            << "without " << missing;
    }
    // One node serves all four calls, and their order carries the test. "N/A" and "19201" leave
    // the 5, the number 19200 matches the name through its text and writes 519, and the empty
    // value that follows must not disturb it.
    value node(value::object_t{{"spbrg", value(5ul)}, {"brgh", value(6ul)}});
    for (value const& v : {value("N/A"), value("19201"), value(19200ul), value()})
        write_serial_divisor(&node, v);
    EXPECT_EQ(node.get("spbrg").get_uint(), 519u) << "19200 as a number is the name's text";
}

// Spacings are stored in half-milliseconds and shown in milliseconds. The two message spacings
// start at 1, so their index is the stored value less one; the byte spacing starts at 0, so its
// index is the stored value.
TEST(kline_lin_pages, kline_spacing_items) {
    ensure_qt_app();
    value tree = zero_tree(0);
    value& node = tree.get("kline_1");
    // One value in range and one beyond it, while tx_message_spacing keeps the block's 0, which
    // the message spacing list does not offer.
    node.get("rx_message_spacing") = 10ul;
    node.get("tx_byte_spacing") = 256ul;
    kline_settings page("ISO9141/KeyWord 2000/K-Line 01", &node, false, false);
    shown_page frame;
    frame.build(page, qor::core::get_kline(1));
    auto* rx = spacing_combo(page.get("Rx Inter Message Spacing (P2 min)"));
    auto* tx = spacing_combo(page.get("Tx Inter Message Spacing (P3)"));
    auto* byte = spacing_combo(page.get("Tx Inter Byte Spacing (P4)"));
    EXPECT_EQ(rx->currentText(), "5") << "10 half-milliseconds";
    EXPECT_EQ(tx->currentIndex(), -1) << "a stored 0 is no message spacing";
    EXPECT_EQ(byte->currentIndex(), -1) << "256 is beyond the byte spacing";
    // Showing an unlisted value selects nothing and must leave the word as it was.
    EXPECT_EQ(node.get("tx_byte_spacing").get_uint(), 256u);
    struct row {
        QComboBox* combo;
        char const* key;
        int count;
        char const* first;
        char const* last;
    };
    row const rows[] = {{rx, "rx_message_spacing", 255, "0.5", "127.5"},
                        {tx, "tx_message_spacing", 255, "0.5", "127.5"},
                        {byte, "tx_byte_spacing", 256, "0", "127.5"}};
    for (auto const& r : rows) {
        SCOPED_TRACE(r.key);
        ASSERT_EQ(r.combo->count(), r.count);
        EXPECT_EQ(r.combo->itemText(0), r.first);
        // Index 3 tells the two lists apart: a message spacing has stored value 4 there, shown as
        // "2", and the byte spacing has 3, shown as "1.5".
        EXPECT_EQ(r.combo->itemText(3), QString::number((r.count == 256 ? 3 : 4) / 2.0));
        EXPECT_EQ(r.combo->itemText(r.count - 1), r.last);
        // None of the three boxes is at index 0 here (rx is at 9, the others at -1), so this is a
        // real change that reaches the tree. It writes 0 for the byte spacing and 1 for the
        // message spacings.
        r.combo->setCurrentIndex(0);
        EXPECT_EQ(node.get(r.key).get_uint(), r.count == 256 ? 0u : 1u);
        r.combo->setCurrentIndex(r.count - 1);
        EXPECT_EQ(node.get(r.key).get_uint(), 255u);
    }
}

// Compares three forms of the K-Line page: condensed with parity and resistor nodes from outside,
// embedded over the full structure, and condensed without those nodes.
TEST(kline_lin_pages, kline_layout_and_pin_note) {
    ensure_qt_app();
    // The ONYX 2 keeps parity and tester resistor beside the network; the
    // ONYX 3's full structure holds them.
    value onyx2 = zero_tree(0);
    kline_settings condensed("ISO9141/KeyWord 2000/K-Line 02", &onyx2.get("kline_2"), false, false);
    // Both nodes are members of the root, not of kline_2, and are handed over before build(). The
    // edits below must therefore show up at the root of the tree.
    condensed.add_tester_resistor(onyx2.getp("iso_enable_tester_resistor_2"));
    condensed.add_parity(onyx2.getp("iso_parity_2"));
    net_enable_setting lin_box(qor::core::get_lin(2), nullptr);
    // The note takes the name of the other network from this box, so a box for LIN 2 yields "LIN
    // 02".
    condensed.shared_pin_enable = &lin_box;
    shown_page frame;
    frame.build(condensed, qor::core::get_kline(2));
    EXPECT_EQ(pin_note(frame.page),
              "NOTE: This pin is shared with LIN 02. Only one can be enabled at a time.");
    ASSERT_TRUE(condensed.has("Parity") && condensed.has("Enable Tester Resistor (510 Ohms)"));
    choose(condensed.get("Parity"), "Odd");
    EXPECT_EQ(onyx2.get("iso_parity_2"), value("Odd"));
    static_cast<QCheckBox*>(condensed.get("Enable Tester Resistor (510 Ohms)")->get_widget())
        ->setChecked(true);
    EXPECT_EQ(onyx2.get("iso_enable_tester_resistor_2"), value(true));

    value onyx3 = zero_tree(1);
    // Makes sure the ONYX 3 structure holds parity itself; the page below is given no separate
    // node for it.
    ASSERT_TRUE(onyx3.get("kline_1").has("parity"));
    kline_container_settings full("ISO9141/KeyWord 2000/K-Line 01", &onyx3.get("kline_1"), true);
    // The same box that produced a note on the condensed page is set here, so the missing note
    // comes from the page being embedded and not from a missing partner.
    full.shared_pin_enable = &lin_box;
    shown_page embedded;
    embedded.build(full, qor::core::get_kline(1));
    EXPECT_EQ(pin_note(embedded.page), QString()) << "embedded, no note";
    // An embedded page is a form whose header carries the enable box as item 0 and the checksum
    // box as item 2, so both stay within reach in the header.
    auto* header = qobject_cast<form*>(embedded.page)->get_header()->get_content_layout();
    EXPECT_EQ(header->itemAt(0)->widget(), full.net_enable->get_widget());
    EXPECT_EQ(header->itemAt(2)->widget(), full.get("Enable Checksum")->get_widget());
    choose(full.get("Parity"), "Even");
    EXPECT_EQ(onyx3.get("kline_1").get("parity"), value("Even"));
    // The four columns are step, time, K level and L level.
    EXPECT_EQ(table_of(full)->model->columnCount(), 4) << "with the L line";

    // Without the two nodes the condensed page leaves their rows out.
    value bare = zero_tree(0);
    // Neither add_parity nor add_tester_resistor is called, so the page has no node to build those
    // rows on. The rest, such as the init table, must still be there.
    kline_settings plain("ISO9141/KeyWord 2000/K-Line 03", &bare.get("kline_3"), false, false);
    shown_page plain_frame;
    plain_frame.build(plain, qor::core::get_kline(3));
    EXPECT_FALSE(plain.has("Parity"));
    EXPECT_FALSE(plain.has("Enable Tester Resistor (510 Ohms)"));
    EXPECT_TRUE(plain.has("Init Table"));
}

struct table_page {
    // Member order is initialisation order: node refers into tree, page is built on node, and
    // frame comes after page so that its widgets are destroyed first.
    value tree = zero_tree(0);
    value& node = tree.get("kline_1");
    kline_settings page{"ISO9141/KeyWord 2000/K-Line 01", &node, false, false};
    shown_page frame;
    kline_table* table = nullptr;
    // The count is stored before build(), because the table makes its rows from it when it is
    // first shown.
    explicit table_page(unsigned long steps) {
        node.get("init_step_count") = steps;
        frame.build(page, qor::core::get_kline(1));
        table = table_of(page);
    }
    // Indexes the whole array regardless of init_step_count, so tests can fill and check steps
    // that have no row. The reference stays valid only while the array keeps its size.
    value& step(int i) { return node.get("init_table").get_array()[static_cast<std::size_t>(i)]; }
    int rows() const { return table->model->rowCount(); }
};

// Times are given as stored, in half-milliseconds despite the key: 50 is shown as "25". Comparing
// against a whole step checks time, K and L at once.
value step_of(unsigned long time, unsigned long k, unsigned long l) {
    return value(value::object_t{{"time_ms", value(time)}, {"k", value(k)}, {"l", value(l)}});
}

TEST(kline_lin_pages, init_table_presets) {
    ensure_qt_app();
    // With five steps in use, the first preset has to shorten the table to 2 and the second to
    // lengthen it to 6.
    table_page t(5);
    for (int i = 0; i < 16; ++i)
        t.step(i) = step_of(2ul * static_cast<unsigned long>(i) + 1, 1, 0);
    // Step 6 lies just past the six steps that five_baud() writes, so this copy shows whether the
    // preset wrote too far.
    value const untouched = t.step(6);
    // The steps were changed directly in the tree, so the table has to be told to read them again.
    // Step 4 then holds 2 * 4 + 1 = 9, shown as "4.5".
    t.table->update();
    EXPECT_EQ(cell(t.table, 4, 1), "4.5");
    EXPECT_EQ(cell(t.table, 4, 2), "H");

    t.table->fast_init();
    EXPECT_EQ(t.node.get("init_step_count").get_uint(), 2u);
    ASSERT_EQ(t.rows(), 2);
    struct shown {
        char const* step;
        char const* time;
        char const* k;
    };
    shown const fast[] = {{"Step 1", "25", "L"}, {"Step 2", "25", "H"}};
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(cell(t.table, r, 0), fast[r].step);
        EXPECT_EQ(cell(t.table, r, 1), fast[r].time);
        EXPECT_EQ(cell(t.table, r, 2), fast[r].k);
    }
    EXPECT_EQ(t.step(0), step_of(50, 0, 0));
    EXPECT_EQ(t.step(1), step_of(50, 1, 1));
    EXPECT_EQ(t.step(2), step_of(5, 1, 0)) << "steps beyond the count stay";

    t.table->five_baud();
    EXPECT_EQ(t.node.get("init_step_count").get_uint(), 6u);
    ASSERT_EQ(t.rows(), 6);
    // At 5 baud a bit lasts 200 ms, stored as 400. The first step is thus one low bit, and each
    // 800 holds the line for two bits. K and L move together, and the last step is 100 ms high.
    value const five[] = {step_of(400, 0, 0), step_of(800, 1, 1), step_of(800, 0, 0),
                          step_of(800, 1, 1), step_of(800, 0, 0), step_of(200, 1, 1)};
    char const* const times[] = {"200", "400", "400", "400", "400", "100"};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(t.step(r), five[r]) << r;
        EXPECT_EQ(cell(t.table, r, 1), times[r]) << r;
    }
    EXPECT_EQ(t.step(6), untouched);
}

// The row count is the stored count capped at 16, plus is offered below 16 and minus above 0.
// Showing a count of 20 gives 16 rows but leaves the 20 in the tree.
TEST(kline_lin_pages, init_table_rows_and_buttons) {
    ensure_qt_app();
    struct row {
        unsigned long stored;
        int rows;
        unsigned long kept; // the count in the tree once shown: as stored
        bool plus, minus;
    };
    row const rows[] = {{0, 0, 0, true, false},
                        {1, 1, 1, true, true},
                        {16, 16, 16, false, true},
                        {20, 16, 20, false, true}};
    for (auto const& r : rows) {
        SCOPED_TRACE(r.stored);
        table_page t(r.stored);
        EXPECT_EQ(t.rows(), r.rows);
        EXPECT_EQ(t.node.get("init_step_count").get_uint(), r.kept);
        // isHidden() is used because the host is never shown: isVisible() would be false for both
        // buttons whatever the table decided.
        EXPECT_EQ(!t.table->plus->isHidden(), r.plus);
        EXPECT_EQ(!t.table->minus->isHidden(), r.minus);
    }

    table_page t(15);
    // Filled while the count is still 15, so the step has no row yet. Plus must reveal the 9 as
    // "4.5" and not reset the step.
    t.step(15) = step_of(9, 1, 1);
    t.table->plus->click();
    EXPECT_EQ(t.node.get("init_step_count").get_uint(), 16u);
    ASSERT_EQ(t.rows(), 16);
    EXPECT_EQ(cell(t.table, 15, 0), "Step 16");
    EXPECT_EQ(cell(t.table, 15, 1), "4.5") << "the row shows what the step holds";
    EXPECT_TRUE(t.table->plus->isHidden());
    // The button is hidden by now, so the method is called directly to check its own upper limit.
    t.table->add_step();
    EXPECT_EQ(t.node.get("init_step_count").get_uint(), 16u) << "no 17th step";

    table_page empty(0);
    // Removing from an empty table must leave 0; the count is unsigned, and a plain decrement
    // would wrap round.
    empty.table->remove_step();
    EXPECT_EQ(empty.node.get("init_step_count").get_uint(), 0u);
    empty.table->plus->click();
    empty.table->minus->click();
    EXPECT_EQ(empty.rows(), 0);
    EXPECT_TRUE(empty.table->minus->isHidden());
}

TEST(kline_lin_pages, init_table_cell_edits) {
    ensure_qt_app();
    table_page t(2);
    auto* delegate = t.table->view->itemDelegateForColumn(1);
    QModelIndex const time = t.table->model->index(1, 1);
    QStyleOptionViewItem option;
    // The delegate is driven by hand, as the view would when a cell is opened. The pointer owns
    // the editor and is declared after the table, so the editor is deleted before its parent view.
    std::unique_ptr<QWidget> editor(delegate->createEditor(t.table->view, option, time));
    auto* edit = static_cast<QLineEdit*>(editor.get());
    edit->clear();
    // The limit acts on each key: "3276" is within 32767, and the final 8 would make 32768, so
    // only that key is dropped.
    QTest::keyClicks(edit, "32768");
    EXPECT_EQ(edit->text(), "3276") << "above 32767 is refused";
    edit->clear();
    // Only the point is refused, so the digits around it join up to "25".
    QTest::keyClicks(edit, "2.5");
    EXPECT_EQ(edit->text(), "25") << "no fraction";
    edit->clear();
    QTest::keyClicks(edit, "30");
    // Whole milliseconds are typed and doubled on the way to the tree, so 30 is stored as 60.
    delegate->setModelData(edit, t.table->model, time);
    EXPECT_EQ(t.step(1).get("time_ms").get_uint(), 60u);

    struct level {
        char const* text;
        unsigned long stored;
    };
    // Starts the cell at "H" so that setting "L" is a change; a standard item reports nothing when
    // it is given the text it already has.
    t.step(0).get("k") = 1ul;
    t.table->update();
    ASSERT_EQ(cell(t.table, 0, 2), "H");
    // Only an exact "H" stores 1, other text stores 0. The lower-case "h" comes right after "H",
    // so its 0 has to be written over a 1.
    for (auto const& l : {level{"L", 0}, level{"H", 1}, level{"h", 0}, level{"X", 0}}) {
        t.table->model->item(0, 2)->setText(l.text);
        EXPECT_EQ(t.step(0).get("k").get_uint(), l.stored) << l.text;
    }
    // Puts 1 back in the tree without touching the cell, which still shows "X". Clearing the cell
    // is then a change, and a 0 here would mean the empty text was taken as low.
    t.step(0).get("k") = 1ul;
    t.table->model->item(0, 2)->setText("");
    EXPECT_EQ(t.step(0).get("k").get_uint(), 1u) << "an empty cell writes nothing";
    // setText() on the item works even though the user cannot edit the cell, so the handler itself
    // must ignore column 0. The text "H" would count in the K column.
    t.table->model->item(0, 0)->setText("H");
    EXPECT_EQ(t.step(0), step_of(0, 1, 0)) << "the step column writes nothing";
    EXPECT_FALSE(t.table->model->item(0, 0)->isEditable());
}

TEST(kline_lin_pages, init_table_shorter_than_sixteen) {
    ensure_qt_app();
    // Every index stays inside a ten-step array (ASan watches the rest).
    value node(value::object_t{{"init_table", value(value::array_t(10, step_of(4, 1, 0)))},
                               {"init_step_count", value(16ul)}});
    // The table is built straight on the two nodes, with no page around it. It must cap its rows
    // by the array as well as by 16, so a count of 16 over ten steps gives ten rows.
    kline_table table("Init Table", node.getp("init_table"), node.getp("init_step_count"), false);
    QWidget host;
    table.init(&host);
    EXPECT_EQ(table.model->rowCount(), 10);
    EXPECT_EQ(node.get("init_step_count").get_uint(), 16u);
    EXPECT_TRUE(table.plus->isHidden());
    table.add_step();
    EXPECT_EQ(table.model->rowCount(), 10);
    // The last step of the array, which checks that an edit in the bottom row lands at index 9; 7
    // ms is stored as 14.
    table.model->item(9, 1)->setText("7");
    EXPECT_EQ(node.get("init_table").get_array()[9].get("time_ms").get_uint(), 14u);
    table.remove_step();
    // The stored count was still 16 before this call. Counting down from it would give 15, and the
    // table would still show ten rows.
    EXPECT_EQ(node.get("init_step_count").get_uint(), 9u) << "steps down from the rows shown";
    EXPECT_EQ(table.model->rowCount(), 9);
    // The preset writes its six steps in place and must not resize the array.
    table.five_baud();
    EXPECT_EQ(node.get("init_table").get_array().size(), 10u);

    // A one-step array takes only the first step of a preset.
    value one(value::object_t{{"init_table", value(value::array_t(1, step_of(4, 1, 0)))},
                              {"init_step_count", value(0ul)}});
    kline_table single("Init Table", one.getp("init_table"), one.getp("init_step_count"), true);
    single.init(&host);
    // The preset has two steps but the array has room for one, so the count becomes 1 and nothing
    // is appended.
    single.fast_init();
    EXPECT_EQ(one.get("init_step_count").get_uint(), 1u);
    EXPECT_EQ(one.get("init_table").get_array().size(), 1u);
    EXPECT_EQ(one.get("init_table").get_array()[0], step_of(50, 0, 0));
    EXPECT_EQ(single.model->rowCount(), 1);
    EXPECT_EQ(single.model->item(0, 3)->text(), "L");
}

// Both check boxes show the opposite of the stored flag, so a set flag must appear unticked and a
// tick must clear it.
TEST(kline_lin_pages, lin_inverted_boxes_and_interval) {
    ensure_qt_app();
    value tree = zero_tree(0);
    value& node = tree.get("lin_2");
    node.get("disable_master_resistor") = true;
    node.get("master_slave_interval_settings").get("verbose_error_check") = 1ul;
    lin_settings page("LIN 02", &node, false);
    net_enable_setting kline_box(qor::core::get_kline(2), nullptr);
    // The partner is a K-Line this time, and the note calls it "ISO9141 02".
    page.shared_pin_enable = &kline_box;
    shown_page frame;
    frame.build(page, qor::core::get_lin(2));
    EXPECT_EQ(pin_note(frame.page),
              "NOTE: This pin is shared with ISO9141 02. Only one can be enabled at a time.");

    auto* resistor = static_cast<QCheckBox*>(page.get("Master Resistor On")->get_widget());
    auto* verbose = static_cast<QCheckBox*>(page.get("Verbose Error Reporting")->get_widget());
    EXPECT_FALSE(resistor->isChecked());
    EXPECT_FALSE(verbose->isChecked());
    resistor->setChecked(true);
    verbose->setChecked(true);
    EXPECT_EQ(node.get("disable_master_resistor"), value(false));
    EXPECT_FALSE(
        node.get("master_slave_interval_settings").get("verbose_error_check").conv<bool>());

    auto* bits =
        dynamic_cast<spin_box_setting<unsigned char>*>(page.get("Master Slave Interval Bits"));
    ASSERT_NE(bits, nullptr);
    // The value starts at 0, so 20 steps up would pass the top of the range; it stops at 15 and
    // that is what gets stored.
    bits->spin->stepBy(20);
    EXPECT_EQ(node.get("master_slave_interval_settings").get("bit_delay").get_uint(), 15u);
    bits->spin->edit()->clear();
    // The "1" is accepted and the "6" refused, since 16 is above the limit of 15.
    QTest::keyClicks(bits->spin->edit(), "16");
    EXPECT_EQ(bits->spin->edit()->text(), "1");
    choose(page.get("Mode"), "Fast");
    EXPECT_EQ(node.get("mode"), value("Fast"));

    static_cast<QCheckBox*>(page.net_enable->get_widget())->setChecked(false);
    EXPECT_FALSE(page.get("Baud Rate")->is_writable());
    EXPECT_FALSE(bits->is_writable()) << "the advanced options follow the enable bit";
    // The enable box itself must stay writable, or the user could not switch the network on again.
    EXPECT_TRUE(page.net_enable->is_writable());
}

TEST(kline_lin_pages, lin_embedded_and_without_interval) {
    ensure_qt_app();
    value tree = zero_tree(0);
    value& node = tree.get("lin_1");
    lin_container_settings embedded("LIN 01", &node);
    net_enable_setting kline_box(qor::core::get_kline(1), nullptr);
    embedded.shared_pin_enable = &kline_box;
    shown_page frame;
    frame.build(embedded, qor::core::get_lin(1));
    EXPECT_EQ(pin_note(frame.page), QString());
    auto* header = qobject_cast<form*>(frame.page)->get_header()->get_content_layout();
    EXPECT_EQ(header->itemAt(0)->widget(), embedded.net_enable->get_widget());
    // On an embedded LIN page the master resistor box takes the header place that the checksum box
    // has on the K-Line page.
    EXPECT_EQ(header->itemAt(2)->widget(), embedded.get("Master Resistor On")->get_widget());

    // Takes the member out of the node shared with the page above, whose checks are finished. The
    // new page must cope without it.
    node.get_object().erase("master_slave_interval_settings");
    lin_settings bare("LIN 01", &node, false);
    shown_page bare_frame;
    bare_frame.build(bare, qor::core::get_lin(1));
    EXPECT_FALSE(bare.has("Verbose Error Reporting"));
    EXPECT_FALSE(bare.has("Master Slave Interval Bits"));
    // With neither of its rows present, the group itself has to go too, and not stay behind as an
    // empty frame.
    for (auto* box : bare_frame.page->findChildren<QGroupBox*>())
        EXPECT_NE(box->title(), "Advanced Options");
    EXPECT_TRUE(bare.has("Mode"));
}

} // namespace
