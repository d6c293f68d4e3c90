/*
 * Checks the progress window from single reports up to whole flashes. Reports are first fed to a
 * bare window, and its label, bar and failure flag read back. Then the firmware window is closed
 * against a fake host that records what it is told, and at last against a main window whose
 * devices are fakes. A close is judged by whether a task runs, whether a device is current and
 * open, and whether a failure was reported. Tests with the main window go through refresh,
 * selection and connection before they close or flash.
 */
#include "gui/firmware/fw_progress_window.h"
#include "gui/viewer/page_viewer.h"
#include "gui/widgets/progress_window.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/host_doubles.h"
#include "tests/gui/window_fixture.h"

#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

using qor::pd::fw_progress_window;
using qor::pd::progress_window;
using kind = qorzen::OpenStatusType;

namespace {

// Looks the bar up by its object name, which must match the one the window sets: findChild gives
// null for an unknown name, and the callers use the result at once.
QProgressBar* bar_of(progress_window& w) {
    return w.findChild<QProgressBar*>("firmwareProgress");
}
QString status_of(progress_window& w) {
    return w.findChild<QLabel*>("statusLabel")->text();
}

// One report and the state expected after it. The bar's value and the reading differ once the
// window has failed: the bar stays at 30, say, while get_bar_value() gives -1. The flag and the
// property differ too, as a failure report sets the flag alone and a negative fraction sets both.
struct report_step {
    kind type;
    std::optional<double> fraction;
    int bar;     // the bar's own value
    int maximum; // 100, or 0 while busy
    int reading; // get_bar_value()
    bool failed; // the window's flag
    bool marked; // the bar's "failed" property
};

struct report_case {
    char const* name;
    // Applied in turn to the same window, so a later step also shows what the earlier ones left
    // behind.
    std::vector<report_step> steps;
};

TEST(progress_window_reports, bar_flag_and_property_follow_each_report) {
    ensure_qt_app();
    constexpr auto progress = kind::Progress;
    // A fraction of 0.125 is 12.5 percent and shows as 13, where rounding to even would give 12.
    // Going busy sets the range to 0 to 0: a value of 40 falls outside it and QProgressBar resets
    // to -1, while 0 still fits and stays. After a failure, 0.6 moves the bar to 60, but the
    // reading stays -1 and the flag stays set.
    report_case const cases[] = {
        {"half", {{progress, 0.5, 50, 100, 50, false, false}}},
        {"rounded half away from zero", {{progress, 0.125, 13, 100, 13, false, false}}},
        {"busy after a value",
         {{progress, 0.4, 40, 100, 40, false, false},
          {progress, std::nullopt, -1, 0, -1, false, false}}},
        {"busy from zero keeps zero",
         {{progress, 0.0, 0, 100, 0, false, false},
          {progress, std::nullopt, 0, 0, 0, false, false}}},
        {"failure report keeps the bar",
         {{progress, 0.3, 30, 100, 30, false, false},
          {kind::Failure, std::nullopt, 30, 100, -1, true, false},
          {progress, 0.6, 60, 100, -1, true, false}}},
        {"negative fraction fails and marks",
         {{progress, 0.2, 20, 100, 20, false, false}, {progress, -0.01, 20, 100, -1, true, true}}},
        {"beyond the range is ignored", {{progress, 1.2, -1, 100, -1, false, false}}},
        {"measure after busy",
         {{progress, std::nullopt, -1, 0, -1, false, false},
          {progress, 0.75, 75, 100, 75, false, false}}},
    };
    for (auto const& c : cases) {
        progress_window w("Working", nullptr);
        int n = 0;
        for (auto const& s : c.steps) {
            // Each step has a text of its own, so the label check shows that the text changes even
            // when the fraction is ignored, as 1.2 is.
            QString const text = QString("step %1").arg(n++);
            w.update_status(s.type, text, s.fraction);
            SCOPED_TRACE(std::string(c.name) + ", " + text.toStdString());
            EXPECT_EQ(status_of(w), text);
            EXPECT_EQ(bar_of(w)->value(), s.bar);
            EXPECT_EQ(bar_of(w)->maximum(), s.maximum);
            EXPECT_EQ(w.get_bar_value(), s.reading);
            EXPECT_EQ(w.failed(), s.failed);
            EXPECT_EQ(bar_of(w)->property("failed").toBool(), s.marked);
        }
    }
}

TEST(progress_window_reports, form_and_heading) {
    ensure_qt_app();
    progress_window w("Disk Formatter", nullptr);
    // The heading given to the constructor reaches the label only; object name and title are the
    // same for any heading.
    EXPECT_EQ(w.objectName(), "FWLoader");
    EXPECT_EQ(w.windowTitle(), "FWLoader");
    EXPECT_EQ(w.findChild<QLabel*>("label")->text(), "Disk Formatter");
    EXPECT_TRUE(w.findChild<QLabel*>("label")->font().bold());
    EXPECT_EQ(w.get_bar_value(), -1) << "reset at construction";
    for (char const* name : {"horizontalLayout", "gridLayout", "gridLayout_2"})
        EXPECT_NE(w.findChild<QLayout*>(name), nullptr) << name;
    for (char const* name : {"widget", "pbarContainer"})
        EXPECT_NE(w.findChild<QWidget*>(name), nullptr) << name;
}

TEST(progress_window_reports, reset_clears_failure_and_keeps_heading_and_range) {
    ensure_qt_app();
    progress_window w("Heading", nullptr);
    // Makes the bar busy before the failure, so that the maximum of 0 seen after the reset can
    // only be the range that was kept.
    w.update_status(kind::Progress, "busy", std::nullopt);
    w.set_progress_bar(-5);
    ASSERT_TRUE(w.failed());
    ASSERT_TRUE(bar_of(w)->property("failed").toBool());
    w.reset();
    EXPECT_FALSE(w.failed());
    EXPECT_FALSE(bar_of(w)->property("failed").toBool());
    EXPECT_EQ(status_of(w), "");
    EXPECT_EQ(w.get_bar_value(), -1) << "a reset bar has no value yet";
    EXPECT_EQ(bar_of(w)->maximum(), 0) << "the range stays";
    EXPECT_EQ(w.findChild<QLabel*>("label")->text(), "Heading");
    // As the reset leaves the range alone, busy mode has to be ended explicitly before a measured
    // value is set.
    w.set_infinite(false);
    w.set_progress_bar(10);
    EXPECT_EQ(w.get_bar_value(), 10);
}

TEST(progress_window_reports, cancel_row_runs_its_action) {
    ensure_qt_app();
    int cancels = 0;
    progress_window w("Disk Formatter", nullptr);
    w.add_cancel_button([&] { ++cancels; });
    auto* cancel = w.findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    // At most 60 wide, or what its text needs.
    EXPECT_LE(cancel->maximumWidth(), std::max(60, cancel->sizeHint().width()));
    cancel->click();
    // A second click runs the action again: the button is neither used up nor disabled by the
    // first.
    cancel->click();
    EXPECT_EQ(cancels, 2);

    progress_window empty("Other", nullptr);
    empty.add_cancel_button();
    empty.findChild<QPushButton*>()->click(); // does nothing, throws nothing
}

// What the firmware window's close tells its host, by the host's state and
// the flash's last report.
TEST(fw_window_close_tells_its_host, by_the_task_the_device_and_the_report) {
    ensure_qt_app();
    enum class told { nothing, error, detach, rebuild };
    // The expected call to the host and whether the window goes away are separate: a running task
    // and a closed device after success both tell the host nothing, but only the task keeps the
    // window open.
    struct close_case {
        char const* name;
        bool task_running;
        bool with_device;
        bool device_open;
        bool failed;
        told expected;
        bool closes;
    };
    // The first row also reports a failure, to show that a running task outweighs it. A failure
    // detaches the device whether it is open or not, while after a success only an open device is
    // rebuilt.
    close_case const cases[] = {
        {"a task still runs", true, true, true, true, told::nothing, false},
        {"no device shown", false, false, false, false, told::error, true},
        {"a failure", false, true, true, true, told::detach, true},
        {"a failure, the device closed", false, true, false, true, told::detach, true},
        {"a success", false, true, true, false, told::rebuild, true},
        {"a success, the device closed", false, true, false, false, told::nothing, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fake::parts parts;
        auto device = fake::make({}, &parts);
        parts.comm->opened = c.device_open;
        fake::flash_host host;
        host.task_running = c.task_running;
        host.shown = c.with_device ? device.get() : nullptr;
        fw_progress_window fw(nullptr, &host);
        fw.show();
        // Neither report carries a fraction, so the success leaves a busy bar that reads -1, just
        // as a failed window does. The close has to go by the failure flag, not by the reading.
        if (c.failed)
            fw.update_status(kind::Failure, "broken", std::nullopt);
        else
            fw.update_status(kind::Progress, "rebooting", std::nullopt);
        fw.close();
        EXPECT_EQ(!fw.isVisible(), c.closes);
        EXPECT_EQ(host.errors,
                  c.expected == told::error
                      ? QStringList{"Failed to find current device when closing FWLoader"}
                      : QStringList{});
        EXPECT_EQ(host.detached.size(), c.expected == told::detach ? 1u : 0u);
        EXPECT_EQ(host.rebuilt.size(), c.expected == told::rebuild ? 1u : 0u);
        // The size check above does not end the test when it fails, so the first entry is read
        // only if there is one.
        if (c.expected == told::rebuild && !host.rebuilt.empty()) {
            EXPECT_EQ(host.rebuilt[0].device, device.get());
            EXPECT_EQ(host.rebuilt[0].page, "Firmware");
        }
        if (c.expected == told::detach && !host.detached.empty()) {
            EXPECT_EQ(host.detached[0], device.get());
        }
        // fw is destroyed before the host and the device, being declared last; from here on the
        // host shows it no task and no device.
        host.task_running = false;
        host.shown = nullptr;
    }
}

// The firmware window's close against a main window with fake devices.
class fw_window_close : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        // Discovery reads the attached serials anew at each refresh, so a test plugs or unplugs a
        // device by changing the list and refreshing. The lambda refers to this fixture through
        // its captured pointer.
        qor::pd::main_window::set_discovery([this](qor::core::event_manager*, qor::core::fw_bin*) {
            std::vector<std::unique_ptr<qor::core::device>> found;
            for (auto const& serial : attached) {
                fake::parts p;
                found.push_back(make_device({.serial = serial, .with_updater = true}, &p));
                // Keeps the handles to the fake's parts, which the tests use to look at its
                // connection or steer its updater. A serial found again replaces its entry, so the
                // entry belongs to the newest device.
                made[serial] = p;
            }
            return found;
        });
    }
    // The text by which the main window knows a device: the selector, connect_device and
    // get_device all take it.
    static QString text(std::string const& serial) {
        return QString::fromStdString("Zentra ONYX 2 " + serial);
    }
    fw_progress_window& fw() { return *window->get_progress_window(); }
    // Brings both windows into the state of a running flash, without one. The reset drops a
    // failure left by an earlier report, and the main window is disabled so that a test can see
    // the close enable it again.
    void show_disabled() {
        fw().reset();
        window->setEnabled(false);
        fw().show();
    }

    std::vector<std::string> attached{"A1"};
    std::map<std::string, fake::parts> made;
};

TEST_F(fw_window_close, window_is_the_firmware_loader) {
    // The bare progress window is titled "FWLoader"; this one sets its own title.
    EXPECT_EQ(fw().windowTitle(), "Firmware Loader");
    EXPECT_EQ(fw().windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(fw().findChild<QLabel*>("label")->text(), "Flashing firmware");
    EXPECT_EQ(fw().parent(), nullptr);
}

TEST_F(fw_window_close, without_a_current_device_says_so_and_enables_the_window) {
    // The list is emptied before the refresh, so the main window is left with no current device.
    attached = {};
    window->refresh_devices();
    modal_answerer answers;
    QSignalSpy closing(&fw(), &qor::pd::progress_window::about_to_close);
    show_disabled();
    fw().close();
    EXPECT_EQ(answers.messages, QStringList{"Failed to find current device when closing FWLoader"});
    EXPECT_TRUE(window->isEnabled());
    EXPECT_FALSE(fw().isVisible());
    EXPECT_EQ(closing.count(), 1);
}

TEST_F(fw_window_close, failure_closes_the_device_on_the_pool_and_detaches_it) {
    window->refresh_devices();
    window->get_device_selector()->setCurrentText(text("A1"));
    // Connecting is not finished when this returns; finish_connect has to follow before the device
    // can be relied on as open.
    window->connect_device(text("A1"));
    finish_connect();
    ASSERT_TRUE(made["A1"].comm->is_open());
    attached = {}; // gone for the refresh the detach makes
    modal_answerer answers;
    show_disabled();
    fw().update_status(kind::Failure, "broken", std::nullopt);
    fw().close();
    EXPECT_TRUE(window->isEnabled()) << "the window closes at once";
    // The device is lost only some time after the close, so the event loop is run until it is
    // gone, for 5 seconds at most. The main window was checked before this wait because it must be
    // enabled without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->get_device(text("A1")) == nullptr; }, 5000));
    EXPECT_EQ(answers.messages.value(0), text("A1") + " can no longer be found");
}

TEST_F(fw_window_close, success_with_a_busy_bar_rebuilds_an_open_device_and_keeps_a_closed_one) {
    window->refresh_devices();
    window->get_device_selector()->setCurrentText(text("A1"));
    window->connect_device(text("A1"));
    finish_connect();
    auto* device = window->get_device(text("A1"));
    auto* view = qor::pd::view_of(device);
    ASSERT_NE(view, nullptr);
    // Watched rather than compared: the rebuilt viewer may take the freed
    // one's address.
    QPointer<qor::pd::page_viewer> const viewer_before = view->get_page_viewer();
    modal_answerer answers;
    // Answers the box that the rebuilt firmware page brings up.
    answers.buttons = {QMessageBox::Cancel};

    show_disabled();
    fw().update_status(kind::Progress, "rebooting", std::nullopt);
    // Makes sure of the premise: the bar reads -1 without any failure, so a close that went by
    // this value would detach the device instead of rebuilding its view.
    ASSERT_EQ(fw().get_bar_value(), -1);
    fw().close();
    EXPECT_TRUE(window->isEnabled());
    // Objects given to deleteLater go only when their event is delivered, and no event loop has
    // run since the close. Without this the old viewer would still exist and the QPointer would
    // not be null yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer_before.isNull()) << "the view was rebuilt";
    EXPECT_NE(view->get_page_viewer(), nullptr);
    EXPECT_TRUE(device->is_open());
    // It shows the firmware page, which, without firmware, offers the manager.
    EXPECT_EQ(answers.titles, QStringList{"No Firmware Available"});

    // The second half repeats the close with the device closed. show_disabled resets the window
    // and no report follows, so it again counts as not failed.
    device->close();
    auto* viewer_closed = view->get_page_viewer();
    show_disabled();
    fw().close();
    // Gives queued work time to run, so that a late rebuild would show in the checks below.
    QTest::qWait(30);
    EXPECT_EQ(view->get_page_viewer(), viewer_closed) << "a closed device is left alone";
    EXPECT_EQ(window->get_device(text("A1")), device);
    // Still the one box from the first close; that rebuild brought up a box, so another would show
    // here even if the new viewer had the old one's address.
    EXPECT_EQ(answers.titles.size(), 1);
}

TEST_F(fw_window_close, a_close_during_a_flash_is_ignored_until_the_flash_closes_it) {
    window->refresh_devices();
    window->get_device_selector()->setCurrentText(text("A1"));
    window->connect_device(text("A1"));
    finish_connect();
    auto* updater = made["A1"].update;
    // Atomic, because the flash runs on another thread than the test, which sets one flag and
    // reads the other.
    std::atomic<bool> finish{false};
    std::atomic<bool> open_throughout{true};
    // Holds the flash open until the test lets it go and looks every 2 milliseconds whether the
    // device is still open. One closed moment turns open_throughout false for good.
    updater->on_flash = [&] {
        while (!finish) {
            open_throughout = open_throughout && made["A1"].comm->is_open();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    modal_answerer answers;
    window->flash_device(updater, std::make_shared<fake::repo>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fw().isVisible(); }, 5000));
    // Reports a failure because a close after one would otherwise close and detach the device,
    // which the flash thread would then notice.
    fw().update_status(kind::Failure, "as if failed", std::nullopt);
    fw().close();
    // Leaves time for a close that was merely delayed, and for the flash thread to sample the
    // device several times.
    QTest::qWait(50);
    EXPECT_TRUE(fw().isVisible()) << "the user's close is ignored";
    EXPECT_FALSE(window->isEnabled());
    // Lets the flash end; nothing else here closes the window, so its disappearance below is the
    // flash's own doing.
    finish = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fw().isVisible(); }, 5000));
    EXPECT_TRUE(open_throughout) << "the device was not closed under the flash";
    EXPECT_TRUE(window->isEnabled());
}

// A flash that fails, by its result or by an exception (a package too large
// to hold, say), ends with its box and the device's loss, never the program.
class failed_flash : public fw_window_close, public ::testing::WithParamInterface<bool> {};

TEST_P(failed_flash, detaches_though_its_last_report_is_busy) {
    window->refresh_devices();
    window->get_device_selector()->setCurrentText(text("A1"));
    window->connect_device(text("A1"));
    finish_connect();
    auto* updater = made["A1"].update;
    // True makes the flash throw from inside the updater, false makes it return an unsuccessful
    // result. Everything after this is the same for both.
    if (GetParam())
        updater->on_flash = [] {
            throw std::bad_alloc();
        };
    else
        updater->flash_result = false;
    // Collects kind and text in order of arrival; the fraction is dropped, so the check of the
    // last report says nothing about it.
    std::vector<std::pair<kind, QString>> reports;
    QObject::connect(&fw(), &QWidget::windowTitleChanged, [] {});
    auto spy = QObject::connect(
        window.get(), &qor::pd::main_window::flash_status_change,
        [&](kind k, QString t, std::optional<double>) { reports.emplace_back(k, t); });
    // Emptied only after connecting, which needed the device to be found. From now on a refresh no
    // longer finds it, so the loss can be seen.
    attached = {};
    modal_answerer answers;
    window->flash_device(updater, std::make_shared<fake::repo>());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->get_device(text("A1")) == nullptr; }, 5000));
    // The lambda writes to a local vector, while the window belongs to the fixture and outlives
    // this function, so the connection must end here.
    QObject::disconnect(spy);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), std::make_pair(kind::Failure, QString("Failed to update firmware")));
    // Two boxes are expected, one for the flash and one for the lost device; their order is left
    // open.
    EXPECT_TRUE(answers.messages.contains("Failed to update firmware"));
    EXPECT_TRUE(answers.messages.contains(text("A1") + " can no longer be found"));
}

// Names the two runs after the way the flash fails, so a report ends in "/returned" for false and
// "/thrown" for true instead of a bare index.
INSTANTIATE_TEST_SUITE_P(by, failed_flash, ::testing::Values(false, true),
                         [](auto const& info) { return info.param ? "thrown" : "returned"; });

} // namespace
