/*
 * Splits a byte stream into reply frames with a state machine that takes one header byte per step
 * and the data in bulk. input drains the ring into a list of frames and output hands over the
 * finished ones. At most one frame is unfinished, and it is the last in the list.
 */
#include "qorzen/bootloader/teal_packetizer.h"

#include <algorithm>

namespace qorzen::Bootloader {

bool TEALPacketizer::input(RingBuffer& bytes) {
    while (bytes.size() > 0) {
        const uint8_t byte = bytes[0];
        switch (state) {
        case State::Hunt:
            bytes.pop_front();
            if (byte == 0xAA) {
                // Added at the sync byte already, so that the later states can fill frames.back();
                // a bad status byte removes it again.
                frames.emplace_back();
                state = State::Status;
            }
            break;
        case State::Status:
            bytes.pop_front();
            // Status bytes differ from 0x77 in bit 3 only (0x7F is failure).
            if ((byte & ~0x08) == Success) {
                frames.back().status = byte;
                state = State::LengthLow;
            } else {
                frames.pop_back();
                state = State::Hunt;
            }
            break;
        case State::LengthLow:
            bytes.pop_front();
            frames.back().length = byte;
            state = State::LengthHigh;
            break;
        case State::LengthHigh:
            bytes.pop_front();
            frames.back().length = static_cast<uint16_t>(frames.back().length | byte << 8);
            // With no data to wait for, the frame is finished here; the Data state would need one
            // more byte to notice it.
            if (frames.back().length == 0) {
                frames.back().complete = true;
                state = State::Hunt;
            } else {
                frames.back().data.reserve(frames.back().length);
                state = State::Data;
            }
            break;
        case State::Data: {
            auto& frame = frames.back();
            // Stops at the frame's end: with 1000 of 1536 bytes present, at most 536 are taken,
            // and the rest is searched for the next sync byte.
            const size_t take = std::min(bytes.size(), frame.length - frame.data.size());
            const size_t at = frame.data.size();
            frame.data.resize(at + take);
            bytes.read(frame.data.data() + at, 0, take);
            bytes.pop(take);
            if (frame.data.size() == frame.length) {
                frame.complete = true;
                state = State::Hunt;
            }
            break;
        }
        }
    }
    // Also true for a frame completed by an earlier call and not yet fetched.
    return std::any_of(frames.begin(), frames.end(), [](const RxFrame& f) { return f.complete; });
}

std::vector<TEALPacketizer::RxFrame> TEALPacketizer::output() {
    std::vector<RxFrame> done, waiting;
    for (auto& frame : frames)
        (frame.complete ? done : waiting).push_back(std::move(frame));
    frames = std::move(waiting);
    return done;
}

void TEALPacketizer::reset() {
    // State and list are reset together, because every state but Hunt relies on a frame being
    // present.
    state = State::Hunt;
    frames.clear();
}

} // namespace qorzen::Bootloader
