#pragma once

#include <cstdint>

namespace qorzen {

// One miscellaneous I/O pin of a device, counted from 1.
struct MiscIOPin {
    uint64_t number = 0;
    bool digital = false;   // readable as a digital line
    bool otherFlag = false; // set by the firmware on some pins; nothing reads it
    bool analog = false;    // readable as an analog input
};

} // namespace qorzen
