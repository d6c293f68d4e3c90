#pragma once

#include "core/device/components/status_callback.h"
#include "core/event_manager.h"
#include "core/fw_version.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class sfp_handle;

// The waits of a module update. Tests shorten them; the defaults are what
// the module firmware needs.
struct sfp_update_timing {
    std::chrono::milliseconds entry_delay{2000};
    std::chrono::milliseconds entry_timeout{1000};
    std::chrono::milliseconds init_delay{10};
    std::chrono::milliseconds init_timeout{2000};
    std::chrono::milliseconds erase_delay{2000};
    std::chrono::milliseconds erase_timeout{6000};
    std::chrono::milliseconds flash_timeout{1000};
    std::chrono::milliseconds poll_interval{1};
    // Between the switch to the application and the look at where it runs.
    std::chrono::milliseconds app_start{2000};
};

// The flashing procedure both module targets share: the MCU through its
// bootloader and the PHY through the MCU application. A subclass names the
// commands of its target. Every transfer is one of the handle's slot-locked
// transactions; events go to the handle's event manager.
class sfp_updater {
public:
    // Status bits of the update status byte.
    static constexpr std::uint8_t SFP_STATUS_ERROR = 0x02;
    static constexpr std::uint8_t SFP_STATUS_ERASE_BUSY = 0x04;
    static constexpr std::uint8_t SFP_STATUS_WRITE_BUSY = 0x08;
    static constexpr std::uint8_t SFP_STATUS_READY = 0x20;
    static constexpr std::uint8_t SFP_STATUS_FLASH_READY = 0x40;
    static constexpr std::size_t chunk_size = 128;
    // Sent data is programmed every this many bytes and at the end.
    static constexpr std::size_t flash_block = 2048;

    static void set_timing(sfp_update_timing const& timing);
    static sfp_update_timing timing();

    explicit sfp_updater(sfp_handle* handle) : handle_(handle) {}
    virtual ~sfp_updater() = default;
    sfp_updater(sfp_updater const&) = delete;
    sfp_updater& operator=(sfp_updater const&) = delete;

    virtual bool require_bootloader() const = 0;
    virtual bool read_status(std::uint8_t& status) const = 0;
    virtual bool request_flash_init() = 0;
    virtual bool request_firmware_erase(std::size_t size) = 0;
    virtual bool send_firmware(std::uint8_t const* data, std::size_t length) = 0;
    virtual bool flash_sent_firmware() = 0;
    virtual bool switch_to_app() = 0;
    virtual bool get_firmware_version(qor::core::fw_version& version) const = 0;

    // The whole update of the target. With `expected`, the target must
    // report that version afterwards; without, any version but 0.0.0 and
    // 255.255.255. Device scans leave the module's slot alone meanwhile.
    bool flash(std::vector<std::uint8_t> const& image, qor::core::status_callback const& callback,
               qor::core::fw_version const* expected);

    // Sleeps `initial_delay_ms`, then reads the status until the `set` bits
    // are set and the `clear` bits clear, or `timeout_ms` (steady clock)
    // passes. A zero timeout is one read that fails only on a failed read or
    // the error bit.
    bool poll_status(std::uint64_t initial_delay_ms, std::uint64_t timeout_ms,
                     std::function<bool(std::uint8_t&)> const& reader, std::uint8_t set,
                     std::uint8_t clear) const;

protected:
    // A command with its data, and a command read of `length` reply bytes.
    bool command(std::uint8_t address, std::uint8_t code, std::uint8_t const* data = nullptr,
                 std::uint32_t length = 0) const;
    bool command_read(std::uint8_t address, std::uint8_t code, std::uint8_t* reply,
                      std::size_t length) const;
    void event(char const* text,
               qor::core::event_level level = qor::core::event_level::error) const;

    sfp_handle* handle_;

private:
    bool reach_target(bool in_bootloader, qor::core::status_callback const& report);
    bool send_image(std::vector<std::uint8_t> const& image,
                    qor::core::status_callback const& report);
    bool bootloader_status(std::uint8_t& status) const;
};
