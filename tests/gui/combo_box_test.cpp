// The combo box's popup is made on first use; a font change before that
// must still reach the popup and the size hint.
#include "gui/combo_box.h"
#include "qt_app.h"

#include <QAbstractItemView>
#include <QFont>
#include <QListView>
#include <functional>
#include <gtest/gtest.h>

namespace {

using qor::pd::combo_box;

bool popup_made(combo_box const& box) {
    return box.findChild<QAbstractItemView*>() != nullptr;
}

QFont big_bold() {
    QFont font = QApplication::font();
    font.setPointSize(font.pointSize() * 3);
    font.setBold(true);
    return font;
}

struct before_font_case {
    char const* name;
    std::function<void(combo_box&)> before;
    bool popup_after_font; // a popup stands once the font is set
};

TEST(combo_box_font, reaches_the_popup_and_the_size_hint) {
    ensure_qt_app();
    before_font_case const cases[] = {
        {"nothing asked yet", [](combo_box&) {}, false},
        {"size hint asked", [](combo_box& b) { (void)b.sizeHint(); }, true},
        {"Qt's view asked", [](combo_box& b) { (void)b.view(); }, true},
        {"list made", [](combo_box& b) { (void)b.list(); }, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget host;
        QStringList const items{"Enabled", "Disabled", "A rather longer choice"};
        combo_box twin(&host);
        twin.addItems(items);
        QSize const small = twin.sizeHint();
        auto* box = new combo_box(&host);
        box->addItems(items);
        c.before(*box);
        box->setFont(big_bold());
        EXPECT_EQ(popup_made(*box), c.popup_after_font);
        EXPECT_GT(box->sizeHint().width(), small.width());
        EXPECT_GT(box->sizeHint().height(), small.height());
        QListView* list = box->list();
        EXPECT_EQ(box->view(), list);
        EXPECT_EQ(list->window()->font(), box->font());
        EXPECT_TRUE(list->window()->font().bold());
    }
}

TEST(combo_box_font, later_changes_reach_a_made_popup) {
    ensure_qt_app();
    QWidget host;
    combo_box box(&host);
    box.addItems({"One", "Two"});
    box.setFont(big_bold());
    QWidget* popup = box.list()->window();
    QFont plain = QApplication::font();
    plain.setItalic(true);
    box.setFont(plain);
    EXPECT_EQ(popup->font(), box.font());
    EXPECT_TRUE(popup->font().italic());
}

// The box takes the width of its widest item, again when its items change
// after it was first sized; filling it before that makes no popup.
TEST(combo_box_size, follows_its_items) {
    ensure_qt_app();
    QWidget host;
    combo_box box(&host);
    box.addItems({"One", "Two"});
    EXPECT_FALSE(popup_made(box));
    host.show();
    int const narrow = box.sizeHint().width();
    box.addItem("A much longer choice than the others");
    EXPECT_EQ(box.sizeAdjustPolicy(), QComboBox::AdjustToContents);
    EXPECT_GT(box.sizeHint().width(), narrow);
    EXPECT_GT(box.minimumSizeHint().width(), narrow);
    box.clear();
    box.addItems({"One", "Two"});
    EXPECT_EQ(box.sizeHint().width(), narrow);
    box.setItemText(1, "Two, and then a good deal more");
    EXPECT_GT(box.sizeHint().width(), narrow);
}

} // namespace
