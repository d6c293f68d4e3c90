#pragma once
// The device's side of a live stream, for the benchmarks: receive records,
// the packets that carry them, and the host's path from transport reads to
// decoded messages.

#include "qorzen/base/packetizer.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/decoder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <vector>

namespace bench {

using qorzen::Packetizer;

inline void Ignore(qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {}

inline void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// One long-form packet on `netId`, as the device sends it.
inline std::vector<uint8_t> Frame(const Packetizer& p, uint16_t netId,
                                  const std::vector<uint8_t>& payload) {
    // Header byte, length counted from the sync byte, NetID, payload.
    std::vector<uint8_t> packet(5 + payload.size(), 0);
    Put(packet, 1, payload.size() + 6, 2);
    Put(packet, 3, netId, 2);
    std::copy(payload.begin(), payload.end(), packet.begin() + 5);
    p.packetWrap(packet, false);
    return packet;
}

// The CAN receive record: 24 bytes, plus bytes 8 and up of a long FD frame
// from offset 28.
inline std::vector<uint8_t> CanRecord(uint32_t seq, bool fd) {
    std::vector<uint8_t> b(fd ? 28 + 56 : 24, 0);
    uint16_t word0 = uint16_t((seq & 0x7FF) << 2);
    if (fd)
        word0 |= 1 << 13 | 1 << 14;
    Put(b, 0, word0, 2);
    b[4] = fd ? 15 : 8;
    for (int i = 0; i < 8; ++i)
        b[6 + i] = uint8_t(seq + i);
    Put(b, 16, seq * 40ull, 8);
    if (fd) {
        b[23] |= 0x80;
        for (size_t i = 28; i < b.size(); ++i)
            b[i] = uint8_t(seq + i);
    }
    return b;
}

// An Ethernet frame of `frame` bytes: 1,500 by default, 9,000 a jumbo one.
inline std::vector<uint8_t> EthernetRecord(uint32_t seq, size_t frame = 1500) {
    std::vector<uint8_t> b(28 + frame, uint8_t(seq));
    std::fill(b.begin(), b.begin() + 28, 0);
    Put(b, 16, seq * 40ull, 8);
    Put(b, 26, frame, 2);
    return b;
}

// A disk-data packet of `size` bytes, as the device sends it.
inline std::vector<uint8_t> DiskBlock(uint32_t seq, size_t size) {
    std::vector<uint8_t> packet = {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(size), uint8_t(size >> 8)};
    packet.resize(packet.size() + size, uint8_t(seq));
    if (size % 2 == 0)
        packet.push_back(0x41);
    return packet;
}

// Feeds `bytes` through the ring, packetizer and decoder `read` bytes at a
// time, as the transport would; counts decoded messages into `decoded`.
// False when the ring overflows.
inline bool DecodeReads(const std::vector<uint8_t>& bytes, size_t read, qorzen::RingBuffer& ring,
                        Packetizer& packetizer, qorzen::Decoder& decoder, size_t& decoded) {
    // The read thread's list, kept from read to read.
    std::vector<std::shared_ptr<qorzen::Packet>> packets;
    for (size_t offset = 0; offset < bytes.size(); offset += read) {
        const size_t n = std::min(read, bytes.size() - offset);
        if (!ring.write(bytes.data() + offset, n))
            return false;
        if (!packetizer.input(ring))
            continue;
        packetizer.output(packets);
        for (const auto& packet : packets) {
            std::shared_ptr<qorzen::Message> message;
            if (decoder.decode(message, packet))
                ++decoded;
            benchmark::DoNotOptimize(message.get());
        }
        packets.clear();
    }
    return true;
}

} // namespace bench
