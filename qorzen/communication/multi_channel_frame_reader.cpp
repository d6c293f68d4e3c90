/*
 * Splits a byte stream that arrives in arbitrary pieces into command frames. append adds bytes to
 * a queue, and next steps a state machine over them until a frame is whole or the bytes run out.
 * State is kept between calls, so a caller appends, then calls next until it returns nothing.
 */
#include "qorzen/communication/multi_channel_frame_reader.h"

namespace qorzen {

std::optional<size_t> MultiChannelFrameReader::ChannelOf(uint8_t cmd) {
    switch (cmd) {
    case 0x21:
        return 0;
    case 0x31:
        return 1;
    case 0x41:
        return 2;
    default:
        return std::nullopt;
    }
}

void MultiChannelFrameReader::append(const uint8_t* bytes, size_t length) {
    // Parsed bytes go once per read, not once per frame.
    fifo.erase(fifo.begin(), fifo.begin() + static_cast<std::ptrdiff_t>(consumed));
    consumed = 0;
    fifo.insert(fifo.end(), bytes, bytes + length);
}

void MultiChannelFrameReader::reset() {
    state = State::Command;
    payloadLength = 0;
    command = 0;
    headerLength = 0;
    fifo.clear();
    consumed = 0;
}

std::optional<MultiChannelFrameReader::Frame>
MultiChannelFrameReader::next(const std::function<void()>& dropped) {
    for (;;) {
        switch (state) {
        case State::Command:
            if (buffered() == 0)
                return std::nullopt;
            // The command byte is only looked at; a frame's bytes count as consumed once the whole
            // frame is present.
            command = *front();
            headerLength = 1;
            switch (command) {
            case 0x10:
            case 0x20:
            case 0x21:
            case 0x30:
            case 0x31:
            case 0x40:
            case 0x41:
            case 0x52:
            case 0x62:
            case 0x70:
            case 0x71:
            case 0x80:
            case 0x81:
                payloadLength = 0;
                state = State::Length;
                break;
            case 0x50:
            case 0x51:
            case 0x60:
            case 0x61:
                state = State::ExtraHeader;
                break;
            case 0x11:
                // This frame has no length field: it is complete at three bytes, the command and
                // two more.
                payloadLength = 2;
                state = State::Payload;
                break;
            default:
                // The state stays Command, so the next pass tries the following byte as a frame
                // start.
                ++consumed;
                if (dropped)
                    dropped();
                break;
            }
            break;
        case State::ExtraHeader:
            // No wait is needed here, because the Length state waits for the skipped bytes too.
            // For 0x50 the header grows to 5, the length sits at offsets 5 and 6, and the payload
            // starts at 7.
            headerLength += 4;
            state = State::Length;
            break;
        case State::Length:
            if (buffered() < headerLength + 2)
                return std::nullopt;
            payloadLength =
                static_cast<uint16_t>(front()[headerLength] | front()[headerLength + 1] << 8);
            headerLength += 2;
            state = State::Payload;
            break;
        case State::Payload: {
            if (buffered() < headerLength + payloadLength)
                return std::nullopt;
            Frame frame;
            frame.command = command;
            const uint8_t* payload = front() + headerLength;
            // The payload is copied out, so the frame outlives later appends. A zero length gives
            // an empty payload.
            frame.payload.assign(payload, payload + payloadLength);
            consumed += headerLength + payloadLength;
            state = State::Command;
            return frame;
        }
        }
    }
}

} // namespace qorzen
