#pragma once

#include <cstdint>

namespace qorzen {

// One miscellaneous I/O pin of a device, counted from 1.
struct MiscIOPin {
    uint64_t pin = 0;
    bool digitalInput = false;
    bool secondFlag = false; // set by the firmware on some pins; nothing reads it
    bool analogInput = false;
};

} // namespace qorzen
