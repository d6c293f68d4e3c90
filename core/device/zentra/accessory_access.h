/*
 * Helpers through which accessory components reach their device's Zentra channel and event
 * manager, tolerating a null owner.
 */
#pragma once

#include "core/device/device.h"
#include "core/device/zentra/zentra_communication.h"
#include "core/event_manager.h"

namespace qor::core::accessory_access {

// Extended-data sub-command that reads an accessory's firmware version.
inline constexpr std::uint32_t read_version_opcode = 8;

// Null also when the communication component is absent or of another class.
inline zentra_communication* communication_of(device* owner) {
    return owner ? dynamic_cast<zentra_communication*>(
                       owner->get(device_component::type::communication))
                 : nullptr;
}

inline void report(device* owner, char const* text) {
    if (owner && owner->em()) {
        owner->em()->add_event(text, event_level::info);
    }
}

} // namespace qor::core::accessory_access
