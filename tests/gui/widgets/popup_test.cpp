/*
 * Checks how many notices a main window shows at once, how long they live and where they sit. The
 * fixture's tests create popups through the window and read them back from the static
 * active_popups list, oldest first; the cap test also counts the window's child widgets. Life and
 * fade times are static too, so the fixture shortens them before each test and puts the defaults
 * back after it.
 */
#include "gui/main_window.h"
#include "gui/widgets/popup_message.h"
#include "tests/gui/qt_app.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QList<popup_message*> popups_of(qor::pd::main_window& window) {
    return window.findChildren<popup_message*>(QString(), Qt::FindDirectChildrenOnly);
}

QStringList texts_of_active() {
    QStringList texts;
    for (auto* popup : popup_message::active_popups)
        texts << popup->findChild<QLabel*>()->text();
    return texts;
}

// Popups that live 60 ms and fade in 20 ms instead of the shipped seconds.
struct popups : testing::Test {
    void SetUp() override {
        popup_message::set_timing({60ms, 20ms});
        window.resize(900, 600);
        window.show();
    }
    void TearDown() override { popup_message::set_timing({}); }

    void wait_until(int expected) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return popup_message::active_popups.size() == expected; }, 10000))
            << popup_message::active_popups.size();
        // A popup can be off the active list while its widget still awaits deletion; flushing the
        // deferred deletes lets the child count match the list.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(popups_of(window).size(), expected);
    }

    // Members are initialised in declaration order, and a widget needs the application to exist
    // first.
    QApplication* app = ensure_qt_app(); // before the window
    qor::pd::main_window window;
};

TEST(popup_timing, shipped_life_and_fade) {
    popup_message::timing const shipped;
    EXPECT_EQ(shipped.life, 2000ms);
    EXPECT_EQ(shipped.fade, 800ms);
}

TEST_F(popups, at_most_ten_on_screen_and_a_new_one_after_one_has_gone) {
    for (int i = 0; i < 12; ++i)
        window.create_popup(QString("notice %1").arg(i));
    ASSERT_EQ(popups_of(window).size(), 10);
    ASSERT_EQ(popup_message::active_popups.size(), 10);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QString("notice %1").arg(i);
    EXPECT_EQ(texts_of_active(), expected) << "the two beyond ten are dropped";

    // Each new popup lengthens the older ones' lives, so the newest goes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup_message::active_popups.size() < 10; }, 10000));
    EXPECT_FALSE(texts_of_active().contains("notice 9"));
    // Counted afresh, since more than one popup may have gone by the time the wait returns.
    auto const before = popup_message::active_popups.size();
    window.create_popup("after");
    EXPECT_EQ(popup_message::active_popups.size(), before + 1);
    EXPECT_EQ(texts_of_active().back(), "after");
    wait_until(0);
}

TEST_F(popups, stack_upwards_right_aligned_and_follow_resizes) {
    popup_message::set_timing({10s, 20ms}); // still there after the resize
    window.create_popup("short");
    window.create_popup("a much longer notice than the first");
    window.create_popup("mid length text");
    auto const& list = popup_message::active_popups;
    ASSERT_EQ(list.size(), 3);
    auto check = [&] {
        // Expected bottom edge of the next popup, oldest lowest: in a window 700 high the first
        // ends at 688, and if it is 30 high its top is 658, so the second ends at 646. The 1 is
        // added because QRect's right and bottom name the last pixel inside.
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
}

} // namespace
