// Reused frames against fresh decodes: records of every kind in random bytes,
// frames held a while or handed to another thread and let go there.
#include "qorzen/communication/decoder.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_can_packet.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;

// Any record a CAN network's packet may carry: random bytes, FD of every
// length, error records, remote frames, short records.
Bytes AnyRecord(std::mt19937& rng) {
    const unsigned dlc = rng() % 16;
    const bool fd = rng() % 2;
    static constexpr size_t FdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const size_t data = fd ? FdLength[dlc] : 8;
    Bytes b(24 + (data > 8 ? data - 4 : 0) + rng() % 3, 0);
    for (auto& byte : b)
        byte = uint8_t(rng());
    b[4] = uint8_t((b[4] & 0xF0) | dlc);
    if (fd) {
        b[1] |= 0x20;
        b[23] |= 0x80;
    }
    if (rng() % 8 != 0)
        b[5] &= 0xFE; // most are frames, some error records
    if (rng() % 16 == 0)
        b.resize(rng() % 30);
    return b;
}

bool Same(const CANMessage& a, const CANMessage& b) {
    return a.arbitrationId == b.arbitrationId && a.dlc == b.dlc && a.isRemote == b.isRemote &&
           a.isExtended == b.isExtended && a.isCanFd == b.isCanFd &&
           a.bitRateSwitch == b.bitRateSwitch && a.errorStateIndicator == b.errorStateIndicator &&
           a.txFault1 == b.txFault1 && a.txFault2 == b.txFault2 && a.txFault3 == b.txFault3 &&
           a.description == b.description && a.transmitted == b.transmitted && a.error == b.error &&
           a.timestamp == b.timestamp && a.data == b.data &&
           a.network.getNetID() == b.network.getNetID() &&
           a.network.getType() == b.network.getType() && a.type == b.type;
}

TEST(FrameReuseTest, ReusedFramesMatchFreshDecodesWhateverIsHeld) {
    std::mt19937 rng(93);
    Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
    struct Held {
        std::shared_ptr<Message> message;
        std::shared_ptr<CANMessage> fresh;
    };
    std::deque<Held> held;
    const unsigned nets[] = {1, 2, 4, 3};
    size_t frames = 0;
    for (int i = 0; i < 60000; ++i) {
        auto packet = std::make_shared<Packet>();
        packet->network = Network(static_cast<Network::NetID>(nets[rng() % 4]), false);
        packet->data = AnyRecord(rng);
        std::shared_ptr<CANMessage> fresh;
        if (auto m = HardwareCANPacket::DecodeToMessage(packet->data))
            fresh = std::dynamic_pointer_cast<CANMessage>(m);
        if (fresh) {
            fresh->network = packet->network;
            fresh->timestamp *= decoder.timestampResolution;
        }
        std::shared_ptr<Message> message;
        const bool decoded = decoder.decode(message, packet);
        ASSERT_EQ(decoded,
                  fresh != nullptr || (packet->data.size() >= 24 && (packet->data[5] & 1)));
        if (!decoded)
            continue;
        if (auto frame = std::dynamic_pointer_cast<CANMessage>(message)) {
            ++frames;
            ASSERT_TRUE(fresh);
            ASSERT_TRUE(Same(*frame, *fresh)) << i;
        }
        // Held for a while, some for long: the pool must never hand one out.
        if (rng() % 3 == 0)
            held.push_back({message, fresh});
        while (held.size() > 7000 || (!held.empty() && rng() % 4 == 0)) {
            if (auto f = std::dynamic_pointer_cast<CANMessage>(held.front().message)) {
                ASSERT_TRUE(Same(*f, *held.front().fresh));
            }
            held.pop_front();
        }
    }
    EXPECT_GT(frames, 30000u);
}

// Frames handed to another thread that reads them and lets them go there;
// the decoder reuses them meanwhile.
TEST(FrameReuseTest, FramesLetGoOnAnotherThreadAreReusedOnlyOnceRead) {
    Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
    constexpr int Count = 50000;
    std::vector<std::shared_ptr<Message>> slots(1024);
    std::atomic<int> published{0};
    std::atomic<int> consumed{0};
    std::atomic<bool> wrong{false};
    std::thread reader([&] {
        for (int i = 0; i < Count; ++i) {
            while (published.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            auto m = std::move(slots[size_t(i) % slots.size()]);
            const auto& f = static_cast<const CANMessage&>(*m);
            // The record of frame i carries i in its identifier and data.
            if (f.arbitrationId != uint32_t(i & 0x7FF) || f.data.size() != 8 ||
                f.data[0] != uint8_t(i) || f.data[7] != uint8_t(i >> 8))
                wrong = true;
            m.reset();
            consumed.store(i + 1, std::memory_order_release);
        }
    });
    for (int i = 0; i < Count; ++i) {
        while (i - consumed.load(std::memory_order_acquire) >= int(slots.size()))
            std::this_thread::yield();
        auto packet = std::make_shared<Packet>();
        packet->network = Network(Network::NetID::DWCAN_01, false);
        Bytes r(24, 0);
        r[0] = uint8_t((i & 0x7FF) << 2);
        r[1] = uint8_t((i & 0x7FF) >> 6);
        r[4] = 8;
        r[6] = uint8_t(i);
        r[13] = uint8_t(i >> 8);
        packet->data = r;
        std::shared_ptr<Message> message;
        ASSERT_TRUE(decoder.decode(message, packet));
        slots[size_t(i) % slots.size()] = std::move(message);
        published.store(i + 1, std::memory_order_release);
    }
    reader.join();
    EXPECT_FALSE(wrong);
}

} // namespace
} // namespace qorzen
