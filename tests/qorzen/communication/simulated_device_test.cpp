// The simulated device is the other end of most library tests; these pin
// down that it reads the host's frames strictly and answers in frames the
// host's packetizer reads back whole.
#include "qorzen/base/packetizer.h"
#include "qorzen/base/ring_buffer.h"
#include "sim/simulated_device.h"

#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <vector>

namespace qorzen::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// The longest a test waits for something that should happen. Wire::waitFor returns as soon as its
// condition holds, so the full five seconds pass only when a test is about to fail.
constexpr auto Patience = 5s;

// Stands in for a transport: collects what the device sends.
class Wire {
public:
    // The callbacks take the lock because the device may send while the test thread reads. The
    // disconnect callback sets its flag without waking anyone, so a test that expects a lost link
    // waits with the device's waitIdle() and not with waitFor().
    explicit Wire(SimulatedDevice& device) {
        device.attach({[this](std::span<const uint8_t> bytes) {
                           std::lock_guard guard(lock);
                           // One callback makes one entry, so a frame sent in two pieces, or two
                           // frames run together, would show up in a comparison with whole frames.
                           chunks.emplace_back(bytes.begin(), bytes.end());
                           times.push_back(std::chrono::steady_clock::now());
                           arrived.notify_all();
                       },
                       [this] {
                           std::lock_guard guard(lock);
                           dropped = true;
                       }});
    }
    // True once at least n chunks have arrived since construction, not n further ones. Testing the
    // size instead of relying on the notification also covers chunks that came before the wait
    // began.
    bool waitFor(size_t n, std::chrono::milliseconds timeout = Patience) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return chunks.size() >= n; });
    }
    std::vector<Bytes> taken() {
        std::lock_guard guard(lock);
        return chunks;
    }
    // Needs at least one chunk, since front() of an empty vector is undefined; Faults calls it
    // after waitFor(1) has succeeded.
    std::chrono::steady_clock::time_point firstAt() {
        std::lock_guard guard(lock);
        return times.front();
    }
    bool disconnected() {
        std::lock_guard guard(lock);
        return dropped;
    }

private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Bytes> chunks;
    std::vector<std::chrono::steady_clock::time_point> times;
    bool dropped = false;
};

// A short frame's header holds the payload length in its high nibble and the NetID in its low one,
// and header, payload and checksum add up to 0 modulo 256: 1B + A1 + 44 = 100 hex. The long frames
// here have no checksum but a little-endian length, one more than the bytes before the pad: AA 0B
// 06 00 BC is 5 bytes with length 6. A pad byte 41 follows a frame with an odd number of bytes.
TEST(SimulatedDeviceTest, ReadsTheHostFrameForms) {
    using Form = HostFrame::Form;
    struct Expect {
        Form form;
        Network::NetID netId;
        Bytes payload;
        // Set for an odd frame followed by its 41. The same byte after an even frame belongs to
        // nothing and counts as an error.
        bool padded;
        bool checksumOk;
    };
    struct Case {
        const char* name;
        // One receive() call per chunk. The cut points must not matter, so the parser has to keep
        // a partly read frame between calls.
        std::vector<Bytes> chunks;
        std::vector<Expect> frames;
        // One for each byte that fits no frame: 00 13 gives 2, and AA 0B 05 00 gives 4, because
        // length 5 leaves no room for a payload. A wrong checksum adds 1 as well, but its frame is
        // still recorded, with checksumOk false.
        size_t errors;
    };
    const auto main51 = Network::NetID::Main51;
    const Case cases[] = {
        {"short command",
         {{0xAA, 0x1B, 0xA1, 0x44}},
         {{Form::Short, main51, {0xA1}, false, true}},
         0},
        {"short command with pad",
         {{0xAA, 0x2B, 0x07, 0x01, 0xCD, 0x41}},
         {{Form::Short, main51, {0x07, 0x01}, true, true}},
         0},
        {"short raw message on NetID 0",
         {{0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9}},
         {{Form::Short, Network::NetID::Device, {0x00, 0x06, 0x01}, false, true}},
         0},
        {"long command",
         {{0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}},
         {{Form::LongCommand, main51, {0xBC}, true, true}},
         0},
        {"extended command",
         {{0xAA, 0x0B, 0x0C, 0x00, 0xF0, 0x1C, 0x00, 0x02, 0x00, 0x01, 0x02, 0x41}},
         {{Form::LongCommand, main51, {0xF0, 0x1C, 0x00, 0x02, 0x00, 0x01, 0x02}, true, true}},
         0},
        {"long network",
         {{0xAA, 0x0C, 0x0C, 0x00, 0x25, 0x00, 0x02, 0x00, 0x07, 0x08, 0x09, 0x41}},
         {{Form::LongNetwork,
           Network::NetID::TEALOldFormat,
           {0x02, 0x00, 0x07, 0x08, 0x09},
           true,
           true}},
         0},
        {"byte by byte",
         {{0xAA}, {0x0B}, {0x06}, {0x00}, {0xBC}, {0x41}, {0xAA}, {0x1B}, {0xA1}, {0x44}},
         {{Form::LongCommand, main51, {0xBC}, true, true},
          {Form::Short, main51, {0xA1}, false, true}},
         0},
        {"two frames in one chunk",
         {{0xAA, 0x1B, 0xA3, 0x42, 0xAA, 0x1B, 0xA9, 0x3C}},
         {{Form::Short, main51, {0xA3}, false, true}, {Form::Short, main51, {0xA9}, false, true}},
         0},
        // The checksum of a sent frame covers its header byte.
        {"payload-only checksum is wrong",
         {{0xAA, 0x1B, 0xA1, 0x5F}},
         {{Form::Short, main51, {0xA1}, false, false}},
         1},
        {"garbage before a frame",
         {{0x00, 0x13, 0xAA, 0x1B, 0xA1, 0x44}},
         {{Form::Short, main51, {0xA1}, false, true}},
         2},
        {"pad without an odd frame",
         {{0xAA, 0x1B, 0xA1, 0x44, 0x41}},
         {{Form::Short, main51, {0xA1}, false, true}},
         1},
        {"unknown long header",
         {{0xAA, 0x05, 0xAA, 0x1B, 0xA1, 0x44}},
         {{Form::Short, main51, {0xA1}, false, true}},
         2},
        {"long length too small", {{0xAA, 0x0B, 0x05, 0x00}}, {}, 4},
        {"incomplete frame waits", {{0xAA, 0x0B, 0x08, 0x00, 0xF0}}, {}, 0},
    };
    for (const auto& c : cases) {
        // A new device per case, so that neither an error count nor the unfinished frame of one
        // case reaches the next.
        SimulatedDevice device;
        Bytes all;
        for (const auto& chunk : c.chunks) {
            device.receive(chunk);
            all.insert(all.end(), chunk.begin(), chunk.end());
        }
        // received() is the raw stream: it also holds garbage, pads and the bytes of a frame still
        // waiting for its end.
        EXPECT_EQ(device.received(), all) << c.name;
        EXPECT_EQ(device.protocolErrors(), c.errors) << c.name;
        // Read without any wait, so receive() must have parsed its bytes by the time it returns.
        const auto frames = device.frames();
        // Stops here on a mismatch, because the loop indexes c.frames by the device's count and
        // would run past its end if there were too many frames.
        ASSERT_EQ(frames.size(), c.frames.size()) << c.name;
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto& e = c.frames[i];
            EXPECT_EQ(frames[i].form, e.form) << c.name << " #" << i;
            EXPECT_EQ(frames[i].netId, e.netId) << c.name << " #" << i;
            EXPECT_EQ(frames[i].payload, e.payload) << c.name << " #" << i;
            EXPECT_EQ(frames[i].padded, e.padded) << c.name << " #" << i;
            EXPECT_EQ(frames[i].checksumOk, e.checksumOk) << c.name << " #" << i;
        }
    }
}

TEST(SimulatedDeviceTest, FrameAccessors) {
    SimulatedDevice device;
    // The payload reads F0 for an extended command, 1C 00 for its number, 02 00 for the size of
    // its data, then the data 01 02.
    device.receive(Bytes{0xAA, 0x0B, 0x0C, 0x00, 0xF0, 0x1C, 0x00, 0x02, 0x00, 0x01, 0x02, 0x41});
    device.receive(Bytes{0xAA, 0x2B, 0x07, 0x01, 0xCD, 0x41});
    const auto frames = device.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].command(), Command::Extended);
    EXPECT_EQ(frames[0].extendedCommand(), ExtendedCommand::Reboot);
    EXPECT_EQ(frames[0].extendedData(), (Bytes{0x01, 0x02}));
    // wire ends before the pad byte, so expected request bytes are written without the trailing
    // 41.
    EXPECT_EQ(frames[0].wire,
              (Bytes{0xAA, 0x0B, 0x0C, 0x00, 0xF0, 0x1C, 0x00, 0x02, 0x00, 0x01, 0x02}));
    EXPECT_EQ(frames[1].command(), Command::EnableNetworkCommunication);
    // A plain command has no extended number; that shows as nullopt and not as some default value.
    EXPECT_EQ(frames[1].extendedCommand(), std::nullopt);
    EXPECT_EQ(frames[1].arguments(), Bytes{0x01});
}

TEST(SimulatedDeviceTest, RepliesParseWholeOnTheHostSide) {
    using Form = DevicePacket::Form;
    struct Case {
        const char* name;
        DevicePacket packet;
        Network::NetID netId; // as the host's packetizer sees it
    };
    const Bytes twenty(20, 0x5A);
    // The cases vary form, NetID and parity, since an odd frame needs a pad the host must swallow.
    // In the last one a short header would be length 10 and NetID 10, which is AA, the same byte
    // that starts a frame; the device therefore has to choose another form.
    const Case cases[] = {
        {"short reply", reply::MainVersion({3, 7}), Network::NetID::Main51},
        {"long reply", reply::Main51(Command::GetSecondaryVersions, twenty),
         Network::NetID::Main51},
        {"forced long", {Network::NetID::Main51, {0xA3, 1, 2}, Form::Long}, Network::NetID::Main51},
        {"long NetID", reply::LogicalDiskInfo({}), Network::NetID::LogicalDiskInfo},
        {"extended", reply::ComponentVersions({{}, {}}), Network::NetID::ExtendedCommand},
        {"disk data even",
         {Network::NetID::DiskData, {1, 2, 3, 4}, Form::DiskData},
         Network::NetID::DiskData},
        {"disk data odd",
         {Network::NetID::DiskData, {1, 2, 3}, Form::DiskData},
         Network::NetID::DiskData},
        {"NetID 10 long even",
         {Network::NetID::DiskData, {1, 2}, Form::Long},
         Network::NetID::DiskData},
        {"NetID 10 short even", {Network::NetID::DiskData, {1, 2}}, Network::NetID::DiskData},
        {"ten bytes on NetID 10 avoid the marker",
         {Network::NetID::DiskData, Bytes(10, 7)},
         Network::NetID::DiskData},
    };
    for (const auto& c : cases) {
        // Any event fails the test, so a packetizer that reports an error and then recovers does
        // not pass unnoticed.
        Packetizer host([](APIEvent::Type, APIEvent::Severity) { ADD_FAILURE() << "event"; });
        RingBuffer ring(4096);
        // Twice, so a byte left over from the first would spoil the second.
        const auto frame = c.packet.frame();
        ASSERT_TRUE(ring.write(frame));
        ASSERT_TRUE(ring.write(frame));
        ASSERT_TRUE(host.input(ring)) << c.name;
        const auto packets = host.output();
        ASSERT_EQ(packets.size(), 2u) << c.name;
        for (const auto& p : packets) {
            EXPECT_EQ(p->network.getNetID(), c.netId) << c.name;
            EXPECT_EQ(p->data, c.packet.payload) << c.name;
        }
        // An empty ring shows that the pad of the second frame was consumed too.
        EXPECT_EQ(ring.size(), 0u) << c.name;
    }
}

// The bytes are spelled out because the round trip above compares a payload with itself and would
// miss a field in the wrong place. A reply's checksum leaves out the header, unlike the host's: A1
// + 04 + 03 + 02 + 01 + 55 = 100 hex, without the 9B.
TEST(SimulatedDeviceTest, ReplyLayouts) {
    EXPECT_EQ(reply::SerialNumber(0x01020304).frame(),
              (Bytes{0xAA, 0x9B, 0xA1, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0x55}));
    // Three bytes per version: a presence flag, then major and minor. An absent version keeps its
    // place as three zeros, so later ones do not shift.
    EXPECT_EQ(reply::SecondaryVersions({reply::Version{3, 4}, std::nullopt}).payload,
              (Bytes{0xA9, 1, 3, 4, 0, 0, 0}));
    EXPECT_EQ(reply::LogicalDiskInfo({true, 0x100000, 0, 512}).payload,
              (Bytes{1, 0, 0x00, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0x00, 0x02, 0, 0}));
    // The size 12 hex is 18: two bytes of count plus one entry of 16 bytes.
    EXPECT_EQ(reply::ComponentVersions({{true, 2, 3, 0x11223344, 0x01020304, 0x55}}).payload,
              (Bytes{0x1A, 0x00, 0x12, 0x00, 0x01, 0x00, 1, 2,    3, 0, 0x44,
                     0x33, 0x22, 0x11, 4,    3,    2,    1, 0x55, 0, 0, 0}));
    // The size 0D is 13: a length byte 08 with 8 header bytes, then a length byte 03 with 3 bytes
    // for the id. The id 81 hex takes two varint bytes, 81 01. Without an id the second message is
    // left out and the size drops to 9.
    EXPECT_EQ(reply::ClientId(0x81).payload,
              (Bytes{0x41, 0x00, 0x0D, 0x00, 0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01,
                     0x03, 0x08, 0x81, 0x01}));
    EXPECT_EQ(
        reply::ClientId(std::nullopt).payload,
        (Bytes{0x41, 0x00, 0x09, 0x00, 0x08, 0x08, 0x04, 0x10, 0x01, 0x18, 0x01, 0x20, 0x01}));

    EXPECT_EQ(GSChecksum({}), 0);
    // A lone byte has no checksum, which differs from the empty input, whose checksum is 0.
    EXPECT_EQ(GSChecksum({0x01}), std::nullopt);
    EXPECT_EQ(GSChecksum({0x01, 0x00}), 0x09D3);
    EXPECT_EQ(GSChecksum({0x10, 0x32, 0x54, 0x76}), 0x9DD9);
    const Bytes block{0x10, 0x32, 0x54, 0x76};
    // After 05 00 come the block's size, 04 00, its checksum 9DD9 low byte first, and the block
    // itself.
    EXPECT_EQ(reply::SettingsData(block), (Bytes{5, 0, 4, 0, 0xD9, 0x9D, 0x10, 0x32, 0x54, 0x76}));
    auto settings = reply::Settings(0, block).payload;
    EXPECT_EQ(settings.size(), 20u);
    EXPECT_EQ(settings[0], 0);
    // Response 1 sends nothing but the code, while 0 and 7 both carry the settings.
    EXPECT_EQ(reply::Settings(1, block).payload, Bytes{1});
    EXPECT_EQ(reply::Settings(7, block).payload.size(), 20u);
}

TEST(SimulatedDeviceTest, Faults) {
    const Bytes request{0xAA, 0x1B, 0xA3, 0x42};
    const Bytes answer = reply::MainVersion({3, 7}).frame(); // AA 3B A3 03 07 53
    struct Case {
        const char* name;
        Fault fault;
        std::optional<Bytes> sent;
    };
    Bytes corrupt = answer;
    // The answer has six bytes and no pad, so the last one is the checksum: 53 becomes AC.
    corrupt.back() ^= 0xFF;
    // ShortPayload cuts the payload before framing, so header and checksum fit the two bytes A3 03
    // and the frame itself is valid. Truncated cuts the finished frame and leaves AA 3B A3, which
    // the host cannot complete.
    const Case cases[] = {
        {"no answer", Fault::NoAnswer(), std::nullopt},
        {"late", Fault::Late(200ms), answer},
        {"short payload", Fault::ShortPayload(2),
         reply::Main51(Command::GetMainVersion, {3}).frame()},
        {"truncated", Fault::Truncated(3), Bytes(answer.begin(), answer.begin() + 3)},
        {"corrupt", Fault::Corrupt(), corrupt},
        {"disconnect", Fault::Disconnect(), std::nullopt},
    };
    for (const auto& c : cases) {
        SimulatedDevice device;
        Wire wire(device);
        device.inject(Command::GetMainVersion, c.fault);
        const auto start = std::chrono::steady_clock::now();
        device.receive(request);
        if (c.sent) {
            ASSERT_TRUE(wire.waitFor(1)) << c.name;
            EXPECT_EQ(wire.taken().front(), *c.sent) << c.name;
            if (c.fault.kind == Fault::Kind::Late) {
                EXPECT_GE(wire.firstAt() - start, 200ms) << c.name;
            }
        } else {
            // Without this wait an empty wire could just mean that the device had not got round to
            // answering.
            ASSERT_TRUE(device.waitIdle(Patience));
            EXPECT_TRUE(wire.taken().empty()) << c.name;
        }
        EXPECT_EQ(wire.disconnected(), c.fault.kind == Fault::Kind::Disconnect) << c.name;

        // The fault was used up; a lost link stays lost until reconnected.
        device.receive(request);
        if (c.fault.kind == Fault::Kind::Disconnect) {
            // A request sent over the lost link is not even recorded: the count stays at the one
            // from before the loss.
            EXPECT_EQ(device.frames().size(), 1u) << c.name;
            device.reconnect();
            device.receive(request);
        }
        // Counts from the start of the case: a fault that sent something makes this the second
        // chunk, a silent one the first.
        ASSERT_TRUE(wire.waitFor(c.sent ? 2 : 1)) << c.name;
        // No version was configured, so this relies on 3.7 being the device's default.
        EXPECT_EQ(wire.taken().back(), answer) << c.name;
    }
}

TEST(SimulatedDeviceTest, HandlersFaultCountsAndUnsolicitedPackets) {
    SimulatedDevice device;
    Wire wire(device);
    const Bytes serialRequest{0xAA, 0x1B, 0xA1, 0x44};
    // The fault goes before the scripted answer and swallows two requests; the third of the loop
    // gets both packets, as two chunks in the order given.
    device.inject(Command::RequestSerialNumber, Fault::NoAnswer(), 2);
    device.answer(Command::RequestSerialNumber,
                  {reply::SerialNumber(7), reply::MainVersion({1, 2})});
    for (int i = 0; i < 3; ++i)
        device.receive(serialRequest);
    ASSERT_TRUE(wire.waitFor(2));
    EXPECT_EQ(wire.taken(), (std::vector<Bytes>{reply::SerialNumber(7).frame(),
                                                reply::MainVersion({1, 2}).frame()}));

    // A request nobody handles is recorded and left unanswered; a protobuf
    // request for something other than the client id or the network mutex
    // likewise.
    device.receive(Bytes{0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41});
    // Differs from the client id request in one byte, 01 where that has 04.
    device.receive(Bytes{0xAA, 0x0B, 0x13, 0x00, 0xF0, 0x41, 0x00, 0x09, 0x00, 0x08, 0x08, 0x01,
                         0x10, 0x01, 0x18, 0x01, 0x20, 0x01});
    // The delay lets a wrong answer to the two requests above arrive first; together with
    // waitIdle() it makes the count of 3 meaningful.
    device.send(reply::MainVersion({9, 9}), 50ms);
    ASSERT_TRUE(wire.waitFor(3));
    ASSERT_TRUE(device.waitIdle(Patience));
    EXPECT_EQ(wire.taken().size(), 3u);
    EXPECT_EQ(wire.taken().back(), reply::MainVersion({9, 9}).frame());
    // Three serial number requests and the two unanswered ones. Neither silence nor an unknown
    // request is a protocol error.
    EXPECT_EQ(device.frames().size(), 5u);
    EXPECT_EQ(device.protocolErrors(), 0u);
}

TEST(SimulatedDeviceTest, OmittedChecksums) {
    SimulatedDevice device;
    // In this mode the checksum byte has to be 0. The sum that is right otherwise, 44, is now
    // reported as wrong, though both frames are recorded.
    device.expectOmittedChecksums(true);
    device.receive(Bytes{0xAA, 0x1B, 0xA1, 0x00});
    device.receive(Bytes{0xAA, 0x1B, 0xA1, 0x44});
    const auto frames = device.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].checksumOk);
    EXPECT_FALSE(frames[1].checksumOk);
}

} // namespace
} // namespace qorzen::sim
