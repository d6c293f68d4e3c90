#pragma once

// A main window set as the application's window, an event manager the fake
// devices report to, and a settings page registered for the fakes' type code.
#include "core/event_manager.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/settings_pages.h"
#include "gui/main_window.h"
#include "gui/pages/device_settings.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/error_page.h"
#include "gui/widgets/popup_message.h"
#include "sim/fake_device.h"
#include "tests/gui/qt_app.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>

namespace fake {

// Counts the editor reloads the view asks for.
class settings_page : public qor::pd::device_settings {
public:
    explicit settings_page(qor::core::device* device) : device_settings(device) { ++made; }
    void update() override { ++updates; }
    static inline int made = 0;
    static inline int updates = 0;
};

inline std::unique_ptr<qor::pd::device_settings> make_page(qor::core::device* d) {
    return std::make_unique<settings_page>(d);
}

struct event_log {
    std::mutex mutex;
    std::vector<std::pair<std::string, qor::core::event_level>> events;
    std::vector<std::pair<std::string, qor::core::event_level>> take() {
        std::lock_guard lock(mutex);
        return std::exchange(events, {});
    }
};

// Runs the event loop until `done` holds or `ms` have passed; true when it
// holds. The loop sleeps between events, woken every couple of milliseconds
// for what other threads change without posting an event: a loop that spins
// takes the processor the device's and the daemon's threads need.
template <class Done> bool run_events_until(Done done, int ms) {
    QDeadlineTimer deadline(ms);
    QTimer wake;
    wake.start(2);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Ends a wait that a case hung in, not one that is only slow: far past what
// any step takes on a loaded machine.
constexpr int hang_ms = 5 * 60 * 1000;

// Runs the event loop until `done` holds; false only when the case hung.
template <class Done> bool run_events_for(Done done) {
    return run_events_until(done, hang_ms);
}

class window_test : public ::testing::Test {
protected:
    void SetUp() override {
        ensure_qt_app();
        events.add_event_callback([log = log](std::string text, qor::core::event_level level) {
            std::lock_guard lock(log->mutex);
            log->events.emplace_back(std::move(text), level);
        });
        window = std::make_unique<qor::pd::main_window>();
        qor::pd::application::get_instance()->set_window(window.get());
        found_page = qor::pd::settings_page_for(qor::core::device_type{0});
        qor::pd::set_settings_page(qor::core::device_type{0}, &make_page);
        // Nothing is attached unless a test says so.
        qor::pd::main_window::set_discovery([](qor::core::event_manager*, qor::core::fw_bin*) {
            return std::vector<std::unique_ptr<qor::core::device>>{};
        });
        settings_page::made = 0;
        settings_page::updates = 0;
    }
    void TearDown() override {
        qor::pd::main_window::set_discovery({});
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qor::pd::application::get_instance()->set_window(nullptr);
        // Devices let go close on threads of their own.
        qor::pd::application::wait_for_released_devices();
        qor::pd::application::devices().clear();
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    }

    // Runs the event loop until the window's connect has ended and its
    // result has been handled (the connect's end is a queued call).
    void finish_connect(int ms = hang_ms) {
        run_events_until([this] { return !window->connect_running(); }, ms);
        EXPECT_FALSE(window->connect_running()) << "the connect did not end";
    }

    QStringList selector_items() const {
        QStringList items;
        auto* selector = window->get_device_selector();
        for (int i = 0; i < selector->count(); ++i)
            items << selector->itemText(i);
        return items;
    }
    // The log view's lines without their time stamps.
    QStringList log_lines() const {
        QStringList lines;
        for (auto const& line :
             window->get_error_tray()->log_view()->toPlainText().split('\n', Qt::SkipEmptyParts))
            lines << line.mid(22);
        return lines;
    }

    // A fake device reporting to this test's event manager.
    std::unique_ptr<qor::core::device> make_device(recipe r, parts* out = nullptr) {
        r.em = &events;
        return make(r, out);
    }

    QStringList popups() const {
        QStringList texts;
        for (auto* p : popup_message::active_popups)
            texts << p->findChild<QLabel*>()->text();
        return texts;
    }

    qor::core::event_manager events;
    std::shared_ptr<event_log> log = std::make_shared<event_log>();
    std::unique_ptr<qor::pd::main_window> window;
    // The model page of the row the fixture borrows, put back at the end.
    qor::pd::settings_page_factory found_page = nullptr;
};

} // namespace fake
