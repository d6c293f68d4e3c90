// Devices lost together while the window runs a box, a file dialog or a
// search, the stand-in daemon stopped as a stopped process is (its sockets
// stay, nothing answers): a close then waits out its whole bound, and none
// of that time is the window's. The window's thread is
// watched by the wall clock (a timer's gaps), whatever it does meanwhile.
#include "gui/dialogs/modal_call.h"
#include "qorzen/device/liveness_timing.h"
#include "qorzen/drivers/tetherd.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/stall_probe.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>

namespace {

using namespace std::chrono_literals;

// What one close of a device whose daemon has stopped waits at most, per
// request: long, so that a close on the window's thread stands out of any
// pause a loaded machine makes.
constexpr auto closing = 1500ms;
// The longest pause of the window's thread taken as no wait on the daemon.
constexpr auto no_wait = closing / 2;

// The longest the window's thread stood still while `probe` watched, by the
// wall clock: under a bound far below one close's.
void expect_no_stand_still(served::stall_probe& probe) {
    auto const longest = std::chrono::milliseconds(probe.longest_frozen_ms());
    std::cout << "longest stand-still " << longest.count() << " ms\n";
    EXPECT_LT(longest, no_wait) << "the window's thread stood still for " << longest.count()
                                << " ms";
}

// Answers what opens: a message box once `boxes_done` holds (its text kept,
// as it reads when answered), a file dialog (cancelled) once `files_done`.
class answers {
public:
    std::function<bool()> boxes_done = [] {
        return true;
    };
    std::function<bool()> files_done = [] {
        return true;
    };
    std::function<void()> on_file_dialog = [] {
    };
    QStringList boxes;
    bool file_seen = false;

    answers() {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        timer.start();
    }

private:
    void tick() {
        QWidget* const modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (boxes_done()) {
                boxes << box->text();
                box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click()
                                             : box->reject();
            }
        } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
            if (!file_seen) {
                file_seen = true;
                on_file_dialog();
            }
            if (files_done())
                files->reject();
        }
    }
    QTimer timer;
};

constexpr char const* A = "O21111";
constexpr char const* B = "O22222";
constexpr char const* C = "O23333";
constexpr char const* D = "O24444";

class lost_devices : public served::simulated_window {
protected:
    void SetUp() override {
        // Lost devices are noticed well within a second.
        qorzen::SetLivenessTiming(
            {.heartbeatWindow = 600ms, .offlineCheck = 20ms, .keepAlive = 200ms});
        saved = qorzen::Tetherd::GetTiming();
        auto timing = saved;
        timing.closing = closing;
        // A search asks a daemon that does not answer for a while.
        timing.reply = 2000ms;
        qorzen::Tetherd::SetTiming(timing);
        simulated_window::SetUp();
        serve({A, B, C, D}, blocks.make({}));
        ASSERT_FALSE(HasFatalFailure());
        window->refresh_devices();
        ASSERT_EQ(window->get_current_devices().size(), 4u);
    }
    void TearDown() override {
        daemon.freeze(false);
        simulated_window::TearDown();
        qorzen::Tetherd::SetTiming(saved);
        qorzen::SetLivenessTiming({});
    }
    void connect_all(std::vector<std::string> const& serials) {
        modal_answerer dismissed;
        for (auto const& serial : serials) {
            connect_to(serial);
            ASSERT_TRUE(device(serial) && device(serial)->is_open()) << serial;
        }
    }
    bool all_gone(std::vector<std::string> const& serials) {
        return std::all_of(serials.begin(), serials.end(),
                           [this](std::string const& s) { return device(s) == nullptr; });
    }
    static QString lost_lines(std::vector<std::string> const& serials) {
        QStringList lines;
        for (auto const& serial : serials)
            lines << text(serial) + " can no longer be found";
        lines.sort();
        return lines.join('\n');
    }
    QAction* export_action() const {
        for (auto* action : window->menuBar()->findChildren<QAction*>())
            if (QString(action->text()).remove('&') == "Export Settings")
                return action;
        return nullptr;
    }

    qorzen::Tetherd::Timing saved;
};

// Where the window is when the daemon stops.
enum class during { loss_box, export_settings, search };

struct loss_case {
    char const* name;
    during when;
    std::vector<std::string> connected;
};

class lost_while : public lost_devices, public ::testing::WithParamInterface<loss_case> {};

TEST_P(lost_while, the_window_never_waits_on_a_close_and_one_box_names_every_loss) {
    auto const& c = GetParam();
    connect_all(c.connected);
    ASSERT_FALSE(HasFatalFailure());

    answers answer;
    // The box is answered once every device has gone: each loss after the
    // first comes while it is open.
    answer.boxes_done = [&] {
        return all_gone(c.connected);
    };
    answer.files_done = [&] {
        return all_gone(c.connected) && !answer.boxes.isEmpty();
    };
    answer.on_file_dialog = [&] {
        daemon.freeze(true);
    };
    served::stall_probe watch;
    switch (c.when) {
    case during::loss_box:
        daemon.freeze(true);
        break;
    case during::export_settings: {
        auto* action = export_action();
        ASSERT_NE(action, nullptr);
        // The daemon stops once the dialog is open.
        QTimer::singleShot(0, window.get(), [action] { action->trigger(); });
        break;
    }
    case during::search:
        daemon.freeze(true);
        QTimer::singleShot(0, window.get(), [this] { window->refresh_devices(); });
        break;
    }
    ASSERT_TRUE(served::wait_for([&] {
        return all_gone(c.connected) && !answer.boxes.isEmpty() &&
               !qor::pd::modal_call::running() && !window->refresh_running() &&
               (c.when != during::export_settings || answer.file_seen);
    }));
    served::settle();
    expect_no_stand_still(watch);
    // The first box names every connected device; the others go at a
    // refresh, in that box or a later one. None is told of twice.
    ASSERT_FALSE(answer.boxes.isEmpty());
    QStringList const first = answer.boxes.front().split('\n');
    for (auto const& line : lost_lines(c.connected).split('\n'))
        EXPECT_TRUE(first.contains(line)) << line.toStdString() << " is not in the first box";
    QStringList const told = answer.boxes.join('\n').split('\n');
    for (auto const& serial : {A, B, C, D})
        EXPECT_LE(told.count(text(serial) + " can no longer be found"), 1) << serial;
    std::cout << "boxes: " << answer.boxes.join(" | ").toStdString() << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    cases, lost_while,
    ::testing::Values(loss_case{"in_the_box_of_another", during::loss_box, {A, B, C}},
                      loss_case{"while_exporting_settings", during::export_settings, {A}},
                      loss_case{"while_exporting_two", during::export_settings, {A, B}},
                      loss_case{"during_a_search", during::search, {A, B}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(lost_devices, exit_closes_every_device_within_one_close) {
    connect_all({A, B, C, D});
    ASSERT_FALSE(HasFatalFailure());
    daemon.freeze(true);
    // One device's close alone, let go as the window lets a lost one go.
    QElapsedTimer one;
    one.start();
    if (auto node = qor::pd::application::devices().extract(text(A)))
        qor::pd::application::release_device(std::move(node.mapped()));
    qor::pd::application::wait_for_released_devices();
    auto const single = std::chrono::milliseconds(one.elapsed());

    // The program's exit with three: the window goes, then every device.
    window.reset();
    qor::pd::application::get_instance()->set_window(nullptr);
    QElapsedTimer all;
    all.start();
    qor::pd::application::release_all_devices();
    auto const three = std::chrono::milliseconds(all.elapsed());
    EXPECT_TRUE(qor::pd::application::devices().empty());
    std::cout << "one close " << single.count() << " ms, three " << three.count() << " ms\n";
    // One after another they take three closes; together one close, and a
    // margin for a loaded machine short of a second one.
    EXPECT_LT(three, single + closing / 2 + 250ms)
        << "three devices took " << three.count() << " ms to close, one " << single.count()
        << " ms";
    EXPECT_GE(single, closing / 2) << "the close did not wait on the stopped daemon";
}

} // namespace

namespace {

// The user disconnects a device whose daemon has just stopped, before the
// window has noticed the loss: its close waits on the daemon, off the
// window's thread as every other close of a lost device.
TEST_F(lost_devices, a_disconnect_on_a_stopped_daemon_does_not_hold_the_window) {
    connect_all({A, B});
    ASSERT_FALSE(HasFatalFailure());
    answers answer;
    daemon.freeze(true);
    served::stall_probe watch;
    QTimer::singleShot(0, window.get(), [this] { window->get_connect_button()->click(); });
    ASSERT_TRUE(served::wait_for([&] {
        return (device(B) == nullptr || !device(B)->is_open()) && !qor::pd::modal_call::running();
    }));
    served::settle();
    expect_no_stand_still(watch);
}

} // namespace
