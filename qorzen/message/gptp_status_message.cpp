/*
 * Decodes a gPTP status reply that may stop early. The declared body length is checked against the
 * payload once, then compared with the end of one stage after another; the first stage that does
 * not fit ends the decoding, and later fields keep their defaults. Reads use payload offsets,
 * which are body offsets plus the 4 header bytes.
 */
#include "qorzen/message/gptp_status_message.h"

#include "qorzen/base/wire.h"

#include <algorithm>
#include <bit>

namespace qorzen {

namespace {

using Bytes = std::span<const uint8_t>;

// Body lengths that end with each stage's last byte.
enum Stage : size_t {
    // Add 4 to get the payload offset where the next stage starts: this one ends at 14, where
    // `priority1` is read. A new field has to move the later limits and offsets together.
    FirstTimestamp = 10,
    Priority = 38,
    Int64Value1 = 46,
    ByteValue1 = 47,
    ByteValue2 = 48,
    Int64Value2 = 56,
    ByteValue3 = 57,
    ByteValue4 = 58,
    ByteValue5 = 59,
    SecondTimestamp = 69,
    Current = 117,
    Parent = 145,
};

GPTPStatus::Timestamp timestampAt(Bytes b, size_t at) {
    GPTPStatus::Timestamp t;
    // Seconds are 48 bits wide, upper 16 first: an upper part of 1 and a lower of 0 give
    // 4294967296.
    t.seconds = (uint64_t(wire::u16(b, at)) << 32) | wire::u32(b, at + 2);
    t.nanoseconds = wire::u32(b, at + 6);
    return t;
}

GPTPStatus::ClockIdentity identityAt(Bytes b, size_t at) {
    GPTPStatus::ClockIdentity id;
    std::copy_n(b.begin() + at, id.size(), id.begin());
    return id;
}

} // namespace

std::shared_ptr<GPTPStatus> GPTPStatus::DecodeToMessage(Bytes b, const ReportFunction& report) {
    // The size test comes first so that the subtraction cannot wrap. Bytes beyond the declared
    // length are accepted and not read.
    if (b.size() < 4 || wire::u16(b, 2) > b.size() - 4) {
        if (report)
            report(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Error);
        return nullptr;
    }
    const size_t length = wire::u16(b, 2);
    auto msg = std::make_shared<GPTPStatus>();
    // Set before the stages, so it holds for each early return below; false means that all of them
    // were filled.
    msg->shortReply = length < Parent;

    if (length < FirstTimestamp)
        return msg;
    msg->firstTimestamp = timestampAt(b, 4);

    if (length < Priority)
        return msg;
    PriorityVector& pv = msg->priorityVector;
    pv.priority1 = b[14];
    pv.clockClass = b[15];
    pv.clockAccuracy = b[16];
    pv.offsetScaledLogVariance = wire::u16(b, 17);
    pv.priority2 = b[19];
    pv.clockIdentity = identityAt(b, 20);
    pv.stepsRemoved = wire::u16(b, 28);
    pv.sourcePortIdentity.clockIdentity = identityAt(b, 30);
    pv.sourcePortIdentity.portNumber = wire::u16(b, 38);
    pv.portNumber = wire::u16(b, 40);

    // From here to `byteValue5` the fields are stages of their own: a body of 47 bytes yields
    // `byteValue1` but not `byteValue2`.
    if (length < Int64Value1)
        return msg;
    msg->int64Value1 = static_cast<int64_t>(wire::u64(b, 42));
    if (length < ByteValue1)
        return msg;
    msg->byteValue1 = b[50];
    if (length < ByteValue2)
        return msg;
    msg->byteValue2 = b[51];
    if (length < Int64Value2)
        return msg;
    msg->int64Value2 = static_cast<int64_t>(wire::u64(b, 52));
    if (length < ByteValue3)
        return msg;
    msg->byteValue3 = b[60];
    if (length < ByteValue4)
        return msg;
    msg->byteValue4 = b[61];
    if (length < ByteValue5)
        return msg;
    msg->byteValue5 = b[62];
    if (length < SecondTimestamp)
        return msg;
    msg->secondTimestamp = timestampAt(b, 63);

    // This block is taken whole or not at all: a body of 100 bytes leaves `currentDS` untouched.
    if (length < Current)
        return msg;
    CurrentDS& cur = msg->currentDS;
    cur.stepsRemoved = wire::u16(b, 73);
    cur.offsetFromMaster = static_cast<int64_t>(wire::u64(b, 75));
    cur.lastGmPhaseChange.nanosecondsMsb = wire::u16(b, 83);
    cur.lastGmPhaseChange.nanosecondsLsb = wire::u64(b, 85);
    cur.lastGmPhaseChange.fractionalNanoseconds = wire::u16(b, 93);
    // The eight bytes are the bit pattern of a double: 0x3FF0000000000000 is 1.0, where a numeric
    // conversion would give about 4.6e18.
    cur.lastGmFreqChange = std::bit_cast<double>(wire::u64(b, 95));
    cur.gmTimebaseIndicator = wire::u16(b, 103);
    cur.gmChangeCount = wire::u32(b, 105);
    cur.timeOfLastGmChangeEvent = wire::u32(b, 109);
    cur.timeOfLastGmPhaseChangeEvent = wire::u32(b, 113);
    cur.timeOfLastGmFreqChangeEvent = wire::u32(b, 117);

    if (length < Parent)
        return msg;
    ParentDS& par = msg->parentDS;
    par.parentPortIdentity.clockIdentity = identityAt(b, 121);
    par.parentPortIdentity.portNumber = wire::u16(b, 129);
    // The cast brings back the sign: 0xFFFFFFFF becomes -1.
    par.cumulativeRateRatio = static_cast<int32_t>(wire::u32(b, 131));
    par.grandmasterIdentity = identityAt(b, 135);
    par.grandmasterClockQuality.clockClass = b[143];
    par.grandmasterClockQuality.clockAccuracy = b[144];
    par.grandmasterClockQuality.offsetScaledLogVariance = wire::u16(b, 145);
    par.grandmasterPriority1 = b[147];
    // Byte 148 is the last of the 4 + 145 that the `Parent` limit guarantees.
    par.grandmasterPriority2 = b[148];
    return msg;
}

} // namespace qorzen
