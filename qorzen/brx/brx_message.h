#pragma once

#include "qorzen/base/network.h"
#include "qorzen/base/packet.h"
#include "qorzen/brx/brx.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qorzen {

// One time window of an extraction, as the message records match it.
struct BRXMessageReadFilter {
    static constexpr uint16_t AnyKey = 0xFFFF;

    uint16_t messageKey = AnyKey;
    uint64_t startTimestamp = 0;          // inclusive
    uint64_t endTimestamp = ~uint64_t{0}; // inclusive
};

// The message bytes one record carries, held in the record: at most 36, a
// consecutive record's 28 and the 8 timestamp bytes record 1 takes in.
// Extraction builds a record per 32 bytes of log, so its bytes cost no
// allocation of their own.
class BRXPayload {
public:
    static constexpr size_t Capacity = 36;
    using value_type = uint8_t;
    using iterator = const uint8_t*;
    using const_iterator = const uint8_t*;

    // Bytes beyond the capacity are not kept.
    void assign(const uint8_t* first, const uint8_t* last) {
        length = uint8_t(std::min<size_t>(size_t(last - first), Capacity));
        std::copy_n(first, length, bytes.begin());
    }
    // `count` bytes (at most `N`) of the `N` readable at `from`, copied in one go.
    template <size_t N> void assignWithin(const uint8_t* from, size_t count) {
        static_assert(N <= Capacity);
        std::memcpy(bytes.data(), from, N);
        length = uint8_t(std::min(count, N));
    }
    // `count` bytes in at `at` (at most the size), as far as they fit.
    void insert(size_t at, const uint8_t* from, size_t count) {
        at = std::min<size_t>(at, length);
        count = std::min(count, Capacity - at);
        const size_t kept = std::min<size_t>(length - at, Capacity - at - count);
        std::copy_backward(bytes.begin() + at, bytes.begin() + at + kept,
                           bytes.begin() + at + count + kept);
        std::copy_n(from, count, bytes.begin() + at);
        length = uint8_t(at + count + kept);
    }

    const uint8_t* data() const { return bytes.data(); }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const uint8_t* begin() const { return bytes.data(); }
    const uint8_t* end() const { return bytes.data() + length; }
    uint8_t operator[](size_t i) const { return bytes[i]; }

    friend bool operator==(const BRXPayload& a, const std::vector<uint8_t>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator==(const BRXPayload& a, const BRXPayload& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    std::array<uint8_t, Capacity> bytes;
    uint8_t length = 0;
};

// A record that carries a logged network message, or a piece of one.
class BRXMessage : public BRX {
public:
    // The script-engine number that stands for no network.
    static constexpr uint8_t NoNetwork = 255;

    BRXPayload payload;
    Network network;

    // Room for the whole message; a record alone holds at most 24 bytes.
    virtual void reservePacketData(std::shared_ptr<Packet>& packet) const;
    // An empty filter passes everything.
    virtual bool filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const = 0;

    // A new packet of this record's network and payload.
    std::shared_ptr<Packet> getPacket() const;
    // The same into `packet`, whose bytes are replaced and whose storage stays.
    void fillPacket(std::shared_ptr<Packet>& packet) const;

    // Numbers above 100, and those of the table without a NetID, give NetID Invalid.
    static Network NetworkFromRunelet(uint8_t number);

    // Whether a message of `key` and `timestamp` passes; an empty filter passes all.
    static bool Passes(const std::shared_ptr<BRXMessageReadFilter>& readFilter, uint16_t key,
                       uint64_t timestamp);

protected:
    BRXMessage(Type t, const Network& n) : BRX(t), network(n) {}
};

// A whole message in one record.
class BRX0B : public BRXMessage {
public:
    explicit BRX0B(const uint8_t* bytes);

    uint16_t messageKey = 0;
    uint8_t byte28 = 0;
    uint16_t checksum = 0;
    uint64_t timestamp = 0;

    uint64_t getTimestamp() const override { return timestamp & TimestampMask; }
    void doChecksum(const uint8_t* bytes) override;
    bool filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const override;

    // The time of the record at `bytes` where its check holds, without
    // building it.
    static std::optional<uint64_t> CheckedTime(const uint8_t* bytes) {
        if (WordSum(bytes, 15) != ReadU16(bytes + 30))
            return std::nullopt;
        return ReadU64(bytes + TimestampAt) & TimestampMask;
    }

private:
    static constexpr size_t TimestampAt = 20;
};

// One record of a message spread over a first record and consecutive ones.
// The index can count at most 512 records (9 bits; 0x0E only 8).
class BRXExtendedMessage : public BRXMessage {
public:
    static constexpr uint32_t MaxRecords = 512;

    uint32_t recordCount = 0;
    uint16_t index = 0;
    uint16_t slot = 0;

    // Index and slot from the header of a record of type 0x0D, 0x0E or 0x0F.
    static std::pair<uint16_t, uint16_t> ReadIndexAndSlot(const uint8_t* bytes) {
        if (bytes[1] == 0x0E)
            return {bytes[2], bytes[3]};
        // Bits 0-8 the index, 9-15 the slot.
        const uint16_t header = ReadU16(bytes + 2);
        return {uint16_t(header & 0x1FF), uint16_t(header >> 9)};
    }

    // Of a first record of type 0x0D, 0x0E or 0x0F whose check holds, read
    // where it stands without building it: its time and how many records
    // its message holds.
    struct FirstFacts {
        uint64_t timestamp = 0;
        uint32_t recordCount = 0;
    };
    static std::optional<FirstFacts> CheckedFirst(const uint8_t* bytes);

    // Appends the payload; a packet without a network takes this record's.
    void appendPacket(const std::shared_ptr<Packet>& packet) const;
    bool isLastOfMessage() const { return uint32_t(index) + 1 == recordCount; }

    // The message checksum advanced over the record at `bytes` (type 0x0D,
    // 0x0E or 0x0F), at `index` in its message, whose payload is the
    // `payloadLength` bytes at `payload`.
    static void AdvanceChecksum(const uint8_t* bytes, uint16_t index, const uint8_t* payload,
                                size_t payloadLength, uint32_t& runningChecksum) {
        const uint8_t type = bytes[1];
        if (type == 0x0D || (type == 0x0E && index != 0)) {
            runningChecksum += WordSum32(payload, payloadLength / 4);
        } else if (index == 0) {
            // 0x0E and 0x0F start it as bytes 00 00 p0 p1, then the whole
            // words from payload byte 2.
            const uint32_t start = (uint32_t(payload[0]) << 16) | (uint32_t(payload[1]) << 24);
            runningChecksum = start + WordSum32(payload + 2, (payloadLength - 2) / 4);
        } else {
            runningChecksum += WordSum32(bytes, 8);
        }
    }
    // Record 1's payload of a 0x0D or 0x0E message with the first record's
    // time moved in: after 4 bytes (0x0D) or 6 with its flag as bit 63 (0x0E).
    static void MoveTimestampIn(BRXPayload& recordOnePayload, Type type, uint64_t timestamp,
                                bool timestampFlag);

    // The 32-bit sum, carries dropped, of `words` little-endian words.
    static uint32_t WordSum32(const uint8_t* bytes, size_t words) {
        uint32_t sum = 0;
        for (size_t i = 0; i < words; i++)
            sum += ReadU32(bytes + 4 * i);
        return sum;
    }

protected:
    BRXExtendedMessage(Type t, const uint8_t* payloadStart, size_t payloadLength,
                       uint8_t runeletNetwork);
};

class BRX0D : public BRXExtendedMessage {
protected:
    BRX0D(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
          uint32_t& runningChecksum, uint8_t runeletNetwork);
};

class BRX0E : public BRXExtendedMessage {
protected:
    BRX0E(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
          uint32_t& runningChecksum, uint8_t runeletNetwork);
};

class BRX0F : public BRXExtendedMessage {
protected:
    BRX0F(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
          uint32_t& runningChecksum, uint8_t runeletNetwork);
};

// What every first record holds: the key, the time and its record checksum.
// `HeaderBytes` is what the message is shorter than recordCount * 28, with
// the 8 timestamp bytes record 1 of 0x0D and 0x0E takes in: the packet's
// data is allocated once.
template <class Family, int HeaderBytes> class BRXFirstRecord : public Family {
public:
    uint16_t messageKey = 0;
    uint64_t timestamp = 0; // bit 63 cleared
    uint16_t checksum = 0;

    uint64_t getTimestamp() const override { return timestamp; }
    bool filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const override {
        return BRXMessage::Passes(readFilter, messageKey, timestamp);
    }
    void reservePacketData(std::shared_ptr<Packet>& packet) const override {
        // A count no index can reach would reserve for nothing.
        const int64_t records = std::min(this->recordCount, BRXExtendedMessage::MaxRecords);
        const int64_t size = records * 28 - HeaderBytes;
        if (size > 0)
            packet->data.reserve(size_t(size));
    }

protected:
    using Family::Family;
};

class BRX0DFirst : public BRXFirstRecord<BRX0D, 12> {
public:
    BRX0DFirst(const uint8_t* bytes, uint32_t& runningChecksum);
    uint8_t byte28 = 0;

    void doChecksum(const uint8_t* bytes) override;
    // Record 1's payload with the timestamp after its first 4 bytes.
    void reorderPayload(BRXPayload& bytes) const;
};

class BRX0EFirst : public BRXFirstRecord<BRX0E, 14> {
public:
    BRX0EFirst(const uint8_t* bytes, uint32_t& runningChecksum);
    bool timestampFlag = false; // bit 63 of the raw timestamp

    void doChecksum(const uint8_t* bytes) override;
    // Record 1's payload with the timestamp, flag included, after its first 6 bytes.
    void reorderPayload(BRXPayload& bytes) const;
};

class BRX0FFirst : public BRXFirstRecord<BRX0F, 18> {
public:
    BRX0FFirst(const uint8_t* bytes, uint32_t& runningChecksum);
    uint16_t messageLength = 0;

    void doChecksum(const uint8_t* bytes) override;
    static uint32_t RecordCountForLength(uint16_t length);
    // The record rule of this layout: words 0-14 with the stored word (bytes
    // 16-17) counted as zero.
    static uint16_t RecordSum(const uint8_t* bytes);
};

// What every consecutive record holds: the message checksum after it and the
// message's first record, which answers its time and filter.
template <class Family, class First> class BRXConsecutiveRecord : public Family {
public:
    uint32_t runningChecksum = 0;
    std::shared_ptr<First> first;

    uint64_t getTimestamp() const override { return first ? first->getTimestamp() : ~uint64_t{0}; }
    bool filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const override {
        return first && first->filter(readFilter);
    }

protected:
    // Payload bytes 4-27 on the last record (the message checksum follows), else 4-31.
    BRXConsecutiveRecord(const uint8_t* bytes, uint32_t& running, std::shared_ptr<First> f,
                         bool isLastRecord, uint8_t runeletNetwork = BRXMessage::NoNetwork)
        : Family(bytes, bytes + 4, isLastRecord ? 24 : 28, running, runeletNetwork),
          runningChecksum(running), first(std::move(f)), lastRecord(isLastRecord) {
        if (first)
            this->recordCount = first->recordCount;
    }

    bool lastRecord = false;
};

// Types 0x0D and 0x0E: the last record stores the message checksum; record 1
// takes the first record's timestamp into its payload.
template <class Family, class First>
class BRXSummedConsecutiveRecord : public BRXConsecutiveRecord<Family, First> {
public:
    uint32_t storedChecksum = 0;

    void doChecksum(const uint8_t*) override {
        if (this->lastRecord)
            this->checksumFailed = storedChecksum != this->runningChecksum;
        else
            this->checksumFailed = this->index >= 2 && this->first && this->first->checksumFailed;
    }

protected:
    BRXSummedConsecutiveRecord(const uint8_t* bytes, uint32_t& running, std::shared_ptr<First> f,
                               bool isLastRecord)
        : BRXConsecutiveRecord<Family, First>(bytes, running, std::move(f), isLastRecord) {
        if (this->index == 1 && this->first)
            this->first->reorderPayload(this->payload);
        if (isLastRecord)
            storedChecksum = BRX::ReadU32(bytes + 28);
        doChecksum(bytes);
    }
};

class BRX0DConsecutive : public BRXSummedConsecutiveRecord<BRX0D, BRX0DFirst> {
public:
    BRX0DConsecutive(const uint8_t* bytes, uint32_t& runningChecksum,
                     std::shared_ptr<BRX0DFirst> first, bool isLastRecord)
        : BRXSummedConsecutiveRecord(bytes, runningChecksum, std::move(first), isLastRecord) {}
};

class BRX0EConsecutive : public BRXSummedConsecutiveRecord<BRX0E, BRX0EFirst> {
public:
    BRX0EConsecutive(const uint8_t* bytes, uint32_t& runningChecksum,
                     std::shared_ptr<BRX0EFirst> first, bool isLastRecord)
        : BRXSummedConsecutiveRecord(bytes, runningChecksum, std::move(first), isLastRecord) {}
};

// Type 0x0F: the last record's stored word makes the message's words sum to
// zero; the records before it name the network in byte 28.
class BRX0FConsecutive : public BRXConsecutiveRecord<BRX0F, BRX0FFirst> {
public:
    BRX0FConsecutive(const uint8_t* bytes, uint32_t& runningChecksum,
                     std::shared_ptr<BRX0FFirst> first, bool isLastRecord);

    void doChecksum(const uint8_t* bytes) override;
};

} // namespace qorzen
