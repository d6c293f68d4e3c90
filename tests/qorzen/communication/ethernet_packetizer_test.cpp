/*
 * Checks how chunks of a byte stream are split into Ethernet frames and joined again. Sending goes
 * through inputDown and then outputDown, which hands over the pending frames; receiving goes
 * through inputUp, which returns true when a chunk is complete, and outputUp, which hands over the
 * stream gathered so far. Helpers build frames as the device would send them, because the receiver
 * filters on addresses and EtherType. Pieces of one chunk share a packet number, and the loss
 * tests rely on that.
 */
#include "qorzen/communication/ethernet_packetizer.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;
using Frame = EthernetPacketizer::EthernetPacket;
using MAC = EthernetPacketizer::MACAddress;

const MAC Host = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
const MAC Device = {0x00, 0xFC, 0x70, 0x01, 0x02, 0x03};
// Shares its first three bytes with Device, so a filter that compared just that prefix would let
// it through.
const MAC Stranger = {0x00, 0xFC, 0x70, 0x09, 0x09, 0x09};
const MAC Broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

Bytes Chunk(size_t n, uint8_t seed = 0) {
    Bytes out(n);
    // The term i * 13 repeats every 256 bytes in a uint8_t; adding i >> 8 makes each block differ
    // from its neighbour, so misplaced pieces show. Seed 1 gives 1, 14, 27.
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i * 13 + (i >> 8));
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

EthernetPacketizer HostSide() {
    EthernetPacketizer p;
    p.hostMac = Host;
    p.deviceMac = Device;
    return p;
}

// What the device would send back: the same frame, addressed to the host.
Bytes FromDevice(const Bytes& hostFrame) {
    // Parsing and rebuilding keeps the payload, packet number and piece flags. The addresses are
    // swapped and the EtherType becomes the device's; without that the receiver would drop the
    // frame as its own transmission.
    Frame f(hostFrame);
    f.destinationMac = Host;
    f.sourceMac = Device;
    f.etherType = EthernetPacketizer::DeviceEtherType;
    return f.getBytestream();
}

Bytes DeviceFrame(const Bytes& payload, bool first, bool last, uint16_t number,
                  MAC source = Device) {
    Frame f;
    f.destinationMac = Host;
    f.sourceMac = source;
    f.etherType = EthernetPacketizer::DeviceEtherType;
    f.firstPiece = first;
    f.lastPiece = last;
    f.packetNumber = number;
    f.payload = payload;
    return f.getBytestream();
}

TEST(EthernetPacketizerTest, ChunksRoundTripThroughFrames) {
    struct Case {
        size_t size;
        // 1490 bytes of payload and 24 of header make 1514, the largest untagged Ethernet frame
        // without its checksum. So 3000 splits into 1490 + 1490 + 20, and an empty chunk still
        // takes one frame.
        std::vector<size_t> pieces;
        // Bit 0x01 marks the first piece and 0x02 the last; a chunk in a single frame has both,
        // 0x03, and a middle piece has neither.
        std::vector<uint8_t> flags;
    };
    const Case cases[] = {
        {0, {0}, {0x03}},
        {1, {1}, {0x03}},
        {1490, {1490}, {0x03}},
        {1491, {1490, 1}, {0x01, 0x02}},
        {3000, {1490, 1490, 20}, {0x01, 0x00, 0x02}},
    };
    // The sender lives across the cases, so the numbers run on from 0 to 4, one for each chunk
    // whatever its piece count.
    EthernetPacketizer sender = HostSide();
    EthernetPacketizer receiver = HostSide();
    uint16_t number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const Bytes chunk = Chunk(c.size, uint8_t(c.size));
        sender.inputDown(chunk);
        const auto frames = sender.outputDown();
        ASSERT_EQ(frames.size(), c.pieces.size());
        Bytes joined;
        bool ready = false;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Bytes& wire = frames[i];
            ASSERT_EQ(wire.size(), 24 + c.pieces[i]);
            EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 6), Bytes(Device.begin(), Device.end()));
            EXPECT_EQ(Bytes(wire.begin() + 6, wire.begin() + 12), Bytes(Host.begin(), Host.end()));
            EXPECT_EQ(Bytes(wire.begin() + 12, wire.begin() + 18),
                      (Bytes{0xCA, 0xB1, 0xAA, 0xAA, 0x55, 0x55}));
            // Size and number go low byte first, unlike the EtherType before them: 1490 is 0x05D2,
            // sent as D2 05.
            EXPECT_EQ(wire[18] | wire[19] << 8, int(c.pieces[i])) << "payload size";
            EXPECT_EQ(wire[20] | wire[21] << 8, number) << "one number per chunk";
            EXPECT_EQ(wire[22], c.flags[i]);
            EXPECT_EQ(wire[23], 0x01);
            ready = receiver.inputUp(FromDevice(wire));
            EXPECT_EQ(ready, i + 1 == frames.size()) << "frame " << i;
        }
        EXPECT_TRUE(ready);
        EXPECT_EQ(receiver.outputUp(), chunk);
        // The first call took the bytes out; a second one must not return them again.
        EXPECT_TRUE(receiver.outputUp().empty());
        ++number;
    }
}

TEST(EthernetPacketizerTest, ChunksShareAFrameUntilOutput) {
    EthernetPacketizer sender = HostSide();
    sender.inputDown(Chunk(100, 1));
    // 100 + 100 bytes fit into 1490, so both chunks go out in one frame under one number.
    sender.inputDown(Chunk(100, 2));
    auto frames = sender.outputDown();
    ASSERT_EQ(frames.size(), 1u);
    const Frame shared(frames[0]);
    EXPECT_EQ(shared.payload.size(), 200u);
    EXPECT_EQ(shared.packetNumber, 0);
    EXPECT_EQ(Bytes(shared.payload.begin() + 100, shared.payload.end()), Chunk(100, 2));

    // A chunk that does not fit the pending frame starts its own.
    sender.inputDown(Chunk(1400, 3));
    // 1400 + 100 = 1500 is over 1490. The small chunk is not split to fill the gap but gets its
    // own frame and number.
    sender.inputDown(Chunk(100, 4));
    frames = sender.outputDown();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(Frame(frames[0]).packetNumber, 1);
    EXPECT_EQ(Frame(frames[1]).packetNumber, 2);
    EXPECT_TRUE(sender.outputDown().empty());
}

TEST(EthernetPacketizerTest, PacketNumberWraps) {
    EthernetPacketizer sender = HostSide();
    // The counter has to be wider than 16 bits: a uint16_t could not pass 0xFFFF and the loop
    // would not end.
    for (uint32_t i = 0; i <= 0xFFFF; ++i) {
        sender.inputDown({uint8_t(i)});
        ASSERT_EQ(Frame(sender.outputDown().at(0)).packetNumber, uint16_t(i));
    }
    sender.inputDown({0});
    EXPECT_EQ(Frame(sender.outputDown().at(0)).packetNumber, 0);
}

TEST(EthernetPacketizerTest, ReceivedFramesAreFiltered) {
    struct Case {
        const char* name;
        MAC destination, source;
        uint16_t etherType;
        bool anySource;
        bool accepted;
    };
    const Case cases[] = {
        {"from the device", Host, Device, 0xCAB2, false, true},
        {"broadcast from the device", Broadcast, Device, 0xCAB2, false, true},
        {"our own transmission", Device, Host, 0xCAB1, false, false},
        {"device EtherType of the host", Host, Device, 0xCAB1, false, false},
        {"other EtherType", Host, Device, 0x0800, false, false},
        {"for someone else", Stranger, Device, 0xCAB2, false, false},
        {"from another device", Host, Stranger, 0xCAB2, false, false},
        {"from another device while discovering", Host, Stranger, 0xCAB2, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EthernetPacketizer receiver = HostSide();
        receiver.acceptAnySourceMac = c.anySource;
        Frame f;
        f.destinationMac = c.destination;
        f.sourceMac = c.source;
        f.etherType = c.etherType;
        // The piece flags keep their defaults; the accepted rows show that such a frame counts as
        // a whole chunk.
        f.payload = {1, 2, 3};
        EXPECT_EQ(receiver.inputUp(f.getBytestream()), c.accepted);
        EXPECT_EQ(receiver.outputUp(), (c.accepted ? Bytes{1, 2, 3} : Bytes{}));
    }
}

TEST(EthernetPacketizerTest, PayloadSizeFieldTrimsFiller) {
    struct Case {
        size_t frameLength;
        uint16_t sizeField;
        // After the 24 header bytes a 60-byte frame has 36 left. A size of 4 keeps 4 and drops the
        // filler, and 200 is cut to the 36 present. With a size of 0, the six extra bytes of a
        // 30-byte frame are dropped.
        size_t kept;
    };
    const Case cases[] = {{60, 4, 4}, {60, 36, 36}, {60, 200, 36}, {24, 0, 0}, {30, 0, 0}};
    for (const auto& c : cases) {
        Bytes wire = DeviceFrame({}, true, true, 0);
        wire.resize(c.frameLength, 0xEE);
        wire[18] = uint8_t(c.sizeField);
        wire[19] = uint8_t(c.sizeField >> 8);
        EthernetPacketizer receiver = HostSide();
        EXPECT_TRUE(receiver.inputUp(wire));
        EXPECT_EQ(receiver.outputUp(), Bytes(c.kept, 0xEE)) << c.frameLength << " " << c.sizeField;
    }
    EthernetPacketizer receiver = HostSide();
    Bytes shortFrame = DeviceFrame({}, true, true, 0);
    // One byte less than the header, so decoding fails and the frame yields no chunk.
    shortFrame.resize(23);
    EXPECT_TRUE(Frame(shortFrame).decodeError);
    EXPECT_FALSE(receiver.inputUp(shortFrame));
    EXPECT_FALSE(receiver.inputUp({}));
}

TEST(EthernetPacketizerTest, FrameFieldsRoundTrip) {
    Frame f;
    f.destinationMac = Device;
    f.sourceMac = Host;
    f.etherType = 0xCAB2;
    f.payloadSize = 2;
    f.packetNumber = 0x1234;
    f.firstPiece = false;
    f.lastPiece = true;
    f.payload = {7, 8};
    const Bytes wire = f.getBytestream();
    EXPECT_EQ(Bytes(wire.begin() + 18, wire.begin() + 24),
              (Bytes{0x02, 0x00, 0x34, 0x12, 0x02, 0x01}));
    const Frame back(wire.data(), wire.size());
    EXPECT_FALSE(back.decodeError);
    EXPECT_EQ(back.destinationMac, Device);
    EXPECT_EQ(back.sourceMac, Host);
    EXPECT_EQ(back.etherType, 0xCAB2);
    // The test does not set the marker, so this is the default surviving the round trip.
    EXPECT_EQ(back.marker, 0xAAAA5555u);
    EXPECT_EQ(back.packetNumber, 0x1234);
    EXPECT_FALSE(back.firstPiece);
    EXPECT_TRUE(back.lastPiece);
    EXPECT_EQ(back.payload, (Bytes{7, 8}));
    Bytes withAux = wire;
    withAux[22] |= 0x08;
    EXPECT_TRUE(Frame(withAux).auxFlag);
}

// Frame sequences from the device and the stream bytes they must leave.
TEST(EthernetPacketizerTest, LostAndForeignPiecesLoseOnlyTheirChunk) {
    const Bytes a = Chunk(10, 1), b = Chunk(10, 2), c = Chunk(10, 3), w = Chunk(5, 9);
    struct Case {
        const char* name;
        // A piece whose number does not match ends the open chunk: after 8 interrupts 7, the last
        // piece of 7 has nothing to join and is dropped too. A whole frame is different: it goes
        // straight to the stream and leaves the reassembly open, which puts w before a and c.
        std::vector<Bytes> frames;
        Bytes stream;
    };
    const Case cases[] = {
        {"pieces in order",
         {DeviceFrame(a, true, false, 7), DeviceFrame(b, false, false, 7),
          DeviceFrame(c, false, true, 7)},
         Cat({a, b, c})},
        {"last piece lost, the next chunk starts",
         {DeviceFrame(a, true, false, 7), DeviceFrame(b, false, false, 7),
          DeviceFrame(b, true, false, 8), DeviceFrame(c, false, true, 8)},
         Cat({b, c})},
        {"piece of another number ends the chunk",
         {DeviceFrame(a, true, false, 7), DeviceFrame(b, false, false, 8),
          DeviceFrame(c, false, true, 7), DeviceFrame(w, true, true, 9)},
         w},
        {"first piece lost",
         {DeviceFrame(b, false, false, 7), DeviceFrame(c, false, true, 7),
          DeviceFrame(w, true, true, 8)},
         w},
        {"new first piece restarts",
         {DeviceFrame(a, true, false, 7), DeviceFrame(b, true, false, 8),
          DeviceFrame(c, false, true, 8)},
         Cat({b, c})},
        {"whole frame inside a reassembly",
         {DeviceFrame(a, true, false, 7), DeviceFrame(w, true, true, 8),
          DeviceFrame(c, false, true, 7)},
         Cat({w, a, c})},
        {"foreign device's piece is filtered out",
         {DeviceFrame(a, true, false, 7), DeviceFrame(w, false, false, 7, Stranger),
          DeviceFrame(c, false, true, 7)},
         Cat({a, c})},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new receiver for each row, so a chunk left open by one cannot reach the next.
        EthernetPacketizer receiver = HostSide();
        for (const auto& frame : test.frames)
            receiver.inputUp(frame);
        EXPECT_EQ(receiver.outputUp(), test.stream);
    }
}

// A chunk may grow to the largest long-form packet with its pad byte; one
// piece more drops the chunk, and the stream goes on with the next one.
TEST(EthernetPacketizerTest, ReassemblyIsCapped) {
    for (const size_t size : {EthernetPacketizer::MaxChunk, EthernetPacketizer::MaxChunk + 1}) {
        SCOPED_TRACE(size);
        EthernetPacketizer sender = HostSide();
        const Bytes chunk = Chunk(size);
        sender.inputDown(chunk);
        EthernetPacketizer receiver = HostSide();
        for (const auto& frame : sender.outputDown())
            receiver.inputUp(FromDevice(frame));
        const bool fits = size <= EthernetPacketizer::MaxChunk;
        // At the limit the chunk comes back whole; one byte more leaves an empty stream, not a
        // shortened chunk.
        EXPECT_EQ(receiver.outputUp(), fits ? chunk : Bytes{});
        receiver.inputUp(DeviceFrame({0xAA}, true, true, 1));
        EXPECT_EQ(receiver.outputUp(), Bytes{0xAA});
    }
    // Pieces that never end stay bounded and are dropped, not joined.
    EthernetPacketizer receiver = HostSide();
    receiver.inputUp(DeviceFrame(Chunk(1490), true, false, 3));
    // With the first piece, 101 * 1490 = 150490 bytes arrive without a last piece, more than a
    // two-byte length can describe, so the chunk passes the cap inside this loop.
    for (int i = 0; i < 100; ++i)
        EXPECT_FALSE(receiver.inputUp(DeviceFrame(Chunk(1490), false, false, 3)));
    // The last piece carries the right number, but its chunk has been dropped, so it completes
    // nothing.
    EXPECT_FALSE(receiver.inputUp(DeviceFrame(Chunk(10), false, true, 3)));
    EXPECT_TRUE(receiver.outputUp().empty());
}

} // namespace
} // namespace qorzen
