/*
 * Translates between CAN messages and the device's receive and transmit layouts. On receive,
 * ReportsError decides whether a record holds a controller error state or a frame, and DecodeError
 * and DecodeFrame each refuse the other kind. On transmit, EncodeFromMessage finishes its checks
 * before it touches the output, then appends the payload and fills in its length last. The table
 * of data lengths serves both directions.
 */
#include "qorzen/message/codec/hardware_can_packet.h"

#include "qorzen/base/wire.h"

#include <algorithm>
#include <array>

namespace qorzen {

namespace {

// Data length by DLC code. CAN_LengthToDLC relies on the ascending order and on 64 being the last
// entry.
constexpr std::array<uint8_t, 16> kFdLength{0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};

} // namespace

std::optional<uint8_t> CAN_LengthToDLC(size_t dataLength, bool isCanFd) {
    if (dataLength <= 8)
        return static_cast<uint8_t>(dataLength);
    if (!isCanFd || dataLength > 64)
        return std::nullopt;
    // Codes up to 8 equal their length, so the search starts at 9. It stops inside the table
    // because the length is at most 64 here; 10 bytes give code 9, which stands for 12.
    uint8_t dlc = 9;
    while (kFdLength[dlc] < dataLength)
        ++dlc;
    return dlc;
}

bool HardwareCANPacket::ReportsError(std::span<const uint8_t> b) {
    // The size is tested first so that byte 5 exists when it is read.
    return b.size() >= 24 && (b[5] & 0x01);
}

std::shared_ptr<Message> HardwareCANPacket::DecodeToMessage(std::span<const uint8_t> b) {
    using namespace wire;
    if (b.size() < 24)
        return nullptr;

    if (ReportsError(b)) {
        auto err = std::make_shared<CANErrorMessage>();
        DecodeError(b, *err);
        return err;
    }
    auto msg = std::make_shared<CANMessage>();
    if (!DecodeFrame(b, *msg))
        return nullptr;
    return msg;
}

bool HardwareCANPacket::DecodeError(std::span<const uint8_t> b, CANErrorMessage& err) {
    using namespace wire;
    if (!ReportsError(b))
        return false;
    err.timestamp = ticks60(b);
    err.errorCountA = b[8];
    err.errorCountB = b[7];
    err.busOff = bit(b, 6, 5);
    err.errorPassive = bit(b, 6, 3);
    err.errorWarning = bit(b, 6, 0);
    err.recordByte1 = b[1];
    err.recordByte0 = b[0];
    return true;
}

bool HardwareCANPacket::DecodeFrame(std::span<const uint8_t> b, CANMessage& msg) {
    using namespace wire;
    if (b.size() < 24 || ReportsError(b))
        return false;
    const uint16_t word0 = u16(b, 0);
    const bool extended = word0 & 0x0001;
    const uint8_t dlc = b[4] & 0x0F;
    const bool fd = bit(b, 1, 5) && bit(b, 23, 7);
    // A classic frame holds at most 8 bytes whatever its code: DLC 13 means 8 bytes there, but 32
    // in an FD frame.
    const size_t length = fd ? kFdLength[dlc] : std::min<size_t>(dlc, 8);
    // Bytes 8 and up of a long FD frame follow the record at offset 28.
    if (length > 8 && b.size() < 20 + length)
        return false;

    uint32_t id = (word0 >> 2) & 0x7FF;
    // The 29 bits are the 11 base bits, then 12 bits from the second word, then the top 6 bits of
    // byte 5.
    if (extended)
        id = (id << 18) | (uint32_t(u16(b, 2) & 0x0FFF) << 6) | (b[5] >> 2);
    msg.arbitrationId = id;
    msg.isExtended = extended;
    msg.timestamp = ticks60(b);
    msg.dlc = dlc;
    msg.isCanFd = fd;
    msg.errorStateIndicator = fd && bit(b, 1, 7);
    msg.bitRateSwitch = fd && bit(b, 1, 6);
    // Extended frames flag a remote request in byte 5. The second test needs bit 0 clear, which is
    // the extended flag, so it can match standard frames only.
    msg.isRemote = (extended && bit(b, 5, 1)) || (b[0] & 0x03) == 0x02;
    // Into the storage the message has: a reused one allocates nothing.
    msg.data.clear();
    if (msg.isRemote) {
        // The record's data bytes are not used for a remote frame; zeros keep the requested length
        // visible in data.size().
        msg.data.resize(length, 0);
    } else {
        const size_t head = std::min<size_t>(length, 8);
        msg.data.reserve(length);
        // Bytes 6 to 13 hold the first eight. A 12-byte frame takes its other four from 28 to 31,
        // which the earlier test for 20 + length bytes has covered.
        msg.data.insert(msg.data.end(), b.begin() + 6, b.begin() + 6 + head);
        if (length > 8)
            msg.data.insert(msg.data.end(), b.begin() + 28, b.begin() + 28 + (length - 8));
    }
    msg.transmitted = bit(b, 3, 4);
    // Above 0x1F means that at least one of bits 5 to 7 is set, the three faults read below.
    msg.error = b[3] > 0x1F;
    msg.txFault1 = bit(b, 3, 5);
    msg.txFault2 = bit(b, 3, 6);
    msg.txFault3 = bit(b, 3, 7);
    msg.description = u16(b, 14);
    return true;
}

bool HardwareCANPacket::EncodeFromMessage(const CANMessage& m, std::vector<uint8_t>& out,
                                          const ReportFunction& report) {
    using T = APIEvent::Type;
    constexpr auto E = APIEvent::Severity::Error;
    if (m.isCanFd && m.isRemote) {
        report(T::RTRNotSupported, E);
        return false;
    }
    auto dlc = CAN_LengthToDLC(m.data.size(), m.isCanFd);
    // An explicit code may exceed what the data needs but not fall short of it: 10 FD bytes need
    // code 9, so 8 is refused while 13 is accepted and pads to 32.
    if (!dlc || (m.dlc != 0 && (m.dlc > 15 || m.dlc < *dlc))) {
        report(T::MessageMaxLengthExceeded, E);
        return false;
    }
    if (m.dlc != 0)
        dlc = m.dlc;
    if ((m.isExtended && m.arbitrationId > 0x1FFFFFFF) ||
        (!m.isExtended && m.arbitrationId > 0x7FF)) {
        report(T::MessageFormattingError, E);
        return false;
    }
    // A classic frame may carry a DLC code above 8 with 8 data bytes.
    const size_t padded = *dlc <= 8 ? *dlc : (m.isCanFd ? kFdLength[*dlc] : 8);

    // The buffer may already hold other content, so the payload's length is counted from here. A
    // standard classic frame with 8 data bytes takes 1 + 2 + 2 + 1 + 8 = 14, which puts 0xE in the
    // high nibble of the first byte.
    const size_t start = out.size();
    const uint32_t id = m.arbitrationId;
    // The high nibble must stay 0 here, because the length is ORed into it at the end.
    out.push_back(static_cast<uint8_t>(m.network.getNetID()) & 0x0F);
    wire::putU16BE(out, m.description);
    // Transmit-buffer register layout: SIDH, SIDL (EXIDE in bit 3), EID8, EID0.
    if (m.isExtended) {
        // Identifier bits 28-21, then 20-18 and 17-16 around the flag, then the low 16. For
        // example, 0x18DAF110 becomes C6 CA F1 10.
        out.push_back(static_cast<uint8_t>(id >> 21));
        out.push_back(static_cast<uint8_t>(((id >> 13) & 0xE0) | 0x08 | ((id >> 16) & 0x03)));
        out.push_back(static_cast<uint8_t>(id >> 8));
        out.push_back(static_cast<uint8_t>(id));
    } else {
        // The upper 8 of the 11 bits, then the lower 3 at the top of the next byte: 0x123 becomes
        // 24 60.
        out.push_back(static_cast<uint8_t>(id >> 3));
        out.push_back(static_cast<uint8_t>((id & 0x07) << 5));
    }
    if (m.isCanFd) {
        out.push_back(0x0F);
        out.push_back(static_cast<uint8_t>((m.bitRateSwitch ? 0x80 : 0) | *dlc));
    } else {
        out.push_back(static_cast<uint8_t>((m.isRemote ? 0x40 : 0) | *dlc));
    }
    out.insert(out.end(), m.data.begin(), m.data.end());
    // Zero-fills up to the length the DLC stands for. The DLC check above ensures the data is no
    // longer than that, so the subtraction can't wrap.
    out.resize(out.size() + (padded - m.data.size()), 0);
    // Only the low nibble of the length fits: a 16-byte payload leaves it 0.
    out[start] |= static_cast<uint8_t>((out.size() - start) << 4);
    return true;
}

} // namespace qorzen
