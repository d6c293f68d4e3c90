#pragma once

#include "qorzen/message/supported_features_message.h"

#include <cstdint>
#include <memory>
#include <span>

namespace qorzen {

// The reply to extended command 0x18, command word first.
class SupportedFeaturesPacket {
public:
    // Never null: a malformed reply gives an empty set.
    static std::shared_ptr<SupportedFeaturesMessage>
    DecodeToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen
