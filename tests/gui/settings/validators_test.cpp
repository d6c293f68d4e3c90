// Verdicts of the line-edit validators, and the table delegates' commit.
#include "gui/settings/validators.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>

namespace {

using namespace qor::pd;
using state = QValidator::State;
// Qt refuses an edit that leads to this verdict, so the field keeps its former text.
constexpr state invalid = QValidator::Invalid;
// Qt lets such text stand in the field but does not count it as acceptable input: a line edit with
// this verdict does not emit returnPressed.
constexpr state stands = QValidator::Intermediate;
constexpr state acceptable = QValidator::Acceptable;

// Each call builds a new validator, so no row depends on an earlier one. The text comes by value
// because validate() takes it, like the position, by non-const reference.
template <class T> std::function<state(QString)> numeric(T min, T max) {
    return [min, max](QString text) {
        numeric_validator<T> v(nullptr, min, max);
        int pos = 0;
        return v.validate(text, pos);
    };
}

// For validators that need no more than a parent; those with further arguments are built in a
// lambda of their own.
template <class V> state check(QString text) {
    V v(nullptr);
    int pos = 0;
    return v.validate(text, pos);
}

// Every row judges a text as it may stand while being typed. The IPv4 and number rows expect no
// more than Intermediate even for a complete entry; Acceptable appears in the MAC rows alone.
TEST(validators, verdicts) {
    auto const ipv4 = [](QString t) {
        return check<ipv4_validator>(t);
    };
    auto const mac = [](QString t) {
        return check<mac_address_validator>(t);
    };
    // The 8 is the number of groups, six being the default. A group may still be short or empty:
    // "0A:1b:2C:3d:4E:5f:6:" has eight, the last one empty, and is acceptable, while
    // "0A:1b:2C:3d:4E:5f:60:70:" has a ninth after its final colon and is invalid.
    auto const mac_8 = [](QString t) {
        mac_address_validator v(nullptr, 8);
        int pos = 0;
        return v.validate(t, pos);
    };
    // For a floating-point type min() is the smallest positive normal number, not the most
    // negative one. That is why the "double default" rows refuse both "0" and "-1".
    constexpr double smallest = std::numeric_limits<double>::min();
    constexpr double largest = std::numeric_limits<double>::max();
    struct row {
        char const* validator;
        // The lambdas and the results of numeric() all differ in type; std::function lets them
        // share one table.
        std::function<state(QString)> validate;
        char const* text;
        state verdict;
    };
    // Numbers are held to both bounds at every stage: "5" is invalid for 10..99 although "50"
    // begins with it. A lone "-" stands only where the minimum is negative, so -1563..1563 takes
    // it and 0..100 does not. The pairs around a type's limit, such as 4294967295 and 4294967296,
    // show that a value too large is refused instead of wrapping round.
    row const rows[] = {
        {"ipv4", ipv4, "", stands},
        {"ipv4", ipv4, "192.168.", stands},
        {"ipv4", ipv4, "1..2", stands},
        {"ipv4", ipv4, "01.002.3.4", stands},
        {"ipv4", ipv4, "255.255.255.255", stands},
        {"ipv4", ipv4, "256", invalid},
        {"ipv4", ipv4, "1.2.3.4.5", invalid},
        {"ipv4", ipv4, "1234", invalid},
        {"ipv4", ipv4, "+1.2.3.4", invalid},
        {"ipv4", ipv4, "1. 2.3.4", invalid},
        {"ipv4", ipv4, " 12", invalid},
        {"ipv4", ipv4, "-0", invalid},
        {"ipv4", ipv4, "a.1", invalid},
        {"mac", mac, "", stands},
        {"mac", mac, "0A:1b", stands},
        {"mac", mac, "0A:1b:2C:3d:4E:5f", acceptable},
        {"mac", mac, "0A:1b:2C:3d:4E:", acceptable},
        {"mac", mac, "0A:1b:2C:3d:4E:5f:00", invalid},
        {"mac", mac, "123", invalid},
        {"mac", mac, "0g", invalid},
        {"mac", mac, " a", invalid},
        {"mac", mac, "+a", invalid},
        {"mac 8", mac_8, "0A:1b:2C:3d:4E:5f", stands},
        {"mac 8", mac_8, "0A:1b:2C:3d:4E:5f:6:", acceptable},
        {"mac 8", mac_8, "0A:1b:2C:3d:4E:5f:60:70:", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "255", stands},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "256", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "-1", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "+1", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), " 1", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "0x1", invalid},
        {"uchar 0..255", numeric<unsigned char>(0, 255), "", stands},
        {"uchar 0..7", numeric<unsigned char>(0, 7), "8", invalid},
        {"int -1563..1563", numeric<int>(-1563, 1563), "-", stands},
        {"int -1563..1563", numeric<int>(-1563, 1563), "-1563", stands},
        {"int -1563..1563", numeric<int>(-1563, 1563), "-1564", invalid},
        {"int -1563..1563", numeric<int>(-1563, 1563), "--1", invalid},
        {"int 0..100", numeric<int>(0, 100), "-", invalid},
        {"short", numeric<short>(-100, 100), "-100", stands},
        {"short", numeric<short>(-32768, 32767), "-32768", stands},
        {"short", numeric<short>(-32768, 32767), "-32769", invalid},
        {"short", numeric<short>(-32768, 32767), "32768", invalid},
        {"short", numeric<short>(-32768, 32767), "-00012", stands},
        // Digits of other scripts and widths are no decimal digits here.
        {"uint", numeric<unsigned int>(0, 4294967295u), "\u0663", invalid},
        {"uint", numeric<unsigned int>(0, 4294967295u), "1\uff12", invalid},
        {"int -1563..1563", numeric<int>(-1563, 1563), "-\u0967", invalid},
        {"long", numeric<long>(std::numeric_limits<long>::min(), 0), "-9223372036854775808",
         stands},
        {"long", numeric<long>(std::numeric_limits<long>::min(), 0), "-9223372036854775809",
         invalid},
        {"ulong", numeric<unsigned long>(0, std::numeric_limits<unsigned long>::max()),
         "18446744073709551615", stands},
        {"ulong", numeric<unsigned long>(0, std::numeric_limits<unsigned long>::max()),
         "18446744073709551616", invalid},
        {"uint", numeric<unsigned int>(0, 4294967295u), "4294967295", stands},
        {"uint", numeric<unsigned int>(0, 4294967295u), "4294967296", invalid},
        {"ushort 10..99", numeric<unsigned short>(10, 99), "5", invalid},
        {"ushort 10..99", numeric<unsigned short>(10, 99), "50", stands},
        {"double 0.5..2", numeric<double>(0.5, 2), ".", stands},
        {"double 0.5..2", numeric<double>(0.5, 2), "0", invalid},
        {"double 0.5..2", numeric<double>(0.5, 2), ".75", stands},
        {"double 0.5..2", numeric<double>(0.5, 2), "1e", invalid},
        {"double 0.5..2", numeric<double>(0.5, 2), "2e0", stands},
        {"double 0.5..2", numeric<double>(0.5, 2), "-", invalid},
        {"double default", numeric<double>(smallest, largest), "0", invalid},
        {"double default", numeric<double>(smallest, largest), "-1", invalid},
        {"double default", numeric<double>(smallest, largest), ".5", stands},
        {"double default", numeric<double>(smallest, largest), "1e400", invalid},
        {"double default", numeric<double>(smallest, largest), "+1", invalid},
        {"double default", numeric<double>(smallest, largest), "1 ", invalid},
        {"double signed", numeric<double>(-10, 10), "-", stands},
        {"double signed", numeric<double>(-10, 10), "-2.5e-1", stands},
    };
    // The quotes in the message make a leading or trailing space visible.
    for (auto const& r : rows)
        EXPECT_EQ(r.validate(r.text), r.verdict) << r.validator << " \"" << r.text << "\"";
}

// A cell edited through each line-edit delegate and committed with Return
// (or Enter, or leaving the cell) holds the typed text.
TEST(validators, delegates_commit_text_on_return) {
    ensure_qt_app();
    struct row {
        char const* name;
        // Takes the parent because a view does not own the delegate it is given; made as a child
        // of the view, the delegate is deleted with it.
        std::function<QStyledItemDelegate*(QObject*)> make;
        char const* typed;
        int key;
        char const* stored;
    };
    // In the second row the maximum is 100: "4" and "42" are taken, the final 0 would make 420 and
    // is refused, so Enter commits "42". The double row keeps ".5" as typed, not rewritten as
    // "0.5".
    row const rows[] = {
        {"uint on Return", [](QObject* p) { return new uint_validator_delegate(1000, p); }, "42",
         Qt::Key_Return, "42"},
        {"uint refuses beyond max", [](QObject* p) { return new uint_validator_delegate(100, p); },
         "420", Qt::Key_Enter, "42"},
        {"int", [](QObject* p) { return new int_validator_delegate(-5, 5, p); }, "-3",
         Qt::Key_Return, "-3"},
        {"double", [](QObject* p) { return new double_validator_delegate(0.5, 10, p); }, ".5",
         Qt::Key_Return, ".5"},
        {"text", [](QObject* p) { return new text_delegate(p); }, "abc", Qt::Key_Return, "abc"},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        // A new model and view for each row, so no editor or cell content carries over to the
        // next.
        QStandardItemModel model(1, 1);
        model.setData(model.index(0, 0), "7");
        QTableView view;
        view.setModel(&model);
        view.setItemDelegate(r.make(&view));
        view.show();
        view.edit(model.index(0, 0));
        auto* edit = view.findChild<QLineEdit*>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text(), "7") << "the editor starts with the cell's text";
        // The typed keys must replace the 7: added behind it, "42" would become "742", which a
        // maximum of 100 or 1000 judges differently.
        edit->selectAll();
        QTest::keyClicks(edit, r.typed);
        QTest::keyClick(edit, static_cast<Qt::Key>(r.key));
        QVariant const stored = model.data(model.index(0, 0), Qt::EditRole);
        // The cell holds text even for the number delegates, so whoever reads the model has to
        // convert it.
        EXPECT_EQ(stored.typeId(), QMetaType::QString);
        EXPECT_EQ(stored.toString(), r.stored);
    }

    // The combo delegate is checked apart from the table, as its editor is no line edit and takes
    // an index instead of typed text.
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "Disabled");
    QTableView view;
    view.setModel(&model);
    view.setItemDelegate(new binary_combo_delegate(&view));
    view.show();
    view.edit(model.index(0, 0));
    auto* combo = view.findChild<combo_box*>();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), "Disabled") << "the cell's text is selected";
    // Entry 0 is "Enabled", so this differs from the stored "Disabled" and the commit below has
    // something to change.
    combo->setCurrentIndex(0);
    // The signal is sent by hand in place of a key or a loss of focus: the view answers it by
    // having the delegate write the editor's content to the model.
    emit view.itemDelegate()->commitData(combo);
    EXPECT_EQ(model.data(model.index(0, 0)).toString(), "Enabled");
}

// Every editor a delegate opens, line edit or combo box (the K-Line init
// table's levels), hands its content to the cell and closes on Return, on
// Enter and when the focus moves elsewhere; opening a combo's list ends
// nothing.
TEST(validators, every_delegate_editor_commits_on_return_and_focus_loss) {
    // Runs each kind of editor through each way of ending the edit, nine rounds in all, every one
    // in a window of its own.
    ensure_qt_app();
    enum class way { return_key, enter_key, focus_elsewhere };
    struct editor_kind {
        char const* name;
        std::function<QStyledItemDelegate*(QObject*)> make;
        // Both combos start from their first entry and are moved to index 1, so an editor that
        // committed nothing would leave the old text and fail the round.
        char const* stored;
        // Changes the open editor's content so that the cell should read `edited`.
        std::function<void(QWidget*)> edit;
        char const* edited;
    };
    editor_kind const kinds[] = {
        {"level combo",
         [](QObject* p) {
             // The order counts: index 0 is "H" and index 1 is "L".
             return new combo_box_delegate({"H", "L"}, p);
         },
         "H", [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(1); }, "L"},
        {"binary combo", [](QObject* p) { return new binary_combo_delegate(p); }, "Enabled",
         [](QWidget* e) { static_cast<QComboBox*>(e)->setCurrentIndex(1); }, "Disabled"},
        {"uint line", [](QObject* p) { return new uint_validator_delegate(1000, p); }, "7",
         [](QWidget* e) {
             auto* line = static_cast<QLineEdit*>(e);
             line->selectAll();
             QTest::keyClicks(line, "42");
         },
         "42"},
    };
    for (auto const& kind : kinds) {
        for (way const how : {way::return_key, way::enter_key, way::focus_elsewhere}) {
            // The number in the trace is the way of closing: 0 for Return, 1 for Enter, 2 for the
            // focus moving elsewhere.
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(static_cast<int>(how)));
            QWidget window;
            auto* view = new QTableView(&window);
            // A second field in the same window, so the focus can leave the table while the window
            // stays active.
            auto* elsewhere = new QLineEdit(&window);
            elsewhere->move(0, 200);
            QStandardItemModel model(1, 1);
            model.setData(model.index(0, 0), kind.stored);
            view->setModel(&model);
            view->setItemDelegate(kind.make(view));
            window.resize(300, 260);
            window.show();
            window.activateWindow();
            // Focus changes reach widgets only in an active window. Without this wait the
            // focus_elsewhere round could fail, or pass, for reasons that have nothing to do with
            // the delegate.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            view->setFocus();
            view->edit(model.index(0, 0));
            // The view gives the editor open on this cell, whatever its class, and null once it
            // has closed; the last check of the round relies on that.
            QWidget* editor = view->indexWidget(model.index(0, 0));
            ASSERT_NE(editor, nullptr);
            // The editor must really hold the focus, or moving it elsewhere would be no loss to
            // react to.
            editor->setFocus();
            kind.edit(editor);
            // Null for the line edit, which has no list to open and skips this step.
            if (auto* combo = qobject_cast<combo_box*>(editor)) {
                // Opening the list takes the focus from the combo box much as leaving the cell
                // does, and the delegate has to tell the two apart.
                combo->showPopup();
                combo->hidePopup();
                EXPECT_EQ(view->indexWidget(model.index(0, 0)), editor)
                    << "the list's focus keeps the editor open";
                // Hands the focus back after the list has closed, so the ending below starts from
                // the same state for every kind.
                editor->setFocus();
            }
            switch (how) {
            case way::return_key:
                QTest::keyClick(editor, Qt::Key_Return);
                break;
            case way::enter_key:
                QTest::keyClick(editor, Qt::Key_Enter);
                break;
            case way::focus_elsewhere:
                elsewhere->setFocus();
                break;
            }
            // Lets whatever was queued by the key or the focus change run before the cell and the
            // editor are looked at.
            QCoreApplication::processEvents();
            EXPECT_EQ(model.data(model.index(0, 0)).toString(), kind.edited);
            EXPECT_EQ(view->indexWidget(model.index(0, 0)), nullptr) << "the editor closed";
        }
    }
}

} // namespace
