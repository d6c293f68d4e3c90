#pragma once

#include "qorzen/message/script_status_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// The payload of a NetID 224 packet.
class ScriptStatus {
public:
    // Null unless the payload is exactly Size bytes.
    static std::shared_ptr<ScriptStatusMessage> DecodeToMessage(std::span<const uint8_t> bytes);

    static constexpr size_t Size = 66;
};

} // namespace qorzen
