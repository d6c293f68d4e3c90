/*
 * Keeps the table of attached carriers and drives each one's expander, pins, status LED and slot
 * switch. refresh_carriers matches a USB scan against the table by serial, sets up new carriers
 * and drops those that are gone or unusable. A successful set_up starts a thread that shows slot
 * occupancy on the LED until the destructor stops it. That thread takes the expander and bridge
 * mutexes but not the slot lock.
 */
#include "core/sfp/qksfp_handle.h"

#include <set>

using qor::core::ft260_gpio;
using qor::core::ft260_gpio_dir;
using pin = qksfp_handle::mcp23008_handle::gpio_pin;

namespace {

constexpr std::uint8_t iodir = qksfp_handle::mcp23008_handle::iodir;
constexpr std::uint8_t gpio = qksfp_handle::mcp23008_handle::gpio;
// A pin of the expander is an output with its IODIR bit cleared.
constexpr bool output = false;

void default_sleep(std::chrono::milliseconds step) {
    // Resumed when a signal interrupts it.
    std::this_thread::sleep_for(step);
}

} // namespace

std::atomic<qksfp_handle::sleep_function> qksfp_handle::led_sleep_{&default_sleep};

qksfp_handle::mcp23008_handle::mcp23008_handle(qor::core::i2c_comm* bus, std::uint8_t address)
    : bus_(bus), address_(address) {}

// The mutex covers the read and the write together, since each bus call locks the bridge only for
// itself; without it the LED thread could write back an old value over a slot pin changed in
// between. Setting pin5 in 0x0F uses mask 0x20 and writes 0x2F.
bool qksfp_handle::mcp23008_handle::read_modify_write_pin(std::uint8_t reg, gpio_pin pin,
                                                          bool level) {
    std::lock_guard lock(mutex_);
    std::uint8_t value = 0;
    if (!bus_->read(address_, &reg, 1, &value, 1)) {
        return false;
    }
    auto const mask = static_cast<std::uint8_t>(1u << pin);
    value = static_cast<std::uint8_t>(level ? value | mask : value & ~mask);
    return bus_->write(address_, &reg, 1, &value, 1);
}

void qksfp_handle::set_led_sleep(sleep_function sleep) {
    led_sleep_.store(sleep != nullptr ? sleep : &default_sleep);
}

namespace {

qksfp_handle::carrier_map& carrier_table() {
    static qksfp_handle::carrier_map qksfps;
    return qksfps;
}

} // namespace

qksfp_handle::carrier_map const& qksfp_handle::carriers() {
    return carrier_table();
}

bool qksfp_handle::refresh_carriers(libtorvex_found_device**& found, std::size_t& count) {
    auto& qksfps = carrier_table();
    found = nullptr;
    count = 0;
    if (!find_all(usb_vendor, usb_product, &found, &count, nullptr)) {
        found = nullptr;
        count = 0;
        qksfps.clear();
        return false;
    }
    std::set<std::string> seen;
    for (std::size_t i = 0; i < count; ++i) {
        std::string serial;
        // A device whose serial cannot be read is not marked as seen, so an entry it already has
        // is dropped below.
        if (!get_serial(found[i], serial)) {
            continue;
        }
        seen.insert(serial);
        if (qksfps.count(serial) != 0) {
            continue;
        }
        // A carrier that fails to open or to set up is still inserted; the sweep below removes it
        // because initialised() is false.
        auto carrier = std::make_shared<qksfp_handle>(found[i]);
        if (carrier->ok()) {
            carrier->set_up();
        }
        qksfps[serial] = std::move(carrier);
    }
    std::erase_if(qksfps, [&](auto const& entry) {
        auto const& [serial, carrier] = entry;
        return seen.count(serial) == 0 || !carrier->initialised() || !carrier->ok();
    });
    return true;
}

qksfp_handle::qksfp_handle(libtorvex_found_device const* found)
    : ft260_handle(found), expander_(this) {}

// The join must come before members and the bridge are destroyed, because the thread uses them up
// to its last set_led.
qksfp_handle::~qksfp_handle() {
    stop_.exchange(true);
    if (led_thread_.joinable()) {
        led_thread_.join();
    }
}

// Each && stops the chain at the first failure, which leaves initialised_ false and no thread
// running. Call it once: assigning to led_thread_ while it is joinable would terminate the
// program.
bool qksfp_handle::set_up() {
    auto const expander_steps = [this](std::initializer_list<std::pair<std::uint8_t, pin>> steps,
                                       bool level_of_gpio) {
        for (auto [reg, p] : steps) {
            // Direction steps clear the pin's IODIR bit; only the gpio steps use level_of_gpio.
            if (!expander_.read_modify_write_pin(reg, p, reg == gpio ? level_of_gpio : output)) {
                return false;
            }
        }
        return true;
    };
    bool const done =
        // The status LED, in its stopped state.
        expander_steps({{iodir, pin::pin4},
                        {iodir, pin::pin5},
                        {iodir, pin::pin6},
                        {gpio, pin::pin4},
                        {gpio, pin::pin5},
                        {gpio, pin::pin6}},
                       true) &&
        // Slot 1: transmit disable, the line driven high, the rate selects.
        expander_steps({{iodir, pin::pin0}, {iodir, pin::pin2}, {gpio, pin::pin2}}, true) &&
        set_gpioa_function(qor::core::ft260_gpioa_function::gpio) &&
        set_gpio_dir(ft260_gpio::gpioa, ft260_gpio_dir::output) &&
        set_gpio_dir(ft260_gpio::gpiob, ft260_gpio_dir::output) &&
        // Slot 2; its rate select 0 is GPIO3, free once the interrupt pin is off.
        expander_steps({{iodir, pin::pin1}, {iodir, pin::pin3}, {gpio, pin::pin3}}, true) &&
        set_interrupt_enable(false) && set_gpio_dir(ft260_gpio::gpio3, ft260_gpio_dir::output) &&
        set_gpio_dir(ft260_gpio::gpiof, ft260_gpio_dir::output);
    if (!done) {
        return false;
    }
    initialised_ = true;
    led_thread_ = std::thread([this] { run_led_thread(); });
    return true;
}

bool qksfp_handle::set_led(bool p4, bool p5, bool p6) {
    return expander_.read_modify_write_pin(gpio, pin::pin4, p4) &&
           expander_.read_modify_write_pin(gpio, pin::pin5, p5) &&
           expander_.read_modify_write_pin(gpio, pin::pin6, p6);
}

// Alternates (1, 0, 1) with a pattern for the slots, each held for 50 steps of 10 ms. A high GPIOD
// or GPIOG means slot 1 or slot 2 is empty, so with both filled the LED pins switch between (1, 0,
// 1) and (0, 1, 0) every half second. If a pin read fails, the pattern is (0, 0, 1).
void qksfp_handle::run_led_thread() {
    bool shown = false; // every other cycle shows (1, 0, 1)
    while (!stop_.load()) {
        bool slot1_empty = false;
        bool slot2_empty = false;
        bool const read =
            read_gpio(ft260_gpio::gpiod, slot1_empty) && read_gpio(ft260_gpio::gpiog, slot2_empty);
        struct levels {
            bool p4, p5, p6;
        } choice{false, false, true};
        if (read) {
            if (slot1_empty && slot2_empty) {
                choice = {true, true, true};
            } else if (slot1_empty) {
                choice = {true, false, false};
            } else if (slot2_empty) {
                choice = {false, false, false};
            } else {
                choice = {false, true, false};
            }
        }
        if (!shown) {
            choice = {true, false, true};
        }
        // A failed update is skipped for this cycle.
        set_led(choice.p4, choice.p5, choice.p6);
        shown = !shown;
        sleep_function const sleep = led_sleep_.load();
        for (int i = 0; i < led_steps_per_cycle && !stop_.load(); ++i) {
            sleep(led_step);
        }
    }
    set_led(true, true, true);
}

qksfp_handle::slot_lock qksfp_handle::lock_slot() {
    return slot_lock(slot_mutex_);
}

std::uint8_t qksfp_handle::selected_slot(slot_lock const&) const {
    return slot_;
}

// The switch takes the slot number as a bare byte with no register before it. slot_ changes only
// after the write succeeds, so a failed switch is not remembered as done.
bool qksfp_handle::select_slot(slot_lock const&, std::uint8_t slot) {
    if (!write(switch_address, nullptr, 0, &slot, 1)) {
        return false;
    }
    slot_ = slot;
    return true;
}

// Calls nest: two begins need two ends before updating() turns false. Slot numbers above 2 are
// ignored.
void qksfp_handle::begin_update(slot_lock const&, std::uint8_t slot) {
    if (slot < updates_.size()) {
        ++updates_[slot];
    }
}

void qksfp_handle::end_update(slot_lock const&, std::uint8_t slot) {
    if (slot < updates_.size() && updates_[slot] > 0) {
        --updates_[slot];
    }
}

bool qksfp_handle::updating(slot_lock const&, std::uint8_t slot) const {
    return slot < updates_.size() && updates_[slot] > 0;
}
