#pragma once

// The device end of the QUARTZ/JADE link for a simulated device: the host's
// packets arrive in 0x20 frames and are unwrapped, the device's stream goes
// back in 0x21 frames of the first channel.

#include "sim/loopback_driver.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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

    // The host's raw memory reads (0x51: sector32, amount16), as they came.
    struct MemoryRead {
        uint32_t sector = 0;
        uint16_t amount = 0;
    };
    std::vector<MemoryRead> memoryReads() const;
    // Answers each raw memory read; Install sets it to send the SD card's
    // bytes back in 0x52 frames of at most MemoryFrameChunk bytes.
    std::function<void(const MemoryRead&)> onMemoryRead;
    static constexpr size_t MemoryFrameChunk = 8192;

private:
    // Needs `lock`.
    std::vector<uint8_t> unwrapPending(std::vector<MemoryRead>& asked);

    mutable std::mutex lock;
    std::vector<uint8_t> pending;
    size_t errors = 0;
    std::vector<MemoryRead> reads;
};

} // namespace qorzen::sim
