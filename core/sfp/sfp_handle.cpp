/*
 * Identifies the module in one carrier slot and carries its later transfers. The constructor runs
 * identify once, which checks bus, presence and vendor and ends with ok_ and both model records
 * set, or leaves them unset. Reads and writes pass through transact, which holds the carrier's
 * slot lock while it points the switch at this slot and runs the transfer, so that the two slots
 * cannot mix. An update_mark flags the slot on the carrier for as long as it lives.
 */
#include "core/sfp/sfp_handle.h"

#include "core/event_manager.h"
#include "core/sfp/qksfp_handle.h"

#include <mutex>

using qor::core::ft260_gpio;

namespace {

bool valid(qor::core::sfp_slot slot) {
    return slot == qor::core::sfp_slot::slot1 || slot == qor::core::sfp_slot::slot2;
}

// Selects `slot` unless the switch already points at it; the slot lock is held.
bool select(qksfp_handle& carrier, qksfp_handle::slot_lock const& held, qor::core::sfp_slot slot) {
    auto const number = static_cast<std::uint8_t>(slot);
    if (carrier.selected_slot(held) == number) {
        return true;
    }
    return valid(slot) && carrier.select_slot(held, number);
}

} // namespace

sfp_handle::sfp_handle(std::shared_ptr<qor::core::i2c_comm>& carrier, qor::core::event_manager* em,
                       qor::core::sfp_slot slot)
    : bus_(carrier), em_(em), slot_(slot) {
    identify();
}

void sfp_handle::error(char const* text) const {
    if (em_ != nullptr) {
        em_->add_event(text, qor::core::event_level::error);
    }
}

void sfp_handle::identify() {
    auto bus = bus_.lock();
    if (!bus) {
        return;
    }
    if (!bus->ok()) {
        error("Could not open SFP communications");
        return;
    }
    if (!bus->set_i2c_speed(100)) {
        error("Could not set SFP I2C speed");
        return;
    }
    bool busy = false;
    if (!bus->check_i2c_status(busy) || busy) {
        error("Error on SFP I2C");
        return;
    }
    auto* carrier = dynamic_cast<qksfp_handle*>(bus.get());
    if (carrier == nullptr) {
        return;
    }
    // The presence line reads high for an empty slot. Each slot has its own pin on the carrier, so
    // the switch need not point at this slot yet.
    bool absent = true;
    if (!valid(slot_) ||
        !carrier->read_gpio(
            slot_ == qor::core::sfp_slot::slot1 ? ft260_gpio::gpiod : ft260_gpio::gpiog, absent)) {
        error("Could not determine if SFP connected");
        return;
    }
    // An empty slot is an ordinary result, so no event is raised.
    if (absent) {
        return;
    }
    // The register field is four zero bytes: the module firmware reads it so.
    qor::core::sfp_msa_table table{};
    if (!read(qor::core::SFP_ADDR_MSA, int{0}, table)) {
        error("Could not get SFP MSA table");
        return;
    }
    // Stored only after a full read but before the vendor check, so the text getters also answer
    // for a module that is then refused.
    msa_ = table;
    if (vendor_name() != qor::core::MSA_VENDOR_NAME) {
        return;
    }
    auto const part = vendor_part_number();
    auto const* info = qor::core::find_sfp_info(part);
    auto const* device = qor::core::find_sfp_device_info(part);
    if (info == nullptr || device == nullptr) {
        return;
    }
    // Set together and last: when ok_ is true, both pointers are non-null.
    info_ = info;
    device_info_ = device;
    ok_ = true;
}

std::string sfp_handle::vendor_name() const {
    return qor::core::sfp_msa_text(msa_.vendor_name);
}

std::string sfp_handle::vendor_part_number() const {
    return qor::core::sfp_msa_text(msa_.vendor_part_number);
}

std::string sfp_handle::vendor_serial() const {
    return qor::core::sfp_msa_text(msa_.vendor_serial);
}

bool sfp_handle::in_bootloader(bool& in) {
    // The offset as a 64-bit register field: 0x7E and seven zero bytes.
    std::uint64_t const offset = 126;
    std::uint8_t state = 0;
    if (!read(qor::core::SFP_ADDR_MSA, offset, state)) {
        return false;
    }
    in = state == 0x03 || state == 0xAA;
    return true;
}

bool sfp_handle::update_slot() {
    auto bus = bus_.lock();
    if (!bus) {
        return false;
    }
    auto* carrier = dynamic_cast<qksfp_handle*>(bus.get());
    if (carrier == nullptr) {
        return true;
    }
    auto const held = carrier->lock_slot();
    if (!select(*carrier, held, slot_)) {
        error("Could not update QK-SFP slot");
        return false;
    }
    return true;
}

bool sfp_handle::transact(std::function<bool(qor::core::i2c_comm&)> const& transaction) {
    auto bus = bus_.lock();
    if (!bus) {
        return false;
    }
    auto* carrier = dynamic_cast<qksfp_handle*>(bus.get());
    if (carrier == nullptr) {
        return transaction(*bus);
    }
    // The lock has to outlast the transaction, or another thread could turn the switch midway. It
    // is declared after bus and so released first, while bus still keeps the carrier alive.
    auto const held = carrier->lock_slot();
    if (!select(*carrier, held, slot_)) {
        error("Could not update QK-SFP slot");
        return false;
    }
    return transaction(*bus);
}

sfp_handle::update_mark::update_mark(sfp_handle const& handle)
    : bus_(handle.bus_), slot_(static_cast<std::uint8_t>(handle.slot_)) {
    auto bus = bus_.lock();
    if (auto* carrier = dynamic_cast<qksfp_handle*>(bus.get())) {
        // The lock is a temporary that ends with this statement. It covers only the setting of the
        // mark; the mark itself keeps scans off the slot during the update.
        carrier->begin_update(carrier->lock_slot(), slot_);
    }
}

sfp_handle::update_mark::~update_mark() {
    // A carrier dropped meanwhile has nothing left to clear.
    auto bus = bus_.lock();
    if (auto* carrier = dynamic_cast<qksfp_handle*>(bus.get())) {
        carrier->end_update(carrier->lock_slot(), slot_);
    }
}
