/*
 * Turns I2C transactions and pin changes into 64-byte reports sent through libtorvex, and
 * reassembles the answers. Public calls that talk to the chip take mutex_ once and then use the
 * _locked and one-report helpers, which must not lock again because std::mutex is not recursive.
 * I2C data uses the I/O endpoint; settings, pins and the status check use feature reports. A read
 * that breaks off after its request sets stale_input_, and the next read drains leftover reports
 * before it sends its own request.
 */
#include "core/sfp/ft260_handle.h"

#include <algorithm>
#include <cstring>

namespace qor::core {

namespace {

constexpr std::uint8_t report_system_setting = 0xA1;
constexpr std::uint8_t report_gpio = 0xB0;
constexpr std::uint8_t report_i2c_status = 0xC0;
constexpr std::uint8_t report_i2c_read = 0xC2;
constexpr std::uint8_t report_i2c_write = 0xDE;
constexpr std::uint8_t first_input_report = 0xD0;
constexpr std::uint8_t last_input_report = 0xDE;

constexpr std::uint8_t setting_interrupt_enable = 0x05;
constexpr std::uint8_t setting_gpioa_function = 0x08;
constexpr std::uint8_t setting_gpiog_function = 0x09;
constexpr std::uint8_t setting_i2c_clock = 0x22;

constexpr std::uint8_t condition_start = 0x02;
constexpr std::uint8_t condition_stop = 0x04;
// The 64-byte report less four header bytes: id, address, condition and length.
constexpr std::uint32_t write_payload = 60;
// What a report holds after its id and length bytes.
constexpr std::uint8_t input_payload = 62;
// Reports a drain drops before it gives up waiting for silence: more than
// the chip answers to one request, fewer than a streaming fault could send.
constexpr int stale_reports = 8;

constexpr std::uint16_t slowest_khz = 60;
constexpr std::uint16_t fastest_khz = 3400;

// The level byte of the GPIO report for a pin; its direction byte follows it.
std::size_t level_byte(ft260_gpio pin) {
    // GPIO0 to GPIO5 use bytes 1 and 2, GPIOA to GPIOH bytes 3 and 4, so GPIOD (9) has its level
    // in byte 3 and its direction in byte 4.
    return static_cast<std::uint8_t>(pin) < 6 ? 1 : 3;
}

// Numbers the pin within its own group: GPIO3 gives 1 << 3 = 0x08, GPIOG (12) gives 1 << 6 = 0x40.
std::uint8_t pin_mask(ft260_gpio pin) {
    auto const n = static_cast<std::uint8_t>(pin);
    return static_cast<std::uint8_t>(1u << (n < 6 ? n : n - 6));
}

void set_bit(std::uint8_t& byte, std::uint8_t mask, bool on) {
    byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

} // namespace

std::atomic<std::chrono::milliseconds::rep> ft260_handle::read_timeout_{
    default_read_timeout.count()};

ft260_input take_input_report(ft260_report const& report, std::uint8_t*& into,
                              std::uint16_t& remaining) {
    if (report[0] < first_input_report || report[0] > last_input_report) {
        return ft260_input::skipped;
    }
    std::uint8_t const length = report[1];
    // Zero would leave a read loop without progress. The payload limit keeps the copy inside the
    // report (2 + 62 = 64), and the check against remaining keeps it inside the caller's buffer:
    // 62 bytes offered when 10 are expected fails before anything is copied.
    if (length == 0 || length > input_payload || length > remaining) {
        return ft260_input::failed;
    }
    std::memcpy(into, report.data() + 2, length);
    into += length;
    remaining = static_cast<std::uint16_t>(remaining - length);
    return ft260_input::taken;
}

void ft260_handle::set_read_timeout(std::chrono::milliseconds timeout) {
    read_timeout_.store(timeout.count());
}

ft260_handle::ft260_handle(libtorvex_found_device const* found) {
    // The null pointer is what ok() and _ft260_xfer test, so after a failed open the object exists
    // but its transfers return false.
    if (libtorvex_open_device(found, &device_) != LIBTORVEX_OK) {
        device_ = nullptr;
    }
}

ft260_handle::~ft260_handle() {
    if (device_ != nullptr) {
        libtorvex_close_device(device_);
    }
}

bool ft260_handle::find_all(std::uint16_t vendor, std::uint16_t product,
                            libtorvex_found_device*** list, std::size_t* count, event_manager*) {
    libtorvex_find_filter const filter{LIBTORVEX_DEVICE_TYPE_FT260, vendor, product};
    return libtorvex_find_devices(&filter, 1, list, count) == LIBTORVEX_OK;
}

bool ft260_handle::get_serial(libtorvex_found_device* found, std::string& serial) {
    char text[16];
    if (libtorvex_get_serial(found, text) != LIBTORVEX_OK) {
        return false;
    }
    serial.assign(text, strnlen(text, sizeof text));
    return true;
}

bool ft260_handle::free_found(libtorvex_found_device** list) {
    return list == nullptr || libtorvex_free_found(list) == LIBTORVEX_OK;
}

bool ft260_handle::ok() const {
    return device_ != nullptr;
}

bool ft260_handle::write(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
                         std::uint8_t const* data, std::uint32_t data_length) {
    std::lock_guard lock(mutex_);
    return write_locked(address, reg, reg_length, data, data_length);
}

bool ft260_handle::read(std::uint8_t address, std::uint8_t* buffer, std::uint16_t length) {
    std::lock_guard lock(mutex_);
    return read_locked(address, buffer, length);
}

bool ft260_handle::read(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
                        std::uint8_t* buffer, std::uint16_t length) {
    std::lock_guard lock(mutex_);
    // Both halves run under one lock, so no other thread's traffic on this handle can come between
    // setting the register and reading it.
    return write_locked(address, reg, reg_length, nullptr, 0) &&
           read_locked(address, buffer, length);
}

// Splits the register and data bytes into reports of up to 60: 100 bytes go as 60 with START
// (0x02) and 40 with STOP (0x04), while 60 or fewer go as one report with both (0x06). A total of
// zero sends nothing and returns true.
bool ft260_handle::write_locked(std::uint8_t address, std::uint8_t const* reg,
                                std::uint32_t reg_length, std::uint8_t const* data,
                                std::uint32_t data_length) {
    // A null pointer makes its length zero, so the copy loop below does not read through it.
    if (reg == nullptr) {
        reg_length = 0;
    }
    if (data == nullptr) {
        data_length = 0;
    }
    std::uint64_t const total = std::uint64_t{reg_length} + data_length;
    std::uint64_t sent = 0;
    while (sent < total) {
        ft260_report report{};
        auto const chunk =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(total - sent, write_payload));
        std::uint8_t condition = 0;
        if (sent == 0) {
            condition |= condition_start;
        }
        if (total - sent <= write_payload) {
            condition |= condition_stop;
        }
        report[0] = report_i2c_write;
        report[1] = address & 0x7F;
        report[2] = condition;
        report[3] = static_cast<std::uint8_t>(chunk);
        for (std::uint32_t i = 0; i < chunk; ++i) {
            std::uint64_t const at = sent + i;
            // One index runs across both buffers: with two register bytes, at = 2 picks data[0].
            report[4 + i] = at < reg_length ? reg[at] : data[at - reg_length];
        }
        // A failed report leaves the transaction open: a STOP sent now would
        // end a write the target took only part of as if it were whole.
        if (!write_interrupt(report.data())) {
            return false;
        }
        sent += chunk;
    }
    return true;
}

// Sends one request for the whole length, then collects input reports until all of it has arrived;
// 100 bytes need at least two, such as 62 and 38. An empty read succeeds without touching the bus.
bool ft260_handle::read_locked(std::uint8_t address, std::uint8_t* buffer, std::uint16_t length) {
    if (length == 0 || buffer == nullptr) {
        return true;
    }
    if (stale_input_) {
        // Better a failed read than one that returns another's answer.
        if (!drain_stale_input()) {
            return false;
        }
        stale_input_ = false;
    }
    ft260_report request{};
    request[0] = report_i2c_read;
    request[1] = address & 0x7F;
    request[2] = condition_start | condition_stop;
    // The length goes low byte first: 300 (0x012C) is sent as 0x2C, 0x01.
    request[3] = static_cast<std::uint8_t>(length & 0xFF);
    request[4] = static_cast<std::uint8_t>(length >> 8);
    if (!write_interrupt(request.data())) {
        return false;
    }
    std::uint8_t* into = buffer;
    std::uint16_t remaining = length;
    // A skipped report leaves remaining unchanged and the loop waits for another. On failure the
    // bytes already copied stay in the buffer, so its content counts only when the result is true.
    while (remaining > 0) {
        ft260_report report{};
        if (!read_interrupt(report.data()) ||
            take_input_report(report, into, remaining) == ft260_input::failed) {
            // The rest of this read's answer may still come.
            stale_input_ = true;
            return false;
        }
    }
    return true;
}

bool ft260_handle::drain_stale_input() {
    if (device_ == nullptr) {
        return false;
    }
    // The shorter of the two limits: 50 ms with the default read limit of 1000 ms, 20 ms if that
    // limit is set to 20.
    auto const quiet = static_cast<unsigned>(
        std::min<std::chrono::milliseconds::rep>(quiet_interval.count(), read_timeout_.load()));
    for (int i = 0; i < stale_reports; ++i) {
        ft260_report stale{};
        std::size_t size = stale.size();
        auto const got = libtorvex_read_within(device_, stale.data(), &size, quiet);
        if (got == LIBTORVEX_ERROR_TIMEOUT) {
            return true;
        }
        if (got != LIBTORVEX_OK) {
            return false;
        }
    }
    // Eight reports came without a silence; stale_input_ stays set, so the next read drains again.
    return false;
}

bool ft260_handle::set_i2c_speed(std::uint16_t khz) {
    if (khz < slowest_khz || khz > fastest_khz) {
        return false;
    }
    ft260_report report{};
    report[0] = report_system_setting;
    report[1] = setting_i2c_clock;
    report[2] = static_cast<std::uint8_t>(khz & 0xFF);
    report[3] = static_cast<std::uint8_t>(khz >> 8);
    std::lock_guard lock(mutex_);
    return write_feature(report.data());
}

// Takes busy from bit 0 of the byte after the id, and leaves it untouched when the transfer fails.
bool ft260_handle::check_i2c_status(bool& busy) {
    ft260_report report{};
    report[0] = report_i2c_status;
    std::lock_guard lock(mutex_);
    if (!read_feature(report.data())) {
        return false;
    }
    busy = (report[1] & 0x01) != 0;
    return true;
}

// The report carries the levels and directions of all pins together, so a change starts from a
// fresh copy and writes the other bits back as found. The mutex spans both transfers; otherwise
// two threads changing different pins could undo each other's work.
template <class Change> bool ft260_handle::change_gpio(Change change) {
    ft260_report report{};
    report[0] = report_gpio;
    std::lock_guard lock(mutex_);
    if (!read_feature(report.data())) {
        return false;
    }
    change(report);
    // Set again so that the write names the GPIO report whatever the read or the change left in
    // byte 0.
    report[0] = report_gpio;
    return write_feature(report.data());
}

bool ft260_handle::set_gpio_dir(ft260_gpio pin, ft260_gpio_dir dir) {
    return change_gpio([&](ft260_report& report) {
        set_bit(report[level_byte(pin) + 1], pin_mask(pin), dir == ft260_gpio_dir::output);
    });
}

bool ft260_handle::write_gpio(ft260_gpio pin, bool level) {
    return change_gpio(
        [&](ft260_report& report) { set_bit(report[level_byte(pin)], pin_mask(pin), level); });
}

bool ft260_handle::read_gpio(ft260_gpio pin, bool& level) {
    ft260_report report{};
    report[0] = report_gpio;
    std::lock_guard lock(mutex_);
    if (!read_feature(report.data())) {
        return false;
    }
    level = (report[level_byte(pin)] & pin_mask(pin)) != 0;
    return true;
}

bool ft260_handle::system_setting(std::uint8_t request, std::uint8_t value) {
    ft260_report report{};
    report[0] = report_system_setting;
    report[1] = request;
    report[2] = value;
    std::lock_guard lock(mutex_);
    return write_feature(report.data());
}

bool ft260_handle::set_gpioa_function(ft260_gpioa_function function) {
    return system_setting(setting_gpioa_function, static_cast<std::uint8_t>(function));
}

bool ft260_handle::set_gpiog_function(ft260_gpiog_function function) {
    return system_setting(setting_gpiog_function, static_cast<std::uint8_t>(function));
}

bool ft260_handle::set_interrupt_enable(bool enable) {
    return system_setting(setting_interrupt_enable, enable ? 1 : 0);
}

bool ft260_handle::write_interrupt(void* report) {
    return _ft260_xfer(report, LIBTORVEX_ENDPOINT_IO, true);
}

bool ft260_handle::write_feature(void* report) {
    return _ft260_xfer(report, LIBTORVEX_ENDPOINT_FEATURE, true);
}

bool ft260_handle::read_interrupt(void* report) {
    return _ft260_xfer(report, LIBTORVEX_ENDPOINT_IO, false);
}

bool ft260_handle::read_feature(void* report) {
    return _ft260_xfer(report, LIBTORVEX_ENDPOINT_FEATURE, false);
}

// Carries one whole report in either direction. The size is fixed here at 64 bytes, so report must
// point to a full ft260_report.
bool ft260_handle::_ft260_xfer(void* report, libtorvex_endpoint endpoint, bool write) {
    if (device_ == nullptr) {
        return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(report);
    std::size_t size = sizeof(ft260_report);
    if (write) {
        return libtorvex_write(device_, bytes, size, endpoint) == LIBTORVEX_OK;
    }
    if (endpoint == LIBTORVEX_ENDPOINT_FEATURE) {
        return libtorvex_read(device_, bytes, &size, endpoint) == LIBTORVEX_OK;
    }
    // The chip may stay silent (a target that holds the bus, a lost
    // report): the wait is bounded, so no caller holds the mutex for good.
    auto const timeout = static_cast<unsigned>(read_timeout_.load());
    return libtorvex_read_within(device_, bytes, &size, timeout) == LIBTORVEX_OK;
}

} // namespace qor::core
