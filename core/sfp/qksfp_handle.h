#pragma once

#include "core/sfp/ft260_handle.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// A QK-SFP carrier: an FT260 bridge with two SFP slots behind it, a GPIO
// expander for the per-slot outputs and the status LED, and a slot switch
// that connects the bus to one slot's module.
class qksfp_handle : public qor::core::ft260_handle {
public:
    static constexpr std::uint16_t usb_vendor = 0x093C;
    static constexpr std::uint16_t usb_product = 0x1300;
    static constexpr std::uint8_t switch_address = 0x70;

    // The MCP23008. One mutex makes each read-modify-write of a register
    // whole; it is taken before the bridge's mutex, never while that is held.
    class mcp23008_handle {
    public:
        enum gpio_pin : std::uint8_t { pin0, pin1, pin2, pin3, pin4, pin5, pin6, pin7 };
        static constexpr std::uint8_t default_address = 0x20;
        static constexpr std::uint8_t iodir = 0x00; // bit set: input
        static constexpr std::uint8_t gpio = 0x09;

        explicit mcp23008_handle(qor::core::i2c_comm* bus, std::uint8_t address = default_address);
        // False, without writing, when the read fails.
        bool read_modify_write_pin(std::uint8_t reg, gpio_pin pin, bool level);

    private:
        qor::core::i2c_comm* bus_;
        std::uint8_t address_;
        std::mutex mutex_;
    };

    // The LED thread sleeps in steps of this, checking its stop flag before
    // each; tests replace the sleep.
    static constexpr std::chrono::milliseconds led_step{10};
    static constexpr int led_steps_per_cycle = 50;
    using sleep_function = void (*)(std::chrono::milliseconds);
    static void set_led_sleep(sleep_function sleep);

    using carrier_map = std::map<std::string, std::shared_ptr<qksfp_handle>>;
    // Every carrier found, by serial: the only owner of carriers.
    static carrier_map const& carriers();
    // Brings the carrier map up to date with the attached carriers. `found`
    // keeps the scan's list for the caller, who frees it; false when the
    // search failed (the map is then empty).
    static bool refresh_carriers(libtorvex_found_device**& found, std::size_t& count);

    explicit qksfp_handle(libtorvex_found_device const* found);
    // Stops and joins the LED thread (which drives the LED pins high), then
    // the bridge closes.
    ~qksfp_handle() override;

    // Prepares the pins, stopping at the first step that fails, and starts
    // the LED thread.
    bool set_up();
    bool initialised() const { return initialised_; }
    mcp23008_handle& expander() { return expander_; }
    void run_led_thread();

    // Slot selection and the module transaction that follows it run under
    // the slot lock, so that two threads using the two slots cannot send
    // traffic to each other's module. Lock order: slot, expander, bridge.
    // It is recursive: the device scan holds it across a whole slot's
    // assembly, whose transactions take it again.
    using slot_lock = std::unique_lock<std::recursive_mutex>;
    slot_lock lock_slot();
    std::uint8_t selected_slot(slot_lock const& held) const;
    // Writes the slot to the switch and remembers it; unchanged on failure.
    bool select_slot(slot_lock const& held, std::uint8_t slot);
    // A slot whose module is being updated is left alone by device scans: an
    // assembly holds the slot lock for all its reads, which wait out the
    // bridge's read limit while the module sits in its bootloader, and the
    // update's status polls would time out behind it. Counted per slot.
    void begin_update(slot_lock const& held, std::uint8_t slot);
    void end_update(slot_lock const& held, std::uint8_t slot);
    bool updating(slot_lock const& held, std::uint8_t slot) const;

private:
    bool set_led(bool p4, bool p5, bool p6);

    mcp23008_handle expander_;
    bool initialised_ = false;
    std::uint8_t slot_ = 0; // under slot_mutex_
    // Updates running, by slot number; under slot_mutex_.
    std::array<int, 3> updates_{};
    std::recursive_mutex slot_mutex_;
    std::atomic<bool> stop_{false};
    std::thread led_thread_;
    static std::atomic<sleep_function> led_sleep_;
};
