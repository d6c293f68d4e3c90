// Connecting as a user does, against simulated devices behind the stand-in
// daemon: the window keeps painting while a slow device is asked, failures
// are explained in its log, a restarted daemon is followed, and the settings
// buttons say what they can act on.
#include "core/withheld_layout.h"
#include "gui/device/device_view.h"
#include "gui/event_sink.h"
#include "gui/widgets/busy_notice.h"
#include "qorzen/event/api_event.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/stall_probe.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

using qor::pd::main_window;
using qor::pd::view_of;
using qorzen::Command;
using qorzen::sim::RequestKey;
using served::settle;
using served::stall_probe;
using served::wait_until;

namespace {

constexpr char const* A = "O21111";

std::string library_text(qorzen::APIEvent::Type type) {
    // Raised on a thread that forwards errors: they arrive as warnings. The
    // text after the source (a device or "API").
    auto const text = qorzen::APIEvent(type, qorzen::APIEvent::Severity::Warning).describe();
    return text.substr(text.find(' '));
}

class served_connect : public served::simulated_window {
protected:
    void SetUp() override {
        simulated_window::SetUp();
        // The test's events reach the window the way the program's do.
        sink->attach(window.get());
        events.add_event_callback(
            [s = sink](std::string text, qor::core::event_level level) { (*s)(text, level); });
    }
    void TearDown() override {
        sink->detach();
        simulated_window::TearDown();
    }

    bool logged(std::string const& tail) const {
        auto const lines = log_lines();
        return std::any_of(lines.begin(), lines.end(), [&](QString const& line) {
            return line.endsWith(QString::fromStdString(tail));
        });
    }
    bool connected_view_shown() {
        auto* d = device(A);
        return d && d->is_open() && window->get_state() == main_window::state::device &&
               window->get_page_stack()->currentWidget() == view_of(d);
    }

    QString text_of_loss() { return text(A) + " can no longer be found"; }

    std::shared_ptr<qor::pd::event_sink> sink = std::make_shared<qor::pd::event_sink>();
};

TEST_F(served_connect, a_device_silent_after_open_never_stalls_the_window) {
    // Its settings reads go unanswered: they need not sit out the long wait
    // for a block that comes late on a loaded machine; nor do the requests
    // of its information page and scripts the shipped seconds.
    qorzen::sim::SettingsReadWait const unanswered{std::chrono::milliseconds(100)};
    qorzen::sim::ReplyWaitLimit const silent{std::chrono::milliseconds(100)};
    serve({A}, blocks.make({}));
    window->refresh_devices();
    sims[A]->answerOnly(qorzen::sim::IdentityRequests());
    sims[A]->clearRecords();
    stall_probe probe;
    window->get_device_selector()->setCurrentText(text(A));
    window->connect_device(text(A));
    EXPECT_TRUE(window->connect_running()) << "the connect returns at once";
    EXPECT_FALSE(window->get_connect_button()->isEnabled()) << "no second connect meanwhile";
    // The window says what runs, naming the device, with a busy bar.
    auto* busy = window->findChild<qor::pd::busy_notice*>();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisibleTo(window.get()));
    EXPECT_EQ(busy->text(), "Connecting to " + text(A) + "...");
    EXPECT_EQ(busy->bar()->maximum(), 0) << "a bar without an end runs to and fro";
    finish_connect();
    EXPECT_FALSE(busy->isVisibleTo(window.get())) << "gone once the connect has ended";
    EXPECT_LT(probe.longest_frozen_ms(), served::loaded_machine_freeze_ms) << "the window froze";
    EXPECT_LT(probe.longest_held_ms(), served::noticeable_freeze_ms) << "the window was held";

    EXPECT_TRUE(connected_view_shown());
    EXPECT_TRUE(window->get_connect_button()->isEnabled());
    EXPECT_EQ(window->get_connect_button()->text(), "Disconnect");
    // Each unanswered request of the information page went out once.
    std::map<std::uint8_t, int> asked;
    for (auto const& frame : sims[A]->frames())
        if (auto const command = frame.command())
            ++asked[static_cast<std::uint8_t>(*command)];
    EXPECT_EQ(asked[static_cast<std::uint8_t>(Command::GetRTC)], 1);
    auto* info = view_of(device(A))->get_info_page();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->busy()) << "shown from the connect's reading, not read again";
    ASSERT_NE(info->get_rtc_section(), nullptr);
    EXPECT_EQ(info->get_rtc_section()->get_time_label()->text(), "RTC: unavailable");
}

// The daemon goes away in the middle of the connect: the window keeps
// painting, and the connect ends the way a lost device does, without a view.
TEST_F(served_connect, a_daemon_stopped_during_the_connect_ends_it_as_lost) {
    serve({A}, blocks.make({}));
    window->refresh_devices();
    sims[A]->answerOnly(qorzen::sim::IdentityRequests());
    modal_answerer answers;
    stall_probe probe;
    QTimer::singleShot(300, [this] { daemon.stop(); });
    window->get_device_selector()->setCurrentText(text(A));
    window->connect_device(text(A));
    finish_connect();
    settle();
    EXPECT_LT(probe.longest_frozen_ms(), served::loaded_machine_freeze_ms) << "the window froze";
    EXPECT_LT(probe.longest_held_ms(), served::noticeable_freeze_ms) << "the window was held";
    EXPECT_FALSE(connected_view_shown());
    EXPECT_EQ(window->get_state(), main_window::state::home);
    EXPECT_EQ(window->get_connect_button()->text(), "Connect");
    EXPECT_EQ(device(A), nullptr) << "gone with the daemon";
    ASSERT_FALSE(answers.messages.isEmpty());
    EXPECT_TRUE(answers.messages.contains(text(A) + " can no longer be found") ||
                answers.messages.filter("Failed to connect to device: ").size() == 1)
        << answers.messages.join("; ").toStdString();
}

// The daemon stops answering while the device is connected and a settings
// read is asked for (its thread held, as a stopped process's, its sockets
// up): the window keeps turning, the loss is reported within a few seconds,
// and the device is closed and let go without the window waiting on it.
TEST_F(served_connect, a_daemon_that_stops_answering_never_stalls_the_window) {
    serve({A}, blocks.make({}));
    window->refresh_devices();
    connect_to(A);
    ASSERT_TRUE(connected_view_shown());
    modal_answerer answers;
    stall_probe probe;
    QElapsedTimer since;
    qint64 blocked = -1;
    qint64 frozen = -1;
    qint64 reported_after = -1;
    answers.on_message = [&](QString const& text) {
        if (text != text_of_loss() || blocked >= 0)
            return;
        frozen = probe.longest_frozen_ms();
        blocked = probe.longest_held_ms();
        reported_after = since.elapsed();
        // The refresh that follows the loss asks the daemon again.
        daemon.freeze(false);
    };
    daemon.freeze(true);
    since.start();
    view_of(device(A))->read_settings();
    ASSERT_TRUE(wait_until([&] { return blocked >= 0; }, 15000))
        << answers.messages.join("; ").toStdString();
    EXPECT_LT(reported_after, 5000) << "the loss was reported late";
    // By the wall clock, whatever the thread did; and what held the thread
    // itself (its own work, a wait on the silent daemon) within what a
    // person notices.
    EXPECT_LT(frozen, served::loaded_machine_freeze_ms) << "the window froze";
    EXPECT_LT(blocked, served::noticeable_freeze_ms) << "the window was held";
    settle();
    EXPECT_EQ(window->get_state(), main_window::state::home);
    auto* again = device(A);
    EXPECT_TRUE(again == nullptr || !again->is_open());
}

TEST_F(served_connect, a_failed_connect_explains_itself_in_the_log) {
    serve({A}, blocks.make({}));
    window->refresh_devices();
    // Not even its identity: the open fails. Nothing answers, so each of its
    // waits is sat out in full: they are short here.
    sims[A]->answerOnly(std::set<RequestKey>{});
    qorzen::sim::OpenReplyWait const silent{std::chrono::milliseconds(20)};
    modal_answerer answers;
    connect_to(A);
    // The box says why, as the log does.
    ASSERT_EQ(answers.messages.size(), 1) << answers.messages.join("; ").toStdString();
    QString const box = answers.messages.front();
    EXPECT_TRUE(box.startsWith("Failed to connect to device: ")) << box.toStdString();
    using type = qorzen::APIEvent::Type;
    bool named = false;
    bool said = false;
    for (auto const event : {type::NoSerialNumber, type::NoSerialNumber12V, type::NoSerialNumberFW,
                             type::NoSerialNumberFW12V}) {
        named = named || logged(library_text(event));
        said = said || box.endsWith(QString::fromStdString(library_text(event)));
    }
    EXPECT_TRUE(named) << log_lines().join("\n").toStdString();
    EXPECT_TRUE(said) << box.toStdString();
    EXPECT_TRUE(box.contains(text(A))) << "the device is named";
    EXPECT_FALSE(box.contains("event logger"));
}

// A device search holds the window while it runs: the window says so first.
TEST_F(served_connect, a_refresh_shows_it_runs) {
    serve({A}, blocks.make({}));
    auto* busy = window->findChild<qor::pd::busy_notice*>();
    ASSERT_NE(busy, nullptr);
    QString during;
    bool shown = false;
    main_window::set_discovery([&](qor::core::event_manager*, qor::core::fw_bin* bundle) {
        during = busy->text();
        shown = busy->isVisibleTo(window.get());
        return qor::core::device::find_all(&events, bundle);
    });
    window->refresh_devices();
    EXPECT_TRUE(shown);
    EXPECT_EQ(during, "Looking for devices...");
    EXPECT_FALSE(busy->isVisibleTo(window.get()));
    EXPECT_NE(device(A), nullptr);
}

TEST_F(served_connect, with_no_daemon_the_log_says_why_nothing_was_found) {
    window->refresh_devices();
    EXPECT_EQ(log_lines().value(log_lines().size() - 1), "Found 0 devices.");
    EXPECT_TRUE(logged(library_text(qorzen::APIEvent::Type::TetherdUnreachable)))
        << log_lines().join("\n").toStdString();
}

// Restarted, the daemon serves the same device on other ports: after one
// refresh the device connects.
TEST_F(served_connect, a_restarted_daemon_is_followed) {
    serve({A}, blocks.make({}));
    window->refresh_devices();
    auto const before = daemon.controlPort(A);
    daemon.stop();
    ASSERT_TRUE(daemon.start());
    ASSERT_NE(daemon.controlPort(A), before);
    window->refresh_devices();
    modal_answerer answers;
    connect_to(A);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    EXPECT_TRUE(connected_view_shown());
    EXPECT_TRUE(daemon.streamConnected(A));
}

// The settings buttons act on the settings component whether or not the
// model has a page; a device without one has them disabled, saying why.
TEST_F(served_connect, settings_buttons_follow_the_settings_component) {
    // No page registered for the model.
    qor::pd::set_settings_page(qor::core::device_type{0}, nullptr);
    serve({A}, blocks.make({{"ain_sample_period", 5}}));
    window->refresh_devices();
    connect_to(A);
    ASSERT_TRUE(connected_view_shown());
    auto* view = view_of(device(A));
    EXPECT_EQ(view->get_settings_page(), nullptr);
    auto* read = window->findChild<QPushButton*>("ReadSettingsButton");
    auto* write = window->findChild<QPushButton*>("WriteSettingsButton");
    ASSERT_TRUE(read && write);
    EXPECT_TRUE(read->isEnabled());
    EXPECT_EQ(read->toolTip(), "Read settings from device");

    sims[A]->configure([&](auto& state) {
        state.settingsBlock = blocks.make({{"ain_sample_period", 6}});
    });
    read->click();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));
    EXPECT_EQ(settings_of(A)->get()->get("ain_sample_period").get_uint(), 6u)
        << "read without a page";
    settings_of(A)->get()->get("ain_sample_period") = std::uint64_t{7};
    write->click();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));
    EXPECT_EQ(blocks.field(sims[A]->state().settingsBlock, "ain_sample_period"), 7u)
        << "written without a page";

    EXPECT_TRUE(window->findChild<QPushButton*>("ApplyDefaultsButton")->isEnabled());
}

TEST_F(served_connect, a_device_without_settings_has_the_buttons_disabled_saying_why) {
    // Every kind that connects has a settings layout: withheld, its device
    // has no settings component.
    qor::core::withheld_layout const no_layout(qor::core::device_type{26});
    constexpr char const* glimbus = "GB0007";
    serve({glimbus}, {});
    window->refresh_devices();
    QString const name = "Glimbus " + QString(glimbus);
    auto* d = window->get_device(name);
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->has(qor::core::device_component::type::settings))
        << "the test needs a kind without settings";
    window->get_device_selector()->setCurrentText(name);
    window->connect_device(name);
    finish_connect();
    ASSERT_TRUE(d->is_open());
    ASSERT_EQ(window->get_state(), main_window::state::device);
    for (char const* button :
         {"ReadSettingsButton", "WriteSettingsButton", "ApplyDefaultsButton"}) {
        auto* b = window->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_TRUE(b->isVisible() || !window->isVisible()) << button;
        EXPECT_FALSE(b->isEnabled()) << button;
        EXPECT_EQ(b->toolTip(), "This device has no settings to read or write") << button;
    }
    for (auto* action : window->findChildren<QAction*>()) {
        if (QString const shown = QString(action->text()).remove('&');
            shown == "Import Settings" || shown == "Export Settings") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
        }
    }
}

// A device whose settings read fails has its settings component but no
// tree: the five actions are disabled, saying why, and called anyway they
// send the device nothing, write no file and report nothing.
TEST_F(served_connect, settings_that_could_not_be_read_are_neither_sent_nor_exported) {
    serve({A}, blocks.make({{"ain_sample_period", 5}}));
    sims[A]->configure([](auto& state) { state.settingsResponse = 1; });
    window->refresh_devices();
    modal_answerer answers;
    connect_to(A);
    ASSERT_TRUE(connected_view_shown());
    auto* view = view_of(device(A));
    ASSERT_NE(settings_of(A), nullptr) << "the component is there";
    EXPECT_EQ(view->get_settings_page(), nullptr);
    char const* const why = "The device settings could not be read.";
    for (char const* button :
         {"ReadSettingsButton", "WriteSettingsButton", "ApplyDefaultsButton"}) {
        auto* b = window->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_FALSE(b->isEnabled()) << button;
        EXPECT_EQ(b->toolTip(), why) << button;
    }
    for (auto* action : window->findChildren<QAction*>()) {
        if (QString const shown = QString(action->text()).remove('&');
            shown == "Import Settings" || shown == "Export Settings") {
            EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
            EXPECT_EQ(action->toolTip(), why) << action->text().toStdString();
        }
    }

    sims[A]->clearRecords();
    QString const file = home.path() + "/exported.yml";
    answers.paths = {file, file};
    auto const popups_before = window->findChildren<QWidget*>("PopupMessage").size();
    auto const lines_before = log_lines().size();
    view->read_settings();
    view->write_settings();
    view->write_default_settings();
    view->export_settings();
    view->import_settings();
    EXPECT_FALSE(view->operation_running());
    settle();
    std::set<std::uint8_t> sent;
    for (auto const& frame : sims[A]->frames())
        if (auto const command = frame.command())
            sent.insert(static_cast<std::uint8_t>(*command));
    for (auto const command : {Command::ReadSettings, Command::SetSettings,
                               Command::SetDefaultSettings, Command::SaveSettings})
        EXPECT_EQ(sent.count(static_cast<std::uint8_t>(command)), 0u)
            << std::hex << static_cast<int>(command);
    EXPECT_EQ(answers.file_dialogs, 0);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(window->findChildren<QWidget*>("PopupMessage").size(), popups_before);
    for (auto const& line : log_lines().mid(lines_before))
        for (char const* said : {"Settings have been", "settings for", "Failed to"})
            EXPECT_FALSE(line.contains(said)) << line.toStdString();
}

} // namespace
