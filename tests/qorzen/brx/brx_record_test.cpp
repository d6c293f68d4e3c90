/*
 * Checks that the record classes decode raw bytes correctly. BRXWriter lays out a valid record, a
 * class constructor is given a pointer to its bytes, and the tests compare the type, time, fields
 * and checksumFailed with what the bytes hold. Single-bit damage is done to a copy that is then
 * decoded anew, so one valid record serves several checks. The 32-byte records share a
 * table-driven test, while the block record has its own because its header and its block are
 * checked separately.
 */
#include "qorzen/brx/brx.h"
#include "sim/brx_writer.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace qorzen {
namespace {

using test::BRXWriter;
using Record = BRXWriter::Record;

// Picks the class from byte 1, the low half of the record type. A type outside the switch gives
// nullptr, and the callers dereference the result unchecked, so a new row in kRows needs a case
// here first. The constructors get no length, so the buffer must hold a whole record.
std::unique_ptr<BRX> build(const Record& r) {
    switch (r[1]) {
    case 0x02:
        return std::make_unique<BRX02>(r.data());
    case 0x03:
        return std::make_unique<BRX03>(r.data());
    case 0x04:
        return std::make_unique<BRX04>(r.data());
    case 0x05:
        return std::make_unique<BRX05>(r.data());
    case 0x06:
        return std::make_unique<BRX06>(r.data());
    case 0x07:
        return std::make_unique<BRX07>(r.data());
    case 0x08:
        return std::make_unique<BRX08>(r.data());
    case 0x09:
        return std::make_unique<BRX09>(r.data());
    case 0x0C:
        return std::make_unique<BRX0C>(r.data());
    case 0x6A:
        return std::make_unique<BRX6A>(r.data());
    }
    return nullptr;
}

struct TypeRow {
    uint8_t type;
    size_t checksumAt; // where the record checksum is stored
};

// Types 0x03 to 0x05 keep their sum in the last word of 16 bytes, the others in the last word of
// 32.
const TypeRow kRows[] = {{0x02, 30}, {0x03, 14}, {0x04, 14}, {0x05, 14}, {0x06, 30},
                         {0x07, 30}, {0x08, 30}, {0x09, 30}, {0x0C, 30}};

TEST(BRXRecordFormat, EveryTypeReadsTypeTimestampAndCheck) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(int(row.type));
        // Bits 63 and 0: bit 63 is not part of the time.
        Record r = BRXWriter::dataRecord(row.type, (uint64_t{1} << 63) | 1);
        auto rec = build(r);
        EXPECT_EQ(uint16_t(rec->type), 0xAA00 + row.type);
        EXPECT_EQ(rec->getTimestamp(), 1u);
        EXPECT_FALSE(rec->checksumFailed);

        Record bad = r;
        bad[row.checksumAt] ^= 0x01;
        EXPECT_TRUE(build(bad)->checksumFailed);
        // Here the stored sum stays and a covered byte changes, the reverse of the case above.
        Record badBody = r;
        badBody[2] ^= 0x40;
        EXPECT_TRUE(build(badBody)->checksumFailed);
    }
}

// Word 0 is 0x02AA and the other fourteen are 0xFFFF, so the full sum is 918172, or 0xE029C, and
// the stored word that must match is 0x029C.
TEST(BRXRecordFormat, WordSumKeepsOnlyLow16Bits) {
    Record r(32, 0xFF);
    r[0] = 0xAA;
    r[1] = 0x02;
    uint32_t full = 0;
    for (size_t i = 0; i < 15; i++)
        full += uint32_t(r[2 * i] | (r[2 * i + 1] << 8));
    ASSERT_GT(full, 65535u);
    BRXWriter::putU16(r, 30, uint16_t(full));
    EXPECT_FALSE(BRX02(r.data()).checksumFailed);
    BRXWriter::putU16(r, 30, uint16_t(full + 1));
    EXPECT_TRUE(BRX02(r.data()).checksumFailed);
}

TEST(BRXRecordFormat, ShortRecordsIgnoreTheirLastSixteenBytes) {
    for (uint8_t type : {0x03, 0x04, 0x05}) {
        SCOPED_TRACE(int(type));
        Record r = BRXWriter::dataRecord(type, 0x1234);
        Record changed = r;
        // Inverting guarantees that each of these bytes differs, whatever the writer put there.
        for (size_t i = 16; i < 32; i++)
            changed[i] = uint8_t(~changed[i]);
        auto a = build(r);
        auto b = build(changed);
        EXPECT_FALSE(b->checksumFailed);
        EXPECT_EQ(b->getTimestamp(), 0x1234u);
    }
    Record r = BRXWriter::dataRecord(0x04, 7);
    BRX04 rec(r.data());
    EXPECT_EQ(rec.first, BRX::ReadU16(r.data() + 2));
    EXPECT_EQ(rec.second, BRX::ReadU16(r.data() + 4));
}

TEST(BRXRecordFormat, FieldsComeFromTheirBytes) {
    Record r = BRXWriter::dataRecord(0x09, 99);
    BRX09 rec(r.data());
    EXPECT_EQ(rec.first, BRX::ReadU32(r.data() + 2));
    EXPECT_EQ(rec.second, BRX::ReadU32(r.data() + 6));
    EXPECT_EQ(rec.word, BRX::ReadU16(r.data() + 10));
    EXPECT_EQ(rec.byte18, r[18]);
    EXPECT_EQ(rec.block3[2], r[21]);

    Record c = BRXWriter::dataRecord(0x0C, 0xABCDEF);
    BRX0C rc(c.data());
    EXPECT_EQ(rc.getTimestamp(), 0xABCDEFu);
    EXPECT_EQ(rc.tail, BRX::ReadU16(c.data() + 28));
    EXPECT_EQ(rc.block[13], c[19]);

    Record e = BRXWriter::dataRecord(0x08, 5);
    BRX08 r8(e.data());
    ASSERT_EQ(r8.values.size(), 4u);
    EXPECT_EQ(r8.head.at(0), BRX::ReadU32(e.data() + 2));
    // The values follow the head at byte 2 without a gap: they start at 6, so the fourth is at 6 +
    // 3 * 4 = 18.
    EXPECT_EQ(r8.values[3], BRX::ReadU32(e.data() + 18));
}

TEST(BRXRecordFormat, BlockRecordChecksBlockThenHeader) {
    Record r = BRXWriter::blockRecord((uint64_t{1} << 63) | 0x0102030405060708ull);
    BRX6A good(r.data());
    EXPECT_EQ(uint16_t(good.type), 0xAA6A);
    EXPECT_FALSE(good.checksumFailed);
    EXPECT_EQ(good.getTimestamp(), 0x0102030405060708ull);
    EXPECT_EQ(good.block.size(), 452u);
    EXPECT_EQ(good.value, BRX::ReadU32(r.data() + 34));

    // Bytes 2-33 are not read.
    Record untouched = r;
    untouched[10] ^= 0xFF;
    EXPECT_FALSE(BRX6A(untouched.data()).checksumFailed);

    // A block mismatch fails whatever the header holds.
    for (int header = 0; header < 2; header++) {
        // The second pass stores a fresh header sum over the damaged record, so only the block
        // mismatch is left to cause the failure.
        Record bad = r;
        bad[300] ^= 0x01;
        if (header)
            BRXWriter::putU16(bad, 54, BRX6A::HeaderSum(bad.data()));
        EXPECT_TRUE(BRX6A(bad.data()).checksumFailed);
    }
    // Byte 50 lies in the header, before its sum at 54, and the block stays intact, so this
    // failure comes from the header check alone.
    Record badHeader = r;
    badHeader[50] ^= 0x01;
    EXPECT_TRUE(BRX6A(badHeader.data()).checksumFailed);
}

} // namespace
} // namespace qorzen
