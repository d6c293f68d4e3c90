#pragma once

// The script engine of a simulated device: it answers the status request
// (0xE0) with a 66-byte status on NetID 224 built from values the test sets
// by key, stop and start (0x42, 0x43) on NetID 0 while keeping the running
// bit, the flash erase (0xEA) on NetID 25, and the prepare-load request
// (0xF4) with the NetID 244 messages the test lines up. It counts what it
// was asked, so a test can wait for the poll after a change.

#include "sim/simulated_device.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qorzen::sim {

class SimulatedScriptEngine {
public:
    // Installs the answers; the device keeps them after this object is gone.
    explicit SimulatedScriptEngine(SimulatedDevice& device);

    // A status value by its key (0 the running bit, 10 the engine version,
    // 16 bit 7 of byte 1; 15 is the host's own and not kept).
    void set(uint8_t key, uint64_t value);
    uint64_t get(uint8_t key) const;
    bool running() const { return get(0) != 0; }
    // The status reply as it goes out.
    std::array<uint8_t, 66> status() const;
    // When set, status requests go unanswered.
    void silence(bool silent);
    // What each prepare-load request is answered with, one NetID 244
    // message per payload, in order.
    void preloadReplies(std::vector<std::vector<uint8_t>> payloads);

    size_t polls() const;
    // Waits until at least `count` status requests have come.
    bool waitForPolls(size_t count, std::chrono::milliseconds timeout) const;
    size_t stops() const;
    size_t starts() const;
    // The argument bytes of every erase request.
    std::vector<std::vector<uint8_t>> erases() const;

private:
    struct Shared {
        mutable std::mutex lock;
        mutable std::condition_variable polled;
        std::array<uint8_t, 66> status{};
        bool silent = false;
        std::vector<std::vector<uint8_t>> preload;
        size_t polls = 0, stops = 0, starts = 0;
        std::vector<std::vector<uint8_t>> erases;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

} // namespace qorzen::sim
