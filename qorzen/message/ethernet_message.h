#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <optional>

namespace qorzen {

// An Ethernet or automotive-Ethernet frame; `data` is the frame from the
// destination address on, without the frame check sequence.
class EthernetMessage : public Frame {
public:
    struct ExtendedStatus {
        bool byte3Bit6 = false;
        bool byte3Bit7 = false;
        bool byte4Bit0 = false;
        bool byte4Bit1 = false;
        uint8_t byte7Value = 0;
        uint8_t byte6Value = 0;
    };

    std::optional<uint32_t> fcs;
    bool statusError = false;
    // Transmit: send the frame as it is instead of padding it to 60 bytes.
    bool noPadding = false;
    bool byte1Bit5 = false;
    bool byte3Bit5 = false;
    bool byte1Bit4 = false;
    std::optional<ExtendedStatus> extendedStatus;
    // Six bits carried in the record header.
    std::optional<uint8_t> auxValue;
};

} // namespace qorzen
