#pragma once

#include "qorzen/message/live_data_message.h"

#include <cstdint>
#include <optional>

namespace qorzen {

// Handles and fixed-point conversion for live data. Problems go straight to
// the library's event manager, without a device.
class LiveDataUtil {
public:
    // 1, 2, 3, ... shared by the whole process; never 0, and after
    // 0xFFFFFFFE it starts again at 1 (raising 0x2043).
    static uint32_t getNewHandle();

    static double liveDataValueToDouble(const LiveDataValue& value);
    // No value (with 0x1018 or 0x1019) for a number fixed point cannot hold.
    static std::optional<LiveDataValue> liveDataDoubleToValue(const double& number);
};

} // namespace qorzen
