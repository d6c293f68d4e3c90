// The parser keeps the records it walks as plain values; the record objects
// of the searches read the same bytes. Both must agree on every field the
// extraction uses, for every kind of message record a log holds.
#include "qorzen/brx/brx_parser.h"
#include "sim/brx_writer.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <string>

namespace qorzen {
namespace {

using test::BRXWriter;
using Record = BRXWriter::Record;

// The first record object of the record at `bytes`.
std::shared_ptr<BRXExtendedMessage> FirstObject(const uint8_t* bytes, uint32_t& checksum) {
    // Type 0x0F is whatever the two tests leave over, so callers pass only first records of the
    // three spread types. The constructor updates `checksum`, which the caller hands on to the
    // next record.
    if (bytes[1] == 0x0D)
        return std::make_shared<BRX0DFirst>(bytes, checksum);
    if (bytes[1] == 0x0E)
        return std::make_shared<BRX0EFirst>(bytes, checksum);
    return std::make_shared<BRX0FFirst>(bytes, checksum);
}

// The record objects of one message, built as the class tree builds them.
std::vector<std::shared_ptr<BRXExtendedMessage>> ObjectsOf(const std::vector<Record>& records) {
    std::vector<std::shared_ptr<BRXExtendedMessage>> objects;
    // One sum runs through the whole message in record order, from 0 up to the last record, which
    // is compared with the stored one.
    uint32_t checksum = 0;
    // The first record's type decides the class of all the others. The pointer casts below rely on
    // it: objects[0] was built by FirstObject() from this same byte.
    const uint8_t type = records.front()[1];
    for (size_t i = 0; i < records.size(); ++i) {
        const uint8_t* bytes = records[i].data();
        const bool last = i + 1 == records.size();
        if (i == 0) {
            objects.push_back(FirstObject(bytes, checksum));
        } else if (type == 0x0D) {
            objects.push_back(std::make_shared<BRX0DConsecutive>(
                bytes, checksum, std::static_pointer_cast<BRX0DFirst>(objects[0]), last));
        } else if (type == 0x0E) {
            objects.push_back(std::make_shared<BRX0EConsecutive>(
                bytes, checksum, std::static_pointer_cast<BRX0EFirst>(objects[0]), last));
        } else {
            objects.push_back(std::make_shared<BRX0FConsecutive>(
                bytes, checksum, std::static_pointer_cast<BRX0FFirst>(objects[0]), last));
        }
    }
    return objects;
}

// The key comes in on its own because callers know it from different places: the value given to
// the writer, the raw bytes, or the BRX0B object. Slot, index and record count are compared by the
// callers that read spread messages.
void ExpectSame(const BRXParsedRecord& value, const BRXMessage& object, uint16_t key) {
    EXPECT_EQ(value.type, object.type);
    EXPECT_EQ(value.checksumFailed, object.checksumFailed);
    EXPECT_EQ(value.getTimestamp(), object.getTimestamp());
    EXPECT_EQ(value.messageKey, key);
    EXPECT_EQ(value.network().getNetID(), object.network.getNetID());
    // Wrapped in EXPECT_TRUE, so a failure tells that the payloads differ but not in which bytes.
    EXPECT_TRUE(value.payload == object.payload);
}

TEST(BRXParsedRecordTest, SpreadMessagesAgreeWithTheRecordObjects) {
    // Lengths around every record boundary of the three layouts, one and two
    // records included; times with and without bit 63; networks that name
    // none (74, above 100) and some.
    const size_t lengths[] = {1, 10, 12, 14, 15, 24, 34, 38, 39, 40, 62, 66, 67, 200, 1500};
    const uint64_t times[] = {0, 77, (uint64_t{1} << 63) | 0x123456789ABull};
    const uint8_t networks[] = {0, 29, 74, 101};
    for (uint8_t type : {uint8_t(0x0D), uint8_t(0x0E), uint8_t(0x0F)})
        for (size_t length : lengths)
            for (uint64_t time : times)
                for (uint8_t network : networks) {
                    // The loops make 3 * 15 * 3 * 4 = 540 cases, and the trace names the one that
                    // failed.
                    SCOPED_TRACE(std::to_string(type) + " " + std::to_string(length) + " " +
                                 std::to_string(time) + " " + std::to_string(network));
                    std::vector<uint8_t> body(length);
                    // Starting at the length makes bodies of different sizes differ from their
                    // first byte on. The value is cut to a byte: 1500 starts at 220.
                    std::iota(body.begin(), body.end(), uint8_t(length));
                    const auto records = BRXWriter::spread({.type = type,
                                                            .slot = 5,
                                                            .key = 0x1234,
                                                            .timestamp = time,
                                                            .network = network,
                                                            .body = body});
                    const auto objects = ObjectsOf(records);
                    const auto bytes = BRXWriter::join(records);
                    // No event callback is given, so a sequence fault would show here only in the
                    // records that are missing.
                    BRXParser parser(nullptr, BRXParser::Settings::MessageRecordsOnly);
                    ASSERT_TRUE(parser.parseBytes(bytes.data(), bytes.size()));
                    ASSERT_EQ(parser.records.size(), objects.size());
                    for (size_t i = 0; i < objects.size(); ++i) {
                        SCOPED_TRACE(i);
                        // The parser stores a finished message in record order, so i is the same
                        // record on both sides.
                        ExpectSame(parser.records[i], *objects[i], 0x1234);
                        EXPECT_EQ(parser.records[i].index, objects[i]->index);
                        EXPECT_EQ(parser.records[i].recordCount, objects[i]->recordCount);
                    }

                    // The first record's own check broken, the message's
                    // whole: the message stays, each record flagged as its
                    // object is.
                    auto damaged = records;
                    // The message sum still fits, otherwise the parser would drop the message as
                    // it does further down. The flags are compared one by one because in 0x0D and
                    // 0x0E the middle records from index 2 repeat that of the first.
                    BRXWriter::breakRecordChecksum(damaged[0]);
                    const auto damagedObjects = ObjectsOf(damaged);
                    const auto damagedBytes = BRXWriter::join(damaged);
                    BRXParser keeping(nullptr, BRXParser::Settings::MessageRecordsOnly);
                    ASSERT_TRUE(keeping.parseBytes(damagedBytes.data(), damagedBytes.size()));
                    ASSERT_EQ(keeping.records.size(), damagedObjects.size());
                    for (size_t i = 0; i < damagedObjects.size(); ++i)
                        EXPECT_EQ(keeping.records[i].checksumFailed,
                                  damagedObjects[i]->checksumFailed)
                            << i;

                    // A broken message checksum: the objects flag the last
                    // record, the parser drops the message.
                    if (records.size() < 2)
                        continue;
                    // Messages of one record have left the loop body by now: they have no later
                    // record that could hold a message sum.
                    auto broken = records;
                    BRXWriter::breakMessageChecksum(broken);
                    EXPECT_TRUE(ObjectsOf(broken).back()->checksumFailed);
                    const auto brokenBytes = BRXWriter::join(broken);
                    BRXParser refusing(nullptr, BRXParser::Settings::MessageRecordsOnly);
                    EXPECT_FALSE(refusing.parseBytes(brokenBytes.data(), brokenBytes.size()));
                    // The earlier pieces were fine, but they are collected apart from `records`
                    // until the message is complete, so none of them is left behind.
                    EXPECT_TRUE(refusing.records.empty());
                }
}

TEST(BRXParsedRecordTest, FirstRecordsAgreeWithTheirObjects) {
    // Every first-record field and checksum step, also for first records the
    // parser would refuse: a failed record check, a nonzero index, a count of
    // none, a checksum already running.
    struct Case {
        const char* name;
        // A plain function pointer is enough, since the lambdas capture nothing; the type is
        // passed in because putIndex() needs it.
        void (*change)(Record&, uint8_t type);
    };
    const Case cases[] = {
        {"as written",
         [](Record&, uint8_t) {
         }},
        {"record check broken",
         [](Record& r, uint8_t) {
             BRXWriter::breakRecordChecksum(r);
         }},
        {"index 3",
         [](Record& r, uint8_t type) {
             // Slot 9 is the one the record is written with below, so only the index moves.
             BRXWriter::putIndex(r, type, 9, 3);
         }},
        {"count bytes zero",
         [](Record& r, uint8_t) {
             // In 0x0E these bytes are the record count, which becomes 0. No number is written
             // down as expected: the two readings only have to agree.
             r[6] = r[7] = r[8] = r[9] = 0;
         }},
        {"every byte 0xFF",
         [](Record& r, uint8_t type) {
             // Bytes 0 and 1 stay because they choose the class. The index goes back to 0 after
             // the fill, which would have overwritten it if done first.
             std::fill(r.begin() + 2, r.end(), uint8_t(0xFF));
             BRXWriter::putIndex(r, type, 1, 0);
         }},
    };
    for (uint8_t type : {uint8_t(0x0D), uint8_t(0x0E), uint8_t(0x0F)})
        for (const Case& c : cases)
            for (uint32_t running : {0u, 0x89ABCDEFu}) {
                SCOPED_TRACE(std::to_string(type) + " " + c.name + " " + std::to_string(running));
                std::vector<uint8_t> body(90);
                std::iota(body.begin(), body.end(), uint8_t(7));
                Record r = BRXWriter::spread({.type = type,
                                              .slot = 9,
                                              .key = 0xBEEF,
                                              .timestamp = (uint64_t{1} << 63) | 0xFEDCBA987ull,
                                              .network = 29,
                                              .body = body})
                               .front();
                c.change(r, type);
                // Each reading gets its own copy of the starting sum, since both change it. With a
                // nonzero start, a reading that began again at 0 would end on a different sum from
                // one that carries on.
                uint32_t objectSum = running;
                const auto object = FirstObject(r.data(), objectSum);
                uint32_t valueSum = running;
                const BRXParsedRecord value = BRXParsedRecord::First(r.data(), valueSum);
                // The key is read back from the bytes because a change may have replaced 0xBEEF:
                // with every byte 0xFF, both readings must give 0xFFFF.
                ExpectSame(value, *object, BRX::ReadU16(r.data() + 4));
                EXPECT_EQ(value.index, object->index);
                EXPECT_EQ(value.slot, object->slot);
                EXPECT_EQ(value.recordCount, object->recordCount);
                // The && keeps the cast from being reached for types whose object is no
                // BRX0EFirst. Bit 63 is set in the time of all three types, so 0x0D and 0x0F also
                // show that they report no flag for it.
                EXPECT_EQ(value.timestampFlag,
                          type == 0x0E && static_cast<const BRX0EFirst&>(*object).timestampFlag);
                // The sum left behind counts as much as the fields, because the next record of the
                // message goes on from it.
                EXPECT_EQ(valueSum, objectSum);
            }
}

TEST(BRXParsedRecordTest, WholeMessagesAndDataRecordsAgreeWithTheRecordObjects) {
    Record broken = BRXWriter::messageRecord(3, 40, 29);
    // A failed check of its own does not make the parser refuse a whole message: parseBytes()
    // still succeeds and the record is stored with its flag.
    BRXWriter::breakRecordChecksum(broken);
    for (const Record& r :
         {BRXWriter::messageRecord(7, 99, 0), BRXWriter::messageRecord(1, 5, 101), broken}) {
        const BRX0B object(r.data());
        BRXParser parser(nullptr, BRXParser::Settings::MessageRecordsOnly);
        ASSERT_TRUE(parser.parseBytes(r.data(), r.size()));
        ASSERT_EQ(parser.records.size(), 1u);
        ExpectSame(parser.records[0], object, object.messageKey);
    }

    Record brokenData = BRXWriter::dataRecord(0x06, 8);
    BRXWriter::breakRecordChecksum(brokenData);
    for (const Record& r :
         {BRXWriter::dataRecord(0x02, 3), BRXWriter::dataRecord(0x05, 4),
          BRXWriter::dataRecord(0x09, 5), brokenData, BRXWriter::blockRecord(6)}) {
        SCOPED_TRACE(int(r[1]));
        // Default settings are needed here, since MessageRecordsOnly would pass over every one of
        // these records.
        BRXParser parser(nullptr);
        std::shared_ptr<BRX> object;
        // This call hands out an object and adds nothing to parser.records, so the one record
        // counted below comes from parseBytes(). r.size() is 512 for the block record and 32 for
        // the others.
        ASSERT_EQ(parser.getRecordFromBytes(r.data(), r.size(), object),
                  BRXParser::RecordParseStatus::Success);
        ASSERT_TRUE(parser.parseBytes(r.data(), r.size()));
        ASSERT_EQ(parser.records.size(), 1u);
        EXPECT_EQ(parser.records[0].type, object->type);
        EXPECT_EQ(parser.records[0].checksumFailed, object->checksumFailed);
        EXPECT_EQ(parser.records[0].getTimestamp(), object->getTimestamp());
    }
}

} // namespace
} // namespace qorzen
