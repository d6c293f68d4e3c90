#pragma once

#include <cstdint>

namespace qorzen {

// Bit-rate codes as the device stores them; the order is the device's.
enum class CANBaudrate : uint8_t {
    Baud20k = 0,
    Baud33k = 1,
    Baud50k = 2,
    Baud62k = 3,
    Baud83k = 4,
    Baud100k = 5,
    Baud125k = 6,
    Baud250k = 7,
    Baud500k = 8,
    Baud800k = 9,
    Baud1M = 10,
    Baud666k = 11,
    Baud2M = 12,
    Baud4M = 13,
    Baud5M = 14,
    Baud6667k = 15,
    Baud8M = 16,
    Baud10M = 17,
};

// The following are stored as one byte each and passed through unchanged.
enum class LINMode : uint8_t {
    Sleep = 0,
    Slow = 1,
    Normal = 2,
    Fast = 3,
};

enum class VELGPTPProfile : uint8_t {
    Standard = 0,
    Automotive = 1,
};

enum class VELGPTPRole : uint8_t {
    Disabled = 0,
    Passive = 1,
    Master = 2,
    Slave = 3,
};

enum class LinuxConfigurationPort : uint8_t {
    USB = 0,
    Ethernet01 = 1,
};

} // namespace qorzen
