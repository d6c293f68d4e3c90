#pragma once

// A peripheral chip behind the simulated device's main processor: it takes
// the requests of device command 0x83 (target chip, code, payload) and
// answers with raw replies (code, status, acknowledge, data), in its
// application or its bootloader mode. Sectors arrive in two parts, the
// enciphered blocks deciphered with the image key the library uses.

#include "sim/simulated_device.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace qorzen::sim {

class SimulatedPeriphChip {
public:
    struct Request {
        uint8_t target = 0;
        uint8_t code = 0;
        std::vector<uint8_t> payload;
    };

    struct Setup {
        uint8_t chipId = 123;
        uint8_t productId = 0x21;
        uint32_t deviceWord = 0x0BADC0DE; // in the version reply; keys the handshake
        // What the first mode queries answer, in order (0: no answer); then
        // the chip's own mode, which requests 1 and 2 switch.
        std::vector<uint8_t> modes;
        uint8_t mode = 0xAF;
        std::map<uint8_t, uint8_t> acknowledge; // by code; unset: 0x77
        std::set<uint8_t> failing;              // answered with status 0
        std::set<uint8_t> unanswered;
        bool handshakeBitOff = false;
    };

    SimulatedPeriphChip(std::shared_ptr<SimulatedDevice> device, Setup setup);
    ~SimulatedPeriphChip();

    void configure(const std::function<void(Setup&)>& change);
    std::vector<Request> requests() const;
    std::vector<uint8_t> codes() const;
    uint8_t mode() const;
    // The sectors written, by address, deciphered.
    std::map<uint32_t, std::vector<uint8_t>> sectors() const;
    // Runs (on the device's receiving thread) after request 1 or 2 switched
    // the mode.
    std::function<void()> onSwitch;

private:
    std::vector<DevicePacket> handle(const HostFrame& frame);

    std::shared_ptr<SimulatedDevice> device;
    mutable std::mutex lock;
    Setup setup;
    size_t modeStep = 0;
    std::vector<Request> received;
    std::map<uint32_t, std::vector<uint8_t>> written;
    bool secondPart = false;
    uint32_t sectorAddress = 0;
};

} // namespace qorzen::sim
