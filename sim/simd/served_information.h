#pragma once

// What a simulated device tells about itself beyond identity and settings:
// hardware information, its MAC address, the script status and a running real-time clock the
// host can read and set. Without these answers each request waits for its
// timeout, several seconds for the clock and the script status.

#include "sim/simulated_device.h"

#include <array>
#include <chrono>
#include <cstdint>

namespace qorzen::sim {

struct DeviceInformation {
    // Day, month, year of manufacture.
    uint8_t day = 15, month = 12;
    uint16_t year = 2025;
    std::array<uint8_t, 2> hardwareRevision{2, 1};
    std::array<uint8_t, 2> bootloaderVersion{3, 4};
    // Where the device clock stands when the answers are installed; it runs
    // on from there like a real one and is moved by the host's SetRTC.
    std::chrono::system_clock::time_point clock =
        std::chrono::sys_days{std::chrono::year{2025} / 3 / 9} + std::chrono::hours{14} +
        std::chrono::minutes{5} + std::chrono::seconds{7};
    bool scriptRunning = false;
    // The address of the device's first Ethernet port.
    std::array<uint8_t, 6> mac{0x00, 0xFC, 0x70, 0x12, 0x34, 0x56};
};

void AnswerInformation(SimulatedDevice& device, const DeviceInformation& info = {});

} // namespace qorzen::sim
