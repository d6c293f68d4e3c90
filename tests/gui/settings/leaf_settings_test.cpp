// The leaf editors: what each shows of its node and what each edit writes.
#include "core/value.h"
#include "gui/pages/ethernet_link_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

using qor::core::value;
using namespace qor::pd;

// Carries a type as an ordinary argument, so the generic lambdas named make further down can pick
// the leaf class from decltype(tag)::type without constructing a leaf first.
template <class T> struct template_tag { using type = T; };

// A leaf built under a host over a node, shown once.
template <class S> struct built {
    // Members are destroyed in reverse order: the setting goes first, while the node it was given
    // the address of and the widget it was built under still exist. Keep host and node declared
    // ahead of setting.
    QWidget host;
    value node;
    std::unique_ptr<S> setting;
    // The setting is handed the address of the node member, so a test can assign b.node to imitate
    // a new stored value and then refresh. Extra arguments follow the name and node in the leaf's
    // constructor, for example the inverted flag or the list of options.
    template <class... A> explicit built(value before, A&&... args) : node(std::move(before)) {
        setting = std::make_unique<S>("Field", &node, std::forward<A>(args)...);
        setting->init(&host);
        setting->update();
    }
    // The cast is unchecked, so W has to be a type the leaf's widget really is. The tests that mix
    // leaf kinds use qobject_cast and a child search instead, because a spin box keeps its line
    // edit inside another widget.
    template <class W> W* editor() const { return static_cast<W*>(setting->get_widget()); }
};

// Each row's tick is the opposite of its shown state. QCheckBox signals only a real change, so a
// row that set the state already shown would exercise no write at all.
TEST(leaf_settings, check_box) {
    ensure_qt_app();
    struct row {
        char const* name;
        value before;
        // An inverted box shows the negation of the node's truth and writes the negation of its
        // own state. Over 1ul it starts unticked, and ticking it writes false.
        bool inverted;
        bool shown;
        // Showing writes nothing; an edit writes a boolean.
        value after_show;
        // Whatever kind the node had before, the write after this is a boolean: 5ul, 0L and 0.5
        // are all replaced by value(true) or value(false), not by a number of the old kind.
        bool tick; // the state the user gives the box
        value after;
    };
    row const rows[] = {
        {"bool ticked", value(false), false, false, value(false), true, value(true)},
        {"unsigned becomes a boolean", value(5ul), false, true, value(5ul), false, value(false)},
        {"inverted over unsigned 1", value(1ul), true, false, value(1ul), true, value(false)},
        {"inverted over false", value(false), true, true, value(false), false, value(true)},
        {"signed zero", value(0L), false, false, value(0L), true, value(true)},
        {"floating", value(0.5), false, true, value(0.5), false, value(false)},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        built<check_box_setting> b(r.before, r.inverted);
        auto* box = b.editor<QCheckBox>();
        EXPECT_EQ(box->isChecked(), r.shown);
        EXPECT_EQ(b.node, r.after_show);
        box->setChecked(r.tick);
        EXPECT_EQ(b.node, r.after);
    }
}

TEST(leaf_settings, combo_boxes) {
    ensure_qt_app();
    {
        // Item 0 stands for true and item 1 for false. The node starts at true, so the box starts
        // at 0 and both of the following index changes are real ones that reach the node.
        built<binary_combo_setting> b(value(true));
        auto* combo = b.editor<QComboBox>();
        EXPECT_EQ(combo->currentText(), "Enabled");
        combo->setCurrentIndex(1);
        EXPECT_EQ(b.node, value(false));
        combo->setCurrentIndex(0);
        EXPECT_EQ(b.node, value(true));
    }
    // Matching against the items is exact and case-sensitive: "b" finds nothing in A, B, C and
    // gives -1, while "B" gives 1.
    struct row {
        value before;
        int shown;
    };
    row const rows[] = {{value("N/A"), -1}, {value("b"), -1}, {value("B"), 1}, {value("C"), 2}};
    for (auto const& r : rows) {
        built<list_setting> b(r.before, std::vector<std::string>{"A", "B", "C"});
        EXPECT_EQ(b.editor<QComboBox>()->currentIndex(), r.shown) << r.before;
    }
    // A text that is no item leaves the box at -1, so moving to index 2 below is a change and the
    // callback fires.
    built<list_setting> b(value("N/A"), std::vector<std::string>{"A", "B", "C"});
    std::vector<int> indexes;
    // The node is compared inside the callback because only there can the order be seen: by the
    // time setCurrentIndex returns, the write and the report have both happened.
    b.setting->set_on_index_change([&](int i) {
        EXPECT_EQ(b.node, value("C")) << "written before the index is reported";
        indexes.push_back(i);
    });
    b.editor<QComboBox>()->setCurrentIndex(2);
    EXPECT_EQ(indexes, std::vector<int>{2});
    // Going to -1 is a change of index too, yet the node must keep "C" from the previous
    // selection.
    b.editor<QComboBox>()->setCurrentIndex(-1);
    EXPECT_EQ(b.node, value("C")) << "no selection writes nothing";

    // The enumeration leaf takes no options from the caller; its items come from the names in
    // can_mode_mp, in the same order. The count is asserted first so that the item comparison has
    // a matching list to work on.
    built<enum_setting<qor::core::can_mode>> modes(value("N/A"));
    auto* combo = modes.editor<QComboBox>();
    ASSERT_EQ(combo->count(), static_cast<int>(qor::core::can_mode_mp.names.size()));
    EXPECT_EQ(combo->itemText(0).toStdString(), qor::core::can_mode_mp.names.front());
}

// What is typed may be partial, and the node still gets a full address. An empty part counts as
// zero and keeps its place, and missing parts at the end become zero, so "1..2" gives 1.0.2.0. MAC
// groups are also padded to two digits, so "a:bc" gives 0a:bc:00:00:00:00.
TEST(leaf_settings, address_line_edits) {
    ensure_qt_app();
    struct row {
        bool mac;
        char const* typed;
        char const* written;
    };
    row const rows[] = {
        {false, "10.1", "10.1.0.0"},
        {false, "192.168.", "192.168.0.0"},
        {false, "", "0.0.0.0"},
        {false, "1..2", "1.0.2.0"},
        {true, "1:2:3", "01:02:03:00:00:00"},
        {true, "a:bc", "0a:bc:00:00:00:00"},
        {true, "", "00:00:00:00:00:00"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.typed);
        QWidget host;
        // The starting text equals none of the expected results, so a row can pass only if the
        // editor really wrote to the node.
        value node("9.9.9.9");
        std::unique_ptr<generic_setting> s;
        if (r.mac)
            s = std::make_unique<mac_address_setting>("MAC", &node);
        else
            s = std::make_unique<ipv4_address_setting>("IP", &node);
        auto* edit = static_cast<QLineEdit*>(s->init(&host));
        s->update();
        // Putting a text in first makes the clear a change whatever update showed. The rows that
        // type nothing depend on it, since no key press follows and the zero address has to come
        // from here.
        edit->setText("x");
        edit->clear();
        QTest::keyClicks(edit, r.typed);
        EXPECT_EQ(node, value(r.written));
        EXPECT_EQ(edit->text(), r.typed) << "the field keeps what was typed";
    }
}

TEST(leaf_settings, numbers_in_line_edits) {
    ensure_qt_app();
    struct shown_row {
        value node;
        char const* text;
    };
    // The text follows the stored value, not the field's type: the integer 5 has no decimal point
    // in a double editor, and 1234567.0 is shown with six significant digits as 1.23457e+06. That
    // text no longer holds the full number, so writing it back would lose digits.
    shown_row const shown[] = {{value(5L), "5"},
                               {value(0.1), "0.1"},
                               {value(1234567.0), "1.23457e+06"},
                               {value(3ul), "3"}};
    for (auto const& r : shown) {
        built<numeric_setting<double>> b(r.node);
        EXPECT_EQ(b.editor<QLineEdit>()->text(), r.text) << r.node;
    }

    struct typed_row {
        char const* typed;
        value written;
    };
    {
        // The first key of ".5" is a lone point, which has to be accepted as the start of a
        // number. The empty row shows that a cleared double field writes the signed integer 0, not
        // 0.0.
        typed_row const typed[] = {{".5", value(0.5)}, {"12.5", value(12.5)}, {"", value(0L)}};
        for (auto const& r : typed) {
            // Each row gets a new editor over 2.0, a value that none of the rows expects to end
            // with.
            built<numeric_setting<double>> b(value(2.0));
            auto* edit = b.editor<QLineEdit>();
            edit->clear();
            QTest::keyClicks(edit, r.typed);
            EXPECT_EQ(b.node, r.written) << r.typed;
        }
    }
    {
        built<numeric_setting<unsigned char>> b(value(7ul));
        auto* edit = b.editor<QLineEdit>();
        edit->clear();
        EXPECT_EQ(b.node, value(0L)) << "an emptied number is the signed 0";
        QTest::keyClicks(edit, "200");
        // Digits typed into an unsigned char field are stored as an unsigned value, whereas
        // emptying the same field stored a signed 0. The two zeros differ in kind, so code that
        // compares nodes has to expect either.
        EXPECT_EQ(b.node, value(200ul));
        // 200 followed by 0 would read 2000, above the 255 an unsigned char can hold, so the key
        // is dropped and the text stays as it was.
        QTest::keyClicks(edit, "0");
        EXPECT_EQ(edit->text(), "200") << "2000 is refused";
    }
    {
        // A stored number wider than the field shows as stored and is not
        // written back cut.
        built<numeric_setting<unsigned char>> b(value(300ul));
        EXPECT_EQ(b.editor<QLineEdit>()->text(), "300");
        EXPECT_EQ(b.node, value(300ul));
        // This text arrives through setText and not through keys. 301 is above 255, so nothing is
        // written and the node keeps 300, not 301 cut down to 45.
        b.editor<QLineEdit>()->setText("301");
        EXPECT_EQ(b.node, value(300ul)) << "a number beyond the type leaves the node";
    }
    {
        built<numeric_setting<unsigned short>> b(value(1ul));
        // The fixture has already run init without limits, so init runs again after range to get
        // an editor that knows them. No update follows, so this editor starts empty and does not
        // show the node's 1.
        b.setting->range(10, 99);
        auto* edit = static_cast<QLineEdit*>(b.setting->init(&b.host));
        // 5 is refused although it could be the start of 50: with a range of 10 to 99, a first
        // digit counts as a number below the minimum.
        QTest::keyClicks(edit, "5");
        EXPECT_EQ(edit->text(), "") << "a prefix below the range is refused";
    }
}

TEST(leaf_settings, spin_box_steps_stay_in_range) {
    ensure_qt_app();
    struct row {
        char const* name;
        unsigned long before;
        // The limits and the step have the type of the field itself, so a sum such as 250 + 10
        // does not fit in it. The rows near the edges check that the result stops at the limit and
        // does not wrap.
        unsigned char min, max, step;
        int steps;
        value after;
    };
    // The change is steps times step, then held to the range: 250 + 1 * 10 = 260 ends at 255, 5 +
    // 10 * 1 = 15 ends at 7, and 3 - 10 * 1 = -7 ends at the minimum 2, not at 0.
    row const rows[] = {
        {"up by one", 5, 0, 255, 1, 1, value(6ul)},
        {"page up stops at the top", 250, 0, 255, 10, 1, value(255ul)},
        {"page up in a 0-7 field", 5, 0, 7, 1, 10, value(7ul)},
        {"a 4-bit field", 10, 0, 15, 1, -20, value(0ul)},
        {"down from inside", 3, 2, 15, 1, -10, value(2ul)},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget host;
        value node(r.before);
        spin_box_setting<unsigned char> s("Spin", &node);
        // The range is set before init, as in the line edit test above, so the widget is built
        // with its limits in place.
        s.range(r.min, r.max, r.step);
        s.init(&host);
        s.update();
        s.spin->stepBy(r.steps);
        EXPECT_EQ(node, r.after);
        // The text and the node have to agree after a step, so the expected text is derived from
        // the node and not listed in each row.
        EXPECT_EQ(s.spin->edit()->text().toStdString(), node.conv<std::string>());
    }

    QWidget host;
    value node(250ul);
    spin_box_setting<unsigned char> s("Spin", &node);
    // Only the step is set here, so the limits are the ones the leaf has by default; the rows
    // below expect them to be 0 and 255.
    s.step = 10;
    s.init(&host);
    s.update();
    auto* spin = s.spin;
    using step = QAbstractSpinBox::StepEnabledFlag;
    struct enabled_row {
        unsigned char current;
        bool up, down;
    };
    // At 250 with a step of 10, up stays enabled although 260 is out of range, because such a step
    // still moves to 255. A direction is disabled only when the value already stands on that
    // limit.
    for (auto const& e : {enabled_row{250, true, true}, enabled_row{255, false, true},
                          enabled_row{0, true, false}}) {
        // set_value also writes the node, which is why the node holds 0 after the last of these
        // rows and 9 after the later call.
        spin->set_value(e.current);
        QAbstractSpinBox::StepEnabled flags = spin->stepEnabled();
        EXPECT_EQ(flags.testFlag(step::StepUpEnabled), e.up) << int(e.current);
        EXPECT_EQ(flags.testFlag(step::StepDownEnabled), e.down) << int(e.current);
    }
    spin->edit()->clear();
    EXPECT_EQ(node, value(0ul)) << "clearing writes nothing; 0 is the last value shown";
    spin->set_value(9);
    spin->edit()->clear();
    EXPECT_EQ(node, value(9ul));
    // Leading zeros are dropped from the field as well as from the node, unlike the address
    // editors, which leave the typed text alone.
    QTest::keyClicks(spin->edit(), "007");
    EXPECT_EQ(node, value(7ul));
    EXPECT_EQ(spin->edit()->text(), "7");
}

// A node of a kind the leaf cannot read: an empty editor, one log line
// naming the setting, and the node left alone.
TEST(leaf_settings, unreadable_nodes_leave_the_tree_alone) {
    ensure_qt_app();
    struct row {
        char const* name;
        // The factories return their own leaf type and std::function converts it to the base
        // pointer, so one table can cover every kind while the loop works through generic_setting
        // alone.
        std::function<std::unique_ptr<generic_setting>(value*)> make;
        value node;
    };
    // Being unreadable is a matter of the node's kind or sign, not of its size: -3 is rejected
    // here, while the 300 in the number test is shown. The text "7" is rejected by the spin box
    // even though it looks like a number.
    row const rows[] = {
        {"check box over text",
         [](value* n) { return std::make_unique<check_box_setting>("Box", n); }, value("x")},
        {"number over a negative",
         [](value* n) { return std::make_unique<numeric_setting<unsigned char>>("Num", n); },
         value(-3L)},
        {"list over a boolean",
         [](value* n) {
             return std::make_unique<list_setting>("List", n, std::vector<std::string>{"1", "2"});
         },
         value(true)},
        {"address over a boolean",
         [](value* n) { return std::make_unique<ipv4_address_setting>("IP", n); }, value(true)},
        {"spin box over text",
         [](value* n) { return std::make_unique<spin_box_setting<unsigned short>>("Spin", n); },
         value("7")},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget host;
        value node = r.node;
        auto s = r.make(&node);
        s->init(&host);
        int callbacks = 0;
        s->add_callback([&](value const&) { ++callbacks; });
        // The capture starts after init and ends right after update, so the single line counted
        // below belongs to update alone.
        testing::internal::CaptureStdout();
        s->update();
        std::string const out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(node, r.node);
        EXPECT_EQ(callbacks, 0);
        // The name is searched for with its quotes, so a bare occurrence of the word elsewhere in
        // the line does not count.
        EXPECT_NE(out.find("\"" + s->get_name() + "\""), std::string::npos) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    }
    // An enumeration code without a name, as a settings file brings one in,
    // is no item, and nothing to complain about.
    QWidget host;
    // A number is treated differently from the boolean in the table above: the list shows no
    // selection for both, but logs only for the boolean. The item texts "1" and "2" also show that
    // the number 1 is not matched against the text "1".
    value code(1ul);
    list_setting list("List", &code, {"1", "2"});
    list.init(&host);
    auto* combo = host.findChild<QComboBox*>();
    ASSERT_NE(combo, nullptr);
    // A filled combo box selects its first item by itself. Asserting 0 here proves that the -1
    // below comes from update and was not there from the start.
    ASSERT_EQ(combo->currentIndex(), 0);
    testing::internal::CaptureStdout();
    list.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(code, value(1ul));
}

// Every editor kind shows what is stored and writes nothing back, also a
// value it shows otherwise or cannot show, and also when a refresh runs its
// callbacks before it shows the new tree (a page's writability cascade);
// only an edit writes.
TEST(leaf_settings, shown_values_stay_as_stored) {
    ensure_qt_app();
    using make_fn = std::function<std::unique_ptr<generic_setting>(value&)>;
    using edit_fn = std::function<void(QWidget*)>;
    // The index is captured by value because the returned function runs long after this lambda's
    // argument is gone.
    auto const combo = [](int index) -> edit_fn {
        return [index](QWidget* w) {
            static_cast<QComboBox*>(w)->setCurrentIndex(index);
        };
    };
    auto const text = [](char const* typed) -> edit_fn {
        return [typed](QWidget* w) {
            auto* edit = qobject_cast<QLineEdit*>(w);
            // The spin box leaf's widget is not a line edit itself, so its edit is looked up among
            // the children.
            if (!edit)
                edit = w->findChild<QLineEdit*>();
            edit->setText(typed);
        };
    };
    auto const tick = [](bool on) -> edit_fn {
        return [on](QWidget* w) {
            static_cast<QCheckBox*>(w)->setChecked(on);
        };
    };
    auto const options = std::vector<std::string>{"A", "B"};
    // Builds the node for leaves that work on several members. Such a leaf holds the address of
    // each member, so the stored values are later assigned into the existing members; replacing
    // the whole object could leave those addresses dangling.
    auto const object = [](std::initializer_list<std::pair<char const*, value>> members) {
        value v{value::object_t{}};
        for (auto const& [key, member] : members)
            v.get_object()[key] = member;
        return v;
    };
    struct row {
        char const* name;
        make_fn make;
        // before and stored differ in each row, so the second refresh has something new to show,
        // and the edit then has to be a change from what stored put on screen.
        value before; // shown first
        value stored; // then read, and shown
        edit_fn edit;
        value edited;
    };
    row const rows[] = {
        {"check box over 9", [](value& n) { return std::make_unique<check_box_setting>("B", &n); },
         value(0ul), value(9ul), tick(false), value(false)},
        {"inverted check box over 9",
         [](value& n) { return std::make_unique<check_box_setting>("B", &n, true); }, value(0ul),
         value(9ul), tick(true), value(false)},
        {"binary combo over 2",
         [](value& n) { return std::make_unique<binary_combo_setting>("C", &n); }, value(false),
         value(2ul), combo(1), value(false)},
        {"list over a text it lacks",
         [&](value& n) { return std::make_unique<list_setting>("L", &n, options); }, value("A"),
         value("Z"), combo(1), value("B")},
        {"address shown unjoined",
         [](value& n) { return std::make_unique<ipv4_address_setting>("IP", &n); },
         value("1.1.1.1"), value("10.1"), text("10.2"), value("10.2.0.0")},
        {"number of another kind",
         [](value& n) { return std::make_unique<numeric_setting<unsigned char>>("N", &n); },
         value(1ul), value(5L), text("6"), value(6ul)},
        {"number wider than the field",
         [](value& n) { return std::make_unique<numeric_setting<unsigned char>>("N", &n); },
         value(1ul), value(300ul), text("7"), value(7ul)},
        {"floating number shown rounded",
         [](value& n) { return std::make_unique<numeric_setting<double>>("D", &n); }, value(1.0),
         value(1234567.0), text("2.5"), value(2.5)},
        {"spin box over a signed number",
         [](value& n) { return std::make_unique<spin_box_setting<unsigned char>>("S", &n); },
         value(1ul), value(4L), text("9"), value(9ul)},
        {"link speed over a numeric bit",
         [](value& n) {
             // The three addresses are the speed, auto and full members, in that order. Choosing
             // item 1 afterwards replaces the numeric 3 in auto with a plain false, and leaves
             // speed and full equal to what they were.
             return std::make_unique<ethernet_link_speed_setting>(
                 "Speed", &n.get("speed"), &n.get("auto"), &n.get("full"),
                 QList<QString>{"Auto Negotiation", "100Mbps, Full Duplex"});
         },
         object({{"speed", value("100Mbps")}, {"auto", value(false)}, {"full", value(true)}}),
         object({{"speed", value("100Mbps")}, {"auto", value(3ul)}, {"full", value(true)}}),
         combo(1),
         object({{"speed", value("100Mbps")}, {"auto", value(false)}, {"full", value(true)}})},
        {"link mode's bits",
         [](value& n) {
             // One choice drives both members here: selecting item 1 turns link and auto off
             // together.
             return std::make_unique<link_mode_setting>(&n.get("link"), &n.get("auto"));
         },
         object({{"link", value(false)}, {"auto", value(false)}}),
         object({{"link", value(true)}, {"auto", value(true)}}), combo(1),
         object({{"link", value(false)}, {"auto", value(false)}})},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget host;
        value node = r.before;
        auto s = r.make(node);
        s->init(&host);
        int callbacks = 0;
        s->add_callback([&](value const&) { ++callbacks; });
        s->refresh();
        EXPECT_EQ(node, r.before);
        // Read as a settings read does, over the nodes the editor holds.
        if (node.is_object())
            for (auto const& [key, member] : r.stored.get_object())
                node.get(key) = member;
        else
            node = r.stored;
        // At this moment the node holds the new value while the widget still shows the old one. An
        // editor that wrote from its widget when callbacks run would put the old value back over
        // what was just read.
        s->update_callbacks();
        s->refresh();
        EXPECT_EQ(node, r.stored);
        s->reload();
        EXPECT_EQ(node, r.stored);
        // The three are the first refresh, the direct update_callbacks and the second refresh;
        // reload adds none. The count is taken before the edit so that anything the edit triggers
        // stays out of it.
        EXPECT_EQ(callbacks, 3) << "a refresh runs the callbacks once, an update none";
        r.edit(s->get_widget());
        EXPECT_EQ(node, r.edited);
    }
}

// A read that changes the link shows it from the list the box has: the items
// stay, as rebuilding them resizes the box and makes its popup again, most of
// what refreshing a page of links costs.
// A choice's box shows the exact item of the stored text, or none, after its
// items or its options change under it (a page narrows a box's choices, or
// hands it other items): what a refresh shows follows the box's items as
// they are, not as they were made.
// A box made anew over other options shows the stored text among its own
// items, not at the place it had in the box before.
TEST(leaf_settings, combo_made_anew_shows_the_stored_text_among_its_own_items) {
    ensure_qt_app();
    // "A" starts at index 0 and moves to 2 in the first list and to 1 in the second. A leaf that
    // reused the remembered index would show "C" or "B" instead.
    for (auto const& options :
         {std::vector<std::string>{"C", "B", "A"}, std::vector<std::string>{"B", "A", "D"}}) {
        built<list_setting> b(value("A"), std::vector<std::string>{"A", "B", "C"});
        ASSERT_EQ(b.editor<QComboBox>()->currentIndex(), 0);
        b.setting->options = options;
        b.setting->reload_ui();
        b.setting->refresh();
        // The box is fetched only after reload_ui, since a pointer taken earlier could belong to
        // the box that was replaced.
        auto* box = b.editor<QComboBox>();
        EXPECT_EQ(box->currentText(), "A");
        b.node = value("B");
        b.setting->refresh();
        EXPECT_EQ(box->currentText(), "B");
    }
}

TEST(leaf_settings, combo_shows_the_stored_text_after_its_items_change) {
    ensure_qt_app();
    struct row {
        char const* name;
        // Gets both the leaf and its box, because a row may alter the options, the items or the
        // two together.
        std::function<void(list_setting&, QComboBox&)> change;
        char const* stored;
        int shown;
    };
    auto const refill = [](QStringList const& items) {
        return [items](list_setting&, QComboBox& box) {
            box.clear();
            box.addItems(items);
        };
    };
    row const rows[] = {
        {"items in another order", refill({"C", "B", "A"}), "A", 2},
        {"items in another order, none of them", refill({"C", "B", "A"}), "D", -1},
        {"items narrowed with the options",
         [](list_setting& s, QComboBox& box) {
             // Options and items shrink together, so "C" moves from index 2 to 1. A position
             // remembered from the three-item list would now lie past the end.
             s.options = {"A", "C"};
             box.removeItem(1);
         },
         "C", 1},
        {"an item renamed in place", [](list_setting&, QComboBox& box) { box.setItemText(0, "Z"); },
         "Z", 0},
        {"an item renamed in place, the old name",
         [](list_setting&, QComboBox& box) { box.setItemText(0, "Z"); }, "A", -1},
        {"items moved",
         [](list_setting&, QComboBox& box) { box.model()->sort(0, Qt::DescendingOrder); }, "A", 2},
        {"options changed, items kept",
         [](list_setting& s, QComboBox&) {
             // The box still holds A, B, C. "C" is therefore found at 2 although it is no longer
             // an option.
             s.options = {"A", "B", "D"};
         },
         "C", 2},
        {"options changed, items kept, the new option",
         [](list_setting& s, QComboBox&) {
             // The reverse case: "D" is an option now but no item of the box, so nothing is
             // selected.
             s.options = {"A", "B", "D"};
         },
         "D", -1},
        {"another model",
         [](list_setting&, QComboBox& box) {
             // The new model is parented to the box, which frees it. Anything the leaf tied to the
             // former model no longer describes what the box shows.
             box.setModel(new QStringListModel({"B", "A", "C"}, &box));
         },
         "A", 1},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        built<list_setting> b(value("A"), std::vector<std::string>{"A", "B", "C"});
        auto* box = b.editor<QComboBox>();
        ASSERT_EQ(box->currentIndex(), 0);
        r.change(*b.setting, *box);
        b.node = value(r.stored);
        b.setting->refresh();
        EXPECT_EQ(box->currentIndex(), r.shown);
        // Shown again unchanged, and once more after another stored text.
        b.setting->refresh();
        EXPECT_EQ(box->currentIndex(), r.shown);
        b.node = value("B");
        b.setting->refresh();
        // The expectation is looked up in the box because the rows differ. In the narrowed row
        // there is no "B", so findText gives -1 and the box has to show no selection.
        EXPECT_EQ(box->currentIndex(), box->findText("B"));
    }
}

TEST(leaf_settings, link_speed_refresh_keeps_its_items) {
    ensure_qt_app();
    value node{value::object_t{}};
    node.get_object()["speed"] = value("100Mbps");
    node.get_object()["auto"] = value(true);
    node.get_object()["full"] = value(true);
    QWidget host;
    ethernet_link_speed_setting s(
        "Speed", &node.get("speed"), &node.get("auto"), &node.get("full"),
        {"Auto Negotiation", "100Mbps, Full Duplex", "100Mbps, Half Duplex"});
    s.init(&host);
    s.refresh();
    auto* box = static_cast<QComboBox*>(s.get_widget());
    int rebuilt = 0;
    // Connected after the first refresh, so filling the box is not counted, only rows removed
    // while later values are shown.
    QObject::connect(box->model(), &QAbstractItemModel::rowsRemoved, [&] { ++rebuilt; });
    // Auto goes off and full is false first, then true, so each pass has to move the selection:
    // from auto negotiation to half duplex, then to full duplex.
    for (bool full : {false, true}) {
        node.get("auto") = value(false);
        node.get("full") = value(full);
        s.refresh();
        EXPECT_EQ(box->currentText(), full ? "100Mbps, Full Duplex" : "100Mbps, Half Duplex");
    }
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(rebuilt, 0);
}

// A refresh that shows the text already shown leaves the editor as the user
// left it (setting it again would move the cursor and lay the text out
// again); a changed value is shown.
TEST(leaf_settings, refresh_sets_only_changed_text) {
    ensure_qt_app();
    using make_fn = std::function<std::unique_ptr<generic_setting>(value&)>;
    struct row {
        char const* name;
        make_fn make;
        value shown;
        value changed;
        char const* changed_text;
    };
    // Turns a type tag into a factory. It suits only leaves that need nothing beyond a name and a
    // node, which holds for the kinds listed below.
    auto const make = [](auto tag) -> make_fn {
        return [](value& node) {
            return std::make_unique<typename decltype(tag)::type>("Field", &node);
        };
    };
    row const rows[] = {
        {"byte", make(template_tag<numeric_setting<unsigned char>>{}), value(123ul), value(45ul),
         "45"},
        {"double", make(template_tag<numeric_setting<double>>{}), value(2.5), value(7.25), "7.25"},
        {"ipv4", make(template_tag<ipv4_address_setting>{}), value("10.0.0.1"), value("10.0.0.2"),
         "10.0.0.2"},
        {"mac", make(template_tag<mac_address_setting>{}), value("00:11:22:33:44:55"),
         value("00:11:22:33:44:56"), "00:11:22:33:44:56"},
        {"spin box", make(template_tag<spin_box_setting<unsigned char>>{}), value(123ul),
         value(45ul), "45"},
    };
    for (auto const& r : rows) {
        value node = r.shown;
        QWidget host;
        auto setting = r.make(node);
        setting->init(&host);
        setting->refresh();
        auto* edit = qobject_cast<QLineEdit*>(setting->get_widget());
        if (!edit)
            edit = setting->get_widget()->findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr) << r.name;
        QString const text = edit->text();
        // Setting a line edit's text moves its cursor to the end. The texts shown here have at
        // least three characters, so position 1 is never the end, and a needless set would be
        // noticed.
        edit->setCursorPosition(1);
        setting->refresh();
        EXPECT_EQ(edit->text(), text) << r.name;
        EXPECT_EQ(edit->cursorPosition(), 1) << r.name;
        node = r.changed;
        setting->refresh();
        EXPECT_EQ(edit->text().toStdString(), r.changed_text) << r.name;
        EXPECT_EQ(node, r.changed) << r.name;
    }
}

// Numbers and addresses are laid out without shaping, under a style sheet as
// the window has one: after its polish, a restyle, a change of enabled state
// and a larger parent font, which the editor still follows.
TEST(leaf_settings, number_and_address_texts_are_laid_out_unshaped) {
    ensure_qt_app();
    using make_fn = std::function<std::unique_ptr<generic_setting>(value&)>;
    auto const make = [](auto tag) -> make_fn {
        return [](value& node) {
            return std::make_unique<typename decltype(tag)::type>("Field", &node);
        };
    };
    struct row {
        char const* name;
        make_fn make;
        // The factories take the node by non-const reference, which is why this table is not
        // const. The leaves edit nothing here, so a row can serve all three ways in turn.
        value node;
    } rows[] = {
        {"byte", make(template_tag<numeric_setting<unsigned char>>{}), value(12ul)},
        {"double", make(template_tag<numeric_setting<double>>{}), value(2.5)},
        {"ipv4", make(template_tag<ipv4_address_setting>{}), value("10.0.0.1")},
        {"mac", make(template_tag<mac_address_setting>{}), value("00:11:22:33:44:55")},
    };
    // The strategy is a set of flags, so the one bit is tested and other strategies may be set
    // beside it.
    auto const unshaped = [](QLineEdit const* edit) {
        return (edit->font().styleStrategy() & QFont::PreferNoShaping) != 0;
    };
    for (auto& r : rows)
        for (int const way : {0, 1, 2}) {
            bool const sheet = way == 1;
            // A form gives its editors the application's font, whatever the
            // box around them shows.
            bool const pinned = way == 2;
            SCOPED_TRACE(r.name);
            SCOPED_TRACE(way == 0 ? "inherited font" : sheet ? "under a style sheet" : "own font");
            // The window's sheet is the application's.
            struct app_sheet {
                // The old sheet is put back by the destructor, so a failed ASSERT, which returns
                // from the test at once, does not leave the style on for later tests. The object
                // is declared before host, so the widgets are gone by the time the sheet is
                // restored.
                QString const was = qApp->styleSheet();
                explicit app_sheet(bool on) {
                    if (on)
                        qApp->setStyleSheet("QLineEdit { border: 1px solid gray; } "
                                            "QLineEdit:disabled { color: gray; }");
                }
                ~app_sheet() { qApp->setStyleSheet(was); }
            } const styled(sheet);
            QWidget host;
            auto setting = r.make(r.node);
            auto* edit = qobject_cast<QLineEdit*>(setting->init(&host));
            ASSERT_NE(edit, nullptr);
            // The font a line edit of Qt's own gets in the same place.
            auto* plain = new QLineEdit(&host);
            if (pinned) {
                QFont own = QApplication::font();
                // Marks each font property as explicitly set, so a font change in the parent no
                // longer flows into the two edits.
                own.setResolveMask(QFont::AllPropertiesResolved);
                edit->setFont(own);
                plain->setFont(own);
            }
            setting->refresh();
            host.ensurePolished();
            edit->ensurePolished();
            EXPECT_TRUE(unshaped(edit)) << "after the style sheet's polish";
            if (sheet) {
                qApp->setStyleSheet("QLineEdit { border: 2px solid gray; }");
                EXPECT_TRUE(unshaped(edit)) << "after a new style sheet";
            }
            // Off and on again gives two changes of enabled state and leaves the editor writable
            // as before.
            setting->set_writable(false);
            setting->set_writable(true);
            EXPECT_TRUE(unshaped(edit)) << "after a change of enabled state";
            QFont larger = host.font();
            larger.setPointSize(larger.pointSize() + 6);
            host.setFont(larger);
            // Comparing with the plain edit, not with a fixed size, lets one check serve all ways:
            // an inheriting editor has to grow with the parent, while one with its own font has to
            // stay as it is.
            EXPECT_EQ(edit->font().pointSize(), plain->font().pointSize()) << "the parent's font";
            EXPECT_EQ(edit->font().family(), plain->font().family());
            EXPECT_TRUE(unshaped(edit)) << "after the parent's font changed";
        }
}

} // namespace
