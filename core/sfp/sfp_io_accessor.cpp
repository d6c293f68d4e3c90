/*
 * Reads and drives a module's control and status lines on its carrier. The constructor lists the
 * signals; read and write map a signal and slot to a pin and run through on_lines, which finds the
 * carrier, checks the slot and raises one event on failure. Each slot has its own pins, so the
 * slot switch and its lock play no part.
 */
#include "core/sfp/sfp_io_accessor.h"

#include "core/event_manager.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_info.h"

namespace {

using qor::core::ft260_gpio;
using pin = qksfp_handle::mcp23008_handle::gpio_pin;

void fail(sfp_handle const* handle, char const* text) {
    if (auto* em = handle->events()) {
        em->add_event(text, qor::core::event_level::error);
    }
}

} // namespace

sfp_io_accessor::sfp_io_accessor(sfp_handle* handle) : handle_(handle) {
    // The two flags agree with the methods below: true, false marks a line that read serves, and
    // false, true one that write drives.
    signals_["tx_fault"] = {tx_fault, "Transmit fault", true, false};
    signals_["tx_disable"] = {tx_disable, "Transmit disable", false, true};
    signals_["rate_sel0"] = {rate_sel0, "Rate select 0", false, true};
    if (handle_->info() != nullptr && handle_->info()->multi_gigabit) {
        signals_["rate_sel1"] = {rate_sel1, "Rate select 1", false, true};
    }
    signals_["rx_los"] = {rx_los, "Receive loss of signal", true, false};
}

namespace {

// Runs `use` with the carrier and whether the module sits in slot 1;
// `failure` is raised when the carrier is gone, the slot is neither 1 nor 2
// or `use` fails. A bus that is no carrier has no lines: nothing happens.
template <class Use> bool on_lines(sfp_handle const* handle, char const* failure, Use use) {
    auto const bus = handle->bus();
    auto* carrier = dynamic_cast<qksfp_handle*>(bus.get());
    // A dropped carrier gives a null bus and goes on to the failure below; only a live bus of
    // another kind returns here.
    if (bus && carrier == nullptr) {
        return true;
    }
    auto const slot = handle->slot();
    bool const one = slot == qor::core::sfp_slot::slot1;
    // The carrier is tested before it is dereferenced and the slot before use runs, so inside use
    // a false one means slot 2.
    bool const done =
        carrier != nullptr && (one || slot == qor::core::sfp_slot::slot2) && use(*carrier, one);
    if (!done) {
        fail(handle, failure);
    }
    return done;
}

} // namespace

bool sfp_io_accessor::read(signal const& sig, bool& level) const {
    return on_lines(handle_, "Could not read SFP IO", [&](qksfp_handle& carrier, bool one) {
        ft260_gpio pin{};
        if (sig.id == tx_fault) {
            pin = one ? ft260_gpio::gpioe : ft260_gpio::gpio4;
        } else if (sig.id == rx_los) {
            pin = one ? ft260_gpio::gpioc : ft260_gpio::gpio5;
        } else {
            return false;
        }
        bool read_level = false;
        if (!carrier.read_gpio(pin, read_level)) {
            return false;
        }
        level = read_level;
        return true;
    });
}

bool sfp_io_accessor::write(signal const& sig, bool level) {
    return on_lines(handle_, "Could not write SFP IO", [&](qksfp_handle& carrier, bool one) {
        switch (sig.id) {
        case tx_disable:
            // The disable lines of both slots are pins of the same expander, so the write changes
            // one pin and has to keep the other slot's level.
            return carrier.expander().read_modify_write_pin(qksfp_handle::mcp23008_handle::gpio,
                                                            one ? pin::pin0 : pin::pin1, level);
        case rate_sel0:
            return carrier.write_gpio(one ? ft260_gpio::gpioa : ft260_gpio::gpio3, level);
        case rate_sel1:
            return carrier.write_gpio(one ? ft260_gpio::gpiob : ft260_gpio::gpiof, level);
        default:
            return false;
        }
    });
}
