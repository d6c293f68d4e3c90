// Arbitrary frames into raw-Ethernet reassembly, then a round trip of the rest
// of the input as one outgoing chunk. Reassembly must stay bounded and a chunk
// sent must come back whole.
#include "qorzen/communication/ethernet_packetizer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using qorzen::EthernetPacketizer;

const EthernetPacketizer::MACAddress Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const EthernetPacketizer::MACAddress Device = {0x00, 0xFC, 0x70, 0x01, 0x02, 0x03};

EthernetPacketizer Make() {
    EthernetPacketizer p;
    p.hostMac = Host;
    p.deviceMac = Device;
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Frames: a length byte pair, then that many bytes; the 24-byte header is
    // given our addresses and EtherType unless the frame's first byte is odd,
    // so both accepted and foreign frames get through to the checks.
    EthernetPacketizer receiver = Make();
    size_t offset = 0;
    size_t received = 0;
    while (offset + 2 <= size) {
        const size_t n = std::min<size_t>(size - offset - 2, data[offset] | data[offset + 1] << 8);
        offset += 2;
        std::vector<uint8_t> frame(data + offset, data + offset + n);
        offset += n;
        if (frame.size() >= EthernetPacketizer::HeaderLength && (frame[0] & 1) == 0) {
            std::copy(Host.begin(), Host.end(), frame.begin());
            std::copy(Device.begin(), Device.end(), frame.begin() + 6);
            frame[12] = 0xCA;
            frame[13] = 0xB2;
        }
        const size_t before = received;
        if (receiver.inputUp(frame))
            received += receiver.outputUp().size();
        // One frame adds at most the reassembled chunk it completes.
        if (received - before > EthernetPacketizer::MaxChunk + 0xFFFF)
            std::abort();
        if (size - offset < 2 || data[offset] == 0xFF)
            break;
    }

    // The rest of the input goes down as one chunk and back up unchanged.
    const std::vector<uint8_t> chunk(data + offset, data + size);
    EthernetPacketizer sender = Make();
    sender.inputDown(chunk);
    EthernetPacketizer echo = Make();
    bool ready = false;
    for (auto& wire : sender.outputDown()) {
        EthernetPacketizer::EthernetPacket frame(wire);
        if (frame.decodeError || frame.payload.size() > EthernetPacketizer::MaxPayload)
            std::abort();
        frame.destinationMac = Host;
        frame.sourceMac = Device;
        frame.etherType = EthernetPacketizer::DeviceEtherType;
        ready = echo.inputUp(frame.getBytestream());
    }
    if (!ready || echo.outputUp() != chunk)
        std::abort();
    return 0;
}
