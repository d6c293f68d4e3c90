#pragma once

#include "core/sfp/i2c_comm.h"
#include "libtorvex/libtorvex.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace qor::core {

class event_manager;

// GPIO0 to GPIO5 are the chip's numbered pins, then GPIOA to GPIOH.
enum class ft260_gpio : std::uint8_t {
    gpio0 = 0,
    gpio1 = 1,
    gpio2 = 2,
    gpio3 = 3,
    gpio4 = 4,
    gpio5 = 5,
    gpioa = 6,
    gpiob = 7,
    gpioc = 8,
    gpiod = 9,
    gpioe = 10,
    gpiof = 11,
    gpiog = 12,
    gpioh = 13,
};

enum class ft260_gpio_dir : std::uint8_t { input = 0, output = 1 };
enum class ft260_gpioa_function : std::uint8_t { gpio = 0 };
enum class ft260_gpiog_function : std::uint8_t { gpio = 0 };

// Every report to and from the chip.
using ft260_report = std::array<std::uint8_t, 64>;

// What one input report does to a read that still expects `remaining` bytes
// at `into`: a report of another kind is skipped; a payload that is empty,
// longer than a report can carry or longer than what is still expected fails
// the read; otherwise it is copied and `into` and `remaining` move on.
enum class ft260_input { skipped, taken, failed };
ft260_input take_input_report(ft260_report const& report, std::uint8_t*& into,
                              std::uint16_t& remaining);

// The FT260 USB-to-I2C bridge, driven with raw HID reports. One mutex makes
// each I2C transaction and each pin change atomic against the other threads
// using the chip.
class ft260_handle : public i2c_comm {
public:
    // A read waits this long for each input report; tests shorten it.
    static constexpr std::chrono::milliseconds default_read_timeout{1000};
    static void set_read_timeout(std::chrono::milliseconds timeout);
    // After a failed read, the next one first drops input reports until the
    // bridge stays silent this long (at most the read limit): a real bus
    // delivers them at its polling intervals, so a look that does not wait
    // would miss the rest of a late answer, and the next read would take it.
    static constexpr std::chrono::milliseconds quiet_interval{50};

    // Opens the device; ok() tells whether that worked.
    explicit ft260_handle(libtorvex_found_device const* found);
    ~ft260_handle() override;
    ft260_handle(ft260_handle const&) = delete;
    ft260_handle& operator=(ft260_handle const&) = delete;

    static bool find_all(std::uint16_t vendor, std::uint16_t product,
                         libtorvex_found_device*** list, std::size_t* count, event_manager* em);
    static bool get_serial(libtorvex_found_device* found, std::string& serial);
    static bool free_found(libtorvex_found_device** list);

    bool write(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
               std::uint8_t const* data, std::uint32_t data_length) override;
    bool read(std::uint8_t address, std::uint8_t* buffer, std::uint16_t length) override;
    bool read(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
              std::uint8_t* buffer, std::uint16_t length) override;
    // 60 to 3400 kHz.
    bool set_i2c_speed(std::uint16_t khz) override;
    bool check_i2c_status(bool& busy) override;
    bool ok() const override;

    bool set_gpio_dir(ft260_gpio pin, ft260_gpio_dir dir);
    bool write_gpio(ft260_gpio pin, bool level);
    bool read_gpio(ft260_gpio pin, bool& level);
    bool set_gpioa_function(ft260_gpioa_function function);
    bool set_gpiog_function(ft260_gpiog_function function);
    bool set_interrupt_enable(bool enable);

protected:
    // One report each, without the mutex: for callers that hold it.
    bool write_interrupt(void* report);
    bool write_feature(void* report);
    bool read_interrupt(void* report);
    bool read_feature(void* report);
    bool _ft260_xfer(void* report, libtorvex_endpoint endpoint, bool write);

private:
    bool write_locked(std::uint8_t address, std::uint8_t const* reg, std::uint32_t reg_length,
                      std::uint8_t const* data, std::uint32_t data_length);
    bool read_locked(std::uint8_t address, std::uint8_t* buffer, std::uint16_t length);
    // Drops input reports until the quiet interval passes without one; false
    // when the bridge does not fall silent within a few reports or a
    // transfer fails.
    bool drain_stale_input();
    bool system_setting(std::uint8_t request, std::uint8_t value);
    // Reads the GPIO report, lets `change` alter it and writes it back.
    template <class Change> bool change_gpio(Change change);

    libtorvex_device* device_ = nullptr;
    std::mutex mutex_;
    // A read failed after its request: the rest of its answer may still
    // come, so the next read drains the bridge before it asks; it stays set
    // until a drain ends in silence. Under the mutex.
    bool stale_input_ = false;
    static std::atomic<std::chrono::milliseconds::rep> read_timeout_;
};

} // namespace qor::core
