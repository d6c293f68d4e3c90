// Device streams of every kind of record, cut by the packetizer in reads of
// every size and decoded by one decoder that reuses its messages: each packet
// must be the one the device framed, and each message the same, member by
// member, as the one a new decoder makes of it, however long the messages
// before it are held and on whichever thread they are let go.
#include "qorzen/base/packetizer.h"
#include "qorzen/base/ring_buffer.h"
#include "qorzen/communication/decoder.h"
#include "tests/qorzen/stream_probe/device_records.h"
#include "tests/support/same_message.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace stream_probe {
namespace {

using namespace qorzen;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

// What a decoder that has made no message yet makes of `packet`; K-Line
// messages, which span packets, from a decoder that has seen only theirs.
class Reference {
public:
    std::shared_ptr<Message> decode(const Packet& packet) {
        if (packet.network.getType() != Network::Type::ISO9141)
            return pd_testing::FreshDecode(packet);
        if (!kLine)
            kLine = std::make_unique<Decoder>(Ignore);
        std::shared_ptr<Message> message;
        const bool made = kLine->decode(message, std::make_shared<Packet>(packet));
        const bool ends = packet.data.size() >= 24 && (packet.data[4] & 0x20);
        if (ends)
            kLine.reset();
        return made ? message : nullptr;
    }

private:
    std::unique_ptr<Decoder> kLine;
};

// Records of every kind in turn, with frames that alternate between large
// and small so that a small one follows a large one of its kind.
Stream MixedStream(Rng& rng, size_t records) {
    Stream s;
    for (size_t i = 0; i < records; ++i) {
        const Kind kind = AllKinds[rng() % std::size(AllKinds)];
        size_t size = 0;
        if (kind == Kind::Ethernet || kind == Kind::AutoEthernet)
            size = rng() % 2 ? 9000 + rng() % 200 : rng() % 64;
        else if (kind == Kind::Disk)
            size = rng() % 2 ? 2049 + rng() % 63000 : 1 + rng() % 600;
        AddRecord(s, rng, kind, size);
    }
    return s;
}

struct Counts {
    size_t packets = 0;
    size_t messages = 0;
};

// Feeds `stream` in reads of `read` bytes; `handle` gets each message with
// what a fresh decoder makes of its packet.
template <typename Handle>
Counts ReadThrough(const Stream& stream, size_t read, Decoder& decoder, Handle&& handle) {
    RingBuffer ring(4 << 20);
    Packetizer packetizer(Ignore);
    Reference reference;
    Counts counts;
    std::vector<std::shared_ptr<Packet>> packets;
    for (size_t at = 0; at < stream.bytes.size(); at += read) {
        const size_t n = std::min(read, stream.bytes.size() - at);
        EXPECT_TRUE(ring.write(stream.bytes.data() + at, n));
        if (!packetizer.input(ring))
            continue;
        packetizer.output(packets);
        for (const auto& packet : packets) {
            const size_t index = counts.packets++;
            if (index >= stream.packets.size()) {
                ADD_FAILURE() << "more packets than the device framed";
                return counts;
            }
            const Packet& framed = stream.packets[index];
            EXPECT_EQ(packet->network.getNetID(), framed.network.getNetID()) << index;
            EXPECT_EQ(packet->data, framed.data) << index;
            const auto fresh = reference.decode(*packet);
            std::shared_ptr<Message> message;
            EXPECT_EQ(decoder.decode(message, packet), fresh != nullptr) << index;
            if (!fresh)
                continue;
            ++counts.messages;
            EXPECT_TRUE(pd_testing::SameMessage(*message, *fresh))
                << "packet " << index << " read " << read << ": " << typeid(*message).name();
            handle(std::move(message), fresh);
        }
        packets.clear();
    }
    EXPECT_EQ(counts.packets, stream.packets.size()) << "read " << read;
    return counts;
}

// Reads of every size the transports make and the odd ones between, each
// stream through one decoder, the messages held a while, some for a long time.
TEST(StreamReuseTest, EveryReadSizeGivesTheFramedPacketsAndFreshMessages) {
    Rng rng(2026);
    const Stream small = MixedStream(rng, 1500);
    const Stream large = MixedStream(rng, 12000);
    struct Case {
        size_t read;
        const Stream* stream;
    };
    const Case cases[] = {{1, &small},
                          {2, &small},
                          {3, &small},
                          {23, &small},
                          {24, &small},
                          {29, &small},
                          {511, &small},
                          {4095, &large},
                          {4097, &large},
                          {65535, &large},
                          {64 << 10, &large},
                          {256 << 10, &large},
                          {(2 << 20) - 1, &large},
                          {2 << 20, &large}};
    for (const Case& c : cases) {
        Decoder decoder(Ignore);
        struct Held {
            std::shared_ptr<Message> message;
            std::shared_ptr<Message> fresh;
        };
        std::deque<Held> held;
        std::vector<Held> kept; // held to the end
        Rng hold(unsigned(c.read));
        const Counts counts =
            ReadThrough(*c.stream, c.read, decoder,
                        [&](std::shared_ptr<Message> message, std::shared_ptr<Message> fresh) {
                            if (hold() % 50 == 0)
                                kept.push_back({message, fresh});
                            else if (hold() % 2)
                                held.push_back({std::move(message), std::move(fresh)});
                            while (held.size() > 3000 || (!held.empty() && hold() % 3 == 0)) {
                                EXPECT_TRUE(pd_testing::SameMessage(*held.front().message,
                                                                    *held.front().fresh));
                                held.pop_front();
                            }
                        });
        EXPECT_GT(counts.messages, c.stream->packets.size() / 2) << c.read;
        for (const Held& h : kept)
            EXPECT_TRUE(pd_testing::SameMessage(*h.message, *h.fresh)) << c.read;
        if (HasFailure())
            return;
    }
}

// Messages handed to another thread in batches, some kept there for long, and
// let go there while the stream goes on.
TEST(StreamReuseTest, MessagesLetGoOnAnotherThreadStayTheirOwn) {
    Rng rng(77);
    const Stream stream = MixedStream(rng, 30000);
    struct Held {
        std::shared_ptr<Message> message;
        std::shared_ptr<Message> fresh;
    };
    std::mutex lock;
    std::condition_variable more;
    std::deque<std::vector<Held>> batches;
    bool done = false;
    std::atomic<size_t> compared{0};
    std::atomic<bool> wrong{false};
    std::thread consumer([&] {
        std::deque<Held> longHeld;
        Rng hold(5);
        for (;;) {
            std::vector<Held> batch;
            {
                std::unique_lock guard(lock);
                more.wait(guard, [&] { return done || !batches.empty(); });
                if (batches.empty())
                    break;
                batch = std::move(batches.front());
                batches.pop_front();
            }
            for (Held& h : batch) {
                if (!pd_testing::SameMessage(*h.message, *h.fresh))
                    wrong = true;
                compared.fetch_add(1, std::memory_order_relaxed);
                if (hold() % 20 == 0)
                    longHeld.push_back(std::move(h));
            }
            while (longHeld.size() > 5000) {
                if (!pd_testing::SameMessage(*longHeld.front().message, *longHeld.front().fresh))
                    wrong = true;
                longHeld.pop_front();
            }
        }
        for (const Held& h : longHeld)
            if (!pd_testing::SameMessage(*h.message, *h.fresh))
                wrong = true;
    });
    Decoder decoder(Ignore);
    std::vector<Held> batch;
    const Counts counts =
        ReadThrough(stream, 8 << 10, decoder,
                    [&](std::shared_ptr<Message> message, std::shared_ptr<Message> fresh) {
                        batch.push_back({std::move(message), std::move(fresh)});
                        if (batch.size() == 64) {
                            std::lock_guard guard(lock);
                            batches.push_back(std::move(batch));
                            batch.clear();
                            more.notify_one();
                        }
                    });
    {
        std::lock_guard guard(lock);
        batches.push_back(std::move(batch));
        done = true;
        more.notify_one();
    }
    consumer.join();
    EXPECT_FALSE(wrong);
    EXPECT_EQ(compared, counts.messages);
    EXPECT_GT(counts.messages, stream.packets.size() / 2);
}

} // namespace
} // namespace stream_probe
