#pragma once

#include "qorzen/message/generic_binary_status_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// Asks for the size and status of a generic binary file kept by index.
class GenericBinaryStatusPacket {
public:
    // The 16 request bytes: zero but the index at 12.
    static std::vector<uint8_t> EncodeArguments(uint16_t index);

    // Null for a reply under 16 bytes.
    static std::shared_ptr<GenericBinaryStatusMessage>
    DecodeToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen
