// The menus from the keyboard alone: every menu and entry has its key, and
// Alt, Alt with a menu's key and F10 reach the menu bar, typed through the
// window system as a user types them.
#include "core/firmware/fw_source.h"
#include "tests/gui/window_fixture.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QWindow>

namespace {

using fake::run_events_until;

struct menu_texts {
    char const* title;
    QStringList entries;
};

// The menus as the user reads them, top to bottom.
menu_texts const shown_menus[] = {
    {"File", {"Open firmware manager", "Import Settings", "Export Settings", "Exit"}},
    {"View", {"Auto", "Light Mode", "Dark Mode"}},
    {"Help", {"About", "About Qt", "Supported Devices"}},
};

// Takes its argument by value because remove() edits in place: "&File" comes back as "File" and
// the caller's text keeps its mark.
QString shown(QString text) {
    return text.remove('&');
}

// Puts the window up, active and in a fixed style for each test, and types at whichever window has
// the keys at that moment.
class menu_keys : public fake::window_test {
protected:
    void SetUp() override {
        ensure_qt_app();
        // The program's style, whose menu bar Alt alone reaches.
        style_name = QApplication::style()->name();
        // The name of the style in use was read just before, since from here on style() would
        // report fusion.
        QApplication::setStyle(QStyleFactory::create("fusion"));
        // In place before the base class's set-up, so the source is there from the start for the
        // window and the firmware manager opened from its menu.
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        window_test::SetUp();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        // A test that failed halfway may leave a dialog or menu open; it is closed while the main
        // window still exists.
        for (auto* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible())
                w->close();
        window_test::TearDown();
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        QApplication::setStyle(QStyleFactory::create(style_name));
    }

    // As typed: at the open menu when there is one, else at the window.
    void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // An open menu is a window of its own, and keys sent to the main window's handle would
        // bypass it.
        QWidget* popup = QApplication::activePopupWidget();
        QTest::keyClick(popup ? popup->windowHandle() : window->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }
    QMenu* open_menu() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
    bool opened(char const* title) {
        return run_events_until([&] { return open_menu() && shown(open_menu()->title()) == title; },
                                5000);
    }
    // One Escape closes one popup, so nested menus take several. The bar can keep the focus after
    // the last one closes, and the next test key would then act on the bar, hence the final
    // Escape.
    void close_menus() {
        while (QApplication::activePopupWidget())
            type(Qt::Key_Escape);
        if (window->menuBar()->hasFocus())
            type(Qt::Key_Escape);
    }

    QString style_name;
};

TEST_F(menu_keys, every_menu_and_entry_has_a_key_of_its_own_and_reads_as_written) {
    auto const titles = window->menuBar()->actions();
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(titles.size(), std::size(shown_menus));
    QSet<QString> bar_keys;
    for (std::size_t m = 0; m < std::size(shown_menus); ++m) {
        QAction* title = titles.at(static_cast<int>(m));
        EXPECT_EQ(shown(title->text()), shown_menus[m].title);
        // For a text such as "&File" this gives "Alt+F", and for a text without a mark an empty
        // string, which the next check reports.
        QString const key = QKeySequence::mnemonic(title->text()).toString();
        EXPECT_FALSE(key.isEmpty()) << shown_menus[m].title << " has no key";
        EXPECT_FALSE(bar_keys.contains(key))
            << shown_menus[m].title << " shares " << key.toStdString();
        bar_keys.insert(key);
        QStringList entries;
        // A new set for each menu: entries of different menus may share a key, two in the same
        // menu may not.
        QSet<QString> keys;
        for (QAction* entry : title->menu()->actions()) {
            if (entry->isSeparator())
                continue;
            entries << shown(entry->text());
            QString const k = QKeySequence::mnemonic(entry->text()).toString();
            EXPECT_FALSE(k.isEmpty()) << shown(entry->text()).toStdString() << " has no key";
            EXPECT_FALSE(keys.contains(k))
                << shown(entry->text()).toStdString() << " shares " << k.toStdString();
            keys.insert(k);
        }
        EXPECT_EQ(entries, shown_menus[m].entries);
    }
}

TEST_F(menu_keys, alt_with_a_key_alt_alone_and_f10_open_the_menus) {
    for (auto const& [key, title] : {std::pair{Qt::Key_F, "File"}, std::pair{Qt::Key_V, "View"},
                                     std::pair{Qt::Key_H, "Help"}}) {
        type(key, Qt::AltModifier);
        EXPECT_TRUE(opened(title)) << "Alt+" << QKeySequence(key).toString().toStdString();
        // The next key goes to an open popup if there is one, so each menu has to be closed before
        // the next is tried.
        close_menus();
    }
    type(Qt::Key_F10);
    EXPECT_TRUE(opened("File")) << "F10";
    close_menus();
    // Alt alone marks the bar's first menu; Down opens it.
    type(Qt::Key_Alt);
    EXPECT_TRUE(window->menuBar()->hasFocus()) << "Alt alone does not reach the menu bar";
    type(Qt::Key_Down);
    EXPECT_TRUE(opened("File")) << "Alt, then Down";
    close_menus();
}

TEST_F(menu_keys, the_firmware_manager_and_exit_are_reached_by_keys_alone) {
    type(Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(opened("File"));
    type(Qt::Key_F);
    QWidget* manager = nullptr;
    // The manager is looked for among the top-level windows by its title, and the pointer is kept
    // so that it can be closed afterwards.
    EXPECT_TRUE(run_events_until(
        [&] {
            for (auto* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->windowTitle() == "Firmware Manager")
                    manager = w;
            return manager != nullptr;
        },
        5000))
        << "File, then its key for the firmware manager";
    if (manager)
        manager->close();
    // The main window must be enabled and active again before F10 is typed, or the key would not
    // reach its menu bar.
    ASSERT_TRUE(run_events_until([&] { return window->isEnabled(); }, 5000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // F10, then Up from the first entry round to the last: Exit.
    type(Qt::Key_F10);
    ASSERT_TRUE(opened("File"));
    type(Qt::Key_Up);
    type(Qt::Key_Return);
    EXPECT_TRUE(run_events_until([&] { return !window->isVisible(); }, 5000))
        << "File > Exit by its keys";
}

} // namespace
