// Every way a user leaves the window's dialogs: by key on its confirmations,
// by Escape, Close and the window system on the firmware manager; and the
// manager's Tab order.
#include "gui/firmware/fw_manager.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/user_probe/probe.h"

#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <ios>

namespace {

class dialog_keys : public fake::window_test {};

// What destroys or overwrites is confirmed only by choosing Continue: a key
// on the box as it opens answers no.
TEST_F(dialog_keys, a_key_on_a_fresh_confirmation_never_confirms) {
    window->show();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
        modal_answerer answers;
        answers.keys = {key};
        // A key that answers nothing: Cancel then ends the box.
        answers.buttons = {QMessageBox::Cancel};
        EXPECT_FALSE(window->get_confirmation("You are about to format the disk."))
            << "key 0x" << std::hex << key;
    }
    modal_answerer answers;
    answers.button_texts = {"Continue"};
    EXPECT_TRUE(window->get_confirmation("You are about to format the disk."));
}

// The main window closed under it is the program's part (its end takes the
// manager with it), tried by running the program.
enum class leave { escape, close_button, window_system };

class manager_leaves : public fake::window_test, public testing::WithParamInterface<leave> {};

TEST_P(manager_leaves, the_manager_goes_and_the_window_is_usable_again) {
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->open_fw_manager();
    auto* found = window->findChild<qor::pd::fw_manager*>();
    ASSERT_NE(found, nullptr) << "the manager is no dialog of the window";
    QPointer<qor::pd::fw_manager> manager(found);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.data()));
    EXPECT_FALSE(window->isEnabled());
    EXPECT_TRUE(manager->isEnabled());
    // Centred on the window.
    EXPECT_LE(
        (manager->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(),
        4);
    switch (GetParam()) {
    case leave::escape:
        QTest::keyClick(manager.data(), Qt::Key_Escape);
        break;
    case leave::close_button: {
        auto* buttons = manager->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        auto* close = buttons->button(QDialogButtonBox::Close);
        ASSERT_NE(close, nullptr);
        QTest::mouseClick(close, Qt::LeftButton);
        break;
    }
    case leave::window_system:
        manager->windowHandle()->close();
        break;
    }
    EXPECT_TRUE(fake::run_events_until([&] { return !manager; }, fake::hang_ms));
    EXPECT_TRUE(window->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(every_way, manager_leaves,
                         testing::Values(leave::escape, leave::close_button, leave::window_system));

// Tab goes through the manager from its top to its bottom: its Close button,
// at the bottom, comes last.
TEST_F(dialog_keys, tab_goes_through_the_manager_from_top_to_bottom) {
    window->show();
    window->open_fw_manager();
    QPointer<qor::pd::fw_manager> manager = window->findChild<qor::pd::fw_manager*>();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.data()));
    QStringList stops;
    int last_y = -1;
    int const row = 2 * QFontMetrics(QApplication::font()).height();
    QWidget* first = nullptr;
    for (QWidget* w = manager->nextInFocusChain(); w && w != manager; w = w->nextInFocusChain()) {
        if (!manager->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        if (!first)
            first = w;
        int const y = w->mapTo(manager.data(), QPoint(0, 0)).y();
        QString const name = QString(w->metaObject()->className()) + " " + QString::number(y);
        stops << name;
        // A row back at most: a button beside a list stands at the list's top.
        EXPECT_GE(y, last_y - row) << "Tab goes back up to " << name.toStdString() << " in "
                                   << stops.join(", ").toStdString();
        last_y = y;
    }
    EXPECT_GE(stops.size(), 4) << stops.join(", ").toStdString();
    manager->close();
}

} // namespace
