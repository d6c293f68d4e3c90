#pragma once

#include "gui/dialogs/window_host.h"

#include <QFutureWatcher>
#include <QGroupBox>
#include <QString>
#include <chrono>
#include <optional>

class QLabel;
class QPushButton;

namespace qor::core {
class device;
class rtc;
} // namespace qor::core

namespace qor::pd {

// "RTC: <local time>, offset: <device minus computer> s", both instants cut
// to whole seconds first; "RTC: unavailable" without a device time.
QString rtc_label_text(std::optional<std::chrono::system_clock::time_point> device_time,
                       std::chrono::system_clock::time_point now);

// One reading of a device clock and the computer's time when it was taken.
struct rtc_reading {
    std::optional<std::chrono::system_clock::time_point> time; // none: the device gave none
    std::chrono::system_clock::time_point at;
    bool set_failed = false; // for a sync: the device did not take the time
};

// Asks the device; waits on it, so it runs off the GUI thread.
rtc_reading read_rtc(core::rtc* clock);

// The device clock next to its offset from the computer's, with read and
// sync buttons. The device must have a clock component. Reads and syncs run
// on the thread pool, one at a time; the label follows when they end.
class rtc_section : public QGroupBox {
public:
    // The label stays empty until a reading is shown (the information page
    // reads the clock with the rest).
    // A failed sync is told to `host` (may be null).
    rtc_section(core::device* device, QWidget* parent,
                std::optional<rtc_reading> const& first = std::nullopt, box_host* host = nullptr);
    ~rtc_section() override;

    void update_time();
    void show_reading(rtc_reading const& reading);
    // From a read's or sync's start until its result has been shown.
    bool busy() const { return running; }
    // Blocks until the running read or sync has ended.
    void wait();

    QLabel* get_time_label() const { return time_label; }

private:
    void sync_time();
    void start(bool sync);

    core::rtc* clock = nullptr;
    host_ref<box_host> host;
    QLabel* time_label = nullptr;
    QPushButton* sync_button = nullptr;
    QPushButton* read_button = nullptr;
    QFutureWatcher<rtc_reading> watcher;
    bool running = false;
};

} // namespace qor::pd
