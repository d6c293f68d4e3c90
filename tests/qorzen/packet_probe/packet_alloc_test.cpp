// Packets and the frames decoded from them cost no heap allocation once the
// packetizer's and the decoder's storage has grown to the traffic: the
// program's operator new is counted, and streams are read again and again,
// in reads of every size a transport makes, their packets let go after each
// read or some of them kept.
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/driver.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/communication/message_filter.h"
#include "tests/support/counted_new.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes& stream, const Bytes& packet) {
    stream.insert(stream.end(), packet.begin(), packet.end());
}

// Short packets of every length, long ones from empty to the largest pooled
// payload on several networks, disk data of odd and even length, and noise
// between packets.
Bytes MixedStream() {
    Bytes stream;
    for (unsigned round = 0; round < 40; ++round) {
        for (uint8_t length = 1; length <= 15; ++length) {
            Bytes payload(length, uint8_t(round + length));
            Bytes packet = {0xAA, uint8_t(length << 4 | 1)};
            packet.insert(packet.end(), payload.begin(), payload.end());
            packet.push_back(Packetizer::QORChecksum(payload));
            Append(stream, packet);
        }
        for (size_t size :
             {size_t{0}, size_t{24}, size_t{64}, size_t{65}, size_t{1500}, size_t{2048}}) {
            const size_t total = size + 6;
            const uint16_t netId = round % 2 ? 93 : 1;
            Bytes packet = {0xAA,           0x00,
                            uint8_t(total), uint8_t(total >> 8),
                            uint8_t(netId), uint8_t(netId >> 8)};
            packet.resize(total, uint8_t(round));
            Append(stream, packet);
        }
        const size_t disk = 2 + round % 2;
        Append(stream, {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(disk), 0x00});
        Append(stream, Bytes(disk, 0x5A));
        if (disk % 2 == 0)
            stream.push_back(0x41);
        Append(stream, {0x00, 0x13, 0x41});
    }
    return stream;
}

struct Pass {
    size_t packets = 0;
    size_t messages = 0;
    size_t reads = 0;
    size_t allocations = 0;
};

// One pass of `stream` in uneven reads; every `keepEvery`th packet is kept
// in `kept` (none when 0), the rest let go after their read.
Pass ReadStream(Packetizer& packetizer, RingBuffer& ring, const Bytes& stream, size_t keepEvery,
                std::vector<std::shared_ptr<Packet>>& kept) {
    kept.reserve(kept.size() + stream.size());
    const size_t sizes[] = {65536, 4096, 777, 20000};
    Pass pass;
    counted_new::allocations = 0;
    counted_new::counting = true;
    for (size_t from = 0; from < stream.size(); ++pass.reads) {
        const size_t n = std::min(sizes[pass.reads % std::size(sizes)], stream.size() - from);
        EXPECT_TRUE(ring.write(stream.data() + from, n));
        from += n;
        if (!packetizer.input(ring))
            continue;
        for (const auto& packet : packetizer.output()) {
            ++pass.packets;
            if (keepEvery != 0 && pass.packets % keepEvery == 0)
                kept.push_back(packet);
        }
    }
    counted_new::counting = false;
    pass.allocations = static_cast<size_t>(counted_new::allocations.load());
    return pass;
}

// The ready list handed out is one allocation a read; a kept packet is one
// the pool lets go, and replaces with a new one (two allocations) when its
// turn comes.
TEST(PacketAllocationTest, PacketsCostNoAllocationOnceStorageHasGrown) {
    const Bytes stream = MixedStream();
    for (size_t keepEvery : {size_t{0}, size_t{7}}) {
        SCOPED_TRACE(keepEvery);
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        RingBuffer ring(512 * 1024);
        std::vector<std::shared_ptr<Packet>> kept;
        ReadStream(packetizer, ring, stream, keepEvery, kept); // storage grows
        kept.clear();
        const Pass pass = ReadStream(packetizer, ring, stream, keepEvery, kept);
        EXPECT_GT(pass.packets, 50 * pass.reads);
        EXPECT_LE(pass.allocations, pass.reads + 2 * kept.size())
            << pass.packets << " packets in " << pass.reads << " reads, " << kept.size() << " kept";
    }
}

// A short CAN packet as the device sends it, 12 bytes: 8 payload bytes, the
// checksum and a pad byte.
Bytes ShortCan(uint8_t seed) {
    Bytes payload(8);
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(seed + i);
    Bytes packet = {0xAA, 0x81};
    Append(packet, payload);
    packet.push_back(Packetizer::QORChecksum(payload));
    packet.push_back(0x41);
    return packet;
}

// A long-form packet on `netId` with `payload`, padded to an even length.
Bytes LongPacket(uint16_t netId, const Bytes& payload) {
    const size_t total = payload.size() + 6;
    Bytes packet = {
        0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netId), uint8_t(netId >> 8)};
    Append(packet, payload);
    if (packet.size() % 2 != 0)
        packet.push_back(0x41);
    return packet;
}

// The CAN receive record of a classic frame, or of an FD one with 64 bytes.
Bytes CanRecord(uint32_t seq, bool fd) {
    Bytes b(fd ? 28 + 56 : 24, uint8_t(seq));
    const uint16_t word0 = uint16_t((seq & 0x7FF) << 2 | (fd ? 1 << 13 : 0));
    b[0] = uint8_t(word0);
    b[1] = uint8_t(word0 >> 8);
    b[3] = 0;
    b[4] = fd ? 15 : 8;
    b[5] = 0;
    b[23] = fd ? 0x80 : 0;
    return b;
}

void PutU16(Bytes& b, size_t at, size_t value) {
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}

// A record of `size` bytes patterned by `seq`, its header bytes left to the
// caller.
Bytes Record(uint32_t seq, size_t size) {
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = uint8_t(seq + i);
    return b;
}

// An Ethernet frame of 60 to 1,518 bytes with its check sequence, the larger
// ones among the first: a frame's storage grows to them at once.
Bytes EthernetRecord(uint32_t seq) {
    static constexpr size_t lengths[] = {1518, 60, 590, 64, 1200, 128, 1000};
    const size_t frame = lengths[seq % std::size(lengths)] + 4;
    Bytes b = Record(seq, 28 + frame);
    b[0] = uint8_t(0x01 | (seq % 2 ? 0x08 : 0)); // the check sequence, an aux value
    b[1] = seq % 3 ? 0x80 : 0;                   // extended status
    PutU16(b, 26, frame);
    return b;
}

// A FlexRay frame with a payload of `seq` % 64 words.
Bytes FlexRayRecord(uint32_t seq) {
    const size_t payload = 2 * (seq % 64);
    Bytes b = Record(seq, 28 + payload);
    b[2] = uint8_t(payload);
    b[6] = 0x10;
    b[7] = 0;
    PutU16(b, 8, 0);
    b[23] = 0x80;
    PutU16(b, 26, payload + 4);
    return b;
}

Bytes I2CRecord(uint32_t seq) {
    const size_t counted = 1 + seq % 40;
    const size_t control = seq % (counted + 1);
    Bytes b = Record(seq, 28 + counted);
    PutU16(b, 2, control << 1);
    b[24] = 54;
    PutU16(b, 26, counted);
    return b;
}

Bytes MdioRecord(uint32_t seq) {
    Bytes b = Record(seq, 28);
    b[24] = 76;
    PutU16(b, 26, 0);
    return b;
}

// A disk-data packet of `size` bytes, an even or odd number.
Bytes DiskPacket(uint32_t seq, size_t size) {
    Bytes packet = {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(size), uint8_t(size >> 8)};
    Append(packet, Record(seq, size));
    if (size % 2 == 0)
        packet.push_back(0x41);
    return packet;
}

// At least `bytes` of packets, and at least `packets` of them.
Bytes Repeat(size_t bytes, const std::function<Bytes(uint32_t)>& packet, uint32_t packets = 0) {
    Bytes stream;
    for (uint32_t seq = 0; stream.size() < bytes || seq < packets; ++seq)
        Append(stream, packet(seq));
    return stream;
}

struct Traffic {
    const char* name;
    std::function<Bytes(uint32_t)> packet;
    bool messages = true; // every packet decodes to a message
    // Passes that grow the storage: where large and small records alternate,
    // which message gets which shifts from pass to pass, and the spare
    // storage of each size takes a few passes to cover every shift.
    int growing = 1;
};

// The short and the long pool's packets, and every kind of message a steady
// stream brings.
const Traffic traffic[] = {
    {"12-byte short packets", [](uint32_t seq) { return ShortCan(uint8_t(seq)); }, false},
    {"long-form classic CAN",
     [](uint32_t seq) {
         return LongPacket(1, CanRecord(seq, false));
     }},
    {"classic and FD CAN",
     [](uint32_t seq) {
         return LongPacket(seq % 3 ? 1 : 42, CanRecord(seq, seq % 3 == 0));
     }},
    {"CAN error records",
     [](uint32_t seq) {
         Bytes record = CanRecord(seq, false);
         record[5] = 1;
         return LongPacket(1, record);
     }},
    {"the device's own CAN frames",
     [](uint32_t seq) {
         // Not the identifier of the Ethernet status report.
         return LongPacket(0, CanRecord(seq % 0x100, seq % 2 == 0));
     }},
    {"Ethernet and automotive Ethernet",
     [](uint32_t seq) {
         return LongPacket(seq % 4 ? 93 : 17, EthernetRecord(seq));
     }},
    {"LIN",
     [](uint32_t seq) {
         Bytes record = Record(seq, 24);
         record[4] = uint8_t(seq % 16);
         return LongPacket(16, record);
     }},
    {"FlexRay",
     [](uint32_t seq) {
         return LongPacket(85, FlexRayRecord(seq));
     }},
    {"I2C",
     [](uint32_t seq) {
         return LongPacket(88, I2CRecord(seq));
     }},
    {"A2B",
     [](uint32_t seq) {
         return LongPacket(522, Record(seq, 29 + seq % 200));
     }},
    {"SPI",
     [](uint32_t seq) {
         return LongPacket(72, Record(seq, 33 + seq % 200));
     }},
    {"MDIO",
     [](uint32_t seq) {
         return LongPacket(545, MdioRecord(seq));
     }},
    {"K-Line messages of one packet",
     [](uint32_t seq) {
         Bytes record = Record(seq, 24);
         record[4] = uint8_t(0x20 | (3 + seq % 10)); // ends the message
         return LongPacket(9, record);
     }},
    {"disk data",
     [](uint32_t seq) {
         return DiskPacket(seq, 512 + seq % 2);
     }},
    // Past the packetizer's short and long packets.
    {"payloads of 2,047 to 4,097 bytes",
     [](uint32_t seq) {
         static constexpr size_t sizes[] = {2047, 2048, 2049, 4095, 4096, 4097};
         return LongPacket(522, Record(seq, sizes[seq % std::size(sizes)]));
     }},
    {"A2B records of 4,000 bytes",
     [](uint32_t seq) {
         return LongPacket(522, Record(seq, 4000));
     }},
    {"jumbo Ethernet, small frames between",
     [](uint32_t seq) {
         const size_t frame = (seq % 3 ? 9000 : 60) + 4;
         Bytes b = Record(seq, 28 + frame);
         b[0] = 0x01; // with the check sequence
         b[1] = 0;
         PutU16(b, 26, frame);
         return LongPacket(93, b);
     },
     true, 4},
    {"disk blocks of 4 KiB to 64 KiB",
     [](uint32_t seq) {
         static constexpr size_t sizes[] = {4096, 65024, 512, 65535, 4097};
         return DiskPacket(seq, sizes[seq % std::size(sizes)]);
     },
     true, 4},
};

// As a transport reads: the steady read, one after a stall that takes all the
// ring holds, and the largest reads transports make.
constexpr size_t readSizes[] = {64 << 10, 256 << 10, 2 << 20};

// The last frames decoded, as a consumer's queue holds them: the oldest goes
// as a new one comes.
struct Window {
    std::vector<std::shared_ptr<Message>> frames;
    size_t next = 0;
    void hold(std::shared_ptr<Message> frame) {
        if (!frames.empty())
            frames[next++ % frames.size()] = std::move(frame);
    }
};

// `stream` in reads of `read` bytes, each packet decoded as the read thread
// does, its frame held in `window`.
Pass DecodeStream(Packetizer& packetizer, Decoder& decoder, RingBuffer& ring, const Bytes& stream,
                  size_t read, Window& window) {
    Pass pass;
    counted_new::allocations = 0;
    counted_new::counting = true;
    for (size_t from = 0; from < stream.size(); ++pass.reads) {
        const size_t n = std::min(read, stream.size() - from);
        EXPECT_TRUE(ring.write(stream.data() + from, n));
        from += n;
        if (!packetizer.input(ring))
            continue;
        for (const auto& packet : packetizer.output()) {
            ++pass.packets;
            std::shared_ptr<Message> message;
            if (decoder.decode(message, packet)) {
                ++pass.messages;
                window.hold(std::move(message));
            }
        }
    }
    counted_new::counting = false;
    pass.allocations = static_cast<size_t>(counted_new::allocations.load());
    return pass;
}

// However much one read takes, a packet and its message cost no allocation
// once the storage has grown: the ready list handed out is the one allocation
// a read, the message decoded from a packet none, whether messages are let go
// at once or held a while.
TEST(PacketAllocationTest, ReadsOfAnySizeCostNoAllocationPerPacketOrFrame) {
    for (const auto& t : traffic) {
        for (const size_t read : readSizes) {
            // Held messages matter only where there are messages.
            std::vector<size_t> windows = {0};
            if (t.messages)
                windows.push_back(500);
            for (const size_t window : windows) {
                SCOPED_TRACE(testing::Message() << t.name << ", reads of " << read << " bytes, "
                                                << window << " frames held");
                // One whole read and a part of one, and more than the window
                // holds.
                const Bytes stream = Repeat(read + read / 2, t.packet, 4 * 500);
                Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
                Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
                RingBuffer ring(4 << 20);
                Window held{std::vector<std::shared_ptr<Message>>(window)};
                for (int pass = 0; pass < t.growing; ++pass) // storage grows
                    DecodeStream(packetizer, decoder, ring, stream, read, held);
                const Pass pass = DecodeStream(packetizer, decoder, ring, stream, read, held);
                EXPECT_GT(pass.packets, read / 1600);
                if (t.messages) {
                    EXPECT_EQ(pass.messages, pass.packets);
                }
                EXPECT_LE(pass.allocations, pass.reads)
                    << pass.packets << " packets in " << pass.reads << " reads";
            }
        }
    }
}

// Bytes arrive only when the test writes them into the ring.
class QuietDriver : public Driver {
public:
    QuietDriver() : Driver([](APIEvent::Type, APIEvent::Severity) {}) {}
    bool open() override { return true; }
    bool isOpen() override { return false; }
    bool close() override { return true; }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override {
        return [](std::vector<FoundDevice>&) {
        };
    }
};

// Reads of every size a transport may make, down to a byte at a time (a slow
// bus wakes the read thread for every packet), and random splits, through the
// read thread's own path to a callback that keeps the newest frames. The
// traffic: classic and FD frames of every length, remote and extended ones on
// every CAN network type, 12-byte and short packets of every length.
TEST(PacketAllocationTest, SmallReadsCostNoAllocationPerPacketOrFrame) {
    static constexpr uint8_t fdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const Bytes stream = Repeat(64 << 10, [](uint32_t seq) {
        Bytes record = CanRecord(seq, false);
        switch (seq % 5) {
        case 0: // FD, every length
            record.resize(fdLength[seq % 16] > 8 ? 20 + size_t{fdLength[seq % 16]} : 24);
            record[1] |= 0x20;
            record[4] = uint8_t(seq % 16);
            record[23] = 0x80;
            return LongPacket(42, record);
        case 1: // remote, extended, on single-wire and fault-tolerant CAN
            record[0] |= 1;
            record[5] |= 2;
            return LongPacket(seq % 2 ? 4 : 3, record);
        case 2:
            return ShortCan(uint8_t(seq));
        case 3: {
            const uint8_t length = uint8_t(1 + seq % 15);
            Bytes payload(length, uint8_t(seq));
            Bytes packet = {0xAA, uint8_t(length << 4 | 2)};
            Append(packet, payload);
            packet.push_back(Packetizer::QORChecksum(payload));
            return packet;
        }
        default:
            return LongPacket(1, record);
        }
    });
    // 0: random splits from 1 byte to 64 KiB.
    for (const size_t read : {size_t{1}, size_t{7}, size_t{30}, size_t{31}, size_t{100},
                              size_t{512}, size_t{4096}, size_t{0}}) {
        SCOPED_TRACE(testing::Message() << "reads of " << read << " bytes");
        Communication com([](APIEvent::Type, APIEvent::Severity) {},
                          std::make_unique<QuietDriver>(), nullptr,
                          std::make_unique<Encoder>([](APIEvent::Type, APIEvent::Severity) {}),
                          std::make_unique<Decoder>([](APIEvent::Type, APIEvent::Severity) {}));
        Window held{std::vector<std::shared_ptr<Message>>(50)};
        size_t frames = 0;
        com.addMessageCallback(std::make_shared<MessageCallback>(
            [&](std::shared_ptr<Message> message) {
                ++frames;
                held.hold(std::move(message));
            },
            std::make_shared<MessageFilter>()));
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        RingBuffer ring(1 << 20);
        size_t allocations = 0;
        for (int pass = 0; pass < 2; ++pass) { // the first grows the storage
            std::mt19937 rng{93};              // the same splits in both
            frames = 0;
            counted_new::allocations = 0;
            counted_new::counting = true;
            for (size_t from = 0; from < stream.size();) {
                const size_t n = read != 0 ? read : size_t{1} << rng() % 17 | rng() % 64;
                const size_t taken = std::min(n, stream.size() - from);
                ring.write(stream.data() + from, taken);
                from += taken;
                com.handleInput(packetizer, ring);
            }
            counted_new::counting = false;
            allocations = static_cast<size_t>(counted_new::allocations.load());
        }
        EXPECT_GT(frames, 1000u);
        EXPECT_LE(allocations, frames / 100) << frames << " frames";
    }
}

// A consumer's queue holds thousands of frames (a polling queue keeps up to
// 20,000): the oldest goes as a new one comes.
TEST(PacketAllocationTest, AQueueOfThousandsOfFramesCostsNoAllocationPerFrame) {
    const Bytes stream =
        Repeat(2 << 20, [](uint32_t seq) { return LongPacket(1, CanRecord(seq, false)); });
    for (const size_t queue : {size_t{5000}, size_t{20000}}) {
        SCOPED_TRACE(testing::Message() << queue << " frames held");
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
        RingBuffer ring(4 << 20);
        Window held{std::vector<std::shared_ptr<Message>>(queue)};
        DecodeStream(packetizer, decoder, ring, stream, 64 << 10, held); // storage grows
        const Pass pass = DecodeStream(packetizer, decoder, ring, stream, 64 << 10, held);
        EXPECT_LE(pass.allocations, pass.packets / 100)
            << pass.packets << " packets in " << pass.reads << " reads";
    }
}

} // namespace
} // namespace qorzen
