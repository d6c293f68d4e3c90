// Reused messages against fresh decodes: records of every kind of traffic in
// random bytes, messages held a while or handed to another thread and let go
// there. A fresh decode is the same packet through a decoder of its own, whose
// message is new.
#include "qorzen/communication/decoder.h"
#include "qorzen/message/can_message.h"
#include "tests/support/same_message.h"

#include <atomic>
#include <bit>
#include <deque>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <thread>
#include <typeinfo>
#include <vector>

namespace qorzen {
namespace {

using Bytes = std::vector<uint8_t>;

void PutU16(Bytes& b, size_t at, size_t value) {
    b[at] = uint8_t(value);
    b[at + 1] = uint8_t(value >> 8);
}

Bytes RandomBytes(std::mt19937& rng, size_t size) {
    Bytes b(size);
    for (auto& byte : b)
        byte = uint8_t(rng());
    return b;
}

// Any record a CAN network's packet may carry: random bytes, FD of every
// length, error records, remote frames, short records.
Bytes AnyCan(std::mt19937& rng) {
    const unsigned dlc = rng() % 16;
    const bool fd = rng() % 2;
    static constexpr size_t FdLength[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
    const size_t data = fd ? FdLength[dlc] : 8;
    Bytes b = RandomBytes(rng, 24 + (data > 8 ? data - 4 : 0) + rng() % 3);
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

// Frames from none to 1,600 bytes and jumbo ones, with or without a check
// sequence, status and aux bits at random; a few lie about their length.
Bytes AnyEthernet(std::mt19937& rng) {
    const size_t frame =
        rng() % 16 == 0 ? 9000 + rng() % 200 : (rng() % 4 ? rng() % 1601 : rng() % 64);
    Bytes b = RandomBytes(rng, 28 + frame);
    PutU16(b, 26, rng() % 16 ? frame : rng() % 2000);
    return b;
}

// Frames with a payload they claim and counts that disagree, symbols,
// header faults.
Bytes AnyFlexRay(std::mt19937& rng) {
    Bytes b = RandomBytes(rng, 28);
    const size_t payload = 2 * (b[2] >> 1);
    if (rng() % 4 != 0)
        b[7] &= 0xE7; // header and frame CRC fine
    if (rng() % 4 != 0)
        b[6] |= 0x10; // past the header fault's range
    if (rng() % 8 == 0)
        PutU16(b, 8, 0xFFFF); // a symbol
    if (rng() % 8 != 0)
        b[23] |= 0x80;
    PutU16(b, 26, rng() % 4 ? payload + 4 : rng() % 300);
    b.resize(28 + (rng() % 8 ? payload : rng() % 300), uint8_t(rng()));
    return b;
}

Bytes AnyI2C(std::mt19937& rng) {
    const size_t counted = 1 + rng() % 80;
    const size_t control = rng() % (counted + 1);
    Bytes b = RandomBytes(rng, 28 + counted + (rng() % 16 ? 0 : 1));
    PutU16(b, 2, control << 1 | (b[2] & 1));
    PutU16(b, 26, counted);
    return b;
}

Bytes AnyMdio(std::mt19937& rng) {
    Bytes b = RandomBytes(rng, 28);
    if (rng() % 16 != 0)
        PutU16(b, 26, 0);
    if (rng() % 16 == 0)
        b.pop_back();
    return b;
}

// Every network type whose traffic comes in a steady stream, and the
// device's own network, which carries frames and status.
struct Kind {
    unsigned netId;
    Bytes (*record)(std::mt19937&);
};
const Kind kinds[] = {
    {1, AnyCan},
    {2, AnyCan},
    {3, AnyCan},
    {4, AnyCan},
    {42, AnyCan},
    {0, AnyCan},
    {93, AnyEthernet},
    {17, AnyEthernet},
    {16,
     [](std::mt19937& rng) {
         return RandomBytes(rng, 22 + rng() % 6);
     }}, // LIN
    {85, AnyFlexRay},
    {88, AnyI2C},
    {522,
     [](std::mt19937& rng) {
         return RandomBytes(rng, 27 + (rng() % 16 ? rng() % 300 : rng() % 5000));
     }}, // A2B
    {72,
     [](std::mt19937& rng) {
         return RandomBytes(rng, 31 + (rng() % 16 ? rng() % 200 : rng() % 20000));
     }}, // SPI
    {545, AnyMdio},
    {10,
     [](std::mt19937& rng) {
         return RandomBytes(rng, 1 + rng() % (rng() % 4 ? 2048 : 65535));
     }}, // disk data
    // K-Line, each message in one packet: a fresh decoder sees it whole.
    {9,
     [](std::mt19937& rng) {
         Bytes b = RandomBytes(rng, 23 + rng() % 4);
         if (b.size() > 4)
             b[4] |= 0x20;
         return b;
     }},
};

std::shared_ptr<Packet> AnyPacket(std::mt19937& rng, size_t* kindIndex = nullptr) {
    const size_t k = rng() % std::size(kinds);
    if (kindIndex)
        *kindIndex = k;
    const Kind& kind = kinds[k];
    auto packet = std::make_shared<Packet>();
    packet->network = Network(static_cast<Network::NetID>(kind.netId));
    packet->data = kind.record(rng);
    // Some with the room of a packetizer's packet, which disk data gives back.
    if (rng() % 2)
        packet->data.reserve(std::bit_ceil(packet->data.size()));
    return packet;
}

TEST(FrameReuseTest, ReusedMessagesMatchFreshDecodesWhateverIsHeld) {
    std::mt19937 rng(93);
    Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
    struct Held {
        std::shared_ptr<Message> message;
        std::shared_ptr<Message> fresh;
    };
    std::deque<Held> held;
    std::vector<size_t> decodedOfKind(std::size(kinds));
    for (int i = 0; i < 90000; ++i) {
        size_t kind = 0;
        auto packet = AnyPacket(rng, &kind);
        const auto fresh = pd_testing::FreshDecode(*packet);
        std::shared_ptr<Message> message;
        ASSERT_EQ(decoder.decode(message, packet), fresh != nullptr) << i;
        if (!fresh)
            continue;
        ++decodedOfKind[kind];
        ASSERT_TRUE(pd_testing::SameMessage(*message, *fresh))
            << i << ": " << typeid(*message).name();
        // Held for a while, some for long: the pool must never hand one out.
        if (rng() % 3 == 0)
            held.push_back({message, fresh});
        while (held.size() > 7000 || (!held.empty() && rng() % 4 == 0)) {
            ASSERT_TRUE(pd_testing::SameMessage(*held.front().message, *held.front().fresh)) << i;
            held.pop_front();
        }
    }
    for (size_t k = 0; k < std::size(kinds); ++k)
        EXPECT_GT(decodedOfKind[k], 2000u) << "network " << kinds[k].netId;
}

// Messages handed to another thread that compares them and lets them go
// there; the decoder reuses them meanwhile.
TEST(FrameReuseTest, MessagesLetGoOnAnotherThreadAreReusedOnlyOnceRead) {
    std::mt19937 rng(94);
    Decoder decoder([](APIEvent::Type, APIEvent::Severity) {});
    constexpr int Count = 40000;
    struct Slot {
        std::shared_ptr<Message> message;
        std::shared_ptr<Message> fresh;
    };
    std::vector<Slot> slots(1024);
    std::atomic<int> published{0};
    std::atomic<int> consumed{0};
    std::atomic<int> wrong{-1};
    std::atomic<int> compared{0};
    std::thread reader([&] {
        for (int i = 0; i < Count; ++i) {
            while (published.load(std::memory_order_acquire) <= i)
                std::this_thread::yield();
            Slot slot = std::move(slots[size_t(i) % slots.size()]);
            if (slot.message) {
                if (!pd_testing::SameMessage(*slot.message, *slot.fresh))
                    wrong = i;
                compared.fetch_add(1, std::memory_order_relaxed);
            }
            slot = {};
            consumed.store(i + 1, std::memory_order_release);
        }
    });
    for (int i = 0; i < Count; ++i) {
        while (i - consumed.load(std::memory_order_acquire) >= int(slots.size()))
            std::this_thread::yield();
        auto packet = AnyPacket(rng);
        Slot slot{nullptr, pd_testing::FreshDecode(*packet)};
        std::shared_ptr<Message> message;
        EXPECT_EQ(decoder.decode(message, packet), slot.fresh != nullptr) << i;
        if (slot.fresh)
            slot.message = std::move(message);
        slots[size_t(i) % slots.size()] = std::move(slot);
        published.store(i + 1, std::memory_order_release);
    }
    reader.join();
    EXPECT_EQ(wrong, -1);
    EXPECT_GT(compared, Count / 2);
}

} // namespace
} // namespace qorzen
