/*
 * Builds log records from raw little-endian bytes. A base constructor takes the type, timestamp
 * and stored checksum, the derived one copies its own fields, and doChecksum then compares a fresh
 * sum with the stored one. No length is passed, so the caller must supply the whole record: 16, 32
 * or 512 bytes depending on the class. The bytes at offsets 0-1 are not compared with the type,
 * though the word sums include them.
 */
#include "qorzen/brx/brx.h"

#include <algorithm>

namespace qorzen {

namespace {

// The destination array's size sets how many bytes are read, so resizing a block member also
// changes the range taken from the record.
template <size_t N> void copyBlock(std::array<uint8_t, N>& to, const uint8_t* from) {
    std::copy(from, from + N, to.begin());
}

} // namespace

uint16_t BRX::WordSum(const uint8_t* bytes, size_t words) {
    uint32_t sum = 0;
    // The sum is gathered in 32 bits and cut at the end: 0xFFFF + 0x0002 = 0x10001 gives 0x0001.
    for (size_t i = 0; i < words; i++)
        sum += ReadU16(bytes + 2 * i);
    return uint16_t(sum);
}

// The timestamp's offset varies by record: 6 in BRX02, 20 in BRX0C, 22 in the others. The raw
// value is stored, and getTimestamp masks off its top bit.
BRXRecord32::BRXRecord32(Type t, const uint8_t* bytes, size_t timestampAt)
    : BRX(t), timestamp(ReadU64(bytes + timestampAt)), checksum(ReadU16(bytes + 30)) {}

void BRXRecord32::doChecksum(const uint8_t* bytes) {
    checksumFailed = WordSum(bytes, 15) != checksum;
}

BRXRecord16::BRXRecord16(Type t, const uint8_t* bytes)
    : BRX(t), timestamp(ReadU64(bytes + 6)), checksum(ReadU16(bytes + 14)) {}

void BRXRecord16::doChecksum(const uint8_t* bytes) {
    checksumFailed = WordSum(bytes, 7) != checksum;
}

BRX02::BRX02(const uint8_t* bytes) : BRXRecord32(Type::BRX02, bytes, 6) {
    word = ReadU16(bytes + 2);
    byte4 = bytes[4];
    byte5 = bytes[5];
    copyBlock(block, bytes + 14);
    doChecksum(bytes);
}

BRX03::BRX03(const uint8_t* bytes) : BRXRecord16(Type::BRX03, bytes), value(ReadU32(bytes + 2)) {
    doChecksum(bytes);
}

BRX04::BRX04(const uint8_t* bytes)
    : BRXRecord16(Type::BRX04, bytes), first(ReadU16(bytes + 2)), second(ReadU16(bytes + 4)) {
    doChecksum(bytes);
}

BRX05::BRX05(const uint8_t* bytes) : BRXRecord16(Type::BRX05, bytes), value(ReadU32(bytes + 2)) {
    doChecksum(bytes);
}

BRX06::BRX06(const uint8_t* bytes) : BRXRecord32(Type::BRX06, bytes, 22) {
    copyBlock(block, bytes + 2);
    value = ReadU32(bytes + 18);
    doChecksum(bytes);
}

BRX07::BRX07(const uint8_t* bytes) : BRXRecord32(Type::BRX07, bytes, 22) {
    value = ReadU64(bytes + 2);
    copyBlock(block, bytes + 10);
    doChecksum(bytes);
}

BRX08::BRX08(const uint8_t* bytes) : BRXRecord32(Type::BRX08, bytes, 22) {
    head = {ReadU32(bytes + 2)};
    for (size_t i = 0; i < 4; i++)
        values.push_back(ReadU32(bytes + 6 + 4 * i));
    doChecksum(bytes);
}

BRX09::BRX09(const uint8_t* bytes) : BRXRecord32(Type::BRX09, bytes, 22) {
    first = ReadU32(bytes + 2);
    second = ReadU32(bytes + 6);
    word = ReadU16(bytes + 10);
    copyBlock(block6, bytes + 12);
    byte18 = bytes[18];
    copyBlock(block3, bytes + 19);
    doChecksum(bytes);
}

BRX0C::BRX0C(const uint8_t* bytes) : BRXRecord32(Type::BRX0C, bytes, 20) {
    first = ReadU16(bytes + 2);
    second = ReadU16(bytes + 4);
    copyBlock(block, bytes + 6);
    tail = ReadU16(bytes + 28);
    doChecksum(bytes);
}

// The block is the 452 bytes from 56 to 507, between the two stored checksums.
BRX6A::BRX6A(const uint8_t* bytes)
    : BRX(Type::BRX6A), value(ReadU32(bytes + 34)), value64(ReadU64(bytes + 38)),
      timestamp(ReadU64(bytes + 46)), headerChecksum(ReadU16(bytes + 54)),
      blockChecksum(ReadU32(bytes + 508)), block(bytes + 56, bytes + 508) {
    doChecksum(bytes);
}

uint16_t BRX6A::HeaderSum(const uint8_t* bytes) {
    uint16_t sum = 0;
    for (size_t i = 48; i < 54; i++)
        sum = uint16_t(sum + bytes[i]);
    return sum;
}

uint32_t BRX6A::BlockSum(const uint8_t* bytes) {
    // 452 bytes of 255 add up to 115260, more than 16 bits hold, hence the 32-bit sum.
    uint32_t sum = 0;
    for (size_t i = 56; i < 508; i++)
        sum += bytes[i];
    return sum;
}

void BRX6A::doChecksum(const uint8_t* bytes) {
    checksumFailed = BlockSum(bytes) != blockChecksum || HeaderSum(bytes) != headerChecksum;
}

} // namespace qorzen
