/*
 * Drives BRXParser over byte buffers and checks which records it keeps, how far it gets and what
 * it reports. parseBytes() walks a buffer, stores single records at once and collects spread
 * messages by type and slot until their last record arrives; extractMessagePackets() turns the
 * stored records into packets and empties the list. Half-collected messages stay in the parser
 * between calls, so a log may come in pieces as long as unconsumed bytes are handed in again. The
 * fixture gathers the reported events, and the tests compare them with exact lists, so a surplus
 * warning fails as well.
 */
#include "qorzen/brx/brx_parser.h"
#include "sim/brx_writer.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <utility>

namespace qorzen {
namespace {

using test::BRXWriter;
using Record = BRXWriter::Record;
using Status = BRXParser::RecordParseStatus;
using Event = std::pair<APIEvent::Type, APIEvent::Severity>;

// The longest body here has 200 bytes, so no value wraps or repeats within one.
std::vector<uint8_t> counting(size_t n, uint8_t from = 1) {
    std::vector<uint8_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Puts groups of records into one buffer in the order given, so that single records and spread
// messages can be listed side by side.
std::vector<uint8_t> join(const std::vector<std::vector<Record>>& parts) {
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) {
        auto b = BRXWriter::join(part);
        bytes.insert(bytes.end(), b.begin(), b.end());
    }
    return bytes;
}

Record filler(uint8_t type) {
    // Only the sync and type bytes matter: the types this is used for are skipped or refused by
    // their type byte, before any other content is needed.
    Record r(32, 0x77);
    r[0] = 0xAA;
    r[1] = type;
    return r;
}

class BRXParserTest : public ::testing::Test {
protected:
    // The callback holds `this`, so a parser must not outlive the fixture; in these tests they are
    // locals. Events from all parsers of one test land in the same list, in the order they are
    // reported.
    BRXParser makeParser(BRXParser::Settings settings = {}) {
        return BRXParser(
            [this](APIEvent::Type t, APIEvent::Severity s) { events.emplace_back(t, s); },
            settings);
    }
    std::vector<uint16_t> typesOf(const BRXParser& parser) const {
        std::vector<uint16_t> types;
        for (const auto& r : parser.records)
            types.push_back(uint16_t(r.type));
        return types;
    }
    // Sequence faults are all reported with the same type and severity, so their number is the
    // whole expectation.
    std::vector<Event> warnings(size_t n) const {
        return std::vector<Event>(
            n, {APIEvent::Type::BRXExtendedSequenceParse, APIEvent::Severity::Warning});
    }

    // gtest makes a new fixture for each test, so the list starts empty. Tests that count events
    // per row have to clear it themselves.
    std::vector<Event> events;
};

TEST_F(BRXParserTest, RecordFromBytesStatuses) {
    BRXParser::Settings no02;
    no02.parse02 = false;
    BRXParser::Settings no6A;
    no6A.parse6A = false;
    Record block = BRXWriter::blockRecord(5);
    Record second = BRXWriter::spread({.type = 0x0D, .slot = 3, .body = counting(40)})[1];
    Record notSync = BRXWriter::dataRecord(0x02, 1);
    notSync[0] = 0xAB;

    struct Row {
        const char* name;
        Record bytes;
        // The length told to the parser, which may be less than `bytes` holds: the first row has
        // 32 bytes but admits to 31.
        size_t length;
        BRXParser::Settings settings;
        Status status;
    };
    // The rows also fix the order of the checks. A block record that is switched off and cut to
    // 100 bytes answers FilteredOut, not InsufficientData, so the setting is looked at before the
    // 512 bytes of a block are asked for. With the type switched on, 511 bytes are too few and 512
    // succeed.
    const Row rows[] = {
        {"31 bytes", BRXWriter::dataRecord(0x02, 1), 31, {}, Status::InsufficientData},
        {"no sync", notSync, 32, {}, Status::NotARecordStart},
        {"filler", filler(0x00), 32, {}, Status::Filler},
        {"0x01", filler(0x01), 32, {}, Status::Skipped},
        {"0x0A", filler(0x0A), 32, {}, Status::Skipped},
        {"switched off", BRXWriter::dataRecord(0x02, 1), 32, no02, Status::FilteredOut},
        {"block off and short", block, 100, no6A, Status::FilteredOut},
        {"block short", block, 511, {}, Status::InsufficientData},
        {"block", block, 512, {}, Status::Success},
        {"unknown type", filler(0x10), 32, {}, Status::UnrecognisedType},
        {"0x6B", filler(0x6B), 32, {}, Status::UnrecognisedType},
        {"data", BRXWriter::dataRecord(0x0C, 1), 32, {}, Status::Success},
        {"whole message", BRXWriter::messageRecord(1, 2, 0), 32, {}, Status::Success},
        {"consecutive", second, 32, {}, Status::ConsecutiveRecord},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BRXParser parser = makeParser(row.settings);
        // The out parameter starts with a record in it, so a status that comes without a result
        // must be seen to reset it to null.
        std::shared_ptr<BRX> record = std::make_shared<BRX02>(BRXWriter::dataRecord(2, 9).data());
        EXPECT_EQ(parser.getRecordFromBytes(row.bytes.data(), row.length, record), row.status);
        // A consecutive record is handed out as well, although its status is not Success: the
        // status tells the caller that it is a piece of a message.
        const bool built = row.status == Status::Success || row.status == Status::ConsecutiveRecord;
        ASSERT_EQ(record != nullptr, built);
        if (built) {
            EXPECT_EQ(uint16_t(record->type), 0xAA00 | row.bytes[1]);
        }
        EXPECT_TRUE(parser.records.empty());
    }

    // A consecutive record tells its place in the message.
    BRXParser parser = makeParser();
    std::shared_ptr<BRX> record;
    parser.getRecordFromBytes(second.data(), 32, record);
    // The cast relies on type 0x0D giving a BRXExtendedMessage. Index and slot come from the
    // piece's own bytes, as no first record was given to this parser.
    auto& piece = static_cast<BRXExtendedMessage&>(*record);
    EXPECT_EQ(piece.index, 1);
    EXPECT_EQ(piece.slot, 3);
    EXPECT_TRUE(events.empty());
}

TEST_F(BRXParserTest, WalksEveryRecordTypeAndTellsWhereItStopped) {
    std::vector<Record> log;
    // The nine data records take 288 bytes and the filler after them ends at 320. The block record
    // reaches to 832, and three more records of 32 bytes bring the log to 928.
    for (uint8_t type : {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0C})
        log.push_back(BRXWriter::dataRecord(type, type));
    log.push_back(filler(0x00));
    log.push_back(BRXWriter::blockRecord(77));
    log.push_back(filler(0x01));
    log.push_back(BRXWriter::messageRecord(4, 88, 0));
    log.push_back(filler(0x0A));
    const std::vector<uint8_t> bytes = BRXWriter::join(log);
    const std::vector<uint16_t> all = {0xAA02, 0xAA03, 0xAA04, 0xAA05, 0xAA06, 0xAA07,
                                       0xAA08, 0xAA09, 0xAA0C, 0xAA6A, 0xAA0B};

    struct Row {
        const char* name;
        size_t length;
        bool walked;
        size_t consumed;
        size_t recordCount;
    };
    // A rest too short for a record is no fault: the walk returns true and consumed stops after
    // the last whole record, at 32 of 40 bytes. In "block cut" the filler at 288 is consumed but
    // not stored, hence 320 bytes and only 9 records.
    const Row rows[] = {
        {"empty", 0, true, 0, 0},
        {"31 bytes", 31, true, 0, 0},
        {"40 bytes", 40, true, 32, 1},
        // The block record starts at 320 and is left whole for the next buffer.
        {"block cut", 320 + 511, true, 320, 9},
        {"whole", bytes.size(), true, bytes.size(), all.size()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BRXParser parser = makeParser();
        // consumed counts whole records, so 99 can't be a result; it would remain if the parser
        // left the value unset for an empty buffer.
        size_t consumed = 99;
        EXPECT_EQ(parser.parseBytes(bytes.data(), row.length, consumed), row.walked);
        EXPECT_EQ(consumed, row.consumed);
        EXPECT_EQ(parser.records.size(), row.recordCount);
    }

    BRXParser parser = makeParser();
    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
    // 14 records were written, but the types 0x00, 0x01 and 0x0A leave no entry. That gives 11
    // stored records and puts the block record at index 9.
    EXPECT_EQ(typesOf(parser), all);
    EXPECT_EQ(parser.records[9].getTimestamp(), 77u);

    // Switched-off types are passed over, the block record still by its length.
    BRXParser only = makeParser(BRXParser::Settings::MessageRecordsOnly);
    size_t consumed = 0;
    ASSERT_TRUE(only.parseBytes(bytes.data(), bytes.size(), consumed));
    // Passing over the block by 32 bytes instead of 512 would leave the walk inside its data,
    // short of the 0x0B record behind it.
    EXPECT_EQ(consumed, bytes.size());
    EXPECT_EQ(typesOf(only), std::vector<uint16_t>{0xAA0B});
    EXPECT_TRUE(events.empty());
}

TEST_F(BRXParserTest, StopsAtBytesThatAreNoRecord) {
    for (auto [sync, type] :
         {std::pair<uint8_t, uint8_t>{0x55, 0x02}, {0xAA, 0x10}, {0xAA, 0xFF}}) {
        SCOPED_TRACE(int(type));
        Record bad = BRXWriter::dataRecord(0x02, 3);
        bad[0] = sync;
        bad[1] = type;
        auto bytes =
            BRXWriter::join({BRXWriter::dataRecord(0x02, 1), bad, BRXWriter::dataRecord(0x02, 2)});
        BRXParser parser = makeParser();
        size_t consumed = 0;
        EXPECT_FALSE(parser.parseBytes(bytes.data(), bytes.size(), consumed));
        // consumed is the offset of the bad record. The record before it is kept, and the good one
        // after it is not reached: the parser does not search ahead for the next sync byte.
        EXPECT_EQ(consumed, 32u);
        EXPECT_EQ(parser.records.size(), 1u);
    }
}

TEST_F(BRXParserTest, InterleavedMessagesLandWholeAtTheirLastRecord) {
    // a and b share a type but not a slot, a and c share slot 1 but not a type. Neither pair may
    // mix, so pieces have to be collected by type and slot together.
    auto a = BRXWriter::spread(
        {.type = 0x0D, .slot = 1, .key = 1, .timestamp = 10, .body = counting(64)});
    auto b = BRXWriter::spread(
        {.type = 0x0D, .slot = 2, .key = 2, .timestamp = 20, .body = counting(120)});
    auto c = BRXWriter::spread(
        {.type = 0x0E, .slot = 1, .key = 3, .timestamp = 30, .body = counting(34)});
    // 0x0D holds 36 bytes in two records and 28 more in each further one, so 64 bytes take three
    // and 120 take five. 0x0E holds 34 in two.
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 5u);
    ASSERT_EQ(c.size(), 2u);
    auto log = BRXWriter::interleave({a, b, c});
    // A whole message between the pieces.
    log.insert(log.begin() + 4, BRXWriter::messageRecord(9, 15, 0));
    const auto bytes = BRXWriter::join(log);

    BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
    EXPECT_TRUE(events.empty());
    const std::vector<uint16_t> types = {0xAA0B, 0xAA0E, 0xAA0E, 0xAA0D, 0xAA0D, 0xAA0D,
                                         0xAA0D, 0xAA0D, 0xAA0D, 0xAA0D, 0xAA0D};
    EXPECT_EQ(typesOf(parser), types);
    // c ends first (its record 1 is the 6th record), then a, then b.
    EXPECT_EQ(parser.records[1].getTimestamp(), 30u);
    EXPECT_EQ(parser.records[3].getTimestamp(), 10u);
    EXPECT_EQ(parser.records[6].getTimestamp(), 20u);

    std::vector<std::shared_ptr<Packet>> packets;
    ASSERT_TRUE(parser.extractMessagePackets(packets));
    ASSERT_EQ(packets.size(), 4u);
    // 24 bytes come from the 0x0B record. A spread message gives the bytes of its first record, 28
    // for each middle one, 24 for the last and 8 for the inserted time, which makes 42, 72 and
    // 128.
    EXPECT_EQ(packets[0]->data.size(), 24u);
    EXPECT_EQ(packets[1]->data.size(), 10u + 24 + 8);
    EXPECT_EQ(packets[2]->data.size(), 72u);
    EXPECT_EQ(packets[3]->data.size(), 12u + 3 * 28 + 24 + 8);
    EXPECT_EQ(BRX::ReadU64(packets[3]->data.data() + 16), 20u);
    // A successful extraction takes the records out of the parser, so the same messages are not
    // given a second time.
    EXPECT_TRUE(parser.records.empty());
}

TEST_F(BRXParserTest, BuffersCutAnywhereGiveTheSameRecords) {
    // m and n may both use slot 4 because their types differ. They take 8 and 4 records, so with
    // the two single records and the block of 512 bytes the log has 14 * 32 + 512 = 960 bytes.
    auto m = BRXWriter::spread({.type = 0x0F, .slot = 4, .network = 29, .body = counting(200)});
    auto n = BRXWriter::spread({.type = 0x0D, .slot = 4, .body = counting(90)});
    const auto bytes = join({{BRXWriter::dataRecord(0x02, 1)},
                             BRXWriter::interleave({m, n}),
                             {BRXWriter::blockRecord(3), BRXWriter::messageRecord(1, 2, 3)}});
    BRXParser whole = makeParser();
    ASSERT_TRUE(whole.parseBytes(bytes.data(), bytes.size()));
    const auto expected = typesOf(whole);
    ASSERT_EQ(expected.size(), 1 + m.size() + n.size() + 2);

    // The sizes lie just below, at and above one record, and on both sides of the 512 bytes of a
    // block, which the small chunks have to gather over many calls.
    for (size_t chunk :
         {size_t(1), size_t(31), size_t(32), size_t(33), size_t(100), size_t(511), size_t(600)}) {
        SCOPED_TRACE(chunk);
        BRXParser parser = makeParser();
        std::vector<uint8_t> pending;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            // A caller feeds the parser like this: add new bytes to what was left, parse, then
            // drop `consumed` bytes from the front. Dropping fewer would show the parser a record
            // twice, dropping more would lose part of one.
            pending.insert(pending.end(), bytes.begin() + std::ptrdiff_t(at),
                           bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), at + chunk)));
            size_t consumed = 0;
            ASSERT_TRUE(parser.parseBytes(pending.data(), pending.size(), consumed));
            pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(consumed));
        }
        // Nothing may be left over: the log ends on a whole record, so the final call consumes all
        // that is pending.
        EXPECT_TRUE(pending.empty());
        EXPECT_EQ(typesOf(parser), expected);
    }
    EXPECT_TRUE(events.empty());
}

TEST_F(BRXParserTest, RecordsOutOfSequenceRestartTheirSlot) {
    auto m = BRXWriter::spread({.type = 0x0D, .slot = 7, .body = counting(120)}); // 5 records
    // The same type and slot as m, so this message can only come out whole if the fault before it
    // has left the slot usable.
    auto next = BRXWriter::spread({.type = 0x0D, .slot = 7, .timestamp = 99, .body = counting(64)});
    ASSERT_EQ(m.size(), 5u);
    struct Row {
        const char* name;
        std::vector<Record> log;
        size_t warnings;
    };
    // Each record that can't be placed costs one warning, and the first of them also ends the
    // message. In "missing", m[3] comes where index 2 is due, then m[4] finds the slot idle: 2. In
    // "repeated", the second m[1] ends the message and m[2], m[3] and m[4] find the slot idle: 4.
    const Row rows[] = {
        // Each record of a message whose first was lost finds its slot idle.
        {"idle slot", {m[1], m[2], m[3], m[4]}, 4},
        {"missing", {m[0], m[1], m[3], m[4]}, 2},
        {"repeated", {m[0], m[1], m[1], m[2], m[3], m[4]}, 4},
        {"out of order", {m[0], m[2], m[1], m[3], m[4]}, 4},
        {"first while collecting", {m[0], m[1], m[2]}, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
        auto log = row.log;
        // In the last row the first record of `next` breaks into the unfinished m. That costs one
        // warning, and the record is still taken as the start of its own message.
        log.insert(log.end(), next.begin(), next.end());
        const auto bytes = BRXWriter::join(log);
        // Sequence faults do not end the walk: the parser drops what doesn't fit, goes on and
        // answers true.
        ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
        EXPECT_EQ(events, warnings(row.warnings));
        // Only the message after the fault is complete.
        ASSERT_EQ(parser.records.size(), next.size());
        EXPECT_EQ(parser.records[0].getTimestamp(), 99u);
    }
}

TEST_F(BRXParserTest, FailedMessageChecksumEndsTheWalkAtItsLastRecord) {
    // 80 bytes need four records of 0x0E, since three hold 62.
    auto m = BRXWriter::spread({.type = 0x0E, .slot = 2, .body = counting(80)});
    BRXWriter::breakMessageChecksum(m);
    const auto bytes =
        join({{BRXWriter::messageRecord(1, 1, 0)}, m, {BRXWriter::messageRecord(1, 2, 0)}});
    BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
    size_t consumed = 0;
    EXPECT_FALSE(parser.parseBytes(bytes.data(), bytes.size(), consumed));
    // One whole record stands before m, so 32 * 4 = 128 is where m[3] starts, not where the
    // message ends. The record whose check failed is left unconsumed.
    EXPECT_EQ(consumed, 32 * m.size());
    EXPECT_EQ(typesOf(parser), std::vector<uint16_t>{0xAA0B});
    EXPECT_TRUE(events.empty());

    // The slot is idle again: going on from there drops the record with a warning.
    ASSERT_TRUE(parser.parseBytes(bytes.data() + consumed, bytes.size() - consumed));
    EXPECT_EQ(events, warnings(1));
    // The count includes the record stored by the first call: parseBytes() adds to the list and
    // does not start it afresh.
    EXPECT_EQ(parser.records.size(), 2u);
}

// Message checks followed record by record where the records stand, as a
// walk over a log reads them, stop where the parser does: at the last
// record of a message whose check fails, and nowhere else.
TEST_F(BRXParserTest, MessageChecksFollowedAlongStopWhereTheParserDoes) {
    auto whole = BRXWriter::spread({.type = 0x0D, .slot = 7, .body = counting(120)});
    auto broken = BRXWriter::spread({.type = 0x0E, .slot = 2, .body = counting(80)});
    BRXWriter::breakMessageChecksum(broken);
    auto older = BRXWriter::spread({.type = 0x0F, .slot = 3, .body = counting(100)});
    // Same type, slot and number of records as `older`, but another time and body. Pieces of the
    // two can therefore be strung together without a gap, which the cut row below depends on.
    auto newer =
        BRXWriter::spread({.type = 0x0F, .slot = 3, .timestamp = 99, .body = counting(100, 9)});
    auto other = BRXWriter::spread({.type = 0x0E, .slot = 4, .body = counting(80, 5)});
    ASSERT_EQ(older.size(), newer.size());
    ASSERT_GE(older.size(), 4u);
    const Record single = BRXWriter::messageRecord(1, 1, 0);
    struct Row {
        const char* name;
        std::vector<Record> log;
    };
    std::vector<Row> rows = {
        {"whole", {single, whole[0], whole[1], whole[2], whole[3], whole[4], single}},
        {"its check broken", {single, broken[0], broken[1], broken[2], broken[3], single}},
        {"out of sequence", {whole[0], whole[2], whole[1], whole[3], whole[4]}},
        {"an idle slot's records", {whole[1], whole[2], whole[3], whole[4]}},
    };
    Row interleaved{"interleaved, one broken", {}};
    // The pieces are written in turns, `other` first. Both messages are 0x0E with four records, so
    // only the slots 4 and 2 keep them apart. `other` ends at position 6 with its check holding,
    // the broken one at position 7.
    for (size_t k = 0; k < std::max(broken.size(), other.size()); ++k) {
        if (k < other.size())
            interleaved.log.push_back(other[k]);
        if (k < broken.size())
            interleaved.log.push_back(broken[k]);
    }
    rows.push_back(interleaved);
    // The power went after a newer message's second record: the older
    // one's later records follow it.
    Row cut{"a newer message cut over an older one", {newer[0], newer[1]}};
    // The indexes run from 0 to 4 without a gap, so the sequence gives nothing away. The message
    // sum is what can tell that start and end belong to different messages, and it is compared at
    // the last record.
    cut.log.insert(cut.log.end(), older.begin() + 2, older.end());
    cut.log.push_back(single);
    rows.push_back(cut);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        BRXMessageChecks checks;
        // The length of the log stands for no failure. It also ends the loop below at the first
        // one found, just as the parser stops there. Records of type 0x0B belong to no spread
        // message and are not shown to the checks.
        size_t failsAt = row.log.size();
        for (size_t i = 0; i < row.log.size() && failsAt == row.log.size(); ++i)
            if (row.log[i][1] >= 0x0D && row.log[i][1] <= 0x0F &&
                checks.endsFailed(row.log[i].data()))
                failsAt = i;
        BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
        const auto bytes = BRXWriter::join(row.log);
        size_t consumed = 0;
        const bool walked = parser.parseBytes(bytes.data(), bytes.size(), consumed);
        // All records in these logs have 32 bytes, so consumed / 32 is the position where the
        // parser stopped. In the second row that is 128 / 32 = 4, which is broken[3] behind
        // `single` and three pieces.
        EXPECT_EQ(failsAt, walked ? row.log.size() : consumed / 32);
    }
}

TEST_F(BRXParserTest, MessagesOfOneRecordOrNone) {
    // 14 bytes in 0x0F and 12 in 0x0D fill the first record exactly, so no further record follows.
    auto one = BRXWriter::spread(
        {.type = 0x0F, .slot = 3, .key = 5, .timestamp = 40, .body = counting(14)});
    auto oneD = BRXWriter::spread({.type = 0x0D, .slot = 3, .timestamp = 50, .body = counting(12)});
    // The writer puts out one record all the same, but it states a count of 0. The parser drops
    // it, which is the one warning expected below.
    auto none =
        BRXWriter::spread({.type = 0x0E, .slot = 3, .body = counting(10), .recordCount = 0});
    // This message and after0E use slot 3 again, right after a message of one record or of none in
    // the same type. They come out whole only if that slot was left idle.
    auto after0F =
        BRXWriter::spread({.type = 0x0F, .slot = 3, .timestamp = 60, .body = counting(60)});
    auto after0E =
        BRXWriter::spread({.type = 0x0E, .slot = 3, .timestamp = 70, .body = counting(60)});
    // A record check that fails stops nothing: the message goes on with its flag.
    auto broken = BRXWriter::spread({.type = 0x0F, .slot = 3, .body = counting(3)});
    BRXWriter::breakRecordChecksum(broken[0]);
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(oneD.size(), 1u);
    ASSERT_EQ(none.size(), 1u);

    const auto bytes = join({one, oneD, none, after0F, after0E, broken});
    BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
    EXPECT_EQ(events, warnings(1));
    // The 3 are one, oneD and broken; `none` has no entry.
    ASSERT_EQ(parser.records.size(), 3 + after0F.size() + after0E.size());
    EXPECT_TRUE(parser.records.back().checksumFailed);

    std::vector<std::shared_ptr<Packet>> packets;
    ASSERT_TRUE(parser.extractMessagePackets(packets));
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0]->data, counting(14));
    // No time is inserted here: it would come in with record 1, which a message of one record
    // doesn't have.
    EXPECT_EQ(packets[1]->data, counting(12));
    EXPECT_EQ(packets[2]->data.size(), 14u + 28 + 24);
    EXPECT_EQ(packets[3]->data.size(), 10u + 28 + 24 + 8);
    // The body had only 3 bytes, yet the packet has all 14 of the first record. Packet sizes
    // follow the room in the records, not the length of the body.
    EXPECT_EQ(packets[4]->data.size(), 14u);
}

TEST_F(BRXParserTest, ExtractionNeedsMessageRecordsOnly) {
    BRXParser parser = makeParser();
    const auto bytes = BRXWriter::join({BRXWriter::messageRecord(1, 1, 0)});
    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
    std::vector<std::shared_ptr<Packet>> packets;
    // The settings alone decide: extraction is refused although the only stored record is a
    // message. Nothing is taken from the list in that case.
    EXPECT_FALSE(parser.extractMessagePackets(packets));
    EXPECT_EQ(events, (std::vector<Event>{
                          {APIEvent::Type::ParameterOutOfRange, APIEvent::Severity::Error}}));
    EXPECT_EQ(parser.records.size(), 1u);
    EXPECT_TRUE(packets.empty());
}

TEST_F(BRXParserTest, ExtractionRefusesRecordsOutOfPlace) {
    auto spread = BRXWriter::spread({.type = 0x0D, .body = counting(64)});
    auto other = BRXWriter::spread({.type = 0x0E, .body = counting(64)});
    // Returns the records by value, so they stay usable after the parser that read them is gone.
    auto recordsOf = [&](const std::vector<Record>& log) {
        BRXParser p = makeParser();
        const auto b = BRXWriter::join(log);
        p.parseBytes(b.data(), b.size());
        return p.records;
    };
    const auto message = recordsOf(spread);
    const auto whole = recordsOf({BRXWriter::messageRecord(1, 1, 0)});
    const auto otherMessage = recordsOf(other);
    const auto data = recordsOf({BRXWriter::dataRecord(0x02, 1)});

    struct Row {
        const char* name;
        std::vector<BRXParsedRecord> records;
        APIEvent::Type event;
    };
    // A whole message record between two pieces is reported as a sequence fault. A record of the
    // wrong type, be it a 0x0E piece after a 0x0D first or a data record, is reported as an
    // unknown error.
    const Row rows[] = {
        {"whole message inside",
         {whole[0], message[0], whole[0], message[1], message[2]},
         APIEvent::Type::BRXExtendedSequenceParse},
        {"type mismatch", {whole[0], message[0], otherMessage[1]}, APIEvent::Type::BRXUnknownError},
        {"data record", {whole[0], data[0]}, APIEvent::Type::BRXUnknownError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        events.clear();
        BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
        // The list is set by hand, because parseBytes() stores a spread message only when it is
        // complete and in order.
        parser.records = row.records;
        std::vector<std::shared_ptr<Packet>> packets;
        EXPECT_FALSE(parser.extractMessagePackets(packets));
        EXPECT_EQ(events, (std::vector<Event>{{row.event, APIEvent::Severity::Error}}));
        // A failed call leaves the list as it was, so calling again after it would put out the
        // first packet once more.
        EXPECT_EQ(parser.records, row.records);
        // What came before the fault stays.
        EXPECT_EQ(packets.size(), 1u);
    }
}

TEST_F(BRXParserTest, ExtractionFiltersByKeyAndWindow) {
    const auto bytes =
        join({{BRXWriter::messageRecord(1, 100, 0)},
              BRXWriter::spread({.type = 0x0D, .key = 2, .timestamp = 200, .body = counting(40)}),
              {BRXWriter::messageRecord(2, 300, 0)},
              BRXWriter::spread({.type = 0x0F, .key = 1, .timestamp = 400, .body = counting(40)}),
              BRXWriter::spread({.type = 0x0E, .key = 2, .timestamp = 500, .body = counting(40)})});
    struct Row {
        uint16_t key;
        uint64_t start, end;
        std::vector<size_t> sizes; // of the packets that pass, in order
    };
    // With 40 bytes of body each spread message has three records, so the size tells its type: 72
    // is 0x0D, 66 is 0x0F, 70 is 0x0E, and 24 is a whole message record. The window 200 to 400
    // takes in both ends. In the last row, key 1 has the times 100 and 400, just outside 101 to
    // 399: nothing passes, and the extraction still succeeds.
    const Row rows[] = {
        {0xFFFF, 0, ~uint64_t{0}, {24, 72, 24, 66, 70}},
        {0xFFFF, 200, 400, {72, 24, 66}},
        {2, 0, ~uint64_t{0}, {72, 24, 70}},
        {1, 101, 399, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.key) + " " + std::to_string(row.start));
        BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
        parser.messageFilter = std::make_shared<BRXMessageReadFilter>(
            BRXMessageReadFilter{row.key, row.start, row.end});
        ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
        std::vector<std::shared_ptr<Packet>> packets;
        ASSERT_TRUE(parser.extractMessagePackets(packets));
        std::vector<size_t> sizes;
        for (const auto& p : packets)
            sizes.push_back(p->data.size());
        EXPECT_EQ(sizes, row.sizes);
    }

    // No filter: every message, in the order of the records.
    BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
    std::vector<std::shared_ptr<Packet>> packets;
    ASSERT_TRUE(parser.extractMessagePackets(packets));
    EXPECT_EQ(packets.size(), 5u);
    EXPECT_TRUE(events.empty());
}

TEST_F(BRXParserTest, ClearingReturnsSlotsToIdle) {
    // 90 bytes take four records of 0x0F, so the first two leave the message half collected.
    auto m = BRXWriter::spread({.type = 0x0F, .slot = 127, .body = counting(90)});
    BRXParser parser = makeParser(BRXParser::Settings::MessageRecordsOnly);
    const auto head = BRXWriter::join({m[0], m[1]});
    ASSERT_TRUE(parser.parseBytes(head.data(), head.size()));
    EXPECT_EQ(parser.extendedMessageState.slots0F[127].receivedCount, 2);
    parser.clearParseState();
    const auto& slot = parser.extendedMessageState.slots0F[127];
    EXPECT_EQ(slot.receivedCount, 0);
    EXPECT_EQ(slot.expectedCount, 0u);
    EXPECT_FALSE(slot.first);
    // Capacity is tested rather than size: clearing gives back the memory of the collected records
    // as well.
    EXPECT_EQ(slot.later.capacity(), 0u);
    EXPECT_EQ(parser.settings, BRXParser::Settings::MessageRecordsOnly);
    const auto tail = BRXWriter::join({m[2], m[3]});
    ASSERT_TRUE(parser.parseBytes(tail.data(), tail.size()));
    // m[2] would have been the next record due, had the slot kept its two. With the slot idle,
    // both late records are dropped with a warning each.
    EXPECT_EQ(events, warnings(2));
    EXPECT_TRUE(parser.records.empty());
}

} // namespace
} // namespace qorzen
