/*
 * Runs the application's start-up twice with a --fwbin argument, once with a path where no file
 * exists and once with a bundle written on the spot, and checks the exit code, the boxes and the
 * window that follow. exec() blocks until the program ends, so the tests register routines that
 * run as the application object is built and start polling timers inside it. Those timers write to
 * variables of this namespace, which the tests read after exec() returns. Nothing empties the
 * variables in between, so what one test records would still be there for a later one in the same
 * process.
 */
#include "core/firmware/fw_bin.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "sim/fw_bin_writer.h"
#include "tests/gui/qt_app.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct shown_box {
    QString title;
    QString text;
};
std::vector<shown_box> boxes;
bool window_seen = false;

// Runs inside the application's QApplication constructor: from then on every
// modal box is recorded and closed, and any main window is noticed.
void dismiss_modal_boxes() {
    // The application object owns the timer, so the polling ends with the application.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        // Once true the flag stays true, so a window that has closed again by the end of the run
        // still counts.
        for (auto* w : QApplication::topLevelWidgets())
            window_seen = window_seen || qobject_cast<qor::pd::main_window*>(w) != nullptr;
        // A modal box runs an event loop of its own, in which this timer goes on firing; done()
        // ends that loop and lets start-up continue.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back({box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        }
    });
    timer->start(20);
}

TEST(fwbin, missing_bundle_ends_start_up_with_minus_one_before_any_window) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    // Registered before exec(), because the routines run only while the application object is
    // being constructed.
    qAddPreRoutine(dismiss_modal_boxes);

    std::string const missing = home.path().toStdString() + "/nowhere/FW.bin";
    // argv needs writable characters, so the arguments are named strings that outlive the call.
    std::string name = "pivotdesk";
    std::string option = "--fwbin";
    std::string path = missing;
    char* argv[] = {name.data(), option.data(), path.data(), nullptr};
    int argc = 3;
    int const result = qor::pd::application::get_instance()->exec(argc, argv);

    EXPECT_EQ(result, -1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Error");
    EXPECT_EQ(boxes[0].text, "Failed to find FW.bin file!");
    EXPECT_FALSE(window_seen);
    EXPECT_EQ(qor::pd::application::get_instance()->get_window(), nullptr);
    EXPECT_FALSE(QFile::exists(home.path() + "/.qor/pd/res/config/qor-pd.ini"))
        << "start-up ended before the theme was stored";
}

// The menu texts of the window, read while it is up.
QStringList window_actions;

void quit_once_the_window_is_up() {
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [] {
        auto* w = qor::pd::application::get_instance()->get_window();
        // Until the window is visible each tick does nothing and the next one, 20 ms later, looks
        // again.
        if (w == nullptr || !w->isVisible())
            return;
        for (auto* menu_action : w->menuBar()->actions())
            if (auto* menu = menu_action->menu())
                for (auto* action : menu->actions())
                    window_actions << QString(action->text()).remove('&');
        // Quitting ends the event loop with code 0, the result the test expects from exec().
        QApplication::quit();
    });
    timer->start(20);
}

TEST(fwbin, a_valid_bundle_locks_the_run) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    // Discovery finds nothing: no daemon answers.
    setenv("VAVEZIVIR_USE_TETHERD", "1", 1);
    qAddPreRoutine(dismiss_modal_boxes);
    qAddPreRoutine(quit_once_the_window_is_up);
    std::string path = home.path().toStdString() + "/FW.bin";
    ASSERT_TRUE(
        qorzen::sim::FWBinWriter("6.1.0.2").tag("VELLark_SW_bin", {1}).signature().write(path));

    std::string name = "pivotdesk";
    std::string option = "--fwbin";
    char* argv[] = {name.data(), option.data(), path.data(), nullptr};
    int argc = 3;
    int const result = qor::pd::application::get_instance()->exec(argc, argv);

    EXPECT_EQ(result, 0);
    // The run goes on; other boxes (no style sheet beside a test binary) do not matter.
    for (auto const& box : boxes)
        EXPECT_NE(box.text, "Failed to find FW.bin file!");
    EXPECT_TRUE(window_seen);
    EXPECT_TRUE(qor::pd::application::lock_fw_bin());
    ASSERT_NE(qor::pd::application::fw_bin(), nullptr);
    EXPECT_EQ(qor::pd::application::fw_bin()->get_version().to_string(), "6.1.0.2");
    // Firmware comes from the bundle only: no firmware manager.
    EXPECT_TRUE(window_actions.contains("Import Settings"))
        << window_actions.join(", ").toStdString();
    EXPECT_FALSE(window_actions.contains("Open firmware manager"));
}

} // namespace
