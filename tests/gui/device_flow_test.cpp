/*
 * Drives the main window through finding, connecting, losing and flashing devices, with a scripted
 * discovery in place of hardware. A test sets the serials in attached, and the next refresh builds
 * fake devices from them whose parts stay reachable through made. A modal_answerer answers the
 * message boxes and keeps their texts; it has to exist before a step that opens one, because a
 * modal box would otherwise hold the test. Losses and the ends of flashes arrive through the event
 * loop, so tests turn it before they look at the result. The last suite measures the toolbar's
 * buttons in two fonts.
 */
#include "gui/widgets/combo_box.h"
#include "gui/widgets/error_page.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/window_fixture.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <thread>

using qor::pd::device_view;
using qor::pd::main_window;

namespace {

// Discovery serving a scripted set of serials per refresh; remembers the
// parts of every device it made.
class device_flow : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        // Runs on each refresh and builds new devices even for serials the window already knows;
        // which object is kept is up to the window.
        main_window::set_discovery([this](qor::core::event_manager*, qor::core::fw_bin*) {
            std::vector<std::unique_ptr<qor::core::device>> found;
            for (auto const& serial : attached) {
                fake::parts p;
                found.push_back(make_device({.serial = serial}, &p));
                // Copied when the device is made, so a test must change open_result before the
                // refresh that is to find the device.
                p.comm->open_result = open_result;
                made[serial].push_back(p);
            }
            return found;
        });
    }
    static QString text(std::string const& serial) {
        return QString::fromStdString("Zentra ONYX 2 " + serial);
    }
    // The colour of the dot of a selector entry.
    QColor dot_of(int row) const {
        auto* model = qobject_cast<QStandardItemModel*>(window->get_device_selector()->model());
        auto const pixmap = model->item(row)->data(Qt::DecorationRole).value<QPixmap>();
        // One pixel inside the dot is enough to tell its colour.
        return pixmap.toImage().pixelColor(5, 5);
    }
    qor::core::device* device(std::string const& serial) {
        return window->get_device(text(serial));
    }
    void connect_to(std::string const& serial) {
        window->get_device_selector()->setCurrentText(text(serial));
        window->connect_device(text(serial));
        finish_connect();
    }

    std::vector<std::string> attached;
    // The newest parts are at the back. They belong to the window's device only until another
    // refresh finds the same serial, because the window then keeps its old object. The length also
    // counts how often discovery built that device.
    std::map<std::string, std::vector<fake::parts>> made;
    bool open_result = true;
};

TEST_F(device_flow, refresh_scenarios) {
    struct step {
        std::vector<std::string> found;
        QStringList items;
        QStringList dialogs;
        char const* log;
        bool connect_enabled;
    };
    // The steps build on each other: a step starts with the devices the one before left. A1 and B2
    // can vanish in the third only because the second found them, so the order must stay.
    step const steps[] = {
        {{"A1", "B2"}, {text("A1"), text("B2")}, {}, "Found 2 devices.", true},
        {{"B2", "A1", "C3"}, {text("B2"), text("A1"), text("C3")}, {}, "Found 3 devices.", true},
        // Vanished together: one dialog, in name order.
        {{"C3"},
         {text("C3")},
         {text("A1") + " can no longer be found\n" + text("B2") + " can no longer be found"},
         "Found 1 device.",
         true},
        {{}, {}, {text("C3") + " can no longer be found"}, "Found 0 devices.", false},
        {{"A1"}, {text("A1")}, {}, "Found 1 device.", true},
    };
    std::map<QString, std::pair<qor::core::device*, device_view*>> kept;
    int step_no = 0;
    for (auto const& s : steps) {
        ++step_no;
        attached = s.found;
        // A new answerer for each step, so its messages come from this refresh alone.
        modal_answerer answers;
        window->refresh_devices();
        EXPECT_EQ(selector_items(), s.items) << "step " << step_no;
        QStringList got = answers.messages;
        QStringList want = s.dialogs;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << "step " << step_no;
        // value() gives an empty string for an index out of range, so an empty log fails the
        // comparison and does not stop the program.
        EXPECT_EQ(log_lines().value(log_lines().size() - 1), QString(s.log)) << "step " << step_no;
        EXPECT_EQ(window->get_connect_button()->isEnabled(), s.connect_enabled)
            << "step " << step_no;
        EXPECT_EQ(window->get_connect_button()->text(), "Connect");
        EXPECT_EQ(window->get_current_devices().size(), s.found.size());
        // Devices found again keep their object and their view.
        for (auto const& serial : s.found) {
            auto* d = device(serial);
            ASSERT_NE(d, nullptr);
            auto* v = qor::pd::view_of(d);
            ASSERT_NE(v, nullptr);
            auto at = kept.find(text(serial));
            // A serial seen for the first time, or again after it had vanished, has no earlier
            // object to compare with.
            if (at != kept.end()) {
                EXPECT_EQ(at->second.first, d) << serial << " step " << step_no;
                EXPECT_EQ(at->second.second, v) << serial << " step " << step_no;
            }
            EXPECT_EQ(window->get_page_stack()->indexOf(v) >= 0, true);
        }
        // Vanished devices have to be forgotten. A1 is lost in the third step and found again in
        // the fifth as a new object, which must not be compared with the old pointer.
        for (auto it = kept.begin(); it != kept.end();)
            it = window->get_device(it->first) ? std::next(it) : kept.erase(it);
        for (auto const& serial : s.found)
            kept[text(serial)] = {device(serial), qor::pd::view_of(device(serial))};
        // The home page and one view per device: the views of vanished devices must leave the
        // stack.
        EXPECT_EQ(window->get_page_stack()->count(), 1 + static_cast<int>(s.found.size()));
    }
    EXPECT_EQ(window->get_device_selector()->currentIndex(), 0);
}

TEST_F(device_flow, connected_device_survives_a_refresh_and_vanishing_falls_back) {
    attached = {"A1", "B2"};
    window->refresh_devices();
    connect_to("B2");
    ASSERT_TRUE(device("B2")->is_open());
    auto* view = qor::pd::view_of(device("B2"));
    EXPECT_EQ(window->get_page_stack()->currentWidget(), view);
    EXPECT_EQ(window->get_state(), main_window::state::device);
    EXPECT_EQ(window->get_connect_button()->text(), "Disconnect");
    EXPECT_EQ(window->get_connect_button()->objectName(), "DisconnectButton");
    // Row 1 is B2, the open device, and row 0 is A1, which was never connected.
    EXPECT_EQ(dot_of(1), QColor("#4CAF50"));
    EXPECT_EQ(dot_of(0), QColor("#606060"));
    EXPECT_EQ(window->get_recent_devices(), QList<QString>({text("B2")}));

    modal_answerer answers;
    window->refresh_devices();
    EXPECT_TRUE(answers.messages.isEmpty());
    EXPECT_EQ(window->get_page_stack()->currentWidget(), view);
    EXPECT_EQ(window->get_device_selector()->currentText(), text("B2"));
    EXPECT_EQ(window->get_connect_button()->text(), "Disconnect");
    EXPECT_EQ(dot_of(1), QColor("#4CAF50"));

    // The shown device vanishes: home page, its dialog, the first entry selected.
    attached = {"A1"};
    // The answerer from above is still in use; its list was empty until here, so the one message
    // belongs to this refresh.
    window->refresh_devices();
    EXPECT_EQ(answers.messages, QStringList({text("B2") + " can no longer be found"}));
    EXPECT_EQ(window->get_state(), main_window::state::home);
    EXPECT_EQ(window->get_device_selector()->currentText(), text("A1"));
    EXPECT_TRUE(window->get_recent_devices().isEmpty());
    EXPECT_EQ(window->get_connect_button()->text(), "Connect");
}

TEST_F(device_flow, connect_failures_and_disconnect_fallback) {
    attached = {"A1", "B2", "C3"};
    window->refresh_devices();
    for (auto const* s : {"A1", "B2", "C3"})
        connect_to(s);
    // The recently used devices are listed with the latest one last, which decides what a
    // disconnect falls back to.
    EXPECT_EQ(window->get_recent_devices(), QList<QString>({text("A1"), text("B2"), text("C3")}));
    // No refresh has run since the first, so the last parts made are still those of the window's
    // device.
    int const opens = made["A1"].back().comm->open_calls;
    window->connect_device(text("A1"));
    EXPECT_EQ(made["A1"].back().comm->open_calls, opens) << "already open: nothing";

    // B2 was closed meanwhile: disconnecting C3 falls back to A1.
    device("B2")->close();
    window->get_device_selector()->setCurrentText(text("C3"));
    // Invoked by name through the meta-object system. On the window's own thread this is a direct
    // call, so its effects can be checked on the next line.
    QMetaObject::invokeMethod(window.get(), "toggle_connect");
    EXPECT_FALSE(device("C3")->is_open());
    EXPECT_EQ(window->get_recent_devices(), QList<QString>({text("A1")}));
    EXPECT_EQ(window->get_device_selector()->currentText(), text("A1"));
    EXPECT_EQ(window->get_page_stack()->currentWidget(), qor::pd::view_of(device("A1")));

    // The fallback selected A1, so this second toggle closes the last open device and only the
    // home page remains.
    QMetaObject::invokeMethod(window.get(), "toggle_connect");
    EXPECT_EQ(window->get_state(), main_window::state::home);
    EXPECT_EQ(window->get_connect_button()->text(), "Connect");

    // Selecting a closed device shows home; an open one its view.
    window->get_device_selector()->setCurrentText(text("B2"));
    EXPECT_EQ(window->get_state(), main_window::state::home);

    // A failed open: the dialog, then a refresh.
    open_result = false;
    attached = {"D4"};
    modal_answerer answers;
    window->refresh_devices();
    EXPECT_EQ(answers.messages,
              QStringList({text("A1") + " can no longer be found\n" + text("B2") +
                           " can no longer be found\n" + text("C3") + " can no longer be found"}))
        << "A1, B2 and C3 vanished, in one dialog";
    answers.messages.clear();
    auto const before = made["D4"].size();
    connect_to("D4");
    EXPECT_EQ(answers.messages.value(0), "Failed to connect to device, see View Logs for details")
        << "nothing said why";
    // Discovery builds D4 once per refresh, so one more entry means exactly one refresh.
    EXPECT_EQ(made["D4"].size(), before + 1) << "a refresh followed";
}

TEST_F(device_flow, one_detach_per_disconnection_however_many_builds) {
    attached = {"A1"};
    window->refresh_devices();
    connect_to("A1");
    auto* view = qor::pd::view_of(device("A1"));
    // The page is built again twice. If a build added another handler for the disconnection, a
    // single loss would be detached several times.
    view->reload_gui();
    view->reload_gui();
    auto* comm = made["A1"].back().comm;
    modal_answerer answers;
    // Reported twice, from the library's thread; the device is found again
    // by the refresh that follows the detach.
    std::thread lost([comm] {
        comm->report_disconnect();
        comm->report_disconnect();
    });
    lost.join();
    // Turns the event loop, since the report comes from another thread and the window handles it
    // on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.messages.size() == 1; }, 5000))
        << answers.messages.size();
    // Time for a second detach to arrive if one was queued; without it the test could pass before
    // the extra message came.
    QTest::qWait(100);
    EXPECT_EQ(answers.messages, QStringList({text("A1") + " can no longer be found"}));
    ASSERT_NE(device("A1"), nullptr) << "the refresh found it again";
    EXPECT_NE(device("A1"), nullptr);
    EXPECT_NE(qor::pd::view_of(device("A1")), nullptr) << "the new object kept its view";
    EXPECT_EQ(window->get_state(), main_window::state::home);
}

// A message box runs its own event loop, in which other calls can reach the window. The window
// must therefore have finished changing its devices before it opens the box.
TEST_F(device_flow, dialogs_come_after_every_state_change) {
    attached = {"A1", "B2"};
    window->refresh_devices();
    connect_to("A1");
    // While the first dialog's loop runs, a queued detach and a refresh come in.
    modal_answerer answers;
    int seen = 0;
    answers.on_message = [&](QString const&) {
        // Only the first dialog queues more work, so a dialog caused by that work does not start
        // the same again.
        if (seen++ == 0) {
            EXPECT_EQ(window->get_current_devices().size(), 0u) << "map already replaced";
            QMetaObject::invokeMethod(window.get(), "detach", Qt::QueuedConnection,
                                      Q_ARG(QString, text("A1")), Q_ARG(bool, true));
            QMetaObject::invokeMethod(window.get(), "refresh_devices", Qt::QueuedConnection);
            // Delivers both queued calls while the first box is still open. The detach names a
            // device that is already gone and must do no harm.
            QTest::qWait(50);
        }
    };
    attached = {};
    window->refresh_devices();
    QTest::qWait(50);
    // A1 and B2 vanished in one refresh: one dialog names both.
    ASSERT_GE(answers.messages.size(), 1);
    EXPECT_EQ(answers.messages[0],
              text("A1") + " can no longer be found\n" + text("B2") + " can no longer be found");
    EXPECT_TRUE(window->get_current_devices().empty());
    EXPECT_EQ(window->get_page_stack()->count(), 1);
}

struct flash_case {
    char const* name;
    bool device_flash;
    bool ok;
    QStringList dialogs;
    // Whether discovery is expected to run again after the flash.
    bool refreshed;
};

TEST_F(device_flow, flash_threads) {
    // A failure closes the window as failed: the device is closed and
    // detached, and found again by the detach's refresh.
    QString const lost = text("A1") + " can no longer be found";
    flash_case const cases[] = {
        {"device flash ok", true, true, {}, false},
        {"device flash failed", true, false, {"Failed to update firmware", lost}, true},
        {"accessory failed", false, false, {"Failed to update accessory firmware", lost}, true},
    };
    for (auto const& c : cases) {
        attached = {"A1"};
        window->refresh_devices();
        // Empties the log of what the refresh wrote, so the count at the end covers the flash
        // alone.
        log->take();
        fake::updater updater;
        auto const package = std::make_shared<fake::repo>();
        updater.flash_result = c.ok;
        // Components report through their device's event manager here.
        updater.owner = device("A1");
        // Taken before the flash; a later entry for A1 shows that a refresh followed.
        auto const refreshes = made["A1"].size();
        modal_answerer answers;
        std::vector<std::pair<int, QString>> statuses;
        auto status =
            QObject::connect(window.get(), &main_window::flash_status_change,
                             [&](qorzen::OpenStatusType kind, QString text, std::optional<double>) {
                                 statuses.emplace_back(static_cast<int>(kind), text);
                             });
        // Stands in for an accessory whose flash fails: it keeps the image it was given and
        // returns false. The accessory branch has no successful case, so c.ok does not reach it.
        struct accessory : qor::core::accessory_flasher {
            bool flash(unsigned, std::vector<std::uint8_t> const& image,
                       qor::core::status_callback) override {
                got = image;
                return false;
            }
            bool ok() override { return true; }
            std::string get_version(unsigned) override { return {}; }
            std::unordered_map<unsigned, accessory_info> const& get_info() override { return info; }
            bool version_mismatch() override { return false; }
            std::unordered_map<unsigned, accessory_info> info;
            std::vector<std::uint8_t> got;
        } flasher;
        flasher.owner = device("A1");
        std::vector<std::uint8_t> image{1, 2, 3};
        if (c.device_flash)
            window->flash_device(&updater, package);
        else
            window->flash_accessory(&flasher, 1, std::move(image));
        // The window must be locked by the time the call returns, while the flash runs on in its
        // thread.
        EXPECT_FALSE(window->isEnabled()) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
        // The window may be enabled before the last box has opened, so the number of messages is
        // awaited separately.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return answers.messages.size() == c.dialogs.size(); }, 5000))
            << answers.messages.size();
        // Gives a surplus dialog the chance to appear; the wait above ends as soon as the expected
        // number is reached.
        QTest::qWait(30);
        // The flash's end runs inside the failure's box: the loss's box opens
        // over it, and so may be answered first.
        QStringList got = answers.messages;
        QStringList want = c.dialogs;
        got.sort();
        want.sort();
        EXPECT_EQ(got, want) << c.name;
        EXPECT_EQ(made["A1"].size() > refreshes, c.refreshed) << c.name;
        if (c.device_flash) {
            // The test runs on the window's thread, so a different id shows that the flash does
            // not block the window.
            EXPECT_NE(updater.flash_thread, std::this_thread::get_id()) << c.name;
            ASSERT_FALSE(statuses.empty()) << c.name;
            EXPECT_EQ(statuses.front(), std::make_pair(2, QString("flashing")));
        } else {
            EXPECT_TRUE(image.empty()) << "moved into the thread";
            EXPECT_EQ(flasher.got, (std::vector<std::uint8_t>{1, 2, 3}));
            ASSERT_FALSE(statuses.empty());
            EXPECT_EQ(statuses.back(),
                      std::make_pair(3, QString("Failed to update accessory firmware")));
        }
        // The window outlives this pass of the loop, but the connected lambda refers to statuses,
        // which does not.
        QObject::disconnect(status);
        auto const events = log->take();
        // A failure leaves one log entry and a success none.
        EXPECT_EQ(events.size(), c.ok ? 0u : 1u) << c.name;
    }
}

TEST_F(device_flow, detach_of_a_device_being_flashed_waits_for_its_thread) {
    attached = {"A1"};
    window->refresh_devices();
    connect_to("A1");
    auto* comm = made["A1"].back().comm;
    auto* d = device("A1");
    fake::updater updater;
    auto const package = std::make_shared<fake::repo>();
    // These flags pass between the flash thread and the test's thread, hence atomic.
    std::atomic<bool> finish{false};
    std::atomic<bool> reported{false};
    std::atomic<bool> device_alive_at_end{false};
    updater.on_flash = [&] {
        // The device reboots into its bootloader: the library reports it lost.
        comm->report_disconnect();
        reported = true;
        // Keeps the flash running until the test has seen that the detach is held back.
        while (!finish)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Uses the device after the loss was reported and the test has delivered the queued
        // events. A detach that did not wait would have closed or destroyed it by now.
        device_alive_at_end = d->is_open();
    };
    modal_answerer answers;
    window->flash_device(&updater, package);
    // The detach the loss queued has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.load(); }, 5000));
    // Delivers the queued detach now, so the check below looks at a detach that has arrived and is
    // waiting, not at one still in the queue.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->get_device(text("A1")), d) << "the detach waits for the flash";
    EXPECT_TRUE(answers.messages.isEmpty());
    // Lets the flash end, after which the postponed detach goes through and brings the message.
    finish = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.messages.size() == 1; }, 5000))
        << answers.messages.size();
    EXPECT_TRUE(device_alive_at_end);
    EXPECT_EQ(answers.messages.value(0), text("A1") + " can no longer be found");
}

TEST_F(device_flow, destroying_the_window_waits_for_the_flash) {
    fake::updater updater;
    auto const package = std::make_shared<fake::repo>();
    std::atomic<bool> ended{false};
    updater.on_flash = [&] {
        // Long enough for the window's destruction to begin while the flash still runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        ended = true;
    };
    window->flash_device(&updater, package);
    // Has to block until the thread is done, because the flash uses updater and ended, which live
    // in this function.
    window.reset();
    // The window is destroyed, so the application must not keep a pointer to it for the rest of
    // the tear-down.
    qor::pd::application::get_instance()->set_window(nullptr);
    EXPECT_TRUE(ended);
}

// What a flash held is freed as long as it takes (hundreds of MiB of
// package), never on the window's thread nor while it waits: the window
// goes on turning its event loop meanwhile, and is enabled again after.
TEST_F(device_flow, freeing_what_a_flash_held_never_holds_the_window) {
    // Declared in the test so that it outlives the package, whose destructor fills it in from
    // another thread.
    struct watch {
        std::atomic<bool> released{false};
        std::atomic<bool> on_window_thread{false};
        std::atomic<bool> window_went_on{false};
    } seen;
    // Its release lasts until the window's thread has come round to its
    // event loop (or the hang limit has passed: then it held the window).
    struct slow_release : fake::repo {
        explicit slow_release(watch& w) : seen(w) {}
        ~slow_release() override {
            seen.on_window_thread = QThread::currentThread() == qApp->thread();
            // Shared with the queued lambda, which may run after this destructor has given up
            // waiting and returned.
            auto turned = std::make_shared<std::atomic<bool>>(false);
            // On the window's own thread the wait could not succeed, because the event loop would
            // be blocked by this very destructor. The wait is skipped then, and window_went_on
            // stays false.
            if (!seen.on_window_thread) {
                QMetaObject::invokeMethod(
                    qApp, [turned] { *turned = true; }, Qt::QueuedConnection);
                auto const limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!*turned && std::chrono::steady_clock::now() < limit)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            seen.window_went_on = turned->load();
            // Set last, so it is true only once the slow release is over.
            seen.released = true;
        }
        watch& seen;
    };
    attached = {"A1"};
    window->refresh_devices();
    fake::updater updater;
    updater.owner = device("A1");
    modal_answerer answers;
    // The package is passed as a temporary and the test keeps no reference, so it is destroyed
    // when the flash lets go of it.
    window->flash_device(&updater, std::make_shared<slow_release>(seen));
    // Longer than the destructor's limit of 10 seconds, so a window held by the release shows in
    // the checks below and does not simply run into this timeout.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 20000));
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    EXPECT_TRUE(seen.released) << "enabled before the flash had ended";
    EXPECT_FALSE(seen.on_window_thread);
    EXPECT_TRUE(seen.window_went_on) << "the window waited for the release";
}

} // namespace

// The toolbar at the window's minimum size, in the default font and in one
// of 18-pixel lines, connected (every button shown, "Disconnect" the longest
// text): every button is on the bar, none behind its overflow button, and
// each is as wide and as tall as its text needs.
class toolbar_fit : public device_flow, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        // The theme and the font need an application, and both must be in place before the base
        // set-up creates the window.
        ensure_qt_app();
        theme.emplace();
        if (GetParam() > 0)
            font.emplace(GetParam());
        device_flow::SetUp();
    }
    void TearDown() override {
        // The reverse of the set-up: the window goes first, then the font, then the theme it was
        // built under.
        device_flow::TearDown();
        font.reset();
        theme.reset();
    }
    // Optional, so that these are created in SetUp once the application exists, and not together
    // with the fixture.
    std::optional<readable::themed> theme;
    std::optional<readable::font_of_height> font;
};

TEST_P(toolbar_fit, every_button_is_on_the_bar_at_the_minimum_size) {
    attached = {"A1"};
    window->refresh_devices();
    connect_to("A1");
    ASSERT_EQ(window->get_connect_button()->text(), "Disconnect");
    // The larger size comes first, so the buttons also have to survive being squeezed to the
    // minimum.
    for (QSize const size : {main_window::default_size(), window->minimumSize()}) {
        SCOPED_TRACE(testing::Message() << size.width() << " x " << size.height());
        window->resize(size);
        window->show();
        // Handling a resize posts further layout events, so one pass may not settle the bar.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        auto* bar = window->findChild<QToolBar*>();
        ASSERT_NE(bar, nullptr);
        int shown = 0;
        for (QAction* action : bar->actions()) {
            // Entries of the bar that are not push buttons give null here and are skipped.
            auto* button = qobject_cast<QPushButton*>(bar->widgetForAction(action));
            if (!action->isVisible() || !button)
                continue;
            ++shown;
            // QToolBar hides a widget that does not fit and moves it behind its extension button,
            // so visibility shows whether there was room.
            EXPECT_TRUE(button->isVisible()) << button->text().toStdString() << " overflows";
            EXPECT_GE(button->width(), button->sizeHint().width()) << button->text().toStdString();
            EXPECT_GE(button->height(), button->sizeHint().height())
                << button->text().toStdString();
        }
        // Guards the loop: without the count, a bar whose buttons were all skipped would pass.
        EXPECT_EQ(shown, 6);
    }
}

INSTANTIATE_TEST_SUITE_P(fonts, toolbar_fit, ::testing::Values(0, 18));
