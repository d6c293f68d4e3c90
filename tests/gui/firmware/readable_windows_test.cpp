// Every window of its own that the program opens (the progress windows, the
// firmware manager, the Help dialogs, the key dialog and the message boxes),
// as the program opens it, in the default font and in one of 18-pixel
// lines: no text is cut and nothing stands past what holds it.
#include "core/firmware/fw_source.h"
#include "gui/dialogs/dialogs.h"
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/wbms/key_dialog.h"
#include "gui/widgets/progress_window.h"
#include "sim/extract_file.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/firmware_sandbox.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QTabWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using qor::core::fw_version;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;

// Runs each test once per font height and passes the windows the program opens to one walk, which
// shows, settles and checks them. SetUp puts the theme and font in place, fills the sandbox store
// and shows the main window. The tests then raise windows through that window's menu actions and
// calls, or build them directly. Message boxes block their caller, so they are checked from a
// callback instead of by walk.
class readable_windows : public fake::window_test, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ensure_qt_app();
        // Theme and font are in force before the base fixture's SetUp and outlast its TearDown, so
        // all that it builds and destroys sees the same look.
        theme.emplace();
        if (GetParam() > 0)
            font.emplace(GetParam());
        window_test::SetUp();
        firmware_sandbox::reset();
        // Two versions held, for boxes on the Local tab; no client, so the
        // Remote tab says why it lists nothing.
        for (fw_version const version : {fw_version{3, 2}, fw_version{3, 1}})
            ASSERT_TRUE(
                extract_file(version)
                    .chip("onyx3_zchip_kxf", version, {1, 2, 3})
                    .write(firmware_sandbox::user_store() / version.to_string() / "onyx3.bin"));
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        window->show();
    }
    void TearDown() override {
        window_test::TearDown();
        // The application object is shared between tests, so the source set in SetUp is taken out
        // again here.
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        firmware_sandbox::reset();
        font.reset();
        theme.reset();
    }

    // The window shown, laid out and walked.
    static void walk(QWidget& w, std::string const& where) {
        // Windows raised by an action are already up; those a test builds itself are first shown
        // here.
        if (!w.isVisible())
            w.show();
        readable::settle();
        readable::expect_whole_texts(w, where);
    }
    // Compares the whole text with its mnemonic ampersands removed, so "About" finds "&About" but
    // not "About Qt". Without a match it records a failure and returns null.
    QAction* action(QString const& text) const {
        for (auto* a : window->findChildren<QAction*>())
            if (QString(a->text()).remove('&') == text)
                return a;
        ADD_FAILURE() << "no action " << text.toStdString();
        return nullptr;
    }
    // Returns the first visible top-level window of the type, or null. Asked for a plain QDialog
    // it would take any dialog, so an earlier one must be closed first.
    template <class Dialog> Dialog* opened() const {
        for (auto* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }

    std::optional<readable::themed> theme;
    std::optional<readable::font_of_height> font;
};

TEST_P(readable_windows, progress_windows_show_whole_texts) {
    auto* flash = window->get_progress_window();
    flash->update_status(qorzen::OpenStatusType::Progress, "Flashing Main Chip", 0.42);
    walk(*flash, "the firmware window");
    flash->hide();

    // As the disk formatter makes its own.
    qor::pd::progress_window format("Formatting disks", nullptr);
    format.setWindowTitle("Disk Formatter");
    // Added before the walk so that the button's text is checked too.
    format.add_cancel_button();
    format.update_status(qorzen::OpenStatusType::Progress,
                         "Formatting disk 1 of 2, 12.5 MB/s, 3 min left", 0.1);
    walk(format, "the disk formatter's window");
}

TEST_P(readable_windows, the_firmware_manager_shows_whole_texts_on_both_tabs) {
    action("Open firmware manager")->trigger();
    auto* manager = opened<qor::pd::fw_manager>();
    ASSERT_NE(manager, nullptr);
    // The tabs are walked only once the manifest request has ended, when their texts no longer
    // wait on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !manager->manifest_pending(); }, 20000));
    auto* tabs = manager->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int tab : {0, 1}) {
        // A tab widget shows only its current page, so each tab is brought forward before its
        // walk.
        tabs->setCurrentIndex(tab);
        walk(*manager, tabs->tabText(tab).toStdString());
    }
    manager->reject();
}

TEST_P(readable_windows, dialogs_show_whole_texts) {
    for (char const* entry : {"About", "About Qt", "Supported Devices"}) {
        SCOPED_TRACE(entry);
        action(entry)->trigger();
        auto* dialog = opened<QDialog>();
        ASSERT_NE(dialog, nullptr);
        walk(*dialog, entry);
        dialog->close();
        // Deferred deletions normally wait for an event loop; sending them here lets a closed
        // dialog that asked for one go before the next entry opens.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    qor::pd::KeyDialog key(window.get());
    walk(key, "the key dialog");
}

TEST_P(readable_windows, message_boxes_show_whole_texts) {
    modal_answerer answers;
    answers.buttons = {QMessageBox::Cancel, QMessageBox::Ok};
    // Runs while the box is still up; once the call that raised it returns, there is nothing left
    // to measure.
    answers.on_box = [](QMessageBox& box) {
        readable::expect_whole_texts(box, box.windowTitle().toStdString());
    };
    window->get_confirmation("You are about to format the disk. Formatting will erase all data "
                             "stored on the disk. \n\nAre you sure you want to proceed?");
    window->create_error_dialog("Failed to connect to device, see event logger for details");
    // Without this count, a box that never appeared would pass unchecked.
    EXPECT_EQ(answers.messages.size(), 2);
}

// 0 leaves the font alone and names the run "default"; 18 sets the font and gives "18px".
INSTANTIATE_TEST_SUITE_P(fonts, readable_windows, ::testing::Values(0, 18), [](auto const& info) {
    return info.param ? std::to_string(info.param) + "px" : "default";
});

} // namespace
