#pragma once

#include "qorzen/base/network.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// One received device packet: its network and its payload only (no sync
// byte, header, length, network id or checksum). Passed on by shared pointer.
struct Packet {
    Network network;
    std::vector<uint8_t> data;
};

} // namespace qorzen
