#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// 512 bytes read from the device's flash memory.
class FlashMemoryMessage : public RawMessage {
public:
    uint16_t startAddress = 0;
};

// 512 bytes read from the device's SD card.
class ZenReadMemorySDMessage : public RawMessage {
public:
    uint32_t startAddress = 0;
};

} // namespace qorzen
