#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// Presence and geometry of the device's logical disk.
class LogicalDiskInfoMessage : public Message {
public:
    LogicalDiskInfoMessage() : Message(Type::LogicalDiskInfo) {}

    bool connected = false;
    uint32_t numSectors = 0;
    uint32_t recordWord6 = 0; // kept as received
    uint32_t bytesPerSector = 0;

    uint64_t getDiskSize() const { return uint64_t(numSectors) * bytesPerSector; }
};

} // namespace qorzen
