/*
 * Checks how many popups a main window shows at once, which ones it keeps, and where it places
 * them. Both tests create them through create_popup and compare the window's direct children with
 * popup_message::active_popups. That list is static and outlives each window, so each test ends by
 * waiting for it to empty.
 */
#include "gui/main_window.h"
#include "gui/popup_message.h"
#include "qt_app.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QList<popup_message*> popups_of(qor::pd::main_window& window) {
    return window.findChildren<popup_message*>(QString(), Qt::FindDirectChildrenOnly);
}

void wait_until_gone(qor::pd::main_window& window, int expected) {
    QTRY_COMPARE_WITH_TIMEOUT(popup_message::active_popups.size(), expected, 40000);
    // A widget passed to deleteLater stays its parent's child until this event is delivered, and
    // would still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(popups_of(window).size(), expected);
}

TEST(popups, at_most_ten_on_screen_and_a_new_one_after_one_has_gone) {
    ensure_qt_app();
    qor::pd::main_window window;
    window.resize(900, 600);
    window.show();
    for (int i = 0; i < 12; ++i)
        window.create_popup(QString("notice %1").arg(i));
    auto const shown = popups_of(window);
    ASSERT_EQ(shown.size(), 10);
    ASSERT_EQ(popup_message::active_popups.size(), 10);
    QStringList texts;
    for (auto* popup : popup_message::active_popups)
        texts << popup->findChild<QLabel*>()->text();
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QString("notice %1").arg(i);
    EXPECT_EQ(texts, expected) << "the two beyond ten are dropped";
    wait_until_gone(window, 0);
    window.create_popup("after");
    EXPECT_EQ(popups_of(window).size(), 1);
    wait_until_gone(window, 0);
}

TEST(popups, stack_upwards_right_aligned_and_follow_resizes) {
    ensure_qt_app();
    qor::pd::main_window window;
    window.resize(900, 600);
    window.show();
    window.create_popup("short");
    window.create_popup("a much longer notice than the first");
    window.create_popup("mid length text");
    // A reference, so the check after the resize reads the live list.
    auto const& list = popup_message::active_popups;
    ASSERT_EQ(list.size(), 3);
    auto check = [&] {
        // At height 600 the first popup ends at 588; were it 40 high, its y would be 548 and the
        // next would end at 536. QRect's right() and bottom() lie one pixel inside the edge, hence
        // the + 1.
        int bottom = window.height() - 12;
        for (auto* popup : list) {
            EXPECT_EQ(popup->geometry().right() + 1, window.width() - 12);
            EXPECT_EQ(popup->geometry().bottom() + 1, bottom);
            bottom = popup->y() - 12;
        }
    };
    check();
    EXPECT_GT(list[1]->width(), list[0]->width());
    window.resize(1000, 700);
    QCoreApplication::processEvents();
    check();
    wait_until_gone(window, 0);
}

} // namespace
