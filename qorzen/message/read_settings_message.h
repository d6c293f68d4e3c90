#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// The reply to a settings read. `data` is the settings block when `response` is
// 0, else the whole reply.
class ReadSettingsMessage : public RawMessage {
public:
    ReadSettingsMessage() : RawMessage(Type::ReadSettings) {}

    uint8_t response = 0;
};

} // namespace qorzen
