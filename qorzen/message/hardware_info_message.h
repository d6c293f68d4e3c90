#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// Manufacture date, hardware revision and bootloader version of a device.
class HardwareInfo : public Message {
public:
    struct Date {
        uint8_t day = 0;
        uint8_t month = 0;
        uint16_t year = 0;
    };
    struct Version {
        uint8_t major = 0;
        uint8_t minor = 0;
    };

    HardwareInfo() : Message(Type::HardwareInfo) {}

    Date manufactureDate;
    Version hardwareRevision;
    Version bootloaderVersion;
};

} // namespace qorzen
