#pragma once

// Builds BRX log bytes the way a device writes them, with correct checks
// unless a test asks for a fault.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorzen::test {

class BRXWriter {
public:
    using Record = std::vector<uint8_t>;

    static void putU16(Record& r, size_t at, uint16_t v) {
        r[at] = uint8_t(v);
        r[at + 1] = uint8_t(v >> 8);
    }
    static void putU32(Record& r, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; i++)
            r[at + i] = uint8_t(v >> (8 * i));
    }
    static void putU64(Record& r, size_t at, uint64_t v) {
        for (size_t i = 0; i < 8; i++)
            r[at + i] = uint8_t(v >> (8 * i));
    }
    static uint16_t wordSum(const Record& r, size_t words) {
        uint32_t sum = 0;
        for (size_t i = 0; i < words; i++)
            sum += uint32_t(r[2 * i] | (r[2 * i + 1] << 8));
        return uint16_t(sum);
    }

    // Where each data-record type keeps its timestamp.
    static size_t timestampOffset(uint8_t type) {
        switch (type) {
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
            return 6;
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x09:
            return 22;
        case 0x6A:
            return 46;
        default:
            return 20;
        }
    }

    // A 32-byte data record (types 0x02-0x09, 0x0C) whose bytes 2.. follow a
    // pattern seeded by `seed`, with its timestamp and a correct checksum.
    static Record dataRecord(uint8_t type, uint64_t timestamp, uint8_t seed = 0x11) {
        Record r(32);
        r[0] = 0xAA;
        r[1] = type;
        for (size_t i = 2; i < 32; i++)
            r[i] = uint8_t(seed + 7 * i);
        putU64(r, timestampOffset(type), timestamp);
        seal(r);
        return r;
    }

    // A 512-byte block record with both checks correct.
    static Record blockRecord(uint64_t timestamp, uint8_t seed = 0x5C) {
        Record r(512);
        r[0] = 0xAA;
        r[1] = 0x6A;
        for (size_t i = 2; i < 508; i++)
            r[i] = uint8_t(seed + 13 * i);
        putU64(r, 46, timestamp);
        seal(r);
        return r;
    }

    // Writes the record checksum of `r` for its type.
    static void seal(Record& r) {
        switch (r[1]) {
        case 0x03:
        case 0x04:
        case 0x05:
            putU16(r, 14, wordSum(r, 7));
            break;
        case 0x6A: {
            uint32_t block = 0;
            for (size_t i = 56; i < 508; i++)
                block += r[i];
            putU32(r, 508, block);
            uint16_t header = 0;
            for (size_t i = 48; i < 54; i++)
                header = uint16_t(header + r[i]);
            putU16(r, 54, header);
            break;
        }
        default:
            putU16(r, 30, wordSum(r, 15));
            break;
        }
    }
};

} // namespace qorzen::test
