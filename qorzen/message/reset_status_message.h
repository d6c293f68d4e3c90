#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <optional>

namespace qorzen {

// The status report a live device sends now and then. Only its arrival matters
// to the library; the members are passed on as read.
class ResetStatusMessage : public Message {
public:
    ResetStatusMessage() : Message(Type::ResetStatus) {}

    // The report's first two words times 25, kept in 16 bits.
    uint16_t scaledWord0 = 0;
    uint16_t scaledWord1 = 0;
    bool byte4Bit0 = false;
    bool byte4Bit1 = false;
    bool byte4Bit2 = false;
    bool byte4Bit3 = false;
    bool byte4Bit4 = false;
    bool byte4Bit5 = false;
    bool byte4Bit6 = false;
    bool byte4Bit7 = false;
    bool byte5Bit1 = false;
    bool byte5Bit2 = false;
    bool byte5Bit3 = false;
    bool byte5Bit4 = false;
    bool byte5Bit5 = false;
    // Present when the report holds at least 26 bytes.
    std::optional<uint16_t> optionalWord11;
    std::optional<uint16_t> optionalWord12;
};

} // namespace qorzen
