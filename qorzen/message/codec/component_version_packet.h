#pragma once

#include "qorzen/message/component_versions_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// The reply to extended command 0x1A, command word first.
class ComponentVersionPacket {
public:
    // Never null: a malformed reply gives an empty list.
    static std::shared_ptr<ComponentVersionsMessage>
    DecodeToMessage(std::span<const uint8_t> bytes);

    static constexpr size_t EntrySize = 16;
};

} // namespace qorzen
