// Arbitrary link bytes into the multi-channel frame reader, in reads of
// sizes the input chooses, with the first channel's payloads fed through a
// ring to the stream packetizer as the decoding thread does. Every byte must
// end in a frame, a dropped byte or the buffer, and nothing may throw.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/multi_channel_frame_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

size_t HeaderOf(uint8_t command) {
    switch (command) {
    case 0x11:
        return 1;
    case 0x50:
    case 0x51:
    case 0x60:
    case 0x61:
        return 7;
    default:
        return 3;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the read size, so frames are cut at every boundary.
    const size_t readSize = 1 + data[0] % 64;
    data += 1;
    size -= 1;

    qorzen::MultiChannelFrameReader reader;
    // Made once: a ring of the link's size per input would dominate the run.
    static qorzen::RingBuffer channel(qorzen::Driver::RxRingSize);
    channel.clear();
    qorzen::Packetizer packetizer([](qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {});
    size_t dropped = 0;
    size_t framed = 0;
    for (size_t at = 0; at < size; at += readSize) {
        const size_t n = std::min(readSize, size - at);
        reader.append(data + at, n);
        while (auto frame = reader.next([&] { ++dropped; })) {
            if (frame->payload.size() > 0xFFFF)
                std::abort();
            framed += HeaderOf(frame->command) + frame->payload.size();
            if (qorzen::MultiChannelFrameReader::ChannelOf(frame->command) == 0u &&
                channel.write(frame->payload) && packetizer.input(channel))
                packetizer.output();
        }
        if (dropped + framed + reader.buffered() != at + n)
            std::abort();
    }
    return 0;
}
