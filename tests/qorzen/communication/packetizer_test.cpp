/*
 * Drives Packetizer with byte streams through a RingBuffer and compares the packets and error
 * reports that come out with hand-written expectations. The helpers at the top build frames. The
 * fixture's feed() pushes a stream into a ring in chosen pieces and gathers an Outcome, which
 * ExpectSame() checks. Error counts reach an Outcome by two routes: the callback handed to the
 * packetizer, and the process-wide EventManager, which the fixture resets around each test. Tests
 * that keep packets, mark stale data or look at the ring between reads run their own loop: write,
 * input(), and output() once input() returns true. The last test covers the outgoing direction,
 * packetWrap() and the checksum.
 */
#include "qorzen/base/packetizer.h"
#include "qorzen/event/event_manager.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;
using Type = Network::Type;

// What one decoded packet must look like. The id is held as 16 bits, so ids read back from a
// packet are cast to that width before they are stored or compared.
struct Expected {
    uint16_t netId;
    Type type;
    Bytes data;
};

// Everything one run yields, also used to write down what a run should yield. Cases leave out
// trailing counts, which then stay 0 and so require that nothing was reported.
struct Outcome {
    std::vector<Expected> packets;
    int checksumReports = 0; // through the packetizer's report callback
    int readFailures = 0;    // added straight to the event manager
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Builds a long-form frame: sync byte AA, 00, a little-endian length, a little-endian network id,
// then the payload. The length counts the six header bytes too, so 1500 payload bytes give 1506,
// written E2 05. No pad is added; callers append one where they want it. The payload follows a
// fixed pattern (7, 38, 69, ...), so a shifted or truncated copy compares unequal.
Bytes LongForm(uint16_t netId, size_t payloadSize) {
    const size_t total = payloadSize + 6;
    Bytes out = {
        0xAA, 0x00, uint8_t(total), uint8_t(total >> 8), uint8_t(netId), uint8_t(netId >> 8)};
    for (size_t i = 0; i < payloadSize; ++i)
        out.push_back(uint8_t(i * 31 + 7));
    return out;
}

// Cuts the header off a frame to get the expected data: `from` is 6 for the long form and 7 for
// disk data. It must not exceed the frame's size.
Bytes Payload(const Bytes& frame, size_t from) {
    return Bytes(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.end());
}

std::string Hex(const Bytes& bytes) {
    std::ostringstream s;
    s << std::hex;
    for (auto b : bytes)
        s << ' ' << int(b);
    return s.str();
}

// Library events added directly to the manager land here (the test thread
// downgrades its errors so that they are listed and reach callbacks).
class PacketizerTest : public ::testing::Test {
protected:
    // The reset comes first so that events left by an earlier test are not carried into this one.
    // The callback captures `this` and counts into the fixture's own member, so it must be removed
    // before the fixture is destroyed, which TearDown does.
    void SetUp() override {
        auto& manager = EventManager::GetInstance();
        manager.ResetInstance();
        manager.downgradeErrorsOnCurrentThread();
        callbackId = manager.addEventCallback(EventCallback([this](std::shared_ptr<APIEvent> e) {
            if (e->getType() == APIEvent::Type::FailedToRead)
                ++readFailures;
        }));
    }
    // Undoes SetUp while the fixture still exists: the callback holds a pointer to it, and both
    // the callback and the downgrading live in a manager shared with the tests that follow.
    void TearDown() override {
        auto& manager = EventManager::GetInstance();
        manager.removeEventCallback(callbackId);
        manager.cancelErrorDowngradingOnCurrentThread();
        manager.ResetInstance();
    }

    // Feeds `stream` in the pieces that `cuts` marks (ascending offsets) into a
    // ring whose cursors start near the end of its storage, so that packets
    // straddle the wrap. Ring misuse would throw out of here.
    Outcome feed(const Bytes& stream, const std::vector<size_t>& cuts, bool omitChecksum = false) {
        // One test calls feed many times on the same fixture, so the member count starts afresh
        // for each run.
        readFailures = 0;
        Outcome out;
        // The callback refers to `out`, so it counts straight into the result. It also pins down
        // what may be reported this way: checksum errors with severity Error, nothing else.
        Packetizer packetizer([&](APIEvent::Type type, APIEvent::Severity severity) {
            EXPECT_EQ(type, APIEvent::Type::PacketChecksumError);
            EXPECT_EQ(severity, APIEvent::Severity::Error);
            ++out.checksumReports;
        });
        packetizer.omitChecksum = omitChecksum;
        // Large enough for the whole stream even if the packetizer consumes nothing, so the writes
        // below always have room. Writing and popping the filler moves both cursors to three bytes
        // before the end of the storage. A 4-byte stream gets a capacity of 8 and a filler of 5,
        // so its fourth byte is the first one past the wrap.
        RingBuffer ring(stream.size() + 1);
        const Bytes filler(ring.capacity() - 3, 0);
        ring.write(filler);
        ring.pop(filler.size());

        size_t from = 0;
        // Writes the bytes from the last cut up to `to`, then lets the packetizer look at the ring
        // once. Cuts must therefore ascend and stay within the stream, or the length subtraction
        // would wrap around. Packets are collected after each piece, in order of arrival.
        auto push = [&](size_t to) {
            ring.write(stream.data() + from, to - from);
            from = to;
            if (packetizer.input(ring)) {
                for (const auto& p : packetizer.output()) {
                    // the plain rule: no virtual-network offset removed
                    EXPECT_EQ(p->network.getVnetAgnosticNetid(), p->network.getNetID());
                    EXPECT_EQ(p->network.getVnetIndex(), 0);
                    out.packets.push_back({static_cast<uint16_t>(p->network.getNetID()),
                                           p->network.getType(), p->data});
                }
            }
        };
        for (size_t cut : cuts)
            push(cut);
        // The rest after the last cut; with no cuts this is the entire stream in one read.
        push(stream.size());
        // Failures arrive through the event manager in the fixture's member, so they are copied
        // only after the last piece has been handled.
        out.readFailures = readFailures;
        return out;
    }

    int callbackId = 0;
    int readFailures = 0;
};

// Compares packet by packet, then both error counts. The size check is an ASSERT because the loop
// indexes both vectors; it leaves only this helper, so the calling test goes on with its next
// case. `how` names the way the stream was cut.
void ExpectSame(const Outcome& got, const Outcome& want, const std::string& how) {
    ASSERT_EQ(got.packets.size(), want.packets.size()) << how;
    for (size_t i = 0; i < got.packets.size(); ++i) {
        EXPECT_EQ(got.packets[i].netId, want.packets[i].netId) << how << " packet " << i;
        EXPECT_EQ(got.packets[i].type, want.packets[i].type) << how << " packet " << i;
        EXPECT_EQ(got.packets[i].data, want.packets[i].data) << how << " packet " << i;
    }
    EXPECT_EQ(got.checksumReports, want.checksumReports) << how;
    EXPECT_EQ(got.readFailures, want.readFailures) << how;
}

// The smallest useful short-form frame. In 11 the high nibble is the payload size, 1, and the low
// nibble the network id, 1. FB is the checksum of the payload alone: 05 + FB = 100 hex, which is 0
// in eight bits. Placed behind a damaged frame it shows whether the search found its way back.
const Bytes GoodCan = {0xAA, 0x11, 0x05, 0xFB};
const Expected GoodCanPacket = {1, Type::CAN, {0x05}};

struct StreamCase {
    const char* name;
    Bytes stream;
    Outcome want;
};

// Streams with their expected outcome. The long form's length includes its header, so 08 00 means
// two payload bytes; the disk-data length after AA AA AA 55 55 counts the data alone. Where disk
// data of even length is followed directly by GoodCan, the pad that gets dropped is GoodCan's own
// sync byte, so GoodCan is missing from the expected packets. A length below 6 counts as a read
// failure even with no good packet before it, whereas a bad checksum stays silent until one has
// been seen.
std::vector<StreamCase> StreamCases() {
    // Far larger than a CAN frame: the 1500-byte payload makes a 1506-byte frame, so both length
    // bytes are in use.
    const Bytes big = LongForm(0x34, 1500);
    const Bytes can = LongForm(0x01, 24);
    return {
        {"junk before sync, checksum byte discarded",
         {0x00, 0x13, 0xAA, 0x11, 0x05, 0xFB},
         {{GoodCanPacket}}},
        {"bad checksum before any good packet is silent", {0xAA, 0x11, 0x05, 0x00}, {}},
        {"bad checksums after a good packet are reported",
         Concat({GoodCan, {0xAA, 0x11, 0x05, 0x00}, {0xAA, 0x11, 0x06, 0x00}, GoodCan}),
         {{GoodCanPacket, GoodCanPacket}, 2}},
        {"long form",
         {0xAA, 0x00, 0x08, 0x00, 0x34, 0x00, 0x01, 0x02},
         {{{52, Type::Internal, {0x01, 0x02}}}}},
        {"long form without payload",
         {0xAA, 0x00, 0x06, 0x00, 0x34, 0x00},
         {{{52, Type::Internal, {}}}}},
        {"long form keeps a virtual-network id as received",
         {0xAA, 0x00, 0x07, 0x00, 0x7C, 0x00, 0x33},
         {{{124, Type::Other, {0x33}}}}},
        {"long form shorter than its header, then resync",
         Concat({{0xAA, 0x00, 0x05, 0x00, 0x34, 0x00}, GoodCan}),
         {{GoodCanPacket}, 0, 1}},
        {"disk data with even length drops its pad, even a sync byte",
         Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x02, 0x00, 0x10, 0x20}, GoodCan}),
         {{{10, Type::Internal, {0x10, 0x20}}}}},
        {"disk data with odd length has no pad",
         Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x03, 0x00, 0x10, 0x20, 0x30}, GoodCan}),
         {{{10, Type::Internal, {0x10, 0x20, 0x30}}, GoodCanPacket}}},
        {"disk data whose pad has not arrived",
         {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x02, 0x00, 0x10, 0x20},
         {{{10, Type::Internal, {0x10, 0x20}}}}},
        {"empty disk data drops its pad",
         Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x00, 0x00}, GoodCan}),
         {{{10, Type::Internal, {}}}}},
        {"long form on the disk-data network drops its pad",
         Concat({{0xAA, 0x00, 0x08, 0x00, 0x0A, 0x00, 0x01, 0x02}, GoodCan}),
         {{{10, Type::Internal, {0x01, 0x02}}}}},
        {"short form on the disk-data network drops its checksum",
         // checksum of 50 06 is AA; were it left, it would start a packet
         Concat({{0xAA, 0x2A, 0x50, 0x06}, GoodCan}),
         {{{10, Type::Internal, {0x50, 0x06}}}}},
        {"a checksum byte of AA is taken as the next sync byte",
         Concat({{0xAA, 0x21, 0x50, 0x06}, GoodCan}),
         {{{1, Type::CAN, {0x50, 0x06}}, GoodCanPacket}}},
        {"AA AA 00 is no disk-data header",
         {0xAA, 0xAA, 0x00, 0x08, 0x00, 0x34, 0x00, 0x01, 0x02},
         {{{52, Type::Internal, {0x01, 0x02}}}}},
        {"broken disk-data preamble resyncs",
         Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x54, 0x02, 0x00}, GoodCan}),
         {{GoodCanPacket}}},
        {"short-id types",
         {0xAA, 0x13, 0x01, 0xFF, 0xAA, 0x14, 0x01, 0xFF, 0xAA, 0x19, 0x01, 0xFF, 0xAA, 0x1E,
          0x01, 0xFF, 0xAA, 0x1C, 0x01, 0xFF, 0xAA, 0x15, 0x01, 0xFF, 0xAA, 0xF0, 1,    2,
          3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,   0x88},
         {{{3, Type::SWCAN, {1}},
           {4, Type::LSFTCAN, {1}},
           {9, Type::ISO9141, {1}},
           {14, Type::ISO9141, {1}},
           {12, Type::Internal, {1}},
           {5, Type::Other, {1}},
           {0, Type::Internal, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}}}},
        {"mixed CAN-sized and 1500-byte packets",
         Concat({can, big, GoodCan, can}),
         {{{1, Type::CAN, Payload(can, 6)},
           {52, Type::Internal, Payload(big, 6)},
           GoodCanPacket,
           {1, Type::CAN, Payload(can, 6)}}}},
    };
}

// However the stream is cut into reads, the packets and events are the same.
TEST_F(PacketizerTest, EveryStreamCutAtEveryByteGivesTheSamePackets) {
    // Each stream of n bytes is fed n + 1 times: whole, cut once at each inner offset, and one
    // byte at a time. The single cuts put a read boundary inside every header, payload and
    // checksum; the last run makes the packetizer resume after each byte. The mixed stream alone,
    // 1570 bytes long, takes 1571 runs.
    for (const auto& c : StreamCases()) {
        SCOPED_TRACE(c.name);
        ExpectSame(feed(c.stream, {}), c.want, "whole");
        for (size_t cut = 1; cut < c.stream.size(); ++cut)
            ExpectSame(feed(c.stream, {cut}), c.want, "cut at " + std::to_string(cut));
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < c.stream.size(); ++i)
            everyByte.push_back(i);
        ExpectSame(feed(c.stream, everyByte), c.want, "byte by byte");
        if (::testing::Test::HasFailure())
            ADD_FAILURE() << "stream:" << Hex(c.stream);
    }
}

// Builds a short-form frame. Size and id share one byte, so both must be at most 15: three bytes
// on network 1 give 31. The checksum covers the payload and not that header byte.
Bytes ShortForm(uint8_t netId, const Bytes& payload) {
    Bytes out = {0xAA, uint8_t(payload.size() << 4 | netId)};
    out.insert(out.end(), payload.begin(), payload.end());
    out.push_back(Packetizer::QORChecksum(payload));
    return out;
}

// One packetizer over a long stream of every form and size, read in uneven
// pieces: each packet comes out whole and right, and the packets a caller
// keeps stay as they were while the packetizer goes on reusing storage.
TEST_F(PacketizerTest, KeptPacketsStayAsTheyWereWhileStorageIsReused) {
    Bytes stream;
    std::vector<Expected> want;
    // Mixes empty, tiny and large payloads so that sizes grow and shrink from one packet to the
    // next; storage reused after 1500 bytes must come out empty for the 0 that follows. Seven
    // sizes against the other periods, 15 and 5, keep the combinations varied.
    const size_t longSizes[] = {1500, 0, 24, 3000, 7, 64, 1};
    for (size_t round = 0; round < 300; ++round) {
        const auto seed = uint8_t(round * 13);
        Bytes payload(longSizes[round % std::size(longSizes)]);
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(seed + i * 7);
        // LongForm supplies a correct header; its patterned payload, starting at offset 6, is then
        // replaced by this round's seeded bytes so that rounds differ in content as well as size.
        Bytes frame = LongForm(0x34, payload.size());
        std::copy(payload.begin(), payload.end(), frame.begin() + 6);
        stream.insert(stream.end(), frame.begin(), frame.end());
        want.push_back({52, Type::Internal, payload});

        // Runs through sizes 1 to 15, the largest payload the size nibble can express.
        const Bytes small(1 + round % 15, uint8_t(seed + 1));
        const Bytes can = ShortForm(1, small);
        stream.insert(stream.end(), can.begin(), can.end());
        want.push_back({1, Type::CAN, small});

        if (round % 5 == 0) {
            // Alternates between two and three bytes of disk data. Two need a pad behind them,
            // since 7 + 2 is odd; three do not. Without the pad the packetizer would drop the next
            // frame's sync byte instead.
            const Bytes disk(2 + round % 2, uint8_t(seed + 2));
            const Bytes header = {0xAA, 0xAA, 0xAA, 0x55, 0x55, uint8_t(disk.size()), 0x00};
            stream.insert(stream.end(), header.begin(), header.end());
            stream.insert(stream.end(), disk.begin(), disk.end());
            if (disk.size() % 2 == 0)
                stream.push_back(0x41);
            want.push_back({10, Type::Internal, disk});
        }
    }

    // The stream is well formed throughout, so a single report of a checksum error fails the test.
    Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) { ADD_FAILURE(); });
    // The largest frame is 3006 bytes and the largest read 4096, which together stay below 8192.
    // The write asserted below therefore fits as long as the packetizer keeps taking whole packets
    // out. The filler puts the cursors five bytes before the wrap.
    RingBuffer ring(8192);
    const Bytes filler(ring.capacity() - 5, 0);
    ring.write(filler);
    ring.pop(filler.size());
    // A packet held through its shared_ptr, next to a copy of its content taken when it came out.
    // A later change to the packet shows up as a difference between the two.
    struct Kept {
        std::shared_ptr<Packet> packet;
        Expected was;
    };
    std::vector<Kept> kept;
    std::vector<Expected> got;
    // From single bytes to reads that span several packets; `n` walks through them round-robin,
    // also when a read completes no packet.
    const size_t reads[] = {1, 7, 4096, 64, 1000, 333, 2};
    for (size_t from = 0, n = 0; from < stream.size(); ++n) {
        const size_t size = std::min(reads[n % std::size(reads)], stream.size() - from);
        ASSERT_TRUE(ring.write(stream.data() + from, size));
        from += size;
        if (!packetizer.input(ring))
            continue;
        for (const auto& p : packetizer.output()) {
            got.push_back(
                {static_cast<uint16_t>(p->network.getNetID()), p->network.getType(), p->data});
            // Every third packet is kept and the others are let go, so packets still in use lie
            // among ones whose storage may be taken again.
            if (got.size() % 3 == 0)
                kept.push_back({p, got.back()});
        }
    }

    ExpectSame({got}, {want}, "one packetizer");
    // Compared only after the whole stream has gone through, when any reuse of a kept packet's
    // storage would already have overwritten it.
    for (const auto& k : kept) {
        EXPECT_EQ(static_cast<uint16_t>(k.packet->network.getNetID()), k.was.netId);
        EXPECT_EQ(k.packet->network.getType(), k.was.type);
        EXPECT_EQ(k.packet->data, k.was.data);
    }
}

// A long or disk-data packet has no checksum: one whose end is not followed
// by a sync byte was no packet, and the search goes on behind its sync byte.
// Reported once a good packet has been seen.
TEST_F(PacketizerTest, PacketsWithoutChecksumMustEndOnABoundary) {
    const Bytes next = LongForm(0x34, 8);
    const Expected nextPacket = {52, Type::Internal, Payload(next, 6)};
    // The counts after the packets are checksum reports, then read failures. In the first case the
    // length 7 ends the packet after 01, and with 02 taken as a pad the next byte is 03, not AA.
    // In the second, length 10 reaches two bytes into `next`, so the byte at its end is 0E. A
    // single stray byte is accepted as a pad only behind a packet of odd length.
    const StreamCase cases[] = {
        {"length two short",
         Concat({GoodCan, {0xAA, 0x00, 0x07, 0x00, 0x34, 0x00, 0x01, 0x02, 0x03}, GoodCan}),
         {{GoodCanPacket, GoodCanPacket}, 0, 1}},
        {"length running into the next packet",
         Concat({GoodCan, {0xAA, 0x00, 0x0A, 0x00, 0x34, 0x00, 0x01, 0x02}, next, GoodCan}),
         {{GoodCanPacket, nextPacket, GoodCanPacket}, 0, 1}},
        {"disk data one short",
         // the search meets 55 01 00 10 20 as a short packet with a bad checksum
         Concat({GoodCan, {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x01, 0x00, 0x10, 0x20}, GoodCan}),
         {{GoodCanPacket, GoodCanPacket}, 1, 1}},
        {"an odd packet's pad",
         Concat({GoodCan, {0xAA, 0x00, 0x07, 0x00, 0x34, 0x00, 0x01, 0x41}, next}),
         {{GoodCanPacket, {52, Type::Internal, {0x01}}, nextPacket}}},
        {"no pad behind an even packet",
         Concat({GoodCan, {0xAA, 0x00, 0x08, 0x00, 0x34, 0x00, 0x01, 0x02, 0x41}, next}),
         {{GoodCanPacket, nextPacket}, 0, 1}},
        {"silent before a good packet",
         Concat({{0xAA, 0x00, 0x06, 0x00, 0x34, 0x00, 0x01, 0x02}, GoodCan}),
         {{GoodCanPacket}}},
    };
    // Fed whole only, because the check needs the byte behind the packet. A packet with nothing
    // behind it yet is accepted as it stands, so a cut exactly at a wrong end could change the
    // outcome.
    for (const auto& c : cases)
        ExpectSame(feed(c.stream, {}), c.want, c.name);
}

// A reply cut inside its length field takes its length from the packet
// behind it, whose sync byte stands in that field. The packets behind come
// out as soon as they show it (two packets there, each followed by a sync
// byte, a short one's checksum good), however the stream is cut, and nothing
// else does. A real packet whose length field
// holds a sync byte is taken as long as no packets begin there.
TEST_F(PacketizerTest, AHeaderCutInItsLengthFieldHoldsNoWholePacketBehindIt) {
    const Bytes can = LongForm(0x01, 24);
    const Expected canPacket = {1, Type::CAN, Payload(can, 6)};
    // The frame is 33 bytes long, so the extra byte makes it even. It puts a pad between two of
    // the packets that have to be recognised behind the cut header.
    const Bytes odd = Concat({LongForm(0x5D, 27), {0x41}}); // with its pad
    const Expected oddPacket = {93, Type::Ethernet, Payload(LongForm(0x5D, 27), 6)};
    // 164 + 6 = 170, which is AA hex: the low length byte of an intact packet looks like a sync
    // byte. `disk170` has the same value in its length field, there counting data only.
    const Bytes length170 = LongForm(0x34, 164);
    const Bytes disk170 = Concat({{0xAA, 0xAA, 0xAA, 0x55, 0x55, 0xAA, 0x00}, Bytes(170, 0x3C)});
    // What the cut does to the length: AA 00 followed by GoodCan reads as 11AA hex, or 4522 bytes;
    // AA 00 2E followed by a packet reads as AA2E, or 43566 bytes. Waiting for that many would
    // hold back everything behind it. Each cut header costs one read failure, and the two intact
    // 170-byte packets cost none.
    const StreamCase cases[] = {
        {"cut at 2, short packets behind",
         Concat({GoodCan, {0xAA, 0x00}, GoodCan, GoodCan, GoodCan}),
         {{GoodCanPacket, GoodCanPacket, GoodCanPacket, GoodCanPacket}, 0, 1}},
        {"cut at 3, short packets behind",
         Concat({GoodCan, {0xAA, 0x00, 0x2E}, GoodCan, GoodCan, GoodCan}),
         {{GoodCanPacket, GoodCanPacket, GoodCanPacket, GoodCanPacket}, 0, 1}},
        {"cut at 3, long packets behind, the last a short one",
         Concat({GoodCan, {0xAA, 0x00, 0x2E}, can, odd, GoodCan}),
         {{GoodCanPacket, canPacket, oddPacket, GoodCanPacket}, 0, 1}},
        {"cut at 3, three long packets behind",
         Concat({GoodCan, {0xAA, 0x00, 0x2E}, can, can, can}),
         {{GoodCanPacket, canPacket, canPacket, canPacket}, 0, 1}},
        {"disk data cut at 5",
         Concat({GoodCan, {0xAA, 0xAA, 0xAA, 0x55, 0x55}, GoodCan, GoodCan, GoodCan}),
         {{GoodCanPacket, GoodCanPacket, GoodCanPacket, GoodCanPacket}, 0, 1}},
        {"disk data cut at 6",
         Concat({GoodCan, {0xAA, 0xAA, 0xAA, 0x55, 0x55, 0x07}, can, can, GoodCan}),
         {{GoodCanPacket, canPacket, canPacket, GoodCanPacket}, 0, 1}},
        {"a long packet of 170 bytes",
         Concat({length170, GoodCan}),
         {{{52, Type::Internal, Payload(length170, 6)}, GoodCanPacket}}},
        {"disk data of 170 bytes",
         Concat({disk170, {0x41}, GoodCan}),
         {{{10, Type::Internal, Payload(disk170, 7)}, GoodCanPacket}}},
    };
    // Cut everywhere, since the decision must not depend on how much happens to have arrived when
    // the packetizer first looks at the header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectSame(feed(c.stream, {}), c.want, "whole");
        for (size_t cut = 1; cut < c.stream.size(); ++cut)
            ExpectSame(feed(c.stream, {cut}), c.want, "cut at " + std::to_string(cut));
        std::vector<size_t> everyByte;
        for (size_t i = 1; i < c.stream.size(); ++i)
            everyByte.push_back(i);
        ExpectSame(feed(c.stream, everyByte), c.want, "byte by byte");
    }
    // Too few packets behind show nothing yet: they are held, not made up.
    ExpectSame(feed(Concat({GoodCan, {0xAA, 0x00, 0x2E}, can, can}), {}), {{GoodCanPacket}},
               "two long packets behind");
    ExpectSame(feed(Concat({GoodCan, {0xAA, 0x00, 0x2E}, GoodCan, GoodCan}), {}), {{GoodCanPacket}},
               "two short packets behind");
}

// A packet begun before the stale mark that would end after it is waited for
// while nothing whole lies behind the mark, as a packet still arriving is;
// once something does, it was the rest of a reply cut short: only its sync
// byte goes, and every whole packet behind it comes out, those begun before
// the mark counted as such. Unmarked, such a remnant would take what follows.
TEST_F(PacketizerTest, APacketAcrossTheStaleMarkGoesOnlyOnceAWholePacketIsBehindIt) {
    const Bytes next = LongForm(0x34, 40);
    const Bytes inFlight = LongForm(0x5D, 300);
    // `beforeMark` adds up readyBeforeMark() over all the calls that had packets ready.
    struct Got {
        std::vector<Bytes> data;
        size_t beforeMark = 0;
    };
    // Writes `beforeMark` and handles it without a mark, then writes `afterMark` in pieces,
    // handling each with the mark. Packets completed in the first step are in `data` but do not
    // add to the count, which is why the leading GoodCan is never part of it. The ring of 1024
    // holds either stream completely, so nothing is refused even if all of it is held back.
    const auto run = [&](const Bytes& beforeMark, const Bytes& afterMark, bool marked,
                         size_t piece) {
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        RingBuffer ring(1024);
        Got got;
        auto take = [&](uint64_t stale) {
            if (packetizer.input(ring, stale)) {
                // Asked before output() collects the packets, as it describes the ones that are
                // ready at this moment.
                got.beforeMark += packetizer.readyBeforeMark();
                for (const auto& p : packetizer.output())
                    got.data.push_back(p->data);
            }
        };
        ring.write(beforeMark);
        take(0);
        // Taken between the two parts, so it falls exactly on their boundary. Passing 0 leaves the
        // run unmarked.
        const uint64_t mark = marked ? ring.producedCount() : 0;
        for (size_t at = 0; at < afterMark.size(); at += piece) {
            ring.write(afterMark.data() + at, std::min(piece, afterMark.size() - at));
            take(mark);
        }
        return got;
    };
    // Starts of packets cut at different depths: after the sync byte, inside the length, behind a
    // complete header, in the disk-data preamble, in a short payload and in a long one. FF FF
    // claims 65535 bytes and so swallows what follows when there is no mark. Only `true` is tested
    // against an unmarked run; `false` makes no statement about one.
    const struct {
        Bytes remnant;
        bool takesWhatFollows;
    } remnants[] = {{{0xAA}, false},
                    {{0xAA, 0x00}, false},
                    {{0xAA, 0x00, 0x2E}, false},
                    {{0xAA, 0x00, 0xFF, 0xFF, 0x3C, 0x00, 0x01}, true},
                    {{0xAA, 0xAA, 0xAA, 0x55}, false},
                    {{0xAA, 0xF1, 0x01, 0x02}, false},
                    {Bytes(next.begin(), next.begin() + 20), false}};
    // The GoodCan ahead of the remnant, then the two packets behind the mark; the remnant itself
    // leaves nothing.
    const std::vector<Bytes> whole = {{0x05}, Payload(next, 6), {0x05}};
    // One byte at a time, pieces that match no packet boundary, and everything behind the mark in
    // a single write.
    for (const size_t piece : {size_t{1}, size_t{7}, size_t{1024}}) {
        for (const auto& [remnant, takesWhatFollows] : remnants) {
            SCOPED_TRACE(Hex(remnant) + ", reads of " + std::to_string(piece));
            const Got got = run(Concat({GoodCan, remnant}), Concat({next, GoodCan}), true, piece);
            EXPECT_EQ(got.data, whole);
            EXPECT_EQ(got.beforeMark, 0U);
            if (takesWhatFollows) {
                EXPECT_NE(
                    run(Concat({GoodCan, remnant}), Concat({next, GoodCan}), false, piece).data,
                    whole);
            }
        }
        SCOPED_TRACE("reads of " + std::to_string(piece));
        // Whole packets held behind a remnant before the mark come out too.
        const Got held = run(Concat({GoodCan, {0xAA, 0x00, 0xFF, 0xFF, 0x3C, 0x00, 0x01}, next}),
                             Concat({next, GoodCan}), true, piece);
        EXPECT_EQ(held.data,
                  (std::vector<Bytes>{{0x05}, Payload(next, 6), Payload(next, 6), {0x05}}));
        // Only the first of the two `next` packets began before the mark, although it came out
        // after the mark was set.
        EXPECT_EQ(held.beforeMark, 1U);
        // A packet in flight at the mark comes out whole, however its rest
        // arrives.
        const size_t split = 100;
        const Got flight =
            run(Concat({GoodCan, Bytes(inFlight.begin(), inFlight.begin() + split)}),
                Concat({Bytes(inFlight.begin() + split, inFlight.end()), next}), true, piece);
        EXPECT_EQ(flight.data,
                  (std::vector<Bytes>{{0x05}, Payload(inFlight, 6), Payload(next, 6)}));
        EXPECT_EQ(flight.beforeMark, 1U);
    }
}

TEST_F(PacketizerTest, OmitChecksumAcceptsAnyChecksum) {
    // 00 stands where FB belongs. The byte is still part of the frame, but its value is not
    // compared.
    ExpectSame(feed({0xAA, 0x11, 0x05, 0x00}, {}, true), {{GoodCanPacket}}, "omitted");
}

TEST_F(PacketizerTest, ReadyPacketsWaitForOutput) {
    Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
    RingBuffer ring(64);
    // Only the first six bytes of this go in at first: GoodCan and the AA 00 that opens a long
    // form. The rest of the long packet follows in steps, so that input() is asked at each stage.
    const Bytes stream = Concat({GoodCan, {0xAA, 0x00, 0x08, 0x00}});
    ring.write(stream.data(), 6);
    EXPECT_TRUE(packetizer.input(ring));
    EXPECT_TRUE(packetizer.input(ring)) << "uncollected packet still ready";
    EXPECT_EQ(packetizer.output().size(), 1u);
    // output() has handed over the only packet, so nothing is ready until another one is complete.
    EXPECT_FALSE(packetizer.input(ring));
    EXPECT_EQ(ring.size(), 2u) << "a partial header stays in the ring";
    // Completes the length field. It says 8 bytes in all, of which 4 are present, so the packet
    // still has to wait.
    ring.write(Bytes{0x08, 0x00});
    EXPECT_FALSE(packetizer.input(ring));
    ring.write(Bytes{0x34, 0x00, 0x01, 0x02});
    EXPECT_TRUE(packetizer.input(ring));
    const auto packets = packetizer.output();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0]->data, (Bytes{0x01, 0x02}));
    // The previous call emptied the list; a packet is handed out once.
    EXPECT_TRUE(packetizer.output().empty());
    EXPECT_EQ(ring.size(), 0u);
}

// packetWrap() changes the vector in place: AA goes in front, the short format gets a checksum
// behind it, and a 41 follows if padding is on and the length is odd. Unlike the receiving side,
// this checksum includes the header byte: 21 + 05 + 06 = 2C, and 100 - 2C = D4 hex. With the
// checksum omitted a 00 keeps its place, so the length and the padding do not change.
TEST(PacketWrapTest, CompletesOutgoingPackets) {
    struct Case {
        Bytes in;
        bool shortFormat, omitChecksum, padToEven;
        Bytes out;
    };
    const Case cases[] = {
        {{0x21, 0x05, 0x06}, true, false, true, {0xAA, 0x21, 0x05, 0x06, 0xD4, 0x41}},
        {{0x21, 0x05, 0x06}, true, true, true, {0xAA, 0x21, 0x05, 0x06, 0x00, 0x41}},
        {{0x21, 0x05, 0x06}, false, false, true, {0xAA, 0x21, 0x05, 0x06}},
        {{0x21, 0x05, 0x06}, true, false, false, {0xAA, 0x21, 0x05, 0x06, 0xD4}},
        {{0x21, 0x05}, false, false, true, {0xAA, 0x21, 0x05, 0x41}},
        {{0x21, 0x05}, false, false, false, {0xAA, 0x21, 0x05}},
        {{}, false, false, true, {0xAA, 0x41}},
    };
    for (const auto& c : cases) {
        Packetizer packetizer([](APIEvent::Type, APIEvent::Severity) {});
        packetizer.omitChecksum = c.omitChecksum;
        packetizer.padToEven = c.padToEven;
        Bytes packet = c.in;
        packetizer.packetWrap(packet, c.shortFormat);
        EXPECT_EQ(packet, c.out) << Hex(c.in) << " short " << c.shortFormat << " omit "
                                 << c.omitChecksum << " pad " << c.padToEven;
    }
    // The checksum is the value that brings the 8-bit sum to zero. 01 + 02 + 03 = 06 gives FA; 80
    // + 80 overflows to 00 and gives 00, the same as no bytes at all.
    EXPECT_EQ(Packetizer::QORChecksum(Bytes{}), 0x00);
    EXPECT_EQ(Packetizer::QORChecksum(Bytes{0x01, 0x02, 0x03}), 0xFA);
    EXPECT_EQ(Packetizer::QORChecksum(Bytes{0x80, 0x80}), 0x00);
    EXPECT_EQ(Packetizer::QORChecksum(Bytes{0x05}), 0xFB);
}

} // namespace
} // namespace qorzen
