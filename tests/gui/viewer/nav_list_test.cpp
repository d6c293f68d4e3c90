/*
 * Exercises the navigation list at three levels: the model's roles and flags, the view's answer to
 * clicks, keys, menus and pointer moves, and the pixels drawn by the delegate. Behaviour tests
 * build a sample_list, an exposed view with eleven known rows, act on it, and read the outcome
 * from hidden flags, collapse state or a page_selected spy. Pixel checks go without the view:
 * paint_row renders one model row into an image, and the ink helpers search it for palette colours
 * the test chose. The enable-dot tests tie a row to a check-box setting over a bit word and follow
 * its change back into the model.
 */
#include "core/value.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/theme/theme.h"
#include "gui/viewer/nav_list_delegate.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "tests/gui/qt_app.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>
#include <memory>

namespace {

using qor::pd::nav_list_model;
using qor::pd::nav_list_view;

// Rows: 0 [CAN] 1-3 its pages, 4 [LIN] 5-6 its pages, 7 Ethernet, 8 [AE] 9-10.
struct sample_list {
    // Must stay declared before model: members are initialised in declaration order, and the
    // constructor reads model out of view.
    nav_list_view view;
    nav_list_model* model;
    sample_list() : model(view.get_model()) {
        view.add_section("CAN");
        view.add_page("CAN 01", true, nullptr);
        view.add_page("CAN 02", true, nullptr);
        view.add_page("CAN 03", true, nullptr);
        view.add_section("LIN");
        view.add_page("LIN 01", true, nullptr);
        view.add_page("LIN 02", true, nullptr);
        view.add_page("Ethernet", false, nullptr);
        view.add_section("AE");
        view.add_page("AE 01", true, nullptr);
        view.add_page("AE 02", true, nullptr);
        // Clicks and pointer moves aim at row rectangles, so the list needs a real size and has to
        // be on screen before a test uses it.
        view.resize(300, 600);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Aims at the middle of the row's rectangle in viewport coordinates. The row has to be
    // visible, since a hidden row has no rectangle to hit.
    void click_row(int r) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          view.visualRect(model->index(r)).center());
    }
    // Gives one flag per model row, in row order, so that a single comparison covers the whole
    // list and also catches a row hidden by mistake.
    std::vector<bool> hidden() const {
        std::vector<bool> h;
        for (int r = 0; r < model->rowCount(); ++r)
            h.push_back(view.isRowHidden(r));
        return h;
    }
};

TEST(nav_list, model_roles_flags_and_out_of_range_rows) {
    ensure_qt_app();
    nav_list_model model;
    // Bit 0 is set and the box below is for net 0, so the box starts out checked.
    qor::core::value word(static_cast<unsigned long>(1));
    qor::core::net_enables::enable_num bits{&word, qor::core::net_enable_size::bits_16};
    qor::pd::net_enable_setting box(qor::core::cm_net{0}, &bits);
    model.add_section("CAN");
    model.add_page("CAN 01", true, &box);
    QModelIndex const section = model.index(0);
    QModelIndex const page = model.index(1);
    EXPECT_EQ(section.data(Qt::DisplayRole).toString(), "CAN");
    EXPECT_TRUE(section.data(nav_list_model::section_role).toBool());
    EXPECT_TRUE(page.data(nav_list_model::child_role).toBool());
    // The role carries the setting's address as an integer. A row without a box gives 0, as the
    // section does below.
    EXPECT_EQ(page.data(nav_list_model::net_enable_role).toULongLong(),
              reinterpret_cast<std::uintptr_t>(&box));
    EXPECT_EQ(section.data(nav_list_model::net_enable_role).toULongLong(), 0u);
    EXPECT_FALSE(section.data(Qt::ToolTipRole).isValid());
    // Only rows 0 and 1 exist, so index(5) is an invalid index and its data an invalid variant.
    EXPECT_FALSE(model.index(5).data().isValid());
    EXPECT_EQ(model.flags(section), Qt::ItemIsEnabled) << "a section is never selectable";
    EXPECT_EQ(model.flags(page), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model.flags(QModelIndex()), Qt::NoItemFlags);
    // The model is a flat list: even a section has no child rows in Qt's sense, and its pages are
    // simply the child-flagged rows that follow it.
    EXPECT_EQ(model.rowCount(section), 0);
    // Row lookups outside 0..1 must answer with a null string or false, on the negative side as
    // well as past the end.
    EXPECT_TRUE(model.label_at(2).isNull());
    EXPECT_FALSE(model.is_section_at(-1));
    EXPECT_FALSE(model.is_child_at(7));

    // The spy is attached after the rows are filled in, so it counts just the calls below. The
    // first four must leave the model silent; only the real toggle may raise the count to 1.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.toggle_section(1); // a page row: nothing
    model.toggle_section(9);
    model.set_net_enable("CAN", &box); // only a section has this label
    model.set_net_enable("LIN", &box);
    EXPECT_EQ(changed.count(), 0);
    model.toggle_section(0);
    EXPECT_TRUE(section.data(nav_list_model::collapsed_role).toBool());
    EXPECT_EQ(changed.count(), 1);
}

TEST(nav_list, clicks_toggle_sections_only) {
    ensure_qt_app();
    sample_list list;
    QSignalSpy selected(&list.view, &nav_list_view::page_selected);
    list.view.collapse_all();
    // Row 7, Ethernet, stays visible although it follows the LIN pages: it was added as a
    // top-level page and so belongs to no section.
    EXPECT_EQ(list.hidden(), (std::vector<bool>{false, true, true, true, false, true, true, false,
                                                false, true, true}));
    EXPECT_TRUE(list.model->is_collapsed_at(0));

    list.click_row(0);
    // Only CAN opens. Rows 5, 6, 9 and 10 stay hidden, which shows that a toggle stops at the end
    // of its own section.
    EXPECT_FALSE(list.model->is_collapsed_at(0));
    EXPECT_EQ(list.hidden(), (std::vector<bool>{false, false, false, false, false, true, true,
                                                false, false, true, true}));
    EXPECT_EQ(selected.count(), 0) << "a click on a section chooses no page";

    // Row 2 can be clicked only because the click on row 0 has just opened its section.
    list.click_row(2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "CAN 02");
    EXPECT_FALSE(list.model->is_collapsed_at(0)) << "a click on a page toggles nothing";

    list.view.expand_all();
    EXPECT_EQ(list.hidden(), std::vector<bool>(11, false));
    EXPECT_FALSE(list.model->is_collapsed_at(4));
    // LIN is open after expand_all, so this click closes it and hides exactly its two pages, rows
    // 5 and 6.
    list.click_row(4);
    EXPECT_TRUE(list.model->is_collapsed_at(4));
    EXPECT_TRUE(list.view.isRowHidden(5));
    EXPECT_TRUE(list.view.isRowHidden(6));
}

TEST(nav_list, keys_skip_sections_and_hidden_pages) {
    ensure_qt_app();
    struct row {
        char const* name;
        int from; // -1: no current row
        Qt::Key key;
        // The row expected to be current after the key. With only CAN open, the visible rows are 0
        // to 4, 7 and 8. Down from 3 passes section 4 and hidden rows 5 and 6 to reach 7. When no
        // page lies in the key's direction, the current row does move onto the section: Up from 1
        // gives 0, and Down from 7 gives 8.
        int to;
    };
    // CAN open, LIN collapsed, AE collapsed.
    row const rows[] = {
        {"down from the last page of an open section over a closed one", 3, Qt::Key_Down, 7},
        {"up over a closed section", 7, Qt::Key_Up, 3},
        {"home when the first row is a section", 7, Qt::Key_Home, 1},
        {"end when the last rows are hidden", 1, Qt::Key_End, 7},
        {"up from the first page: only a section lies above", 1, Qt::Key_Up, 0},
        {"down from the last visible page: only a section lies below", 7, Qt::Key_Down, 8},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.name);
        // A new list for each case keeps the current row and collapse state of one case out of the
        // next.
        sample_list list;
        list.view.collapse_all();
        // Closing everything and then clicking row 0 leaves CAN as the one open section, the state
        // that the table's row numbers assume.
        list.click_row(0);
        list.view.setCurrentIndex(list.model->index(r.from));
        QTest::keyClick(&list.view, r.key);
        EXPECT_EQ(list.view.currentIndex().row(), r.to);
    }
}

TEST(nav_list, select_page_by_label) {
    ensure_qt_app();
    sample_list list;
    list.view.collapse_all();
    QSignalSpy selected(&list.view, &nav_list_view::page_selected);
    // The page sits in a closed section. It becomes the current row and is reported, yet its row
    // stays hidden.
    list.view.select_page("LIN 02");
    EXPECT_EQ(list.view.currentIndex().row(), 6);
    EXPECT_TRUE(list.view.isRowHidden(6));
    EXPECT_TRUE(list.model->is_collapsed_at(4)) << "the section stays closed";
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), "LIN 02");

    // None of these three calls may report again: the first names the page that is already
    // current, and the other two match no page. The row stays at 6 and the count at 1.
    list.view.select_page("LIN 02");
    list.view.select_page("AE");     // a section
    list.view.select_page("Lin 02"); // labels match exactly
    EXPECT_EQ(list.view.currentIndex().row(), 6);
    EXPECT_EQ(selected.count(), 1);
}

TEST(nav_list, context_menu_offers_expand_and_collapse) {
    ensure_qt_app();
    sample_list list;
    list.view.collapse_all();
    QStringList seen;
    // Armed before the event is sent, because the menu runs its own event loop inside sendEvent.
    // The lambda fires in that loop, and the checks after sendEvent rely on it having finished.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (auto* action : menu->actions())
            seen << action->text();
        // Action 0 is "Expand all". The list was collapsed beforehand, so the eleven visible rows
        // at the end can only come from this trigger.
        menu->actions().at(0)->trigger();
        // Closing the menu ends its event loop; if it stayed open, sendEvent would not return.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            list.view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(list.view.viewport(), &event);
    EXPECT_EQ(seen, (QStringList{"Expand all", "Collapse all"}));
    EXPECT_EQ(list.hidden(), std::vector<bool>(11, false));
}

TEST(nav_list, pointer_is_a_hand_over_sections) {
    ensure_qt_app();
    sample_list list;
    // Row 0 is a section and row 1 a page. Moving from one to the other also shows that the hand
    // is taken back, not just set.
    QTest::mouseMove(list.view.viewport(), list.view.visualRect(list.model->index(0)).center());
    EXPECT_EQ(list.view.viewport()->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(list.view.viewport(), list.view.visualRect(list.model->index(1)).center());
    EXPECT_EQ(list.view.viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST(nav_list, row_heights_follow_the_label_fonts) {
    ensure_qt_app();
    nav_list_model model;
    model.add_section("CAN");
    model.add_page("CAN 01", true, nullptr);
    qor::pd::nav_list_delegate delegate;
    QStyleOptionViewItem option;
    // The hint fixes only the height and leaves the width at 0. With a label font 16 pixels high,
    // a section row would be 36 pixels and a page row 26.
    EXPECT_EQ(delegate.sizeHint(option, model.index(0)),
              QSize(0, QFontMetrics(qor::theme::fonts::label_font(true)).height() + 20));
    EXPECT_EQ(delegate.sizeHint(option, model.index(1)),
              QSize(0, QFontMetrics(qor::theme::fonts::label_font(false)).height() + 10));
}

// Paints one row into an image of the row's size with a known palette.
QImage paint_row(nav_list_model& model, int row, QPalette const& palette,
                 QStyle::State state = QStyle::State_Enabled) {
    qor::pd::nav_list_delegate delegate;
    // The 200 by 30 size is what the fixed coordinates in the tests below are based on, and the
    // black ground is what inked() measures against.
    QImage image(200, 30, QImage::Format_ARGB32);
    image.fill(Qt::black);
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, 30);
    option.palette = palette;
    option.state = state;
    option.font = QApplication::font();
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(row));
    return image;
}

// Whether a pixel on the black ground carries a good part of the ink.
bool inked(QColor const& pixel, QColor const& ink) {
    // Allows for antialiasing, which blends the ink with black. A channel the ink lacks must stay
    // under 40; any other must exceed half its value. For ink (0, 0, 200), a pixel (0, 0, 120)
    // counts and (0, 0, 100) does not.
    auto near = [](int got, int want) {
        return want == 0 ? got < 40 : got > want / 2;
    };
    return near(pixel.red(), ink.red()) && near(pixel.green(), ink.green()) &&
           near(pixel.blue(), ink.blue());
}

// Scans column by column, so the first hit is the smallest x. Gives -1 when the ink is absent,
// which the callers' lower bounds then reject.
int leftmost_ink(QImage const& image, QColor const& ink) {
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (inked(image.pixelColor(x, y), ink))
                return x;
    return -1;
}

// The same search row by row, so the first hit is the smallest y, or -1 without any ink.
int topmost_ink(QImage const& image, QColor const& ink) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (inked(image.pixelColor(x, y), ink))
                return y;
    return -1;
}

TEST(nav_list, labels_are_indented_by_kind) {
    ensure_qt_app();
    QPalette palette;
    // Pages are looked for in the Text colour and sections in BrightText. The two share no
    // channel, so one cannot be taken for the other.
    palette.setColor(QPalette::Text, QColor(200, 0, 0));
    palette.setColor(QPalette::BrightText, QColor(0, 0, 200));
    nav_list_model model;
    // All three rows carry the same text, so the first glyph's left bearing is the same for both
    // kinds of page and cancels out when their positions are subtracted.
    model.add_page("HHH", false, nullptr);
    model.add_page("HHH", true, nullptr);
    model.add_section("HHH");
    int const top_level = leftmost_ink(paint_row(model, 0, palette), QColor(200, 0, 0));
    int const child = leftmost_ink(paint_row(model, 1, palette), QColor(200, 0, 0));
    ASSERT_GE(top_level, 8);
    EXPECT_LE(top_level, 10) << "8 pixels and the glyph's own bearing";
    // An exact match is possible because the bearing cancels: a top-level label starting at 9 puts
    // the child at 23.
    EXPECT_EQ(child - top_level, 14);
    QImage const section = paint_row(model, 2, palette);
    EXPECT_GE(leftmost_ink(section, QColor(0, 0, 200)), 8);
    EXPECT_LE(leftmost_ink(section, QColor(0, 0, 200)), 10);
    // The section's extra height leaves room above its text, so neither the label nor the arrow
    // may put ink in the top ten pixel rows.
    EXPECT_GE(topmost_ink(section, QColor(0, 0, 200)), 10);
}

// The columns of an image that carry some of the ink.
std::vector<bool> inked_columns(QImage const& image, QColor const& ink) {
    std::vector<bool> columns(static_cast<std::size_t>(image.width()), false);
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (inked(image.pixelColor(x, y), ink))
                columns[static_cast<std::size_t>(x)] = true;
    return columns;
}

// A label too long for its 200-pixel row is cut in the middle, keeping its
// start and its end (two K-Line pages stay apart), clear of the section's
// arrow and of a page's dot, and shows whole as the row's tool tip; one that
// fits is painted whole and has no tip.
TEST(nav_list, long_labels_are_elided_and_shown_whole_as_tool_tips) {
    ensure_qt_app();
    QString const kline = "ISO9141/KeyWord 2000/K-Line";
    QString const kline_page = "ISO9141/KeyWord 2000/K-Line 01";
    nav_list_model model;
    model.add_section(kline);
    model.add_section("DW CAN");
    model.add_page(kline_page, true, nullptr);
    model.add_page("DW CAN 01", true, nullptr);
    model.add_page("ISO9141/KeyWord 2000/K-Line 02", true, nullptr);
    // The same geometry as paint_row's image, so the text checks and the pixel checks further down
    // concern the same available width.
    QRect const row(0, 0, 200, 30);
    struct shown_case {
        int row;
        QString label;
        bool elided;
    };
    for (auto const& c : {shown_case{0, kline, true}, shown_case{1, "DW CAN", false},
                          shown_case{2, kline_page, true}, shown_case{3, "DW CAN 01", false}}) {
        SCOPED_TRACE(c.label.toStdString());
        QString const shown = qor::pd::nav_list_delegate::shown_label(row, model.index(c.row));
        if (c.elided) {
            // U+2026 is the ellipsis character. indexOf gives -1 without one, so the assertion
            // below covers both a missing ellipsis and one at the very start.
            auto const cut = shown.indexOf(QChar(0x2026));
            ASSERT_GT(cut, 0) << shown.toStdString();
            EXPECT_LT(cut, shown.size() - 1) << "the end is kept";
            // What stands before the ellipsis must be a true beginning of the label, and what
            // stands after it a true ending; nothing else may be altered.
            EXPECT_TRUE(c.label.startsWith(shown.left(cut)));
            EXPECT_TRUE(c.label.endsWith(shown.mid(cut + 1)));
        } else {
            EXPECT_EQ(shown, c.label);
        }
    }
    // Rows 2 and 4 differ only in their last digit, so cutting at the end would make them look
    // alike.
    EXPECT_NE(qor::pd::nav_list_delegate::shown_label(row, model.index(2)),
              qor::pd::nav_list_delegate::shown_label(row, model.index(4)));

    // Painted, the section's label stops at least 6 pixels before its arrow.
    QPalette palette;
    palette.setColor(QPalette::BrightText, QColor(0, 0, 200));
    auto const columns = inked_columns(paint_row(model, 0, palette), QColor(0, 0, 200));
    // Walks left from the right edge: over the blank margin to the arrow, through the arrow, then
    // across the gap to the label. If the arrow covered columns 182 to 191 and the label ended at
    // 170, x would stop at 191, 181 and 170, and gap would be 11.
    int x = 199;
    while (x > 0 && !columns[static_cast<std::size_t>(x)])
        --x;
    ASSERT_GT(x, 150) << "the arrow at the right end";
    while (x > 0 && columns[static_cast<std::size_t>(x)])
        --x;
    int gap = 0;
    while (x > 0 && !columns[static_cast<std::size_t>(x)]) {
        --x;
        ++gap;
    }
    EXPECT_GE(gap, 6) << "between the label and the arrow";
    // x is now the label's last inked column. The bound catches a label cut much shorter than the
    // space requires.
    EXPECT_GT(x, 100) << "the label fills the row up to there";

    nav_list_view view;
    view.add_section("DW CAN");
    view.add_section(kline);
    view.resize(200, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // Sends the help event straight to the viewport, so no hover delay is involved, and returns
    // whatever tip is then on screen.
    auto tip_at = [&view](int r) {
        QPoint const at = view.visualRect(view.get_model()->index(r)).center();
        QHelpEvent help(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
        QApplication::sendEvent(view.viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The row without a tip has to be asked first: a tip still up from the long label would be
    // read back here.
    EXPECT_EQ(tip_at(0), QString()) << "a label that fits has no tip";
    EXPECT_EQ(tip_at(1), kline);
    // The tool tip is shared by the whole application, so it is dismissed instead of being left
    // for later tests.
    QToolTip::hideText();
}

TEST(nav_list, enable_dot_follows_the_check_box) {
    ensure_qt_app();
    QPalette palette;
    QColor const link(10, 160, 40);
    QColor const outline(120, 0, 120);
    palette.setColor(QPalette::Link, link);
    // Set for the Disabled group only, so the outline is found only if the delegate takes its
    // colour from that group.
    palette.setColor(QPalette::Disabled, QPalette::WindowText, outline);
    // Bit 2 belongs to net 2, so the box starts checked and the dot filled.
    qor::core::value word(static_cast<unsigned long>(0b100));
    qor::core::net_enables::enable_num bits{&word, qor::core::net_enable_size::bits_16};
    qor::pd::net_enable_setting box(qor::core::cm_net{2}, &bits);

    nav_list_model model;
    model.add_page("LIN", false, nullptr);
    model.add_page("CAN 01", false, &box);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    // The dot spans x 185..194 (right edge 199) and y 9..18 (centre 14).
    QImage on = paint_row(model, 1, palette);
    // The centre of a filled dot is untouched by antialiasing, so the colour can be compared
    // exactly.
    EXPECT_EQ(on.pixelColor(190, 14), link) << "filled";
    EXPECT_NE(paint_row(model, 0, palette).pixelColor(190, 14), link) << "no box, no dot";

    // Setting the box and running its callbacks must together cause one dataChanged, for row 1 and
    // the enable role alone. The word goes from 0b100 to 0.
    box.set(false);
    box.update_callbacks();
    ASSERT_EQ(changed.count(), 1) << "the check box's change reaches the row by itself";
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 1);
    EXPECT_EQ(changed.at(0).at(2).value<QList<int>>(), QList<int>{nav_list_model::net_enable_role});
    EXPECT_EQ(word.get_uint(), 0u);
    QImage off = paint_row(model, 1, palette);
    EXPECT_EQ(off.pixelColor(190, 14), QColor(Qt::black)) << "hollow";
    bool left_edge = false;
    bool right_edge = false;
    // Five columns around each expected edge, 185 and 194, leave room for how the outline is
    // antialiased.
    for (int x = 183; x <= 187; ++x)
        left_edge = left_edge || inked(off.pixelColor(x, 14), outline);
    for (int x = 192; x <= 196; ++x)
        right_edge = right_edge || inked(off.pixelColor(x, 14), outline);
    EXPECT_TRUE(left_edge && right_edge) << "outlined in the disabled text colour";
    // Repainting unchecked must leave none of the fill colour at the dot's centre height, right up
    // to the row's edge.
    for (int x = 180; x < 200; ++x)
        EXPECT_FALSE(inked(off.pixelColor(x, 14), link));
}

TEST(nav_list, check_box_outliving_its_model) {
    ensure_qt_app();
    qor::core::value word(static_cast<unsigned long>(1));
    qor::core::net_enables::enable_num bits{&word, qor::core::net_enable_size::bits_16};
    qor::pd::net_enable_setting box(qor::core::cm_net{0}, &bits);
    {
        auto model = std::make_unique<nav_list_model>();
        model->add_page("CAN", false, nullptr);
        // Here the box is attached by label after the row exists, not passed to add_page. The
        // model then dies at the end of the block while the box still holds the callback.
        model->set_net_enable("CAN", &box);
    }
    box.set(false);
    box.update_callbacks(); // the callback notices the model has gone
    // The setting itself goes on working without the model: its bit has been cleared.
    EXPECT_FALSE(box.get());
}

} // namespace
