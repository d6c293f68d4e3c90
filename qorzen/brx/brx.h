#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorzen {

// The device time base: 25 ns ticks.
struct QORClock {
    using rep = uint64_t;
    static constexpr uint64_t TickNanoseconds = 25;
};

// One logged record of a device's BRX log. Checks that fail only set
// `checksumFailed`; the record is still built.
class BRX {
public:
    enum class Type : uint16_t {
        Invalid = 0xFFFF,
        BRX02 = 0xAA02,
        BRX03 = 0xAA03,
        BRX04 = 0xAA04,
        BRX05 = 0xAA05,
        BRX06 = 0xAA06,
        BRX07 = 0xAA07,
        BRX08 = 0xAA08,
        BRX09 = 0xAA09,
        BRX0B = 0xAA0B,
        BRX0C = 0xAA0C,
        BRX0D = 0xAA0D,
        BRX0E = 0xAA0E,
        BRX0F = 0xAA0F,
        BRX6A = 0xAA6A,
    };
    static constexpr uint8_t SyncByte = 0xAA;
    static constexpr size_t RecordSize = 32;
    static constexpr size_t BlockRecordSize = 512;
    static constexpr uint64_t TimestampMask = ~(uint64_t{1} << 63);

    Type type = Type::Invalid;
    bool checksumFailed = false;

    virtual ~BRX() = default;
    virtual uint64_t getTimestamp() const = 0;
    virtual void doChecksum(const uint8_t* bytes) = 0;

    // The 16-bit sum, carries dropped, of `words` little-endian words from `bytes`.
    static uint16_t WordSum(const uint8_t* bytes, size_t words);
    static uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
    static uint32_t ReadU32(const uint8_t* p) {
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
               (uint32_t(p[3]) << 24);
    }
    static uint64_t ReadU64(const uint8_t* p) {
        return uint64_t(ReadU32(p)) | (uint64_t(ReadU32(p + 4)) << 32);
    }

protected:
    BRX() = default;
    explicit BRX(Type t) : type(t) {}
};

// A record of 32 bytes checked by the word sum of bytes 0-29 against bytes 30-31.
class BRXRecord32 : public BRX {
public:
    uint64_t timestamp = 0;
    uint16_t checksum = 0;

    uint64_t getTimestamp() const override { return timestamp & TimestampMask; }
    void doChecksum(const uint8_t* bytes) override;

protected:
    BRXRecord32(Type t, const uint8_t* bytes, size_t timestampAt);
};

// A record that uses only its first 16 bytes: words 0-6 checked against bytes 14-15.
class BRXRecord16 : public BRX {
public:
    uint64_t timestamp = 0;
    uint16_t checksum = 0;

    uint64_t getTimestamp() const override { return timestamp & TimestampMask; }
    void doChecksum(const uint8_t* bytes) override;

protected:
    BRXRecord16(Type t, const uint8_t* bytes);
};

class BRX02 : public BRXRecord32 {
public:
    explicit BRX02(const uint8_t* bytes);
    uint16_t word = 0;
    uint8_t byte4 = 0;
    uint8_t byte5 = 0;
    std::array<uint8_t, 16> block{};
};

class BRX03 : public BRXRecord16 {
public:
    explicit BRX03(const uint8_t* bytes);
    uint32_t value = 0;
};

class BRX04 : public BRXRecord16 {
public:
    explicit BRX04(const uint8_t* bytes);
    uint16_t first = 0;
    uint16_t second = 0;
};

class BRX05 : public BRXRecord16 {
public:
    explicit BRX05(const uint8_t* bytes);
    uint32_t value = 0;
};

class BRX06 : public BRXRecord32 {
public:
    explicit BRX06(const uint8_t* bytes);
    std::array<uint8_t, 16> block{};
    uint32_t value = 0;
};

class BRX07 : public BRXRecord32 {
public:
    explicit BRX07(const uint8_t* bytes);
    uint64_t value = 0;
    std::array<uint8_t, 12> block{};
};

class BRX08 : public BRXRecord32 {
public:
    explicit BRX08(const uint8_t* bytes);
    std::vector<uint32_t> head;
    std::vector<uint32_t> values;
};

class BRX09 : public BRXRecord32 {
public:
    explicit BRX09(const uint8_t* bytes);
    uint32_t first = 0;
    uint32_t second = 0;
    uint16_t word = 0;
    std::array<uint8_t, 6> block6{};
    uint8_t byte18 = 0;
    std::array<uint8_t, 3> block3{};
};

class BRX0C : public BRXRecord32 {
public:
    explicit BRX0C(const uint8_t* bytes);
    uint16_t first = 0;
    uint16_t second = 0;
    std::array<uint8_t, 14> block{};
    uint16_t tail = 0;
};

// The 512-byte block record. The block sum decides first; only a matching
// block lets the header checksum decide.
class BRX6A : public BRX {
public:
    explicit BRX6A(const uint8_t* bytes);
    uint32_t value = 0;
    uint64_t value64 = 0;
    uint64_t timestamp = 0;
    uint16_t headerChecksum = 0;
    uint32_t blockChecksum = 0;
    std::vector<uint8_t> block;

    uint64_t getTimestamp() const override { return timestamp & TimestampMask; }
    void doChecksum(const uint8_t* bytes) override;

    // The header rule: the 16-bit sum of the unsigned bytes 48-53 (the upper six
    // timestamp bytes), compared with bytes 54-55.
    static uint16_t HeaderSum(const uint8_t* bytes);
    static uint32_t BlockSum(const uint8_t* bytes);
};

} // namespace qorzen
