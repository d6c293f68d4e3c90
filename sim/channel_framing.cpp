/*
 * Translates between framed wire bytes and the plain stream of a simulated device. Host bytes
 * gather in a locked buffer until a frame is whole; 0x20 payloads then join the stream, while 0x51
 * frames become sector reads handed to a callback. Device bytes leave as 0x21 frames and need no
 * state. Installing it hooks both directions into a loopback driver and answers the reads from
 * disk 1 with 0x52 frames.
 */
#include "sim/channel_framing.h"

#include <algorithm>

namespace qorzen::sim {

std::vector<uint8_t> ChannelFraming::Frame(uint8_t command, std::span<const uint8_t> payload) {
    std::vector<uint8_t> frame{command};
    if (command == 0x50 || command == 0x51 || command == 0x60 || command == 0x61)
        frame.insert(frame.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    // The length is 16 bits, low byte first: 300 bytes give 2C 01. A longer payload than 65535
    // must be split by the caller.
    if (command != 0x11) {
        frame.push_back(static_cast<uint8_t>(payload.size() & 0xFF));
        frame.push_back(static_cast<uint8_t>(payload.size() >> 8));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

std::vector<uint8_t> ChannelFraming::unwrap(std::span<const uint8_t> bytes) {
    std::vector<MemoryRead> asked;
    std::vector<uint8_t> stream;
    {
        std::lock_guard guard(lock);
        pending.insert(pending.end(), bytes.begin(), bytes.end());
        stream = unwrapPending(asked);
    }
    // Runs after the lock is released, so a callback may call memoryReads() without blocking on
    // its own thread.
    if (onMemoryRead)
        for (const auto& read : asked)
            onMemoryRead(read);
    return stream;
}

std::vector<uint8_t> ChannelFraming::unwrapPending(std::vector<MemoryRead>& asked) {
    std::vector<uint8_t> stream;
    size_t at = 0;
    while (at < pending.size()) {
        if (pending[at] == 0x51) {
            if (pending.size() - at < 7)
                break;
            MemoryRead read;
            for (size_t i = 0; i < 4; ++i)
                read.sector |= uint32_t{pending[at + 1 + i]} << (8 * i);
            read.amount = static_cast<uint16_t>(pending[at + 5] | pending[at + 6] << 8);
            reads.push_back(read);
            asked.push_back(read);
            at += 7;
            continue;
        }
        // Skips a single byte to find the next known command, so a run of five stray bytes counts
        // as five errors.
        if (pending[at] != 0x20) {
            ++errors;
            ++at;
            continue;
        }
        if (pending.size() - at < 3)
            break;
        const size_t length = pending[at + 1] | pending[at + 2] << 8;
        // A partial frame stays buffered from its command byte: 20 05 00 with three payload bytes
        // waits for two more.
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
        // 70000 bytes become frames of 65535 and 4465; empty input yields none.
        const size_t n = std::min<size_t>(bytes.size() - at, 0xFFFF);
        const auto frame = Frame(0x21, bytes.subspan(at, n));
        wire.insert(wire.end(), frame.begin(), frame.end());
        at += n;
    }
    return wire;
}

std::shared_ptr<ChannelFraming> ChannelFraming::Install(LoopbackDriver& driver) {
    auto framing = std::make_shared<ChannelFraming>();
    // The captured pointer keeps the framing alive as long as this hook exists.
    driver.toDevice = [framing](std::span<const uint8_t> bytes) {
        return framing->unwrap(bytes);
    };
    driver.toHost = &ChannelFraming::wrap;
    // Holds the device by reference, so the device must outlive this callback.
    framing->onMemoryRead = [&device = driver.device()](const MemoryRead& read) {
        const auto bytes =
            device.disk(1).read(uint64_t{read.sector} * SimulatedDisk::SectorSize, read.amount);
        std::vector<uint8_t> frames;
        for (size_t at = 0; at < bytes.size(); at += MemoryFrameChunk) {
            const size_t n = std::min(MemoryFrameChunk, bytes.size() - at);
            const auto frame = Frame(0x52, std::span(bytes).subspan(at, n));
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        device.sendUnframed(std::move(frames));
    };
    return framing;
}

std::vector<ChannelFraming::MemoryRead> ChannelFraming::memoryReads() const {
    std::lock_guard guard(lock);
    return reads;
}

size_t ChannelFraming::malformed() const {
    std::lock_guard guard(lock);
    return errors;
}

} // namespace qorzen::sim
