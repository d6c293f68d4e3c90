#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// One component of the device with its version.
struct ComponentVersion {
    bool valid = false;
    uint8_t recordByte2 = 0;
    // Matched against the device model's chip identifiers.
    uint32_t identifier = 0;
    // One number per byte, most significant first.
    uint32_t dotVersion = 0;
    uint32_t recordWord12 = 0;
    uint8_t recordByte1 = 0;
};

class ComponentVersionsMessage : public Message {
public:
    ComponentVersionsMessage() : Message(Type::ComponentVersions) {}

    // In reply order; empty for a malformed reply.
    std::vector<ComponentVersion> versions;
};

} // namespace qorzen
