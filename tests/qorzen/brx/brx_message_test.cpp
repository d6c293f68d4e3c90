/*
 * Checks what message records built from raw bytes report, and how the pieces of a spread message
 * join into one packet. BRXWriter makes the bytes, read() picks the record classes by the type
 * byte of the first record and builds the message in order, and packetOf() joins the payloads. The
 * records of one message share a running checksum and their first record, so they have to be built
 * from record 0 on, with the final one marked as last. The tests then damage bytes or counts and
 * compare flags, sizes and packet bytes.
 */
#include "qorzen/brx/brx_message.h"
#include "sim/brx_writer.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>

namespace qorzen {
namespace {

using test::BRXWriter;
using Record = BRXWriter::Record;
using Message = std::vector<std::shared_ptr<BRXExtendedMessage>>;

// `running` goes by reference through every constructor, so the last record can hold the sum of
// the whole message against the stored one; building out of order would spoil it. `records` must
// not be empty, since records[0] is read unchecked.
template <class First, class Consecutive> Message readAs(const std::vector<Record>& records) {
    uint32_t running = 0;
    auto first = std::make_shared<First>(records[0].data(), running);
    Message out{first};
    for (size_t i = 1; i < records.size(); i++)
        out.push_back(std::make_shared<Consecutive>(records[i].data(), running, first,
                                                    i + 1 == records.size()));
    return out;
}

// The type comes from the first record alone; later ones are read with the matching consecutive
// class whatever their own byte 1 says. Anything but 0x0D and 0x0E falls to the 0x0F classes.
Message read(const std::vector<Record>& records) {
    switch (records[0][1]) {
    case 0x0D:
        return readAs<BRX0DFirst, BRX0DConsecutive>(records);
    case 0x0E:
        return readAs<BRX0EFirst, BRX0EConsecutive>(records);
    default:
        return readAs<BRX0FFirst, BRX0FConsecutive>(records);
    }
}

// The first record makes the packet and the later ones append to it, in index order. For 0x0D and
// 0x0E the 8 bytes of time come in with record 1, so the packet is longer than the payload space
// of its records.
std::shared_ptr<Packet> packetOf(const Message& message) {
    auto packet = message[0]->getPacket();
    for (size_t i = 1; i < message.size(); i++)
        message[i]->appendPacket(packet);
    return packet;
}

// The values are bytes and wrap from 255 to 0, so a body above 256 bytes repeats. Neighbours still
// differ, which lets a shifted piece show in a comparison.
std::vector<uint8_t> counting(size_t n, uint8_t from = 1) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Half open: slice(r, 4, 28) gives the 24 bytes 4 to 27.
std::vector<uint8_t> slice(const Record& r, size_t from, size_t to) {
    return {r.begin() + std::ptrdiff_t(from), r.begin() + std::ptrdiff_t(to)};
}

TEST(BRXMessageRecords, RuneletNumbersNameTheirNetwork) {
    // The number is not the ID itself: 29 stands for 93 and 100 for 570. 0xFFFF is expected where
    // it names no network, as with 74 and 101.
    const std::pair<uint8_t, uint16_t> rows[] = {
        {0, 1}, {29, 93}, {49, 514}, {74, 0xFFFF}, {100, 570}, {101, 0xFFFF}, {255, 0xFFFF}};
    for (auto [number, netId] : rows) {
        SCOPED_TRACE(int(number));
        // The bytes belong to a temporary that is gone after this line, so the checks below rest
        // on what the constructor took out of them.
        BRX0B record(BRXWriter::messageRecord(1, 2, number).data());
        EXPECT_EQ(uint16_t(record.network.getNetID()), netId);
        EXPECT_EQ(record.network.getVnetIndex(), 0);
        EXPECT_EQ(uint16_t(record.getPacket()->network.getNetID()), netId);
    }
}

TEST(BRXMessageRecords, WholeMessageRecord) {
    // Bit 63 is set on top of the time to show that getTimestamp() leaves it out. The packet holds
    // the raw record bytes 4 to 27, so the test itself masks the time at packet offset 16, which
    // is record byte 20.
    Record r = BRXWriter::messageRecord(0x1234, (uint64_t{1} << 63) | 0x1122334455ull, 0);
    BRX0B record(r.data());
    EXPECT_EQ(uint16_t(record.type), 0xAA0B);
    EXPECT_EQ(record.messageKey, 0x1234);
    EXPECT_EQ(record.getTimestamp(), 0x1122334455ull);
    EXPECT_FALSE(record.checksumFailed);
    auto packet = record.getPacket();
    EXPECT_EQ(packet->data, slice(r, 4, 28));
    EXPECT_EQ(BRX::ReadU64(packet->data.data() + 16) & BRX::TimestampMask, 0x1122334455ull);
    EXPECT_EQ(packet->network.getNetID(), Network::NetID::DWCAN_01);

    r[5] ^= 0x10;
    EXPECT_TRUE(BRX0B(r.data()).checksumFailed);
}

TEST(BRXMessageRecords, LengthAnnouncesRecordCount) {
    // The first record takes 14 bytes, the last 24 and each one between them 28. So 38 = 14 + 24
    // fits two records, 39 needs a third, and 66 = 14 + 28 + 24 fills three. For 0xFFFF, the 65535
    // - 38 = 65497 bytes left need 2340 middle records, 2342 in all.
    const std::pair<uint16_t, uint32_t> rows[] = {{0, 1},  {14, 1}, {15, 2}, {38, 2},
                                                  {39, 3}, {66, 3}, {67, 4}, {0xFFFF, 2342}};
    for (auto [length, count] : rows) {
        SCOPED_TRACE(length);
        BRXWriter::Spread m{.type = 0x0F, .body = std::vector<uint8_t>(length, 0x33)};
        auto records = BRXWriter::spread(m);
        uint32_t running = 0;
        BRX0FFirst first(records[0].data(), running);
        EXPECT_EQ(first.messageLength, length);
        EXPECT_EQ(first.recordCount, count);
        EXPECT_FALSE(first.checksumFailed);
    }
}

TEST(BRXMessageRecords, ThreeRecordMessageTakesTheTimestampAtByte16) {
    // The body fills three records exactly: 12 bytes in the first, 28 in the next and 24 in the
    // last. The 8 bytes of time bring the packet to 72.
    BRXWriter::Spread m{.type = 0x0D,
                        .slot = 5,
                        .key = 7,
                        .timestamp = 0x0A0B0C0D01020304ull,
                        .network = 29,
                        .body = counting(64)};
    auto records = BRXWriter::spread(m);
    ASSERT_EQ(records.size(), 3u);
    Message message = read(records);
    for (const auto& r : message) {
        EXPECT_EQ(r->slot, 5);
        EXPECT_EQ(r->recordCount, 3u);
        EXPECT_FALSE(r->checksumFailed);
        EXPECT_EQ(r->getTimestamp(), 0x0A0B0C0D01020304ull);
    }
    EXPECT_EQ(message[2]->index, 2);

    // The first record reserves the whole message, the inserted time
    // included: its data is allocated once.
    auto packet = message[0]->getPacket();
    EXPECT_GE(packet->data.capacity(), 72u);
    const auto* storage = packet->data.data();
    for (size_t i = 1; i < message.size(); i++)
        message[i]->appendPacket(packet);
    EXPECT_EQ(packet->data.data(), storage);

    // The payloads do not simply follow each other. 12 bytes of the first record and 4 of record 1
    // make 16, then come the time bytes 20 to 27 of the first record, then the other 24 of record
    // 1 and the 24 of record 2.
    std::vector<uint8_t> expected = slice(records[0], 8, 20);
    for (auto part : {slice(records[1], 4, 8), slice(records[0], 20, 28), slice(records[1], 8, 32),
                      slice(records[2], 4, 28)})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(packet->data.size(), 72u);
    EXPECT_EQ(packet->data, expected);
    EXPECT_EQ(BRX::ReadU64(packet->data.data() + 16), 0x0A0B0C0D01020304ull);
    EXPECT_EQ(packet->network.getNetID(), Network::NetID(93));
    // The first record's own payload is left as it was.
    EXPECT_EQ(message[0]->payload, slice(records[0], 8, 20));
}

TEST(BRXMessageRecords, TimestampFlagTravelsIntoRecordOne) {
    const uint64_t time = 0x0000123456789ABCull;
    BRXWriter::Spread m{
        .type = 0x0E, .timestamp = (uint64_t{1} << 63) | time, .network = 0, .body = counting(60)};
    Message message = read(BRXWriter::spread(m));
    ASSERT_EQ(message.size(), 3u);
    auto& first = static_cast<BRX0EFirst&>(*message[0]);
    EXPECT_TRUE(first.timestampFlag);
    EXPECT_EQ(first.getTimestamp(), time);
    EXPECT_EQ(message[1]->getTimestamp(), time);
    // Record 1 carries its own 28 bytes plus the 8 of time. The time sits at offset 6 because the
    // first record brings 10 bytes, and 10 + 6 puts it at packet byte 16 as in 0x0D. Bit 63 is
    // still set here, though getTimestamp() clears it.
    EXPECT_EQ(message[1]->payload.size(), 36u);
    EXPECT_EQ(BRX::ReadU64(message[1]->payload.data() + 6), (uint64_t{1} << 63) | time);
    EXPECT_EQ(packetOf(message)->data.size(), 10u + 36 + 24);
    EXPECT_FALSE(message[2]->checksumFailed);
}

TEST(BRXMessageRecords, SpreadPacketTakesTheFirstNetworkNamed) {
    // Two records: neither names a network.
    Message two = read(BRXWriter::spread({.type = 0x0F, .network = 0, .body = counting(30)}));
    // With two records, record 1 is already the last and its tail holds the message sum, so there
    // is no middle record to name a network.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(packetOf(two)->network.getNetID(), Network::NetID::Invalid);
    EXPECT_FALSE(two[1]->checksumFailed);

    // Three: record 1 names it in byte 28.
    Message three = read(BRXWriter::spread({.type = 0x0F, .network = 29, .body = counting(50)}));
    ASSERT_EQ(three.size(), 3u);
    auto packet = packetOf(three);
    EXPECT_EQ(packet->network.getNetID(), Network::NetID(93));
    EXPECT_EQ(packet->data.size(), 14u + 28 + 24);
    EXPECT_FALSE(three[2]->checksumFailed);
}

TEST(BRXMessageRecords, FirstRecordOfLengthLayoutChecksItsWords) {
    // 12 bytes fit the 14 of a first record, so element 0 is the whole message.
    Record r = BRXWriter::spread({.type = 0x0F, .key = 3, .body = counting(12)})[0];
    uint32_t running = 0;
    EXPECT_FALSE(BRX0FFirst(r.data(), running).checksumFailed);
    // Bytes 30-31 lie outside the rule.
    Record tail = r;
    tail[31] ^= 0xFF;
    EXPECT_FALSE(BRX0FFirst(tail.data(), running).checksumFailed);
    for (size_t at : {size_t(4), size_t(16), size_t(20)}) {
        SCOPED_TRACE(at);
        Record bad = r;
        bad[at] ^= 0x01;
        EXPECT_TRUE(BRX0FFirst(bad.data(), running).checksumFailed);
    }
}

// A first record read where it stands tells what the built one does: its
// time (0x0E's flag cleared), its message's record count, and whether its
// check holds, every byte of it changed in turn.
TEST(BRXMessageRecords, AFirstRecordReadInPlaceAgreesWithTheBuiltOne) {
    const auto built = [](const Record& r) {
        return read({r})[0];
    };
    for (const uint8_t type : {uint8_t(0x0D), uint8_t(0x0E), uint8_t(0x0F)}) {
        for (const size_t length : {size_t(0), size_t(9), size_t(40), size_t(700)}) {
            BRXWriter::Spread m{.type = type, .slot = 5, .key = 7, .network = 29};
            m.timestamp = 0x123456789AULL | (type == 0x0E ? uint64_t{1} << 63 : 0);
            m.body = counting(length);
            const Record first = BRXWriter::spread(m)[0];
            // Position 32 lies past the record and means no change, so the same loop covers the
            // unharmed record too.
            for (size_t at = 0; at <= 32; ++at) {
                SCOPED_TRACE(testing::Message() << "type " << int(type) << ", " << length
                                                << " bytes, byte " << at << " changed");
                Record r = first;
                if (at < 32)
                    r[at] ^= 0x10;
                // After a changed sync or type byte this is no first record of the tested type,
                // and read() would pass an unknown type to the 0x0F classes.
                if (r[0] != BRX::SyncByte || r[1] != type)
                    continue;
                const auto whole = built(r);
                const auto facts = BRXExtendedMessage::CheckedFirst(r.data());
                ASSERT_EQ(facts.has_value(), !whole->checksumFailed);
                if (facts) {
                    EXPECT_EQ(facts->timestamp, whole->getTimestamp());
                    EXPECT_EQ(facts->recordCount, whole->recordCount);
                }
                if (at == 32) {
                    EXPECT_TRUE(facts);
                }
            }
        }
    }
}

struct Corruption {
    const char* name;
    // Used together with `byte`, where 0 means that nothing is changed; no row needs to touch the
    // sync byte.
    size_t record;            // which record is changed
    size_t byte;              // which byte of it
    std::vector<bool> failed; // the flags of the records read back
};

TEST(BRXMessageRecords, MessageChecksumFailsOnTheLastRecord) {
    for (uint8_t type : {0x0D, 0x0E, 0x0F}) {
        // Two rows expect this value for record 2: it repeats the first record's flag in 0x0D and
        // 0x0E but not in 0x0F.
        const bool summed = type != 0x0F;
        const Corruption rows[] = {
            {"none", 0, 0, {false, false, false, false}},
            {"last payload", 3, 10, {false, false, false, true}},
            {"last stored sum", 3, 29, {false, false, false, true}},
            {"middle payload", 2, 6, {false, false, false, true}},
            // A failed first record: the middle records from index 2 carry
            // its flag; the message sum covers its payload, not its key.
            {"first key", 0, 5, {true, false, summed, false}},
            {"first payload", 0, 19, {true, false, summed, true}},
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(std::to_string(type) + " " + row.name);
            // 90 bytes take four records in all three layouts: three hold 64, 62 or 66 bytes, four
            // hold 92, 90 or 94. Records 1 and 2 are then both middle ones.
            auto records = BRXWriter::spread({.type = type, .key = 9, .body = counting(90)});
            ASSERT_EQ(records.size(), 4u);
            if (row.byte)
                records[row.record][row.byte] ^= 0x04;
            Message message = read(records);
            for (size_t i = 0; i < 4; i++)
                EXPECT_EQ(message[i]->checksumFailed, row.failed[i]) << "record " << i;
        }
    }
}

TEST(BRXMessageRecords, TwoRecordMessageChecksRecordOne) {
    for (uint8_t type : {0x0D, 0x0E, 0x0F}) {
        SCOPED_TRACE(int(type));
        auto records = BRXWriter::spread({.type = type, .body = counting(30)});
        ASSERT_EQ(records.size(), 2u);
        EXPECT_FALSE(read(records)[1]->checksumFailed);
        records[1][12] ^= 0x80;
        EXPECT_TRUE(read(records)[1]->checksumFailed);
    }
}

TEST(BRXMessageRecords, FiltersAreInclusiveAndKeyed) {
    const uint64_t t = 1000;
    auto spreadRecords =
        BRXWriter::spread({.type = 0x0D, .key = 42, .timestamp = t, .body = counting(40)});
    Message spreadMessage = read(spreadRecords);
    BRX0B whole(BRXWriter::messageRecord(42, t, 0).data());
    const std::vector<const BRXMessage*> records = {&whole, spreadMessage[0].get(),
                                                    spreadMessage[1].get()};

    struct Row {
        uint16_t key;
        uint64_t start, end;
        bool passes;
    };
    // 0xFFFF lets every key pass, and the window includes both ends: with t = 1000, a window of
    // 1000 to 1000 passes, while one from 1001 on or one up to 999 does not.
    const Row rows[] = {
        {0xFFFF, 0, ~uint64_t{0}, true},      {42, t, t, true},
        {0xFFFF, t + 1, ~uint64_t{0}, false}, {0xFFFF, 0, t - 1, false},
        {41, 0, ~uint64_t{0}, false},
    };
    for (const auto& row : rows) {
        auto filter = std::make_shared<BRXMessageReadFilter>();
        filter->messageKey = row.key;
        filter->startTimestamp = row.start;
        filter->endTimestamp = row.end;
        for (const auto* record : records) {
            SCOPED_TRACE(std::to_string(row.key) + " " + std::to_string(uint16_t(record->type)));
            EXPECT_EQ(record->filter(filter), row.passes);
        }
    }

    // A consecutive record without its first answers no time and passes nothing.
    uint32_t running = 0;
    BRX0DConsecutive orphan(spreadRecords[1].data(), running, nullptr, true);
    EXPECT_EQ(orphan.getTimestamp(), ~uint64_t{0});
    EXPECT_FALSE(orphan.filter(std::make_shared<BRXMessageReadFilter>()));
}

TEST(BRXMessageRecords, ReservationIsBoundedAndNeverShrinks) {
    // A corrupted count far beyond what an index can reach.
    Record r = BRXWriter::spread({.type = 0x0E, .body = counting(40)})[0];
    // Bytes 6 to 9 of this record hold the count. Without a limit, one damaged field would ask for
    // 0xFFFFFFFF * 28 bytes, about 120 GB.
    BRXWriter::putU32(r, 6, 0xFFFFFFFF);
    uint32_t running = 0;
    BRX0EFirst huge(r.data(), running);
    auto packet = huge.getPacket();
    EXPECT_LE(packet->data.capacity(), size_t(BRXExtendedMessage::MaxRecords) * 28);

    BRXWriter::putU32(r, 6, 0);
    BRX0EFirst none(r.data(), running);
    auto big = std::make_shared<Packet>();
    big->data.assign(100, 1);
    // A count of 0 asks for less room than the packet already uses; neither its size nor its bytes
    // may change.
    none.reservePacketData(big);
    EXPECT_EQ(big->data, std::vector<uint8_t>(100, 1));
}

} // namespace
} // namespace qorzen
