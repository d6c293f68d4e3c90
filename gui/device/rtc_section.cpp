/*
 * Shows the device's clock with its offset from the computer's, and sets the device to the
 * computer's time on request. Both buttons go through start, which runs one task on the global
 * thread pool; the finished handler then updates the label or reports a failed sync. `running` is
 * set and cleared on the GUI thread and keeps a second task from starting. The worker uses the
 * clock component, so the destructor waits for it.
 */
#include "gui/device/rtc_section.h"

#include "core/device/components/rtc.h"
#include "core/device/device.h"
#include "gui/theme/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace qor::pd {

namespace {

std::int64_t whole_seconds(std::chrono::system_clock::time_point tp) {
    auto const ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch());
    return ns.count() / 1'000'000'000;
}

} // namespace

// The offset is positive when the device is ahead: a device at 12:00:05 against a computer at
// 12:00:02 gives 3, the reverse -3. Since both are cut first, 100.2 s against 99.9 s counts as 100
// - 99 = 1.
QString rtc_label_text(std::optional<std::chrono::system_clock::time_point> device_time,
                       std::chrono::system_clock::time_point now) {
    if (!device_time)
        return QStringLiteral("RTC: unavailable");
    std::int64_t const device_seconds = whole_seconds(*device_time);
    std::time_t const shown = static_cast<std::time_t>(device_seconds);
    std::tm local{};
    localtime_r(&shown, &local);
    std::ostringstream text;
    text << "RTC: " << std::put_time(&local, "%Y-%m-%d %H:%M:%S")
         << ", offset: " << (device_seconds - whole_seconds(now)) << " s";
    return QString::fromStdString(text.str());
}

rtc_reading read_rtc(core::rtc* clock) {
    rtc_reading reading;
    bool failed = false;
    auto const time = clock->get(failed);
    // Taken once the device has answered. Taken before the request, the wait for the answer would
    // be counted as the device running ahead.
    reading.at = std::chrono::system_clock::now();
    if (!failed)
        reading.time = time;
    return reading;
}

rtc_section::rtc_section(core::device* device, QWidget* parent,
                         std::optional<rtc_reading> const& first, box_host* host_)
    : QGroupBox("RTC", parent), host(host_) {
    setFont(theme::fonts::group_title_font());
    clock = static_cast<core::rtc*>(device->get(core::device_component::type::rtc));
    auto* grid = new QGridLayout(this);
    time_label = new QLabel(this);
    sync_button = new QPushButton("Sync RTC", this);
    read_button = new QPushButton("Read RTC", this);
    grid->addWidget(time_label, 0, 0, 1, 2);
    grid->addWidget(sync_button, 1, 0);
    grid->addWidget(read_button, 1, 1);
    connect(read_button, &QPushButton::pressed, read_button, [this] { update_time(); });
    connect(sync_button, &QPushButton::pressed, sync_button, [this] { sync_time(); });
    // The buttons come back before the outcome is looked at, so a failed sync can be tried again.
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] {
        running = false;
        read_button->setEnabled(true);
        sync_button->setEnabled(true);
        auto const reading = watcher.result();
        if (reading.set_failed) {
            // A failed sync keeps the label.
            if (auto* w = host.get())
                w->create_error_dialog("Failed to sync RTC");
            return;
        }
        show_reading(reading);
    });
    if (first)
        show_reading(*first);
}

rtc_section::~rtc_section() {
    // The task uses the device's clock component.
    wait();
}

// On return the handler has not run yet, so busy() stays true until the event loop delivers the
// result.
void rtc_section::wait() {
    watcher.waitForFinished();
}

void rtc_section::show_reading(rtc_reading const& reading) {
    time_label->setText(rtc_label_text(reading.time, reading.at));
}

void rtc_section::update_time() {
    start(false);
}

void rtc_section::sync_time() {
    start(true);
}

// The check covers callers of update_time as well, whom the disabled buttons would not stop.
void rtc_section::start(bool sync) {
    if (busy())
        return;
    running = true;
    read_button->setEnabled(false);
    sync_button->setEnabled(false);
    auto* device_clock = clock;
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [device_clock, sync] {
        // The time is taken on the worker just before it is sent, so a wait for a free pool thread
        // does not make it stale. After a successful set the clock is read back, and the label
        // shows what the device reports, not what was sent.
        if (sync && !device_clock->set(std::chrono::system_clock::now())) {
            rtc_reading failed;
            failed.set_failed = true;
            return failed;
        }
        return read_rtc(device_clock);
    }));
}

} // namespace qor::pd
