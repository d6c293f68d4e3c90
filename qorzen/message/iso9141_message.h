#pragma once

#include "qorzen/message/message.h"

#include <array>
#include <cstdint>

namespace qorzen {

// A K-Line message; `data` holds the bytes after the three header bytes.
class ISO9141Message : public Frame {
public:
    std::array<uint8_t, 3> header{};
    // Transmit: special requests sent without header or data.
    bool specialFlagA = false;
    bool specialFlagB = false;
    bool statusBit0 = false;
    bool statusBit1 = false;
    bool statusBit2 = false;
    bool statusBit3 = false;
};

} // namespace qorzen
