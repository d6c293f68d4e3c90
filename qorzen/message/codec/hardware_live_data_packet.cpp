/*
 * Builds live-data requests and reads the replies. EncodeFromMessage chooses by cmd; once a
 * request has passed its checks, writeHeader sizes and clears the buffer and fills it up to the
 * handle, and the case then adds its own fields, so writeHeader has to come before other writes to
 * out. DecodeToMessage tests size, command word and version in that order, and then builds a
 * status or a value message. Failures go through refuse or none, which report the event and give
 * back false or null.
 */
#include "qorzen/message/codec/hardware_live_data_packet.h"

#include "qorzen/base/command.h"
#include "qorzen/base/wire.h"
#include "qorzen/message/live_data_util.h"

#include <algorithm>

namespace qorzen {

namespace {

using T = APIEvent::Type;
constexpr auto E = APIEvent::Severity::Error;

constexpr uint16_t kLiveData = static_cast<uint16_t>(ExtendedCommand::LiveData);
constexpr size_t kHeaderSize = 20; // through the handle
// One argument, 4 bytes that begin with the value's length, and the 8-byte value.
constexpr size_t kSetValueEntrySize = LiveDataArgument::WireSize + 4 + 8;

// Copes with an empty report function, and returns false so that an encoder case can refuse in one
// statement.
bool refuse(const ReportFunction& report, T type) {
    if (report)
        report(type, E);
    return false;
}

// The request up to and including the handle; L counts from offset 8.
void writeHeader(std::vector<uint8_t>& out, size_t total, const LiveDataMessage& m) {
    // Clearing the whole buffer leaves zero in the bytes that no later step writes. For a 20-byte
    // request l is 12 and the length at offset 1 is 22, two more than the size.
    out.assign(total, 0);
    const auto l = static_cast<uint16_t>(total - 8);
    out[0] = 0x0B; // long-form command header
    wire::setU16(out, 1, static_cast<uint16_t>(l + 10));
    out[3] = static_cast<uint8_t>(Command::Extended);
    wire::setU16(out, 4, kLiveData);
    wire::setU16(out, 6, l);
    wire::setU32(out, 8, HardwareLiveDataPacket::FormatVersion);
    wire::setU32(out, 12, static_cast<uint32_t>(m.cmd));
    wire::setU32(out, 16, m.handle);
}

// Writes over bytes that already exist: copying does not grow out, so writeHeader must have sized
// it first.
void putArgument(std::vector<uint8_t>& out, size_t at, const LiveDataArgument& arg) {
    std::copy(arg.bytes.begin(), arg.bytes.end(), out.begin() + at);
}

std::shared_ptr<LiveDataMessage> none(const ReportFunction& report, T type) {
    refuse(report, type);
    return nullptr;
}

// Used before the argument lists are read, since the encoding loops dereference each entry without
// a test.
template <typename P> bool anyNull(const std::vector<std::shared_ptr<P>>& list) {
    return std::any_of(list.begin(), list.end(), [](const auto& p) { return !p; });
}

} // namespace

bool HardwareLiveDataPacket::EncodeFromMessage(LiveDataMessage& m, std::vector<uint8_t>& out,
                                               const ReportFunction& report) {
    switch (m.cmd) {
    case LiveDataCommand::Subscribe: {
        // The command value does not prove the class of the object, so a message with this command
        // but of another class is refused instead of being misread.
        auto* sub = dynamic_cast<LiveDataCommandMessage*>(&m);
        if (!sub || sub->args.empty() || anyNull(sub->args))
            return refuse(report, T::LiveDataInvalidArgument);
        const size_t k = sub->args.size();
        const size_t total = 32 + LiveDataArgument::WireSize * k;
        // The length at offset 1 is total + 2 in 16 bits, so total may be at most 65533. Without
        // this test the casts in writeHeader would cut off a larger length.
        if (total - 8 + 10 > 0xFFFF)
            return refuse(report, T::LiveDataEncoding);
        // A handle is drawn only after the checks, so a refused request leaves the message
        // unchanged. A handle that is already set is kept.
        if (m.handle == 0)
            m.handle = LiveDataUtil::getNewHandle();
        writeHeader(out, total, m);
        wire::setU32(out, 20, static_cast<uint32_t>(k));
        wire::setU32(out, 24, static_cast<uint32_t>(sub->subscribeParam1));
        wire::setU32(out, 28, static_cast<uint32_t>(sub->subscribeParam2));
        for (size_t i = 0; i < k; ++i)
            putArgument(out, 32 + LiveDataArgument::WireSize * i, *sub->args[i]);
        return true;
    }
    case LiveDataCommand::Unsubscribe:
        writeHeader(out, kHeaderSize, m);
        return true;
    case LiveDataCommand::ClearAll:
        writeHeader(out, kHeaderSize, m);
        // Replaces the handle that writeHeader has just stored: this request carries 0 whatever
        // the message holds.
        wire::setU32(out, 16, 0);
        return true;
    case LiveDataCommand::SetValue: {
        auto* set = dynamic_cast<LiveDataSetValueMessage*>(&m);
        if (!set || set->args.empty() || anyNull(set->args))
            return refuse(report, T::LiveDataInvalidArgument);
        // Only the first k values count, and further ones are ignored. Their number is tested
        // before the search for nulls, because begin() + k would otherwise lie past the end.
        const size_t k = set->args.size();
        // Each argument needs the value of the same index.
        if (set->values.size() < k || std::any_of(set->values.begin(), set->values.begin() + k,
                                                  [](const auto& v) { return !v; }))
            return refuse(report, T::LiveDataEncoding);
        const size_t total = 24 + kSetValueEntrySize * k;
        if (total - 8 + 10 > 0xFFFF)
            return refuse(report, T::LiveDataEncoding);
        if (m.handle == 0)
            m.handle = LiveDataUtil::getNewHandle();
        writeHeader(out, total, m);
        wire::setU32(out, 20, static_cast<uint32_t>(k));
        for (size_t i = 0; i < k; ++i) {
            const size_t at = 24 + kSetValueEntrySize * i;
            putArgument(out, at, *set->args[i]);
            // The value's length in bytes, with the value following at 18, low half first. These
            // offsets are fixed numbers, so a change to LiveDataArgument::WireSize has to be
            // carried over to them.
            wire::setU16(out, at + 14, 8);
            wire::setU32(out, at + 18, static_cast<uint32_t>(set->values[i]->value));
            wire::setU32(out, at + 22,
                         static_cast<uint32_t>(uint64_t(set->values[i]->value) >> 32));
        }
        return true;
    }
    default:
        return refuse(report, T::LiveDataInvalidCommand);
    }
}

// [0x35 u16][-][version u32][cmd u32][handle u32], then for a status reply
// [requested command u32][status u32], for a values reply [count u32] and
// count records of [header u32][value i64].
std::shared_ptr<LiveDataMessage>
HardwareLiveDataPacket::DecodeToMessage(std::span<const uint8_t> b, const ReportFunction& report) {
    // Enough for the fields that both replies share, which end with the handle at offsets 12 to
    // 15. Each case checks for its own fields.
    if (b.size() < 16)
        return none(report, T::RequiredParameterNull);
    if (wire::u16(b, 0) != kLiveData)
        return none(report, T::LiveDataInvalidCommand);
    if (wire::u32(b, 4) != FormatVersion)
        return none(report, T::LiveDataVersionMismatch);
    const auto cmd = static_cast<LiveDataCommand>(wire::u32(b, 8));
    switch (cmd) {
    case LiveDataCommand::Status: {
        if (b.size() < 24)
            return none(report, T::LiveDataDecoding);
        auto msg = std::make_shared<LiveDataStatusMessage>();
        msg->cmd = cmd;
        msg->handle = wire::u32(b, 12);
        msg->requestedCommand = static_cast<LiveDataCommand>(wire::u32(b, 16));
        msg->status = static_cast<LiveDataStatus>(wire::u32(b, 20));
        return msg;
    }
    case LiveDataCommand::Response: {
        if (b.size() < 20)
            return none(report, T::LiveDataDecoding);
        // The product below is taken in 64 bits, so a huge count cannot wrap round to a small one.
        // The test also has to stay ahead of reserve, which would otherwise ask for memory on the
        // word of the reply. Bytes after the last record are accepted.
        const uint32_t count = wire::u32(b, 16);
        // A count the payload cannot hold is a malformed reply, not a partial one.
        if (uint64_t(count) * LiveDataValue::WireSize > b.size() - 20)
            return none(report, T::LiveDataDecoding);
        auto msg = std::make_shared<LiveDataValueMessage>();
        msg->cmd = cmd;
        msg->handle = wire::u32(b, 12);
        msg->numArgs = count;
        msg->values.reserve(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = 20 + LiveDataValue::WireSize * i;
            auto v = std::make_shared<LiveDataValue>();
            v->header = wire::u32(b, at);
            v->value = static_cast<int64_t>(wire::u64(b, at + 4));
            msg->values.push_back(std::move(v));
        }
        return msg;
    }
    // Request commands end here as well, since only the two reply kinds are decoded.
    default:
        return none(report, T::LiveDataInvalidCommand);
    }
}

} // namespace qorzen
