#pragma once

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

// The device clock next to its offset from the computer's, with read and
// sync buttons. The device must have a clock component.
class rtc_section : public QGroupBox {
public:
    rtc_section(core::device* device, QWidget* parent);

    void update_time();

    QLabel* get_time_label() const { return time_label; }

private:
    void sync_time();

    core::rtc* clock = nullptr;
    QLabel* time_label = nullptr;
    QPushButton* sync_button = nullptr;
    QPushButton* read_button = nullptr;
};

} // namespace qor::pd
