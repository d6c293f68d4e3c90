#pragma once

// The TEAL bootloader personality of the simulated device: entered on
// command 0xA0 (or started in), it takes the host's bytes raw, answers the
// bootloader's own frames and goes back to the application on 0x21. It
// shares the handshake's keys and schedules with the library.

#include "sim/simulated_device.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace qorzen::sim {

class SimulatedTEALBootloader {
public:
    // One command frame as the bootloader read it.
    struct Frame {
        uint8_t address = 0;
        uint8_t command = 0;
        std::vector<uint8_t> data; // without the pad byte
        bool padded = false;
        std::vector<uint8_t> wire;
    };

    struct Setup {
        uint8_t productId = 0x21;
        uint32_t serial = 0;                    // keys the handshake and the records
        std::optional<uint32_t> reportedSerial; // in the version reply; unset: `serial`
        uint32_t version = 0x0503;              // the version field of the version reply
        uint16_t blockSize = 2048;
        size_t versionLength = 24;    // bytes of the version reply's data
        bool reversedPadding = false; // the ONYX 2's even counts
        bool encrypted = false;       // records arrive enciphered
        int silentHandshakes = 0;     // the first n handshakes go unanswered
        bool answerBitOff = false;    // flips one bit of the handshake answer
        // What the progress queries report after the program command; the
        // last one repeats.
        std::vector<uint32_t> coreCounts{0xFFFFFFFF};
        // The progress answers of these steps (from 0) follow a failure
        // frame, the two written at once.
        std::set<size_t> coreCountsAfterFailure;
        std::set<uint8_t> failing;    // commands answered with status 0x7F
        std::set<uint8_t> unanswered; // commands not answered at all
        // Replies to these commands are cut to this many bytes.
        std::map<uint8_t, size_t> truncated;
    };

    // Registers the 0xA0 handler on `device`; `inBootloader` starts there.
    SimulatedTEALBootloader(std::shared_ptr<SimulatedDevice> device, Setup setup,
                            bool inBootloader = false);
    ~SimulatedTEALBootloader();

    void enter();
    void leave();
    bool active() const;

    std::vector<Frame> frames() const;
    std::vector<uint8_t> commands() const;
    // The records written, by address (deciphered when encrypted).
    std::map<uint32_t, std::vector<uint8_t>> records() const;
    std::vector<uint8_t> coreImage() const;
    size_t protocolErrors() const;
    size_t resyncBytes() const;

private:
    // The count of command and data bytes a command comes with; needs `lock`.
    // None for codes it does not know.
    std::optional<size_t> commandLength(const std::vector<uint8_t>& payload) const;
    void input(std::span<const uint8_t> bytes);
    void handle(const Frame& frame);
    void reply(uint8_t status, const std::vector<uint8_t>& data = {},
               std::optional<size_t> cut = std::nullopt);

    std::shared_ptr<SimulatedDevice> device;
    mutable std::mutex lock;
    Setup setup;
    bool inside = false;
    std::vector<uint8_t> pending;
    std::vector<Frame> received;
    std::map<uint32_t, std::vector<uint8_t>> written;
    std::vector<uint8_t> core;
    size_t coreStep = 0;
    bool programming = false;
    int handshakes = 0;
    size_t errors = 0;
    size_t resync = 0;
};

} // namespace qorzen::sim
