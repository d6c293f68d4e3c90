#pragma once

// The device end of the QUARTZ/JADE link for a simulated device: the host's
// packets arrive in 0x20 frames and are unwrapped, the device's stream goes
// back in 0x21 frames of the first channel.

#include "loopback_driver.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace qorzen::sim {

class ChannelFraming {
public:
    // One frame as the link carries it: the command, four header bytes for
    // 0x50, 0x51, 0x60 and 0x61, the 16-bit length (none for 0x11), the payload.
    static std::vector<uint8_t> Frame(uint8_t command, std::span<const uint8_t> payload);

    // The payloads of the whole 0x20 frames in `bytes`; a cut frame waits
    // for the next call. Anything else the host sends is counted as malformed.
    std::vector<uint8_t> unwrap(std::span<const uint8_t> bytes);
    // The device's bytes in 0x21 frames.
    static std::vector<uint8_t> wrap(std::span<const uint8_t> bytes);

    // Puts the framing between `driver` and its simulated device.
    static std::shared_ptr<ChannelFraming> Install(LoopbackDriver& driver);

    size_t malformed() const;

private:
    mutable std::mutex lock;
    std::vector<uint8_t> pending;
    size_t errors = 0;
};

} // namespace qorzen::sim
