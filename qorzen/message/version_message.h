#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qorzen {

// The version of one firmware image.
struct DeviceAppVersion {
    uint8_t major = 0;
    uint8_t minor = 0;

    friend bool operator==(const DeviceAppVersion&, const DeviceAppVersion&) = default;
};

// Firmware versions, one entry per chip; an empty entry is a chip that
// reported none. The main reply carries one entry, the secondary reply the rest.
class VersionMessage : public Message {
public:
    VersionMessage() : Message(Type::DeviceVersion) {}

    std::vector<std::optional<DeviceAppVersion>> versions;
    bool secondary = false;
};

} // namespace qorzen
