#pragma once

#include "qorzen/base/ring_buffer.h"

#include <cstdint>
#include <vector>

namespace qorzen::Bootloader {

// Cuts the TEAL bootloader's reply frames (AA, status, length16, data) out
// of the driver's receive ring. A frame may arrive in pieces; the state and
// the partial frame wait for the next call.
class TEALPacketizer {
public:
    struct RxFrame {
        uint8_t sync = 0xAA;
        uint16_t length = 0;
        uint8_t status = 0x7F;
        std::vector<uint8_t> data;
        bool complete = false;
    };

    static constexpr uint8_t Success = 0x77;
    static constexpr uint8_t Failure = 0x7F;

    // Consumes every byte the ring holds; true when a complete frame waits.
    bool input(RingBuffer& bytes);
    // The complete frames in arrival order; partial ones stay.
    std::vector<RxFrame> output();
    void reset();

private:
    enum class State : int { Hunt = 0, Status = 1, LengthLow = 2, LengthHigh = 3, Data = 4 };

    State state = State::Hunt;
    std::vector<RxFrame> frames;
};

} // namespace qorzen::Bootloader
