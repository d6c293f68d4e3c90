#pragma once

#include "qorzen/base/network.h"

#include <cstdint>

namespace qorzen {

// The NetID whose script-engine network number is `number`; NetID Invalid for
// numbers no NetID has (74, and everything above 100).
Network::NetID NetIDFromRuneletNetwork(uint8_t number);

} // namespace qorzen
