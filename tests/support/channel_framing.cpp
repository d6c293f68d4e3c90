/*
 * Takes the host's framed bytes apart and puts frames around the device's replies, so that a
 * simulated device deals in plain streams. `Install` hooks both directions into the driver. Only
 * the incoming one keeps state, as a frame can be split between calls.
 */
#include "channel_framing.h"

#include <algorithm>

namespace qorzen::sim {

// The length goes low byte first, so 300 becomes 2C 01. It has 16 bits, so a payload must not
// exceed 65535 bytes.
std::vector<uint8_t> ChannelFraming::Frame(uint8_t command, std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame{command};
    if (command == 0x50 || command == 0x51 || command == 0x60 || command == 0x61)
        frame.insert(frame.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    if (command != 0x11) {
        frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
        frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<uint8_t> ChannelFraming::unwrap(std::span<const uint8_t> bytes) {
    std::lock_guard guard(lock);
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    std::vector<uint8_t> stream;
    size_t at = 0;
    while (at < pending.size()) {
        if (pending[at] != 0x20) {
            // Counts skipped bytes, not frames: the search for the next 0x20 moves one byte at a
            // time.
            ++errors;
            ++at;
            continue;
        }
        if (pending.size() - at < 3)
            break;
        const size_t length = pending[at + 1] | pending[at + 2] << 8;
        // Leaves `at` on the frame's first byte, so the erase below keeps its header for the next
        // call.
        if (pending.size() - at - 3 < length)
            break;
        stream.insert(stream.end(), pending.begin() + static_cast<std::ptrdiff_t>(at + 3),
                      pending.begin() + static_cast<std::ptrdiff_t>(at + 3 + length));
        at += 3 + length;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    return stream;
}

std::vector<uint8_t> ChannelFraming::wrap(std::span<const uint8_t> bytes) {
    std::vector<uint8_t> wire;
    for (size_t at = 0; at < bytes.size();) {
        // 70000 bytes make frames of 65535 and 4465; empty input makes none.
        const size_t n = std::min<size_t>(bytes.size() - at, 0xFFFF);
        const auto frame = Frame(0x21, bytes.subspan(at, n));
        wire.insert(wire.end(), frame.begin(), frame.end());
        at += n;
    }
    return wire;
}

std::shared_ptr<ChannelFraming> ChannelFraming::Install(LoopbackDriver& driver) {
    auto framing = std::make_shared<ChannelFraming>();
    // The lambda's copy keeps the framing alive as long as the driver holds this hook.
    driver.toDevice = [framing](std::span<const uint8_t> bytes) {
        return framing->unwrap(bytes);
    };
    driver.toHost = &ChannelFraming::wrap;
    return framing;
}

size_t ChannelFraming::malformed() const {
    std::lock_guard guard(lock);
    return errors;
}

} // namespace qorzen::sim
