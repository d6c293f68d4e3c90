#pragma once

// The Airtap stack of a simulated device: it answers command 0xDD from a
// state the test sets, clears the pending flags the host acknowledges and
// counts the header polls, so a test can wait for the poll after a change.

#include "qorzen/message/airtap_response_message.h"
#include "sim/simulated_device.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::sim {

struct AirtapState {
    uint8_t sleepFlags = 0;
    uint16_t sleepValue = 0;
    std::vector<Airtap::CaptureInfo> captures;
    uint8_t vinFlags = 0;
    std::map<uint16_t, uint32_t> signals; // what signal reads give; absent: refused
    std::optional<std::string> vin;       // absent: the request goes unanswered
    bool setSucceeds = true;
    // What the host sent: acknowledgement masks, set signals (signal, raw value).
    std::vector<std::vector<uint8_t>> acknowledged;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> set;
};

// A capture entry with its status byte and the pending flags of slots 0
// and 1; the other fields are filled from `seed`.
Airtap::CaptureInfo Capture(uint8_t status, bool slot0Pending, bool slot1Pending,
                            uint8_t seed = 0x10);

class SimulatedAirtap {
public:
    // Installs the answers; the device keeps them after this object is gone.
    explicit SimulatedAirtap(SimulatedDevice& device);

    void configure(const std::function<void(AirtapState&)>& change);
    AirtapState state() const;
    // When set, header polls go unanswered.
    void silence(bool silent);

    size_t polls() const;
    // Waits until at least `count` header polls have been answered or ignored.
    bool waitForPolls(size_t count, std::chrono::milliseconds timeout) const;

private:
    struct Shared {
        mutable std::mutex lock;
        mutable std::condition_variable polled;
        AirtapState state;
        bool silent = false;
        size_t polls = 0;
    };
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

} // namespace qorzen::sim
