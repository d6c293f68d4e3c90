/*
 * Builds the payloads of Airtap requests and parses the replies. The encoders share one helper for
 * the code and length header and then append their arguments. DecodeToMessage picks the layout
 * from the leading code, checks the size that layout needs, and fills only the optional fields
 * that belong to it.
 */
#include "qorzen/message/codec/airtap_command_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>
#include <cstring>

namespace qorzen::Airtap {

namespace {

enum Code : uint16_t {
    kGetAllHeader = 0x10,
    kClearUploads = 0x11,
    kSetSignal = 0x12,
    kGetSignal = 0x13,
    kResult = 0x14,
    kGetVIN = 0x16,
};

// The length is written before the arguments exist, so the caller must append exactly
// argumentLength bytes afterwards.
std::vector<uint8_t> request(uint16_t code, size_t argumentLength) {
    std::vector<uint8_t> out;
    out.reserve(4 + argumentLength);
    wire::putU16(out, code);
    wire::putU16(out, static_cast<uint16_t>(argumentLength));
    return out;
}

constexpr size_t kCaptureSize = sizeof(CaptureInfo);

} // namespace

std::vector<uint8_t> CommandPacket::GetAllHeader::Encode() {
    auto out = request(kGetAllHeader, 6);
    out.resize(out.size() + 6, 0);
    return out;
}

std::vector<uint8_t> CommandPacket::ClearUploads::Encode(const std::vector<uint8_t>& mask) {
    auto out = request(kClearUploads, mask.size());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

std::vector<uint8_t> CommandPacket::SetSignal::Encode(SignalType signal,
                                                      RuneletFixedPointValue value) {
    // The 10 argument bytes are the 2-byte signal and the 8-byte raw value.
    auto out = request(kSetSignal, 10);
    wire::putU16(out, signal);
    wire::putU64(out, static_cast<uint64_t>(value.raw));
    return out;
}

std::vector<uint8_t> CommandPacket::GetSignal::Encode(SignalType signal) {
    auto out = request(kGetSignal, 2);
    wire::putU16(out, signal);
    return out;
}

std::vector<uint8_t> CommandPacket::GetVIN::Encode() {
    auto out = request(kGetVIN, 18);
    out.resize(out.size() + 18, 0);
    return out;
}

std::shared_ptr<ResponseMessage> CommandPacket::DecodeToMessage(std::span<const uint8_t> b) {
    using namespace wire;
    if (b.size() < 4)
        return nullptr;
    const uint16_t code = u16(b, 0);
    auto msg = std::make_shared<ResponseMessage>();
    switch (code) {
    case kGetAllHeader: {
        if (b.size() < 10)
            return nullptr;
        const size_t count = u16(b, 8);
        // Two records, for example, need 10 + 38 * 2 = 86 bytes. Testing this before the resize
        // keeps a false count from causing a large allocation or a read past the payload.
        const size_t end = 10 + kCaptureSize * count;
        if (b.size() < end)
            return nullptr;
        ResponseMessage::Header header;
        header.sleepFlags = b[5];
        header.sleepRequestValue = u16(b, 6);
        header.captureInfos.resize(count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(header.captureInfos[i].data(), b.data() + 10 + kCaptureSize * i,
                        kCaptureSize);
        // The flags follow the last record and are optional: with two records they are read at
        // offset 86 if the reply has at least 88 bytes, and count as 0 otherwise.
        header.vinFlags = b.size() >= end + 2 ? b[end] : 0;
        msg->header = std::move(header);
        break;
    }
    case kGetSignal:
        if (b.size() < 14)
            return nullptr;
        msg->value = u32(b, 10);
        break;
    // This reply names the command it answers in its payload, so it returns here; going on to the
    // common ending would overwrite responseTo with the reply's own code.
    case kResult:
        if (b.size() < 8)
            return nullptr;
        msg->responseTo = u16(b, 4);
        msg->success = u16(b, 6) != 0;
        return msg;
    case kGetVIN: {
        if (b.size() < 22)
            return nullptr;
        const auto text = b.subspan(4);
        // The text ends at the first zero byte, or at the end of the payload if there is none.
        const auto end = std::find(text.begin(), text.end(), uint8_t{0});
        msg->vin = std::string(text.begin(), end);
        break;
    }
    default:
        return nullptr;
    }
    msg->responseTo = code;
    return msg;
}

} // namespace qorzen::Airtap
