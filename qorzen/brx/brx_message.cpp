/*
 * Decodes 32-byte message records into payload, key, time and network, and checks their sums. A
 * message spread over records is built in index order: each constructor advances the caller's
 * running checksum, which the last record is judged by. The first record is shared with the later
 * ones and gives them its time, and in types 0x0D and 0x0E its timestamp bytes go into record 1's
 * payload. Packets are then filled from one record and extended by the following ones.
 */
#include "qorzen/brx/brx_message.h"

#include "qorzen/base/runelet_network.h"

#include <tuple>

namespace qorzen {

namespace {

// Little-endian, whatever the host's byte order.
void putU64(uint8_t* to, uint64_t v) {
    for (size_t i = 0; i < 8; i++)
        to[i] = uint8_t(v >> (8 * i));
}

} // namespace

void BRXMessage::reservePacketData(std::shared_ptr<Packet>& packet) const {
    packet->data.reserve(24);
}

std::shared_ptr<Packet> BRXMessage::getPacket() const {
    auto packet = std::make_shared<Packet>();
    fillPacket(packet);
    return packet;
}

void BRXMessage::fillPacket(std::shared_ptr<Packet>& packet) const {
    packet->network = network;
    packet->data.clear();
    // Virtual: a first record reserves for its whole message here, so that the later appends need
    // not reallocate.
    reservePacketData(packet);
    packet->data.insert(packet->data.end(), payload.begin(), payload.end());
}

Network BRXMessage::NetworkFromRunelet(uint8_t number) {
    // Made once per number: every record names one.
    static const auto networks = [] {
        // One entry for each value of a byte, so the lookup needs no range check.
        std::array<Network, 256> table;
        for (size_t i = 0; i < table.size(); ++i)
            table[i] = Network(NetIDFromRuneletNetwork(uint8_t(i)), false);
        return table;
    }();
    return networks[number];
}

bool BRXMessage::Passes(const std::shared_ptr<BRXMessageReadFilter>& readFilter, uint16_t key,
                        uint64_t timestamp) {
    if (!readFilter)
        return true;
    if (readFilter->messageKey != BRXMessageReadFilter::AnyKey && readFilter->messageKey != key)
        return false;
    return readFilter->startTimestamp <= timestamp && timestamp <= readFilter->endTimestamp;
}

// The timestamp at bytes 20-27 is also the last 8 of the 24 payload bytes. It is kept raw;
// getTimestamp() masks it.
BRX0B::BRX0B(const uint8_t* bytes)
    : BRXMessage(Type::BRX0B, NetworkFromRunelet(bytes[29])), messageKey(ReadU16(bytes + 2)),
      byte28(bytes[28]), checksum(ReadU16(bytes + 30)), timestamp(ReadU64(bytes + TimestampAt)) {
    payload.assign(bytes + 4, bytes + 28);
    doChecksum(bytes);
}

void BRX0B::doChecksum(const uint8_t* bytes) {
    checksumFailed = WordSum(bytes, 15) != checksum;
}

bool BRX0B::filter(const std::shared_ptr<BRXMessageReadFilter>& readFilter) const {
    return Passes(readFilter, messageKey, getTimestamp());
}

BRXExtendedMessage::BRXExtendedMessage(Type t, const uint8_t* payloadStart, size_t payloadLength,
                                       uint8_t runeletNetwork)
    : BRXMessage(t, NetworkFromRunelet(runeletNetwork)) {
    payload.assign(payloadStart, payloadStart + payloadLength);
}

// The caller must have checked that the type is 0x0D, 0x0E or 0x0F and the index 0: the default
// case reads any other type as 0x0F.
std::optional<BRXExtendedMessage::FirstFacts>
BRXExtendedMessage::CheckedFirst(const uint8_t* bytes) {
    switch (bytes[1]) {
    case 0x0D:
        if (WordSum(bytes, 15) != ReadU16(bytes + 30))
            return std::nullopt;
        return FirstFacts{ReadU64(bytes + 20) & TimestampMask, ReadU16(bytes + 6)};
    case 0x0E:
        if (WordSum(bytes, 15) != ReadU16(bytes + 30))
            return std::nullopt;
        return FirstFacts{ReadU64(bytes + 20) & TimestampMask, ReadU32(bytes + 6)};
    default:
        if (BRX0FFirst::RecordSum(bytes) != ReadU16(bytes + 16))
            return std::nullopt;
        return FirstFacts{ReadU64(bytes + 8) & TimestampMask,
                          BRX0FFirst::RecordCountForLength(ReadU16(bytes + 6))};
    }
}

void BRXExtendedMessage::appendPacket(const std::shared_ptr<Packet>& packet) const {
    packet->data.insert(packet->data.end(), payload.begin(), payload.end());
    // A 0x0F first record names no network, so its packet takes one from a later record that does.
    if (packet->network.getNetID() == Network::NetID::Invalid)
        packet->network = network;
}

// Record 1 holds at most 28 bytes, so with these 8 it just fills the payload's capacity of 36.
void BRXExtendedMessage::MoveTimestampIn(BRXPayload& recordOnePayload, Type type,
                                         uint64_t timestamp, bool timestampFlag) {
    uint8_t stamp[8];
    putU64(stamp, timestampFlag ? timestamp | ~TimestampMask : timestamp);
    recordOnePayload.insert(type == Type::BRX0D ? 4 : 6, stamp, 8);
}

// The base has to fill the payload and the index has to be read before the checksum advances,
// which uses both. This type adds to the caller's value even at index 0, so the caller sets the
// start.
BRX0D::BRX0D(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
             uint32_t& runningChecksum, uint8_t runeletNetwork)
    : BRXExtendedMessage(Type::BRX0D, payloadStart, payloadLength, runeletNetwork) {
    std::tie(index, slot) = ReadIndexAndSlot(bytes);
    AdvanceChecksum(bytes, index, payload.data(), payload.size(), runningChecksum);
}

// At index 0 this replaces the running checksum rather than adding to it, so a value left from
// another message does no harm.
BRX0E::BRX0E(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
             uint32_t& runningChecksum, uint8_t runeletNetwork)
    : BRXExtendedMessage(Type::BRX0E, payloadStart, payloadLength, runeletNetwork) {
    std::tie(index, slot) = ReadIndexAndSlot(bytes);
    AdvanceChecksum(bytes, index, payload.data(), payload.size(), runningChecksum);
}

// After index 0 the whole 32-byte record is summed, header and stored word included, not just the
// payload.
BRX0F::BRX0F(const uint8_t* bytes, const uint8_t* payloadStart, size_t payloadLength,
             uint32_t& runningChecksum, uint8_t runeletNetwork)
    : BRXExtendedMessage(Type::BRX0F, payloadStart, payloadLength, runeletNetwork) {
    std::tie(index, slot) = ReadIndexAndSlot(bytes);
    AdvanceChecksum(bytes, index, payload.data(), payload.size(), runningChecksum);
}

BRX0DFirst::BRX0DFirst(const uint8_t* bytes, uint32_t& runningChecksum)
    : BRXFirstRecord(bytes, bytes + 8, 12, runningChecksum, bytes[29]) {
    messageKey = ReadU16(bytes + 4);
    recordCount = ReadU16(bytes + 6);
    timestamp = ReadU64(bytes + 20) & TimestampMask;
    byte28 = bytes[28];
    checksum = ReadU16(bytes + 30);
    doChecksum(bytes);
    // The time lies outside the 12 payload bytes summed by the base, so its two halves are added
    // here. Record 1 is summed before the time is moved into it, so it counts once.
    runningChecksum += uint32_t(timestamp) + uint32_t(timestamp >> 32);
}

void BRX0DFirst::doChecksum(const uint8_t* bytes) {
    checksumFailed = WordSum(bytes, 15) != checksum;
}

void BRX0DFirst::reorderPayload(BRXPayload& bytes) const {
    MoveTimestampIn(bytes, Type::BRX0D, timestamp, false);
}

BRX0EFirst::BRX0EFirst(const uint8_t* bytes, uint32_t& runningChecksum)
    : BRXFirstRecord(bytes, bytes + 10, 10, runningChecksum, bytes[28]) {
    messageKey = ReadU16(bytes + 4);
    recordCount = ReadU32(bytes + 6);
    const uint64_t raw = ReadU64(bytes + 20);
    timestamp = raw & TimestampMask;
    // Masking changes the value only if the flag was set. The flag is kept apart so that times
    // compare without it and reorderPayload() can put it back.
    timestampFlag = raw != timestamp;
    checksum = ReadU16(bytes + 30);
    doChecksum(bytes);
}

void BRX0EFirst::doChecksum(const uint8_t* bytes) {
    checksumFailed = WordSum(bytes, 15) != checksum;
}

void BRX0EFirst::reorderPayload(BRXPayload& bytes) const {
    MoveTimestampIn(bytes, Type::BRX0E, timestamp, timestampFlag);
}

// The stored sum stands at bytes 16-17, between the time and the 14 payload bytes, and not at the
// record's end.
BRX0FFirst::BRX0FFirst(const uint8_t* bytes, uint32_t& runningChecksum)
    : BRXFirstRecord(bytes, bytes + 18, 14, runningChecksum, NoNetwork) {
    messageKey = ReadU16(bytes + 4);
    messageLength = ReadU16(bytes + 6);
    recordCount = RecordCountForLength(messageLength);
    timestamp = ReadU64(bytes + 8) & TimestampMask;
    checksum = ReadU16(bytes + 16);
    doChecksum(bytes);
}

void BRX0FFirst::doChecksum(const uint8_t* bytes) {
    checksumFailed = RecordSum(bytes) != checksum;
}

// The first record holds 14 bytes, the last 24 and those between 28, rounded up. So 38 bytes take
// 2 records, 39 to 66 take 3, and 67 take 4.
uint32_t BRX0FFirst::RecordCountForLength(uint16_t length) {
    if (length <= 14)
        return 1;
    if (length <= 38)
        return 2;
    return 2 + (uint32_t(length) - 38 + 27) / 28;
}

uint16_t BRX0FFirst::RecordSum(const uint8_t* bytes) {
    // The cast brings the difference back to 16 bits, so a sum that wrapped below the stored word
    // still comes out right.
    return uint16_t(WordSum(bytes, 15) - ReadU16(bytes + 16));
}

// On the last record byte 28 belongs to the stored checksum word, so it can't be read as a
// network.
BRX0FConsecutive::BRX0FConsecutive(const uint8_t* bytes, uint32_t& runningChecksum,
                                   std::shared_ptr<BRX0FFirst> first, bool isLastRecord)
    : BRXConsecutiveRecord(bytes, runningChecksum, std::move(first), isLastRecord,
                           isLastRecord ? NoNetwork : bytes[28]) {
    doChecksum(bytes);
}

void BRX0FConsecutive::doChecksum(const uint8_t*) {
    // The base copied the running sum after adding this record, stored word included, so an intact
    // message ends at zero. Earlier records can't be judged yet and never count as failed.
    checksumFailed = lastRecord && runningChecksum != 0;
}

} // namespace qorzen
