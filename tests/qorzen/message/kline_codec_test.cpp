#include "qorzen/base/packetizer.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "tests/qorzen/message/bytes.h"

#include <gtest/gtest.h>

namespace qorzen {
namespace {

using test::Bytes;
using test::concat;
using test::hex;

ISO9141Message kline(size_t n, Network::NetID net = Network::NetID::ISO9141_01) {
    ISO9141Message m;
    m.network = Network(net);
    m.header = {0x68, 0x6A, 0xF1};
    m.description = 0x0102;
    m.data = test::counting(n);
    return m;
}

struct Segment {
    Bytes packet; // from the 0x0C on, without sync byte or pad
    bool padded;
};

// Cuts the encoder's output back into its framed packets.
std::vector<Segment> split(const Bytes& out) {
    std::vector<Segment> segments;
    size_t i = 0;
    while (i < out.size()) {
        EXPECT_EQ(out[i], 0xAA);
        EXPECT_GE(out.size() - i, 10u);
        if (out[i] != 0xAA || out.size() - i < 10)
            break;
        const size_t size = (out[i + 2] | (out[i + 3] << 8)) - 2; // the field counts two more
        EXPECT_LE(i + 1 + size, out.size());
        if (i + 1 + size > out.size())
            break;
        Segment s{Bytes(out.begin() + i + 1, out.begin() + i + 1 + size), false};
        i += 1 + size;
        if ((1 + size) % 2 && i < out.size() && out[i] == 0x41) {
            s.padded = true;
            ++i;
        }
        segments.push_back(std::move(s));
    }
    return segments;
}

TEST(HardwareISO9141PacketEncode, GoldenPackets) {
    auto special = [](ISO9141Message m, bool a) {
        (a ? m.specialFlagA : m.specialFlagB) = true;
        return m;
    };
    struct Case {
        const char* name;
        ISO9141Message message;
        Bytes out;
    } cases[] = {
        {"five bytes", kline(5),
         concat(hex("AA 0C 13 00 09 00 B9 0A 01 02 68 6A F1"), test::counting(5))},
        {"empty message: header only", kline(0), hex("AA 0C 0E 00 09 00 69 05 01 02 68 6A F1")},
        {"special A: no header, no data", special(kline(4), true),
         hex("AA 0C 0B 00 09 00 69 85 01 02")},
        {"special B", special(kline(0), false), hex("AA 0C 0B 00 09 00 69 25 01 02")},
        {"ten bytes: two segments", kline(10),
         concat(concat(hex("AA 0C 17 00 09 00 F9 4E 01 02 68 6A F1"), test::counting(9)),
                hex("AA 0C 0C 00 09 00 49 03 01 02 0A"))},
        // (9 + 6) x 16 + 0x29, modulo 256.
        {"NetID 41", kline(9, Network::NetID::ISO9141_03),
         concat(hex("AA 0C 17 00 29 00 19 0E 01 02 68 6A F1"), test::counting(9))},
    };
    Packetizer packetizer({});
    packetizer.padToEven = false;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::Reports reports;
        Bytes out = hex("EE"); // replaced
        ASSERT_TRUE(
            HardwareISO9141Packet::EncodeFromMessage(c.message, out, reports.fn(), packetizer));
        EXPECT_EQ(out, c.out);
        EXPECT_TRUE(reports.events.empty());
    }

    // The pad byte comes from the packetizer: 13 + 5 bytes is even, the header-only
    // packet of 13 bytes is padded.
    packetizer.padToEven = true;
    test::Reports reports;
    Bytes out;
    ASSERT_TRUE(HardwareISO9141Packet::EncodeFromMessage(kline(5), out, reports.fn(), packetizer));
    EXPECT_EQ(out.size(), 18u);
    ASSERT_TRUE(HardwareISO9141Packet::EncodeFromMessage(kline(0), out, reports.fn(), packetizer));
    EXPECT_EQ(out, hex("AA 0C 0E 00 09 00 69 05 01 02 68 6A F1 41"));
}

TEST(HardwareISO9141PacketEncode, RefusesMoreThan4200Bytes) {
    Packetizer packetizer({});
    test::Reports reports;
    Bytes out = hex("EE");
    EXPECT_FALSE(
        HardwareISO9141Packet::EncodeFromMessage(kline(4201), out, reports.fn(), packetizer));
    EXPECT_EQ(reports.only(), APIEvent::Type::MessageMaxLengthExceeded);
    EXPECT_TRUE(reports.allErrors());
    EXPECT_EQ(out, hex("EE"));

    // Special requests send no data, so their length does not count.
    auto request = kline(5000);
    request.specialFlagA = true;
    EXPECT_TRUE(HardwareISO9141Packet::EncodeFromMessage(request, out, reports.fn(), packetizer));
}

// A device receive packet carrying `content` (at most 12 bytes) in the record's
// order: offsets 6-13, then 0, 2, 3, 5.
Bytes receivePacket(const Bytes& content, bool last, uint16_t description = 0, uint64_t ticks = 0) {
    static constexpr size_t order[] = {6, 7, 8, 9, 10, 11, 12, 13, 0, 2, 3, 5};
    Bytes b(24, 0);
    for (size_t i = 0; i < content.size(); ++i)
        b[order[i]] = content[i];
    b[4] = static_cast<uint8_t>(content.size() | (last ? 0x20 : 0));
    test::putLE(b, 14, description, 2);
    test::putLE(b, 16, ticks, 8);
    return b;
}

// Cutting then joining: every segment is checked against the transmit layout and
// then handed, as the device would echo it, to the reassembler.
TEST(KLineSegmentation, CutsAndJoinsBack) {
    for (bool pad : {false, true}) {
        Packetizer packetizer({});
        packetizer.padToEven = pad;
        HardwareISO9141Packet::Decoder decoder;
        for (size_t n : {0, 5, 9, 10, 21, 4200}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << (pad ? " padded" : ""));
            const auto message = kline(n, Network::NetID::ISO9141_04);
            test::Reports reports;
            Bytes out;
            ASSERT_TRUE(
                HardwareISO9141Packet::EncodeFromMessage(message, out, reports.fn(), packetizer));
            const auto segments = split(out);
            const size_t expected = n <= 9 ? 1 : 1 + (n - 9 + 11) / 12;
            ASSERT_EQ(segments.size(), expected);

            Bytes data;
            std::shared_ptr<ISO9141Message> joined;
            for (size_t k = 0; k < segments.size(); ++k) {
                const auto& p = segments[k].packet;
                const bool first = k == 0;
                const size_t headerLength = first ? 12 : 9;
                ASSERT_GE(p.size(), headerLength);
                const size_t c = p.size() - headerLength;
                const size_t remaining = n - data.size();
                EXPECT_EQ(c, std::min(remaining, first ? size_t{9} : size_t{12}));
                EXPECT_EQ(p[0], 0x0C);
                EXPECT_EQ(p[3] | (p[4] << 8), 47);
                EXPECT_EQ(p[5], static_cast<uint8_t>((c + (first ? 6 : 3)) * 16 + 47));
                const uint8_t more = (first ? n > 9 : remaining > 12) ? 0x40 : 0;
                EXPECT_EQ(p[6], (c + (first ? 5 : 2)) | more);
                EXPECT_EQ(p[7], 0x01);
                EXPECT_EQ(p[8], 0x02);
                EXPECT_EQ(segments[k].padded, pad && (1 + p.size()) % 2 == 1);
                const Bytes payload(p.begin() + headerLength, p.end());
                data.insert(data.end(), payload.begin(), payload.end());

                Bytes content =
                    first ? concat(Bytes(p.begin() + 9, p.begin() + 12), payload) : payload;
                const bool last = k + 1 == segments.size();
                auto got = decoder.decodeToMessage(receivePacket(content, last, 0x0102, 1000 + k));
                EXPECT_EQ(got != nullptr, last && n <= 497) << "segment " << k;
                if (got)
                    joined = got;
            }
            EXPECT_EQ(data, message.data);
            if (n > 497) {
                // Longer than the reassembler keeps: the whole message is dropped,
                // and its tail is not taken for a message of its own.
                EXPECT_FALSE(joined);
                continue;
            }
            ASSERT_TRUE(joined);
            EXPECT_EQ(joined->header, message.header);
            EXPECT_EQ(joined->data, message.data);
            EXPECT_EQ(joined->description, 0x0102);
            EXPECT_EQ(joined->timestamp, 1000 + segments.size() - 1);
        }
        // The dropped message leaves the reassembler ready for the next one.
        auto next = decoder.decodeToMessage(receivePacket(hex("01 02 03 04"), true));
        ASSERT_TRUE(next);
        EXPECT_EQ(next->data, hex("04"));
    }
}

TEST(HardwareISO9141PacketDecoder, Reassembly) {
    HardwareISO9141Packet::Decoder decoder;

    // One packet that ends the message.
    auto single = receivePacket(hex("68 6A F1 11 22"), true, 0xBEEF, 77);
    single[1] = 0x10 | 0x05;
    single[4] |= 0x40;
    auto m = decoder.decodeToMessage(single);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->header, (std::array<uint8_t, 3>{0x68, 0x6A, 0xF1}));
    EXPECT_EQ(m->data, hex("11 22"));
    EXPECT_TRUE(m->transmitted && m->specialFlagA && m->statusBit0 && m->statusBit2);
    EXPECT_FALSE(m->statusBit1 || m->statusBit3 || m->specialFlagB);
    EXPECT_EQ(m->description, 0xBEEF);
    EXPECT_EQ(m->timestamp, 77u);

    // 12 content bytes and then 4: 13 data bytes; flags and time from the last.
    const Bytes first = test::counting(12, 0x10);
    EXPECT_FALSE(decoder.decodeToMessage(receivePacket(first, false, 0x1111, 1)));
    auto second = receivePacket(hex("A1 A2 A3 A4"), true, 0x2222, 2);
    second[1] = 0x08;
    m = decoder.decodeToMessage(second);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data, concat(Bytes(first.begin() + 3, first.end()), hex("A1 A2 A3 A4")));
    EXPECT_EQ(m->description, 0x2222);
    EXPECT_EQ(m->timestamp, 2u);
    EXPECT_TRUE(m->statusBit3);
    EXPECT_FALSE(m->transmitted);

    // A first packet of two content bytes is dropped; the next starts afresh.
    EXPECT_FALSE(decoder.decodeToMessage(receivePacket(hex("01 02"), true)));
    m = decoder.decodeToMessage(receivePacket(hex("01 02 03"), true));
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->data.empty());

    // A count field above 12 reads 12 content bytes.
    auto wide = receivePacket(test::counting(12), true);
    wide[4] = 0x2F;
    m = decoder.decodeToMessage(wide);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data.size(), 9u);

    // Not a K-Line packet: ignored, and the assembly in progress goes on.
    EXPECT_FALSE(decoder.decodeToMessage(receivePacket(test::counting(12), false)));
    EXPECT_FALSE(decoder.decodeToMessage(Bytes(23, 0x2C)));
    m = decoder.decodeToMessage(receivePacket(hex("55"), true));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->data.size(), 10u);
}

TEST(HardwareISO9141PacketDecoder, FiveHundredByteLimit) {
    // Builds a partial message of `held` data bytes (held = 9 + 12 k + r).
    auto feed = [](HardwareISO9141Packet::Decoder& d, size_t held) {
        EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(12), false)));
        held -= 9;
        while (held > 0) {
            const size_t c = std::min<size_t>(held, 12);
            EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(c), false)));
            held -= c;
        }
    };
    {
        HardwareISO9141Packet::Decoder d;
        feed(d, 494);
        auto m = d.decodeToMessage(receivePacket(test::counting(6), true));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data.size(), 500u);
    }
    {
        HardwareISO9141Packet::Decoder d;
        feed(d, 495);
        EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(6), true)));
        // Both were dropped: this packet starts a new message.
        auto m = d.decodeToMessage(receivePacket(hex("68 6A F1 01"), true));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data, hex("01"));
    }
    {
        // The overflow comes mid-message: what follows up to the message's last
        // packet belongs to it, not to a new message.
        HardwareISO9141Packet::Decoder d;
        feed(d, 495);
        EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(12), false)));
        EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(12), false)));
        EXPECT_FALSE(d.decodeToMessage(receivePacket(test::counting(5), true)));
        auto m = d.decodeToMessage(receivePacket(hex("68 6A F1 01"), true));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->data, hex("01"));
    }
}

} // namespace
} // namespace qorzen
