// The combo box's popup is made on first use; a font change before that
// must still reach the popup and the size hint. A long item never widens the
// box's row past its page: the box shows it cut, the popup and a tool tip
// whole.
#include "gui/settings/flow_layout.h"
#include "gui/widgets/combo_box.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/readable_pages.h"

#include <QAbstractItemView>
#include <QFont>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QListView>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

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

// A name as long as a device's variant or a package's may be.
QString const long_name = "WIL 3.3.0.27 manager firmware for the 6x T1S, 1x CAN, 16x LIN variant, "
                          "the build of the last week";

QString tool_tip_of(combo_box& box) {
    QPoint const inside(box.width() / 2, box.height() / 2);
    QHelpEvent hover(QEvent::ToolTip, inside, box.mapToGlobal(inside));
    QCoreApplication::sendEvent(&box, &hover);
    QString const tip = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    // What it reads: a tip that looks like markup is laid out as markup.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument laid_out;
    laid_out.setHtml(tip);
    return laid_out.toPlainText();
}

// A label and its box, as the pages lay them out.
struct row_case {
    char const* name;
    std::function<void(QWidget& row, QLabel* label, combo_box* box)> lay;
};

TEST(combo_box_size, a_long_item_never_widens_its_row) {
    ensure_qt_app();
    // The style sheet's paddings take room too.
    readable::themed light;
    row_case const cases[] = {
        {"beside its label",
         [](QWidget& row, QLabel* label, combo_box* box) {
             auto* line = new QHBoxLayout(&row);
             line->addWidget(label);
             line->addWidget(box);
         }},
        {"in a grid",
         [](QWidget& row, QLabel* label, combo_box* box) {
             auto* grid = new QGridLayout(&row);
             grid->addWidget(label, 0, 0);
             grid->addWidget(box, 0, 1);
         }},
        {"in a form",
         [](QWidget& row, QLabel* label, combo_box* box) {
             (new QFormLayout(&row))->addRow(label, box);
         }},
        {"joined to its label in a wrapping row",
         [](QWidget& row, QLabel* label, combo_box* box) {
             auto* line = new qor::pd::flow_layout(&row);
             line->add(label, false);
             line->add(box, true);
         }},
    };
    int const page_width = 360;
    for (auto const& c : cases)
        for (bool const later : {false, true}) {
            SCOPED_TRACE(c.name);
            // A box filled as its page is built, or once it was sized (a refresh
            // of the device's list): Qt measures the two apart.
            SCOPED_TRACE(later ? "the long item added once the box was sized" : "filled first");
            QWidget row;
            auto* box = new combo_box(&row);
            c.lay(row, new QLabel("Firmware Variant: ", &row), box);
            box->addItems({"1.1", "2.0"});
            if (!later)
                box->addItem(long_name);
            row.resize(page_width, row.sizeHint().height());
            row.show();
            if (later)
                box->addItem(long_name);
            box->setCurrentText(long_name);
            EXPECT_GT(box->sizeHint().width(), page_width);
            EXPECT_LE(row.minimumSizeHint().width(), page_width) << "the box widens its page";
            row.resize(page_width, row.heightForWidth(page_width) > 0
                                       ? row.heightForWidth(page_width)
                                       : row.sizeHint().height());
            QCoreApplication::sendPostedEvents();
            row.layout()->activate();
            EXPECT_LE(box->geometry().right(), page_width);

            QString const shown = box->shown_text();
            EXPECT_NE(shown, long_name);
            EXPECT_TRUE(shown.startsWith("WIL 3.3")) << shown.toStdString();
            EXPECT_TRUE(shown.endsWith("last week")) << shown.toStdString();
            EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), box->width());
        }
}

// A box given the width it asks for shows each item whole and has no tip of
// its own; narrowed, it shows a long item cut, whole in its tool tip and its
// popup; a tip the box was given stays its tip.
TEST(combo_box_size, the_whole_text_stays_reachable) {
    ensure_qt_app();
    for (bool const sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "under the style sheet" : "platform style");
        std::optional<readable::themed> theme;
        if (sheet)
            theme.emplace();
        QStringList const names{"6x T1S, 1x CAN, 16x LIN",
                                "One",
                                long_name,
                                "WIL 3.3.0.27",
                                "Marl 10G Phy 1",
                                "Marl Switch A",
                                "VEL-Brontal 2 B21234",
                                "ISO15765-2"};
        QWidget host;
        host.show();
        // Each name the widest of its box: the box as wide as that name needs.
        for (QString const& name : names) {
            combo_box alone(&host);
            alone.addItem(name);
            alone.resize(alone.sizeHint());
            EXPECT_EQ(alone.shown_text(), name);
        }
        auto* box = new combo_box(&host);
        box->addItems(names);
        box->resize(box->sizeHint());
        for (int i = 0; i < box->count(); ++i) {
            box->setCurrentIndex(i);
            EXPECT_EQ(box->shown_text(), box->currentText());
            EXPECT_EQ(tool_tip_of(*box), QString());
        }
        box->setCurrentText(long_name);
        box->resize(box->minimumSizeHint());
        EXPECT_NE(box->shown_text(), long_name);
        EXPECT_EQ(tool_tip_of(*box), long_name);
        // A device names itself: its name reads as it came.
        QString const marked = "<h1>" + long_name + "</h1>";
        box->addItem(marked);
        box->setCurrentText(marked);
        EXPECT_EQ(tool_tip_of(*box), marked);
        box->setCurrentText(long_name);
        box->showPopup();
        QWidget* popup = box->view()->window();
        int const screen = box->screen()->availableGeometry().width();
        int const whole = box->view()->fontMetrics().horizontalAdvance(long_name);
        EXPECT_GE(popup->width(), std::min(whole, screen)) << "the popup cuts the name";
        EXPECT_LE(popup->width(), screen);
        box->hidePopup();
        box->setToolTip("Its own tip");
        EXPECT_EQ(tool_tip_of(*box), "Its own tip");
    }
}

} // namespace

// The box measures its items once for its minimum and its cut; a change of
// their texts, their number or the box's font is measured anew, so a box
// as wide as it then asks still shows each item whole.
TEST(combo_box_size, follows_changes_after_it_was_measured) {
    ensure_qt_app();
    struct change_case {
        char const* name;
        std::function<void(combo_box&)> change;
    };
    change_case const cases[] = {
        {"an item renamed longer",
         [](combo_box& b) {
             b.setItemText(0, "A choice renamed much longer than before");
         }},
        {"a longer item added",
         [](combo_box& b) {
             b.addItem("Another choice longer than all");
         }},
        {"the widest item removed",
         [](combo_box& b) {
             b.removeItem(2);
         }},
        {"a larger font",
         [](combo_box& b) {
             b.setFont(big_bold());
         }},
        {"items cleared and refilled",
         [](combo_box& b) {
             b.clear();
             b.addItems({"Short", "A refilled choice far longer than the old ones"});
         }},
    };
    for (bool const sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "under the style sheet" : "platform style");
        std::optional<readable::themed> theme;
        if (sheet)
            theme.emplace();
        for (auto const& c : cases) {
            SCOPED_TRACE(c.name);
            QWidget host;
            host.show();
            auto* box = new combo_box(&host);
            box->addItems({"One", "Two", "The widest of three"});
            box->resize(box->sizeHint());
            (void)box->minimumSizeHint();
            EXPECT_EQ(box->shown_text().toStdString(), box->currentText().toStdString());
            c.change(*box);
            box->resize(box->sizeHint());
            for (int i = 0; i < box->count(); ++i) {
                box->setCurrentIndex(i);
                EXPECT_EQ(box->shown_text().toStdString(), box->currentText().toStdString());
            }
        }
    }
}
