// Arbitrary frames into the raw-Ethernet discovery's reply reader, as one
// probe captures them. Most frames are given a device's header so the
// bytes reach the packetizer and decoder behind it; whatever is found must
// carry a six-character serial and a handle naming the probed interface and
// the sender.
#include "qorzen/drivers/pcap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using qorzen::EthernetPacketizer;
using qorzen::PCAP;

const EthernetPacketizer::MACAddress Host = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (PCAP::knownInterfaces.empty())
        PCAP::knownInterfaces.push_back({Host, "fuzz0", "", nullptr});
    constexpr size_t Index = 0;
    qorzen::RingBuffer pending(4096);
    std::vector<qorzen::FoundDevice> found;
    size_t offset = 0;
    while (offset + 2 <= size) {
        const size_t n = std::min<size_t>(size - offset - 2, data[offset] | data[offset + 1] << 8);
        offset += 2;
        std::vector<uint8_t> frame(data + offset, data + offset + n);
        offset += n;
        // Frames with an odd first byte keep their own header.
        if (frame.size() >= EthernetPacketizer::HeaderLength && (frame[0] & 1) == 0) {
            std::copy(Host.begin(), Host.end(), frame.begin());
            frame[6] = 0x00;
            frame[7] = 0xFC;
            frame[8] = 0x70;
            frame[12] = 0xCA;
            frame[13] = 0xB2;
        }
        PCAP::TakeReply(frame, Index, pending, found);
    }
    for (const auto& device : found) {
        if (std::strlen(device.serial) != 6 ||
            static_cast<uint32_t>(device.handle) >> 24 != Index || !device.makeDriver)
            std::abort();
    }
    return 0;
}
