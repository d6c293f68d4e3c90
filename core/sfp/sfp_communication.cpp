/*
 * Opens and closes a session with one SFP module through its sfp_handle. open() selects the slot,
 * checks that the same module is still there, reflashes it if it sits in its bootloader, and sets
 * the slot's control pins; open_ becomes true only after all of that. Most failures are also
 * reported as error events.
 */
#include "core/sfp/sfp_communication.h"

#include "core/device/components/software_updater.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_msa.h"

#include <algorithm>

namespace {

using qor::core::ft260_gpio;
using pin = qksfp_handle::mcp23008_handle::gpio_pin;

} // namespace

sfp_communication::sfp_communication(qor::core::software_updater* updater,
                                     std::unique_ptr<sfp_handle> handle)
    : updater_(updater), handle_(std::move(handle)) {}

// Defaulted here, where sfp_handle's header is included, because unique_ptr needs the complete
// type to delete it.
sfp_communication::~sfp_communication() = default;

void sfp_communication::error(char const* text) const {
    if (auto* em = handle_->events()) {
        em->add_event(text, qor::core::event_level::error);
    }
}

// Reads the MSA table afresh and compares vendor name, part number and serial with the copy the
// handle keeps. A failed read raises an event; a mismatch only returns false.
bool sfp_communication::same_module() {
    qor::core::sfp_msa_table fresh{};
    if (!handle_->read(qor::core::SFP_ADDR_MSA, int{0}, fresh)) {
        error("Failed to read SFP MSA table during verification");
        return false;
    }
    auto const& known = handle_->msa_table();
    return fresh.vendor_name == known.vendor_name &&
           fresh.vendor_part_number == known.vendor_part_number &&
           fresh.vendor_serial == known.vendor_serial;
}

// Flashes the newest locally stored firmware for the module's part number. A default-constructed
// version from the store means that none was found, and a null updater_ makes the result false.
bool sfp_communication::recover(qor::core::status_callback const& callback) {
    auto const* row = qor::core::find_sfp_device_info(handle_->vendor_part_number());
    if (row == nullptr) {
        error("Unknown SFP part number");
        return false;
    }
    // Only the local store is looked at: nothing is downloaded here.
    qor::core::fw_source const store(nullptr, nullptr, qor::core::DEFAULT_FW_DIST_REPO);
    auto const version = store.get_latest_local(row->fw_dist_id);
    if (version == qor::core::fw_version{}) {
        error("Failed to find local SFP firmware");
        return false;
    }
    auto const package = store.get_firmware(row->fw_dist_id, version);
    return updater_ != nullptr && updater_->flash(package, callback);
}

// Drives three pins low: expander pin0, GPIOA and GPIOB for slot 1, or pin1, GPIO3 and GPIOF for
// slot 2. They are outputs since the carrier's set_up. A bus that is not a qksfp_handle has none
// of these pins, so there is nothing to do and the call succeeds.
bool sfp_communication::set_default_levels() {
    auto const bus = handle_->bus();
    if (!bus) {
        error("Could not set default SFP IO values");
        return false;
    }
    auto* carrier = dynamic_cast<qksfp_handle*>(bus.get());
    if (carrier == nullptr) {
        return true;
    }
    auto const slot = handle_->slot();
    if (slot != qor::core::sfp_slot::slot1 && slot != qor::core::sfp_slot::slot2) {
        error("Could not set default SFP IO values");
        return false;
    }
    bool const one = slot == qor::core::sfp_slot::slot1;
    bool const done =
        carrier->expander().read_modify_write_pin(qksfp_handle::mcp23008_handle::gpio,
                                                  one ? pin::pin0 : pin::pin1, false) &&
        carrier->write_gpio(one ? ft260_gpio::gpioa : ft260_gpio::gpio3, false) &&
        carrier->write_gpio(one ? ft260_gpio::gpiob : ft260_gpio::gpiof, false);
    if (!done) {
        error("Could not set default SFP IO values");
    }
    return done;
}

bool sfp_communication::open(qor::core::status_callback callback, unsigned long flags) {
    // Cleared first, so a failed reopen does not leave an earlier session marked open.
    open_ = false;
    auto const bus = handle_->bus();
    if (!bus || !handle_->ok() || !bus->ok()) {
        return false;
    }
    // Must come before same_module, whose read has to reach this handle's slot.
    if (!handle_->update_slot()) {
        return false;
    }
    // Another module in the slot fails silently: the device must be found anew.
    if (!same_module()) {
        return false;
    }
    bool in_bootloader = false;
    if (!handle_->in_bootloader(in_bootloader)) {
        error("Failed to determine if device in bootloader");
        return false;
    }
    // A broken update is repaired by connecting.
    if (in_bootloader && !recover(callback)) {
        return false;
    }
    if ((flags & keep_io_levels) == 0 && !set_default_levels()) {
        return false;
    }
    open_ = true;
    return true;
}

// Selects the slot again without repeating the checks of open() or changing open_.
bool sfp_communication::notify_reopen() {
    if (!handle_->bus()) {
        error("Failed to update slot");
        return false;
    }
    if (!handle_->update_slot()) {
        error("Failed to update slot");
        return false;
    }
    return true;
}

bool sfp_communication::close() {
    open_ = false;
    return true;
}

void sfp_communication::add_disconnect_handle(std::function<void()> const&) {}
