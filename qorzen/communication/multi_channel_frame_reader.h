#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qorzen {

// Cuts the QUARTZ/JADE link into its frames. Every frame starts with a
// command byte; lengths are little-endian:
//   0x11:                      command, two payload bytes
//   0x50, 0x51, 0x60, 0x61:    command, four uninterpreted bytes, length16, payload
//   0x10, 0x20, 0x21, 0x30, 0x31, 0x40, 0x41, 0x52, 0x62, 0x70, 0x71, 0x80, 0x81:
//                              command, length16, payload
// Any other byte cannot start a frame and is dropped on its own.
class MultiChannelFrameReader {
public:
    struct Frame {
        uint8_t command = 0;
        std::vector<uint8_t> payload;
    };

    // Channel data, by channel index 0..2.
    static std::optional<size_t> ChannelOf(uint8_t command);
    static constexpr uint8_t HostData = 0x20;
    static constexpr uint8_t ReadMemorySD = 0x52;

    void append(const uint8_t* bytes, size_t length);
    // The next whole frame, or none when more bytes are needed. Each byte
    // dropped on the way is announced to `dropped`.
    std::optional<Frame> next(const std::function<void()>& dropped);
    // Forgets the buffered bytes and any frame begun.
    void reset();

    size_t buffered() const { return fifo.size() - consumed; }

private:
    enum class State : uint32_t {
        Command = 0,
        ExtraHeader = 1,
        Length = 2,
        Payload = 3,
    };

    const uint8_t* front() const { return fifo.data() + consumed; }

    State state = State::Command;
    uint16_t payloadLength = 0;
    uint8_t command = 0;
    uint64_t headerLength = 0;
    // Bytes before `consumed` are parsed; dropped by the next append.
    std::vector<uint8_t> fifo;
    size_t consumed = 0;
};

} // namespace qorzen
