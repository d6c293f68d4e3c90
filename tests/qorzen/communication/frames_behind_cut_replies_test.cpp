// A device behind a pseudo-terminal whose replies are cut short, and numbered
// bus frames streamed behind the cuts or cut themselves by the link: every
// frame comes out, once and in order, nothing is made up from the cut reply
// and the frames, and every request after the broken one gets its own answer.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/drivers/cdcacm.h"
#include "qorzen/message/read_settings_message.h"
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
#include <mutex>
#include <string>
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

// Bus frame `seq`: a classic CAN receive record whose data bytes tell it,
// in a long-form packet of 30 bytes.
Bytes FrameData(uint32_t seq) {
    Bytes d(8);
    Put(d, 0, seq, 4);
    Put(d, 4, ~seq, 4);
    return d;
}

Bytes FramePacket(uint32_t seq) {
    Bytes r(24, 0);
    Put(r, 0, (seq & 0x7FF) << 2, 2);
    r[4] = 8;
    const Bytes d = FrameData(seq);
    std::copy(d.begin(), d.end(), r.begin() + 6);
    Put(r, 16, seq * 40ull, 8);
    Bytes packet(6, 0);
    packet[0] = 0xAA;
    Put(packet, 2, r.size() + 6, 2);
    Put(packet, 4, 1, 2);
    packet.insert(packet.end(), r.begin(), r.end());
    return packet;
}

class FramesBehindCutReplies : public testing::Test {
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
        // Every settings reply that comes out, to see that none is made up.
        auto internal = std::make_shared<MessageFilter>(Message::Type::ReadSettings);
        internal->allowInternal = true;
        com->addMessageCallback(std::make_shared<MessageCallback>(
            [this](std::shared_ptr<Message> m) {
                const auto settings = std::dynamic_pointer_cast<ReadSettingsMessage>(m);
                std::lock_guard lock(repliesLock);
                if (!settings ||
                    std::find(blocks.begin(), blocks.end(), settings->data) == blocks.end())
                    ++madeUp;
            },
            internal));
        ASSERT_TRUE(com->open());
    }

    void TearDown() override { com->close(); }

    // New contents of `size` bytes, which a reply of the settings carries.
    void newSettings(size_t size) {
        ++round;
        Bytes block(size);
        for (size_t i = 0; i < size; ++i)
            block[i] = static_cast<uint8_t>(round * 31 + i * 7);
        simulated->configure([&](DeviceState& s) { s.settingsBlock = block; });
        std::lock_guard lock(repliesLock);
        blocks.push_back(reply::SettingsData(block));
    }
    // A read of the settings: whether it was answered, exactly.
    bool readExact(std::chrono::milliseconds wait, bool* answered = nullptr) {
        Bytes got;
        const bool a = com->getSettingsSync(got, wait);
        if (answered)
            *answered = a;
        return a && got == reply::SettingsData(simulated->state().settingsBlock);
    }

    std::vector<Bytes> framesOut() {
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
    std::mutex repliesLock;
    std::vector<Bytes> blocks; // every block the device has held
    size_t madeUp = 0;
    int round = 0;
};

// A reply cut before its length field is whole, then three or more bus
// frames and silence: the frames come out without waiting for anything more, and
// the next requests get their own answers.
TEST_F(FramesBehindCutReplies, FramesBehindAReplyCutBeforeItsLengthComeOutAtOnce) {
    uint32_t seq = 0;
    std::vector<Bytes> sent;
    for (const size_t blockSize : {size_t{48}, size_t{301}}) {
        for (const size_t cut : {size_t{1}, size_t{2}, size_t{3}}) {
            for (const size_t frames : {size_t{3}, size_t{5}, size_t{20}}) {
                SCOPED_TRACE("block of " + std::to_string(blockSize) + ", cut at " +
                             std::to_string(cut) + ", " + std::to_string(frames) + " frames");
                newSettings(blockSize);
                simulated->inject(Command::ReadSettings, Fault::Truncated(cut));
                EXPECT_FALSE(readExact(Broken));
                ASSERT_TRUE(simulated->waitIdle(Whole));
                Bytes wire;
                for (size_t i = 0; i < frames; ++i, ++seq) {
                    const Bytes p = FramePacket(seq);
                    wire.insert(wire.end(), p.begin(), p.end());
                    sent.push_back(FrameData(seq));
                }
                const size_t had = inbox.size();
                simulated->sendBytes(wire);
                EXPECT_TRUE(inbox.waitFor(had + frames, Whole)) << "frames held";
                newSettings(blockSize);
                EXPECT_TRUE(readExact(Whole));
                EXPECT_TRUE(readExact(Whole));
            }
        }
    }
    inbox.waitFor(sent.size(), Whole);
    EXPECT_TRUE(framesOut() == sent) << "frames lost, made up or out of order";
    std::lock_guard lock(repliesLock);
    EXPECT_EQ(madeUp, 0u);
}

// An Ethernet receive record of `size` frame bytes that tell `seq`, in a
// long-form packet padded to an even length.
Bytes EthernetData(uint32_t seq, size_t size) {
    Bytes f(size);
    for (size_t i = 0; i < size; ++i)
        f[i] = static_cast<uint8_t>(seq * 5 + i * 3);
    Put(f, 0, seq, 4);
    return f;
}

Bytes EthernetPacket(uint32_t seq, size_t size) {
    Bytes r(28, 0);
    Put(r, 26, size, 2);
    const Bytes f = EthernetData(seq, size);
    r.insert(r.end(), f.begin(), f.end());
    Bytes packet(6, 0);
    packet[0] = 0xAA;
    Put(packet, 2, r.size() + 6, 2);
    Put(packet, 4, 93, 2);
    packet.insert(packet.end(), r.begin(), r.end());
    if (packet.size() % 2 != 0)
        packet.push_back(0x41);
    return packet;
}

// A request goes unanswered; while a bus frame is half way through the
// link, cut at every place, the next request is made, and the rest of the
// frame comes before its answer: the frame comes out whole, and the
// request gets its own answer.
TEST_F(FramesBehindCutReplies, AFrameHalfArrivedWhenTheNextRequestGoesComesOut) {
    uint32_t seq = 0;
    std::vector<Bytes> sent;
    size_t lost = 0, unanswered = 0, wrongAnswers = 0;
    std::string lostCuts;
    std::vector<std::pair<Bytes, size_t>> cases; // packet, place of the cut
    for (size_t cut = 1; cut < 30; ++cut)
        cases.push_back({FramePacket(0), cut});
    for (const size_t cut : {size_t{1}, size_t{2}, size_t{5}, size_t{6}, size_t{7}, size_t{33},
                             size_t{34}, size_t{700}, size_t{1532}, size_t{1533}})
        cases.push_back({EthernetPacket(0, 1499), cut});
    for (const auto& [shape, cut] : cases) {
        const bool ethernet = shape.size() > 30;
        const Bytes packet = ethernet ? EthernetPacket(seq, 1499) : FramePacket(seq);
        sent.push_back(ethernet ? EthernetData(seq, 1499) : FrameData(seq));
        ++seq;
        const std::string name =
            std::string(ethernet ? "Ethernet" : "CAN") + " frame cut at " + std::to_string(cut);
        SCOPED_TRACE(name);
        newSettings(48);
        simulated->inject(Command::ReadSettings, Fault::NoAnswer());
        EXPECT_FALSE(readExact(Broken));
        const size_t had = inbox.size();
        const uint64_t before = com->driver->rxRing.producedCount();
        simulated->sendBytes(Bytes(packet.begin(), packet.begin() + static_cast<long>(cut)));
        ASSERT_TRUE(
            sim::Eventually([&] { return com->driver->rxRing.producedCount() >= before + cut; }));
        // The rest of the frame, then the answer.
        simulated->sendBytes(Bytes(packet.begin() + static_cast<long>(cut), packet.end()), 30ms);
        simulated->inject(Command::ReadSettings, Fault::Late(60ms));
        newSettings(48);
        bool answered = false;
        if (!readExact(Whole, &answered))
            ++(answered ? wrongAnswers : unanswered);
        if (!inbox.waitFor(had + 1, Whole)) {
            ++lost;
            lostCuts += " " + name;
        }
    }
    inbox.waitFor(sent.size(), Whole);
    EXPECT_EQ(lost, 0u) << "frames lost:" << lostCuts;
    EXPECT_TRUE(framesOut() == sent) << "frames lost, cut or out of order";
    EXPECT_EQ(unanswered, 0u);
    EXPECT_EQ(wrongAnswers, 0u);
    std::lock_guard lock(repliesLock);
    EXPECT_EQ(madeUp, 0u);
}

} // namespace
} // namespace qorzen
