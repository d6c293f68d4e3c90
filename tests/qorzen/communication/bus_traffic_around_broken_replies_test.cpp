// Bus traffic the device streams while requests go unanswered or get a reply
// cut short, from the simulated device behind a pseudo-terminal to the
// CDC-ACM driver: every CAN and Ethernet frame the device sent comes out
// once, whole and in order, and every whole reply goes to its own request.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/drivers/cdcacm.h"
#include "sim/device_link.h"
#include "sim/device_packet.h"
#include "sim/pty_device.h"
#include "sim/system_tree.h"
#include "tests/support/inbox.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using sim::DeviceState;
using sim::Fault;
namespace reply = sim::reply;

constexpr auto Broken = 20ms;
constexpr auto Whole = 5s;

void Put(Bytes& b, size_t at, uint64_t v, size_t width) {
    for (size_t i = 0; i < width; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A long-form packet as the device sends it: padded to an even length.
Bytes LongPacket(uint16_t netId, const Bytes& payload) {
    Bytes packet(6 + payload.size(), 0);
    packet[0] = 0xAA;
    Put(packet, 2, payload.size() + 6, 2);
    Put(packet, 4, netId, 2);
    std::copy(payload.begin(), payload.end(), packet.begin() + 6);
    if (packet.size() % 2 != 0)
        packet.push_back(0x41);
    return packet;
}

// The eight data bytes of bus frame `seq`.
Bytes CanData(uint32_t seq) {
    Bytes d(8);
    Put(d, 0, seq, 4);
    for (size_t i = 4; i < 8; ++i)
        d[i] = static_cast<uint8_t>(seq * 3 + i);
    return d;
}

// A classic CAN receive record carrying `seq`.
Bytes CanPacket(uint32_t seq) {
    Bytes r(24, 0);
    Put(r, 0, (seq & 0x7FF) << 2, 2);
    r[4] = 8;
    const Bytes d = CanData(seq);
    std::copy(d.begin(), d.end(), r.begin() + 6);
    Put(r, 16, seq * 40ull, 8);
    return LongPacket(1, r);
}

// An Ethernet receive record of `size` frame bytes (odd sizes make an odd
// packet with its pad byte), every byte telling `seq`.
Bytes EthernetFrameBytes(uint32_t seq, size_t size) {
    Bytes f(size);
    for (size_t i = 0; i < size; ++i)
        f[i] = static_cast<uint8_t>(seq * 7 + i);
    Put(f, 0, seq, 4);
    return f;
}

Bytes EthernetPacket(uint32_t seq, size_t size) {
    Bytes r(28, 0);
    Put(r, 16, seq * 40ull, 8);
    Put(r, 26, size, 2);
    const Bytes f = EthernetFrameBytes(seq, size);
    r.insert(r.end(), f.begin(), f.end());
    return LongPacket(93, r);
}

// What a round of the stream sends and what must come out of it.
struct Sent {
    Bytes wire;
    std::vector<Bytes> data; // each bus frame's data, in order
};

Sent Stream(uint32_t& seq, int frames, size_t ethernetSize) {
    Sent s;
    for (int i = 0; i < frames; ++i, ++seq) {
        const bool ethernet = i % 3 == 2;
        const Bytes packet = ethernet ? EthernetPacket(seq, ethernetSize) : CanPacket(seq);
        s.wire.insert(s.wire.end(), packet.begin(), packet.end());
        s.data.push_back(ethernet ? EthernetFrameBytes(seq, ethernetSize) : CanData(seq));
    }
    return s;
}

// How the request before the stream goes wrong.
struct Breakage {
    const char* name;
    Fault fault;
};

class BusTraffic : public testing::Test {
protected:
    void SetUp() override {
        record.handle = 13;
        tree.pointTTY(3, pty->terminal());
        auto report = recorder->reporter();
        com = std::make_unique<Communication>(
            report, std::make_unique<CDCACM>(report, record),
            [report] { return std::make_unique<Packetizer>(report); },
            std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
        com->packetizer = com->packetizerFactory();
        com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink()));
        ASSERT_TRUE(com->open());
    }

    void TearDown() override { com->close(); }

    // A read of the settings, given new contents first: whether it was
    // answered, and whether exactly with what the device holds.
    std::pair<bool, bool> readSettings(std::chrono::milliseconds wait) {
        simulated->configure(
            [&](DeviceState& s) { s.settingsBlock = Bytes(48, static_cast<uint8_t>(++round)); });
        Bytes got;
        const bool answered = com->getSettingsSync(got, wait);
        return {answered, got == reply::SettingsData(simulated->state().settingsBlock)};
    }
    bool settingsExact(std::chrono::milliseconds wait) {
        const auto [answered, exact] = readSettings(wait);
        return answered && exact;
    }

    // The bus frames that came out, as their data.
    std::vector<Bytes> received() {
        std::vector<Bytes> out;
        for (const auto& m : inbox.taken()) {
            if (const auto raw = std::dynamic_pointer_cast<RawMessage>(m))
                out.push_back(raw->data);
        }
        return out;
    }

    sim::SystemTree tree;
    std::shared_ptr<sim::SimulatedDevice> simulated = std::make_shared<sim::SimulatedDevice>();
    std::unique_ptr<sim::PtyDevice> pty = std::make_unique<sim::PtyDevice>(simulated);
    std::shared_ptr<sim::EventRecorder> recorder = std::make_shared<sim::EventRecorder>();
    sim::Inbox inbox;
    zendevice_t record;
    std::unique_ptr<Communication> com;
    int round = 0;
};

// The device streams bus frames between a broken reply and the next request:
// the broken reply costs its request, and every bus frame comes out whole.
TEST_F(BusTraffic, FramesStreamedAfterABrokenReplyAllComeOut) {
    const std::vector<Breakage> breakages = {
        {"no answer", Fault::NoAnswer()},    {"cut at 1", Fault::Truncated(1)},
        {"cut at 2", Fault::Truncated(2)},   {"cut at 3", Fault::Truncated(3)},
        {"cut at 4", Fault::Truncated(4)},   {"cut at 6", Fault::Truncated(6)},
        {"cut at 30", Fault::Truncated(30)},
    };
    uint32_t seq = 0;
    for (const size_t ethernetSize : {size_t{1500}, size_t{1499}, size_t{64}, size_t{63}}) {
        for (const auto& b : breakages) {
            const std::string name = std::string(b.name) + ", Ethernet frames of " +
                                     std::to_string(ethernetSize) + " bytes";
            SCOPED_TRACE(name);
            simulated->inject(Command::ReadSettings, b.fault);
            EXPECT_FALSE(readSettings(Broken).first) << "a broken reply taken for an answer";
            const Sent s = Stream(seq, 9, ethernetSize);
            const size_t had = inbox.size();
            const uint64_t before = com->driver->rxRing.producedCount();
            simulated->sendBytes(s.wire);
            ASSERT_TRUE(simulated->waitIdle(Whole));
            ASSERT_TRUE(sim::Eventually(
                [&] { return com->driver->rxRing.producedCount() >= before + s.wire.size(); }));
            EXPECT_TRUE(settingsExact(Whole));
            EXPECT_TRUE(settingsExact(Whole));
            inbox.waitFor(had + s.data.size(), Whole);
            const auto all = received();
            const std::vector<Bytes> got(all.begin() + static_cast<std::ptrdiff_t>(had), all.end());
            EXPECT_EQ(got.size(), s.data.size());
            EXPECT_TRUE(got == s.data) << "bus frames lost, cut or out of order";
        }
    }
}

// The device streams without pause while requests time out: the frame in
// flight when the next request is sent is not lost.
TEST_F(BusTraffic, FramesInFlightWhenARequestFollowsAnUnansweredOneAllComeOut) {
    uint32_t seq = 0;
    std::vector<Bytes> want;
    constexpr int Rounds = 40;
    for (int r = 0; r < Rounds; ++r) {
        SCOPED_TRACE("round " + std::to_string(r));
        // The packets go out one a millisecond, so that the stream runs on
        // while the requests are sent.
        const Sent s = Stream(seq, 30, r % 2 == 0 ? 1500 : 1499);
        want.insert(want.end(), s.data.begin(), s.data.end());
        size_t at = 0;
        for (int i = 0; at < s.wire.size(); ++i) {
            const size_t n = s.wire[at + 1] == 0 ? (s.wire[at + 2] | s.wire[at + 3] << 8) : 0;
            const size_t padded = n + n % 2;
            simulated->sendBytes(Bytes(s.wire.begin() + static_cast<std::ptrdiff_t>(at),
                                       s.wire.begin() + static_cast<std::ptrdiff_t>(at + padded)),
                                 std::chrono::milliseconds(i));
            at += padded;
        }
        simulated->inject(Command::ReadSettings, Fault::NoAnswer());
        EXPECT_FALSE(settingsExact(Broken));
        EXPECT_TRUE(settingsExact(Whole));
        ASSERT_TRUE(simulated->waitIdle(Whole));
    }
    inbox.waitFor(want.size(), 2s);
    const auto got = received();
    EXPECT_EQ(got.size(), want.size()) << "bus frames lost";
    EXPECT_TRUE(got == want) << "bus frames lost, cut or out of order";
}

// Nothing is asked after the cut reply: the frames streamed behind it still
// come out.
TEST_F(BusTraffic, FramesStreamedAfterACutReplyComeOutWithNoRequestAfterIt) {
    for (const size_t cut : {size_t{2}, size_t{3}}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        simulated->inject(Command::ReadSettings, Fault::Truncated(cut));
        EXPECT_FALSE(settingsExact(Broken));
        uint32_t seq = static_cast<uint32_t>(cut) * 100;
        const Sent s = Stream(seq, 9, 1500);
        const size_t had = inbox.size();
        simulated->sendBytes(s.wire);
        ASSERT_TRUE(simulated->waitIdle(Whole));
        EXPECT_TRUE(inbox.waitFor(had + s.data.size(), 3s))
            << inbox.size() - had << " of " << s.data.size() << " came out";
        // The next request ends the wait of whatever still waits.
        EXPECT_TRUE(settingsExact(Whole));
        inbox.waitFor(had + s.data.size(), 1s);
    }
}

} // namespace
} // namespace qorzen
