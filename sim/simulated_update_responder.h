#pragma once

// The application-update side of the simulated device: update commands in
// extended command 0x1B with their pending answers, progress reports and
// finals, the 0xA2 handshake, the 0x1C reboot, and reset-status reports
// whose communication flag follows command 0x07. Shares the handshake's
// keys with the library.

#include "sim/simulated_device.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace qorzen::sim {

class SimulatedUpdateResponder {
public:
    // One update command as the device read it.
    struct Update {
        uint32_t chip = 0;
        uint8_t code = 0;
        uint8_t target = 0;
        uint32_t value = 0;
        uint32_t size = 0;
        std::vector<uint8_t> data;
        std::vector<uint8_t> header; // the 14 bytes as sent
    };

    struct Setup {
        uint8_t productId = 0x21;
        uint32_t serial = 0;
        bool encrypted = false; // Data blocks arrive enciphered
        // The first answer to each code; absent: -4 for Start, else 0.
        std::map<uint8_t, int32_t> answers;
        // What the polls of a pending command report, in order; after the
        // last one the device gives its final answer.
        std::vector<uint32_t> progress;
        // The reports at these places of `progress` are bare pending
        // answers (sub-id 0) instead of counts.
        std::set<size_t> barePending;
        // Each report comes this long after its poll.
        std::chrono::milliseconds reportDelay{0};
        // A pending command of these codes never gets its final answer.
        std::set<uint8_t> neverFinal;
        // The polls are not answered at all.
        bool silentPolls = false;
        // The length word of progress reports (14 is the right one).
        uint16_t progressLength = 14;
        // Handshake answer: its data length, and a bit flipped.
        size_t handshakeLength = 9;
        bool handshakeBitOff = false;
        // Reset-status reports answer the connection check; the first
        // `lagging` after each 0x07 still show the old flag.
        bool statusReports = true;
        int lagging = 0;
        // For this long after each 0x07 the connection check is not answered.
        std::chrono::milliseconds silentAfterEnable{0};
    };

    SimulatedUpdateResponder(std::shared_ptr<SimulatedDevice> device, Setup setup);

    void configure(const std::function<void(Setup&)>& change);
    std::vector<Update> updates() const;
    // The Data blocks by value field, deciphered when encrypted.
    std::map<uint32_t, std::vector<uint8_t>> blocks() const;
    int reboots() const;
    size_t polls() const;
    size_t handshakes() const;
    // Runs (on the device's receiving thread) after each reboot command.
    std::function<void()> onReboot;

private:
    std::vector<DevicePacket> update(const HostFrame& frame);
    std::vector<DevicePacket> poll();
    std::vector<DevicePacket> handshake(const HostFrame& frame);
    std::vector<DevicePacket> status();

    std::shared_ptr<SimulatedDevice> device;
    mutable std::mutex lock;
    Setup setup;
    std::vector<Update> received;
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::optional<uint8_t> pending; // the code waiting for its final answer
    size_t progressStep = 0;
    bool networkOn = false;
    int lagLeft = 0;
    std::chrono::steady_clock::time_point enabledAt;
    int rebootCount = 0;
    size_t handshakeCount = 0;
    size_t pollCount = 0;
};

} // namespace qorzen::sim
