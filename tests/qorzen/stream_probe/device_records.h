#pragma once

// Receive records as a device writes them, one maker per kind of traffic,
// each choosing at random among the flags that make its codec set a member
// only sometimes, and the byte stream that carries them in the three packet
// forms.

#include "qorzen/base/packet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace stream_probe {

using Bytes = std::vector<uint8_t>;
using Rng = std::mt19937;

inline void Put(Bytes& b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

inline bool Coin(Rng& rng) {
    return rng() & 1;
}

inline void Fill(Rng& rng, Bytes& b, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        b[i] = uint8_t(rng());
}

// A record of `size` random bytes, which the makers then shape.
inline Bytes Block(Rng& rng, size_t size) {
    Bytes b(size);
    Fill(rng, b, 0, size);
    return b;
}

// Classic, remote, extended and FD frames of every length, and error records.
inline Bytes CanRecord(Rng& rng) {
    static constexpr size_t FdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const unsigned dlc = rng() % 16;
    const bool fd = rng() % 3 == 0;
    const size_t length = fd ? FdLength[dlc] : 8;
    Bytes b = Block(rng, length > 8 ? 20 + length : 24);
    b[4] = uint8_t((b[4] & 0xF0) | dlc);
    b[1] = fd ? uint8_t(b[1] | 0x20) : uint8_t(b[1] & ~0x20);
    b[23] = fd ? uint8_t(b[23] | 0x80) : b[23];
    b[5] = rng() % 6 == 0 ? uint8_t(b[5] | 1) : uint8_t(b[5] & ~1);
    return b;
}

// A frame of `frame` bytes, with or without a check sequence, aux value,
// extended status and transmit report.
inline Bytes EthernetRecord(Rng& rng, size_t frame) {
    const bool fcs = Coin(rng);
    Bytes b = Block(rng, 28 + frame + (fcs ? 4 : 0));
    b[0] = uint8_t(fcs ? b[0] | 1 : b[0] & ~1);
    Put(b, 26, frame + (fcs ? 4 : 0), 2);
    return b;
}

// Every count of data bytes, checksums of either model or wrong, kind bits.
inline Bytes LinRecord(Rng& rng) {
    Bytes b = Block(rng, 24);
    const unsigned n = rng() % 16;
    b[4] = uint8_t((b[4] & 0xF0) | n);
    if (n >= 2 && rng() % 3 != 0) {
        // A checksum that the classic or the enhanced model matches.
        const size_t data = n - 1;
        const bool enhanced = Coin(rng);
        const uint8_t id = uint8_t((b[0] >> 2) & 0x3F);
        const uint8_t p0 = uint8_t(((id >> 0) ^ (id >> 1) ^ (id >> 2) ^ (id >> 4)) & 1);
        const uint8_t p1 = uint8_t(~((id >> 1) ^ (id >> 3) ^ (id >> 4) ^ (id >> 5)) & 1);
        unsigned sum = enhanced ? uint8_t(id | p0 << 6 | p1 << 7) : 0;
        for (size_t i = 0; i < data; ++i) {
            sum += b[6 + i];
            if (sum > 0xFF)
                sum -= 0xFF;
        }
        const uint8_t checksum = uint8_t(~sum);
        if (data > 7)
            b[2] = checksum;
        else
            b[6 + data] = checksum;
    }
    if (rng() % 3 != 0) {
        b[0] &= 0xFC; // no error bits
        b[3] &= 0x0E;
        b[5] &= 0xF1;
    }
    return b;
}

// Symbols, records without a header, header CRC faults, frames whose count
// matches their payload or not.
inline Bytes FlexRayRecord(Rng& rng) {
    Bytes b = Block(rng, 28);
    const size_t payload = 2 * (b[2] >> 1);
    b[23] = rng() % 10 ? uint8_t(b[23] | 0x80) : uint8_t(b[23] & 0x7F);
    switch (rng() % 4) {
    case 0:
        Put(b, 8, 0xFFFF, 2); // symbol
        break;
    case 1:
        b[6] = uint8_t(rng() % 5); // no frame header
        b[7] &= 0xFE;
        break;
    case 2:
        b[6] |= 0x10;
        b[7] |= 0x08; // header CRC fault
        break;
    default:
        b[6] |= 0x10;
        b[7] &= 0xF7;
        break;
    }
    Put(b, 26, Coin(rng) ? payload + 4 : rng() % 260, 2);
    b.resize(28 + payload);
    Fill(rng, b, 28, b.size());
    return b;
}

inline Bytes I2CRecord(Rng& rng) {
    const size_t counted = 1 + rng() % (rng() % 8 ? 40 : 1024);
    const size_t control = rng() % (counted + 1);
    Bytes b = Block(rng, 28 + counted);
    Put(b, 2, control << 1 | (b[2] & 1), 2);
    b[24] = uint8_t(rng() % 110);
    Put(b, 26, counted, 2);
    return b;
}

inline Bytes A2BRecord(Rng& rng) {
    return Block(rng, 29 + rng() % (rng() % 8 ? 64 : 2000));
}

inline Bytes SpiRecord(Rng& rng) {
    return Block(rng, 33 + rng() % (rng() % 8 ? 40 : 1800));
}

inline Bytes MdioRecord(Rng& rng) {
    Bytes b = Block(rng, 28);
    b[24] = uint8_t(rng() % 110);
    Put(b, 26, 0, 2);
    return b;
}

// One K-Line packet carrying `n` content bytes; `ends` closes the message.
inline Bytes KLinePacket(Rng& rng, unsigned n, bool ends) {
    Bytes b = Block(rng, 24);
    b[4] = uint8_t((b[4] & 0xD0) | (n & 0x0F) | (ends ? 0x20 : 0));
    return b;
}

// The stream's packets, each framed as the device frames it.
struct Stream {
    Bytes bytes;
    std::vector<qorzen::Packet> packets; // as the packetizer must cut them
};

inline void AddLong(Stream& s, uint16_t netId, const Bytes& payload) {
    Bytes head(6);
    head[0] = 0xAA;
    head[1] = 0x00;
    Put(head, 2, payload.size() + 6, 2);
    Put(head, 4, netId, 2);
    s.bytes.insert(s.bytes.end(), head.begin(), head.end());
    s.bytes.insert(s.bytes.end(), payload.begin(), payload.end());
    if (s.bytes.size() % 2)
        s.bytes.push_back(0x41);
    qorzen::Packet p;
    p.network = qorzen::Network(static_cast<qorzen::Network::NetID>(netId), false);
    p.data = payload;
    s.packets.push_back(std::move(p));
}

inline void AddDiskData(Stream& s, const Bytes& payload) {
    const Bytes head{
        0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
    s.bytes.insert(s.bytes.end(), head.begin(), head.end());
    s.bytes.insert(s.bytes.end(), payload.begin(), payload.end());
    if (payload.size() % 2 == 0)
        s.bytes.push_back(0x00);
    qorzen::Packet p;
    p.network = qorzen::Network(qorzen::Network::NetID::DiskData, false);
    p.data = payload;
    s.packets.push_back(std::move(p));
}

// NetIDs of each kind.
enum class Kind {
    Can,
    Device,
    Ethernet,
    AutoEthernet,
    Lin,
    FlexRay,
    I2C,
    A2B,
    Spi,
    Mdio,
    KLine,
    Disk
};
inline constexpr Kind AllKinds[] = {Kind::Can, Kind::Device,  Kind::Ethernet, Kind::AutoEthernet,
                                    Kind::Lin, Kind::FlexRay, Kind::I2C,      Kind::A2B,
                                    Kind::Spi, Kind::Mdio,    Kind::KLine,    Kind::Disk};

// One record of `kind` (a K-Line message may take several packets). Frame
// sizes of the sized kinds come from `size` when it is not 0.
inline void AddRecord(Stream& s, Rng& rng, Kind kind, size_t size = 0) {
    static constexpr uint16_t CanNets[] = {1, 2, 3, 4, 42};
    switch (kind) {
    case Kind::Can:
        return AddLong(s, CanNets[rng() % 5], CanRecord(rng));
    case Kind::Device: {
        Bytes b = CanRecord(rng);
        b[5] &= 0xFE;
        if ((((b[0] | b[1] << 8) >> 2) & 0x7FF) == 0x162)
            b[0] ^= 0x04;
        return AddLong(s, 0, b);
    }
    case Kind::Ethernet:
    case Kind::AutoEthernet:
        return AddLong(s, kind == Kind::Ethernet ? 93 : 17,
                       EthernetRecord(rng, size ? size : 60 + rng() % 1440));
    case Kind::Lin:
        return AddLong(s, 16, LinRecord(rng));
    case Kind::FlexRay:
        return AddLong(s, 85, FlexRayRecord(rng));
    case Kind::I2C:
        return AddLong(s, 88, I2CRecord(rng));
    case Kind::A2B:
        return AddLong(s, 522, size ? Block(rng, 28 + size) : A2BRecord(rng));
    case Kind::Spi:
        return AddLong(s, 72, SpiRecord(rng));
    case Kind::Mdio:
        return AddLong(s, 545, MdioRecord(rng));
    case Kind::KLine: {
        const unsigned packets = 1 + rng() % (rng() % 8 ? 3 : 45);
        for (unsigned i = 0; i < packets; ++i)
            AddLong(s, 9, KLinePacket(rng, 3 + rng() % 13, i + 1 == packets));
        return;
    }
    case Kind::Disk: {
        Bytes b(size ? size : 1 + rng() % 2048);
        Fill(rng, b, 0, b.size());
        return AddDiskData(s, b);
    }
    }
}

} // namespace stream_probe
