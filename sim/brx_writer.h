#pragma once

// Builds BRX log bytes the way a device writes them, with correct checks
// unless a test asks for a fault.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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

    // A whole message in one record: the payload's bytes 16-23 are the timestamp.
    static Record messageRecord(uint16_t key, uint64_t timestamp, uint8_t network,
                                uint8_t seed = 0x21) {
        Record payload(24);
        for (size_t i = 0; i < 24; i++)
            payload[i] = uint8_t(seed + 3 * (i + 4));
        Record r = messageRecord(key, payload, network);
        putU64(r, 20, timestamp);
        seal(r);
        return r;
    }
    // The same with the message bytes given: 24 of them, or fewer, zero-padded.
    static Record messageRecord(uint16_t key, const std::vector<uint8_t>& payload,
                                uint8_t network) {
        Record r(32);
        r[0] = 0xAA;
        r[1] = 0x0B;
        putU16(r, 2, key);
        std::copy_n(payload.begin(), std::min<size_t>(payload.size(), 24), r.begin() + 4);
        r[28] = 0x5A;
        r[29] = network;
        seal(r);
        return r;
    }

    // A message spread over a first record and consecutive ones (types 0x0D,
    // 0x0E, 0x0F), as a device writes it.
    struct Spread {
        uint8_t type = 0x0D;
        uint16_t slot = 0;
        uint16_t key = 0;
        uint64_t timestamp = 0; // as written: 0x0E keeps a flag in bit 63
        uint8_t network = 0;    // script-engine number; 0x0F writes it into its middle records
        // The message bytes without the timestamp that reading inserts; padded
        // with zeros to the room of the records.
        std::vector<uint8_t> body;
        std::optional<uint32_t> recordCount; // announced; by default what the body needs
    };

    static size_t firstRoom(uint8_t type) { return type == 0x0D ? 12 : type == 0x0E ? 10 : 14; }

    // Records a body of `length` bytes takes; 0x0F announces this from its length.
    static uint32_t recordsFor(uint8_t type, size_t length) {
        const size_t first = firstRoom(type);
        if (length <= first)
            return 1;
        if (length <= first + 24)
            return 2;
        return uint32_t(2 + (length - first - 24 + 27) / 28);
    }

    static std::vector<Record> spread(const Spread& m) {
        const uint32_t n = m.recordCount.value_or(recordsFor(m.type, m.body.size()));
        const size_t first = firstRoom(m.type);
        std::vector<uint8_t> body = m.body;
        body.resize(std::max(body.size(), first + (n >= 2 ? 28 * (n - 2) + 24 : 0)));

        std::vector<Record> records;
        Record f(32);
        f[0] = 0xAA;
        f[1] = m.type;
        putIndex(f, m.type, m.slot, 0);
        putU16(f, 4, m.key);
        switch (m.type) {
        case 0x0D:
            putU16(f, 6, uint16_t(n));
            std::copy_n(body.begin(), 12, f.begin() + 8);
            putU64(f, 20, m.timestamp);
            f[28] = 0x5A;
            f[29] = m.network;
            break;
        case 0x0E:
            putU32(f, 6, n);
            std::copy_n(body.begin(), 10, f.begin() + 10);
            putU64(f, 20, m.timestamp);
            f[28] = m.network;
            break;
        default:
            putU16(f, 6, uint16_t(m.body.size()));
            putU64(f, 8, m.timestamp);
            std::copy_n(body.begin(), 14, f.begin() + 18);
            break;
        }
        records.push_back(f);

        size_t at = first;
        for (uint32_t i = 1; i < n; i++) {
            const bool last = i + 1 == n;
            const size_t room = last ? 24 : 28;
            Record r(32);
            r[0] = 0xAA;
            r[1] = m.type;
            putIndex(r, m.type, m.slot, uint16_t(i));
            std::copy_n(body.begin() + std::ptrdiff_t(at), room, r.begin() + 4);
            if (m.type == 0x0F && !last)
                r[28] = m.network;
            at += room;
            records.push_back(r);
        }
        seal(records.front());
        if (n >= 2)
            putU32(records.back(), 28, messageChecksum(m.type, records));
        return records;
    }

    // The checksum a device stores in the last record of `records`.
    static uint32_t messageChecksum(uint8_t type, const std::vector<Record>& records) {
        const Record& f = records.front();
        uint32_t sum = 0;
        if (type == 0x0D) {
            sum = sumWords(f, 8, 3) + getU32(f, 20) + (getU32(f, 24) & 0x7FFFFFFF);
        } else {
            const size_t at = type == 0x0E ? 10 : 18;
            sum = (uint32_t(f[at]) << 16) + (uint32_t(f[at + 1]) << 24) +
                  sumWords(f, at + 2, type == 0x0E ? 2 : 3);
        }
        for (size_t i = 1; i < records.size(); i++) {
            const bool last = i + 1 == records.size();
            if (type == 0x0F)
                sum += sumWords(records[i], 0, last ? 7 : 8);
            else
                sum += sumWords(records[i], 4, last ? 6 : 7);
        }
        return type == 0x0F ? uint32_t(0 - sum) : sum;
    }

    // A record whose stored record checksum no longer matches its bytes (for
    // a block record: the block checksum).
    static void breakRecordChecksum(Record& r) {
        switch (r[1]) {
        case 0x03:
        case 0x04:
        case 0x05:
            r[14] ^= 0x01;
            break;
        case 0x0F:
            r[16] ^= 0x01;
            break;
        case 0x6A:
            r[508] ^= 0x01;
            break;
        default:
            r[30] ^= 0x01;
            break;
        }
    }
    // A spread message whose stored message checksum no longer matches.
    static void breakMessageChecksum(std::vector<Record>& records) { records.back()[28] ^= 0x01; }

    // Records of several messages taken in turn, one from each while it lasts.
    static std::vector<Record> interleave(const std::vector<std::vector<Record>>& messages) {
        std::vector<Record> out;
        for (size_t i = 0;; i++) {
            bool any = false;
            for (const auto& m : messages) {
                if (i < m.size()) {
                    out.push_back(m[i]);
                    any = true;
                }
            }
            if (!any)
                return out;
        }
    }

    static std::vector<uint8_t> join(const std::vector<Record>& records) {
        std::vector<uint8_t> bytes;
        for (const auto& r : records)
            bytes.insert(bytes.end(), r.begin(), r.end());
        return bytes;
    }

    static void putIndex(Record& r, uint8_t type, uint16_t slot, uint16_t index) {
        if (type == 0x0E) {
            r[2] = uint8_t(index);
            r[3] = uint8_t(slot);
        } else {
            putU16(r, 2, uint16_t((index & 0x1FF) | (slot << 9)));
        }
    }

    static uint32_t getU32(const Record& r, size_t at) {
        return uint32_t(r[at]) | (uint32_t(r[at + 1]) << 8) | (uint32_t(r[at + 2]) << 16) |
               (uint32_t(r[at + 3]) << 24);
    }
    static uint32_t sumWords(const Record& r, size_t at, size_t words) {
        uint32_t sum = 0;
        for (size_t i = 0; i < words; i++)
            sum += getU32(r, at + 4 * i);
        return sum;
    }

    // Writes the record checksum of `r` for its type; consecutive records of a
    // spread message have none.
    static void seal(Record& r) {
        switch (r[1]) {
        case 0x03:
        case 0x04:
        case 0x05:
            putU16(r, 14, wordSum(r, 7));
            break;
        case 0x0D:
        case 0x0E:
            if ((r[1] == 0x0E ? r[2] : (r[2] | ((r[3] & 1) << 8))) == 0)
                putU16(r, 30, wordSum(r, 15));
            break;
        case 0x0F:
            if ((r[2] | ((r[3] & 1) << 8)) == 0) {
                putU16(r, 16, 0);
                putU16(r, 16, wordSum(r, 15));
            }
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
