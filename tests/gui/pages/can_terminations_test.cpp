// The "CAN Terminations" pages over a termination word: the bits each kind
// of page shows and writes.
#include "core/device/cm_net.h"
#include "gui/pages/can_terminations.h"
#include "tests/gui/qt_app.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <gtest/gtest.h>

namespace {

using qor::core::cm_net;
using qor::core::get_dwcan;
using qor::core::value;
using namespace qor::pd;

// The constant is widened to 64 bits before the shift, so nets numbered 32 to 63 keep their bit. A
// net numbered 64 or more has no bit in this word and must not be passed.
std::uint64_t bit(cm_net net) {
    return std::uint64_t{1} << static_cast<unsigned>(net);
}

// The word starts with no bit set, and terminations is handed its address. The fixture therefore
// has to stay where it is, and tests change the word by assigning to it in place. The QWidget
// member needs a running QApplication, so ensure_qt_app() comes before the fixture in each test.
// Pages are declared after the fixture and so are destroyed before the word and host they use.
struct word_fixture {
    value word{0ul};
    qor::core::net_enables terminations;
    QWidget host;
    word_fixture() { terminations.add(&word, qor::core::net_enable_size::bits_64); }
    std::uint64_t bits() const { return word.get_uint(); }
};

// Titles come in the order findChildren returns them, and the tests compare that order as well as
// the text.
std::vector<QString> group_titles(QWidget* page) {
    std::vector<QString> titles;
    for (auto* box : page->findChildren<QGroupBox*>())
        titles.push_back(box->title());
    return titles;
}

TEST(can_terminations, independent_boxes) {
    ensure_qt_app();
    word_fixture f;
    // Net 2 has a row on this four-row page and net 9 has none, so bit 9 shows whether the page
    // leaves alone what it doesn't display.
    f.word = value(bit(get_dwcan(2)) | bit(get_dwcan(9)));
    can_terminations page(&f.terminations, 4);
    QWidget* built = page.init(&f.host);
    EXPECT_EQ(page.get_name(), "CAN Terminations");
    EXPECT_EQ(group_titles(built), std::vector<QString>{"CAN Terminations"});
    std::vector<QString> labels;
    for (auto* label : built->findChildren<QLabel*>())
        labels.push_back(label->text());
    EXPECT_EQ(labels, (std::vector<QString>{"DW CAN 01", "DW CAN 02", "DW CAN 03", "DW CAN 04"}));

    page.update();
    auto const& boxes = page.get_boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(std::vector<bool>({boxes[0]->isChecked(), boxes[1]->isChecked(),
                                 boxes[2]->isChecked(), boxes[3]->isChecked()}),
              (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(f.bits(), bit(get_dwcan(2)) | bit(get_dwcan(9))) << "showing changes no bit";
    // Each click toggles one box and its bit: the word goes from nets {2, 9} to {2, 4, 9}, then to
    // {4, 9}.
    boxes[3]->click();
    boxes[1]->click();
    EXPECT_EQ(f.bits(), bit(get_dwcan(4)) | bit(get_dwcan(9)));
}

// A set behaves as a radio group with an extra "Disabled" button. The ids of the other buttons are
// the net numbers, so checkedId() can be compared with a net directly.
TEST(can_terminations, one_per_set) {
    ensure_qt_app();
    std::vector<cm_net> const set_1{get_dwcan(1), get_dwcan(2), get_dwcan(3)};
    std::vector<cm_net> const set_2{get_dwcan(4), get_dwcan(5)};
    {
        word_fixture f;
        single_set_terminations single(&f.terminations, set_1);
        // Both pages in this block are built on the same host, so titles are gathered from the
        // widget init() returns. Searching the host would mix the two pages.
        EXPECT_EQ(group_titles(single.init(&f.host)),
                  (std::vector<QString>{"CAN Terminations", "Terminations Set 1"}));
        EXPECT_EQ(single.get_group(2), nullptr);
        // An empty first set gets no box, and the remaining one keeps its number, "Terminations
        // Set 2", instead of moving up.
        dual_set_terminations second_only(&f.terminations, {}, set_2);
        EXPECT_EQ(group_titles(second_only.init(&f.host)),
                  (std::vector<QString>{"CAN Terminations", "Terminations Set 2"}));
    }
    word_fixture f;
    // Two of set 1 stored: the first in set order shows.
    f.word = value(bit(get_dwcan(3)) | bit(get_dwcan(2)) | bit(get_dwcan(5)));
    dual_set_terminations page(&f.terminations, set_1, set_2);
    page.init(&f.host);
    page.update();
    auto* group_1 = page.get_group(1);
    auto* group_2 = page.get_group(2);
    // Nets 2 and 3 are both stored, and 2 comes first in set_1, so its button is checked. The word
    // still holds both until a button is pressed.
    EXPECT_EQ(group_1->checkedId(), static_cast<int>(get_dwcan(2)));
    EXPECT_EQ(group_2->checkedId(), static_cast<int>(get_dwcan(5)));
    EXPECT_EQ(f.bits(), bit(get_dwcan(3)) | bit(get_dwcan(2)) | bit(get_dwcan(5)))
        << "showing writes nothing";
    EXPECT_EQ(group_1->button(dual_set_terminations::disabled_id)->text(), "Disabled");

    // The presses run in order on one page, so each expected word builds on the one before it.
    struct press {
        int set;
        int id;
        std::uint64_t after;
    };
    // From {2, 3, 5}, pressing 3 clears 2 and gives {3, 5}. "Disabled" then clears the rest of set
    // 1 and leaves {5}, pressing 4 swaps set 2 to {4}, and pressing 1 gives {1, 4}. A press in one
    // set never touches the other set's bits.
    press const presses[] = {
        {1, static_cast<int>(get_dwcan(3)), bit(get_dwcan(3)) | bit(get_dwcan(5))},
        {1, dual_set_terminations::disabled_id, bit(get_dwcan(5))},
        {2, static_cast<int>(get_dwcan(4)), bit(get_dwcan(4))},
        {1, static_cast<int>(get_dwcan(1)), bit(get_dwcan(1)) | bit(get_dwcan(4))},
    };
    for (auto const& p : presses) {
        page.get_group(p.set)->button(p.id)->click();
        EXPECT_EQ(f.bits(), p.after) << "set " << p.set << " id " << p.id;
    }
    f.word = value(0ul);
    page.update();
    // With no bit of the set stored, the group falls back to "Disabled" rather than showing
    // nothing checked.
    EXPECT_EQ(group_1->checkedId(), dual_set_terminations::disabled_id);
}

// The row must exist, because item() returns null outside the list. The flag governs what a user
// can tick; setCheckState() from code works whether it is set or not.
bool checkable(QListWidget* list, int row) {
    return list->item(row)->flags().testFlag(Qt::ItemIsUserCheckable);
}

TEST(can_terminations, up_to_a_limit_per_set) {
    ensure_qt_app();
    std::vector<cm_net> const set_1{get_dwcan(1), get_dwcan(2), get_dwcan(3), get_dwcan(4)};
    std::vector<cm_net> const set_2{get_dwcan(5), get_dwcan(6)};
    word_fixture f;
    // The last argument is the limit, here two ticks in each set.
    dual_multiset_terminations page(&f.terminations, set_1, set_2, 2);
    page.init(&f.host);
    page.update();
    auto* list_1 = page.get_list(1);
    auto* list_2 = page.get_list(2);
    ASSERT_EQ(list_1->count(), 4);
    // QListWidgetItem keeps types from 1000 up for applications, so the row carries its net as
    // 1000 plus the net number.
    EXPECT_EQ(list_1->item(1)->type(), 1000 + static_cast<int>(get_dwcan(2)));
    EXPECT_EQ(list_1->item(1)->text(), "DW CAN 02");

    // Changing a check state makes the list emit itemChanged, so these calls exercise the page as
    // a user's ticks would.
    list_1->item(0)->setCheckState(Qt::Checked);
    list_1->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(f.bits(), bit(get_dwcan(1)) | bit(get_dwcan(3)));
    EXPECT_EQ(std::vector<bool>({checkable(list_1, 0), checkable(list_1, 1), checkable(list_1, 2),
                                 checkable(list_1, 3)}),
              (std::vector<bool>{true, false, true, false}))
        << "at the limit only the ticked ones can change";
    EXPECT_TRUE(checkable(list_2, 0)) << "the other set is its own";
    list_1->item(2)->setCheckState(Qt::Unchecked);
    // Dropping from two ticks to one makes the unticked rows available again.
    EXPECT_TRUE(checkable(list_1, 1) && checkable(list_1, 3));

    // Three stored bits, over the limit: shown, and nothing more can be
    // ticked; the refresh writes nothing.
    std::uint64_t const three = bit(get_dwcan(1)) | bit(get_dwcan(2)) | bit(get_dwcan(4));
    f.word = value(three);
    page.update();
    EXPECT_EQ(f.bits(), three);
    EXPECT_EQ(list_1->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(list_1->item(2)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(checkable(list_1, 2));
    // Three ticks become two, which is still the limit, so the one unticked row stays locked. The
    // next untick leaves one and frees it.
    list_1->item(3)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(f.bits(), bit(get_dwcan(1)) | bit(get_dwcan(2)));
    EXPECT_FALSE(checkable(list_1, 2)) << "still at the limit";
    list_1->item(1)->setCheckState(Qt::Unchecked);
    EXPECT_TRUE(checkable(list_1, 2));
}

} // namespace
