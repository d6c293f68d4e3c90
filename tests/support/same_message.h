/*
 * Turns each message into a tuple of its members and compares two messages by comparing their
 * tuples. SameMessage first requires both to have the same dynamic type, then picks the SameAs
 * instance for that type, which casts both and calls the matching Fields overload. The overloads
 * follow the class hierarchy: a derived kind's tuple starts with its base's and adds its own
 * members. FreshDecode supplies the reference side of such a comparison by running a packet
 * through a decoder made for that one call.
 */
#pragma once

// Two messages compared member by member, and the message a packet decodes to
// when its decoder has made none before: what a reused message must equal.

#include "qorzen/communication/decoder.h"
#include "qorzen/message/a2b_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/flexray_message.h"
#include "qorzen/message/i2c_message.h"
#include "qorzen/message/iso9141_message.h"
#include "qorzen/message/lin_message.h"
#include "qorzen/message/mdio_message.h"
#include "qorzen/message/spi_message.h"

#include <memory>
#include <tuple>
#include <typeinfo>

namespace pd_testing {

using namespace qorzen;

// Every member of each kind, so that one left from an earlier record shows.
inline auto Fields(const RawMessage& m) {
    // The network enters by its id and type only, so two networks that agree in both count as
    // equal.
    return std::make_tuple(m.type, m.timestamp, m.network.getNetID(), m.network.getType(), m.data);
}
inline auto Fields(const Frame& m) {
    // The cast picks the base's overload. Without it the call would name this same function, whose
    // deduced return type is not known yet, and would not compile.
    return std::tuple_cat(Fields(static_cast<const RawMessage&>(m)),
                          std::make_tuple(m.description, m.transmitted, m.error));
}
inline auto Fields(const CANMessage& m) {
    // A reused message whose isCanFd stayed true from an earlier record differs from a fresh one
    // at that element, even if id, dlc and data all agree.
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.arbitrationId, m.dlc, m.isRemote, m.isExtended,
                                          m.isCanFd, m.bitRateSwitch, m.errorStateIndicator,
                                          m.txFault1, m.txFault2, m.txFault3));
}
inline auto Fields(const CANErrorMessage& m) {
    // Builds on RawMessage directly, so description, transmitted and error from Frame play no part
    // for this kind.
    return std::tuple_cat(Fields(static_cast<const RawMessage&>(m)),
                          std::make_tuple(m.errorCountA, m.errorCountB, m.busOff, m.errorPassive,
                                          m.errorWarning, m.recordByte1, m.recordByte0));
}
inline auto Fields(const EthernetMessage& m) {
    // An absent status is replaced by a default one so that its members can be read either way.
    const auto x = m.extendedStatus.value_or(EthernetMessage::ExtendedStatus{});
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.fcs, m.statusError, m.noPadding, m.byte1Bit5,
                                          m.byte3Bit5, m.byte1Bit4, m.extendedStatus.has_value(),
                                          x.byte3Bit6, x.byte3Bit7, x.byte4Bit0, x.byte4Bit1,
                                          x.byte7Value, x.byte6Value, m.auxValue));
}
inline auto Fields(const LINMessage& m) {
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.id, m.protectedId, m.checksum, m.linMsgType,
                                          m.isEnhancedChecksum, m.flagB0b0, m.flagB0b1, m.flagB3b0,
                                          m.flagB3b4, m.flagB3b5, m.flagB3b6, m.flagB3b7,
                                          m.flagB5b1, m.flagB5b2, m.flagB5b3, m.checksumError),
                          std::make_tuple(m.flagB3b1, m.flagB3b2, m.flagB3b3, m.flagB5b4,
                                          m.flagB4b5, m.flagB4b6, m.flagB5b0, m.flagB5b5));
}
inline auto Fields(const FlexRayMessage& m) {
    return std::tuple_cat(
        Fields(static_cast<const Frame&>(m)),
        std::make_tuple(m.slotId, m.tssLength, m.frameLength, m.symbol, m.headerCrcStatus,
                        m.headerCrc, m.frameCrcStatus, m.frameCrc, m.channel, m.nullFrame,
                        m.reserved, m.payloadPreamble, m.sync, m.startup, m.byte7Bit1, m.cycle));
}
inline auto Fields(const I2CMessage& m) {
    // controlBytes and dataBytes are compared besides the data already in the RawMessage part, so
    // a stale one shows even when data agrees.
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.isTenBitAddress, m.byte2Bit0, m.byte4Bit4, m.byte4Bit3,
                                          m.byte4Bit2, m.byte4Bit1, m.byte4Bit0, m.tagWord,
                                          m.address, m.byte1Bit4, m.byte1Bit3, m.controlBytes,
                                          m.dataBytes));
}
inline auto Fields(const A2BMessage& m) {
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.recordWord4, m.recordByte0, m.byte1Bit0, m.byte2Bit0,
                                          m.byte2Bit1, m.byte2Bit2, m.byte2Bit3));
}
inline auto Fields(const SPIMessage& m) {
    return std::tuple_cat(
        Fields(static_cast<const Frame&>(m)),
        std::make_tuple(m.spiHeader0, m.spiHeader1, m.spiHeader3, m.recordWord14, m.payload));
}
inline auto Fields(const MDIOMessage& m) {
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.byte1Bit2, m.byte2Bit1, m.byte2Bit0, m.byte2Bit2,
                                          m.byte2Bit3, m.byte2Bit4, m.byte2Bit5, m.byte2Bit6,
                                          m.phyAddress, m.devAddress, m.regAddress, m.direction,
                                          m.clause));
}

inline auto Fields(const ISO9141Message& m) {
    return std::tuple_cat(Fields(static_cast<const Frame&>(m)),
                          std::make_tuple(m.header, m.specialFlagA, m.specialFlagB, m.statusBit0,
                                          m.statusBit1, m.statusBit2, m.statusBit3));
}

// The casts are unchecked: the caller must already know that both messages are an M or derive from
// it, otherwise reading the members is undefined behaviour.
template <typename M> bool SameAs(const Message& a, const Message& b) {
    return Fields(static_cast<const M&>(a)) == Fields(static_cast<const M&>(b));
}

// The same kind with the same members; kinds the decoder makes new each time
// (a status report on the device's network) by their type and time.
inline bool SameMessage(const Message& a, const Message& b) {
    // Exact types are compared, so a class derived from a listed kind does not match that kind
    // here or in the branches below.
    if (typeid(a) != typeid(b))
        return false;
    // From here one type stands for both messages, which is what makes the casts in SameAs valid.
    const auto& kind = typeid(a);
    if (kind == typeid(CANMessage))
        return SameAs<CANMessage>(a, b);
    if (kind == typeid(CANErrorMessage))
        return SameAs<CANErrorMessage>(a, b);
    if (kind == typeid(EthernetMessage))
        return SameAs<EthernetMessage>(a, b);
    if (kind == typeid(LINMessage))
        return SameAs<LINMessage>(a, b);
    if (kind == typeid(FlexRayMessage))
        return SameAs<FlexRayMessage>(a, b);
    if (kind == typeid(I2CMessage))
        return SameAs<I2CMessage>(a, b);
    if (kind == typeid(A2BMessage))
        return SameAs<A2BMessage>(a, b);
    if (kind == typeid(SPIMessage))
        return SameAs<SPIMessage>(a, b);
    if (kind == typeid(MDIOMessage))
        return SameAs<MDIOMessage>(a, b);
    if (kind == typeid(ISO9141Message))
        return SameAs<ISO9141Message>(a, b);
    // Compared through the RawMessage overload: type, timestamp, network and data decide.
    if (kind == typeid(DiskDataMessage))
        return SameAs<RawMessage>(a, b);
    // A kind without a branch above ends here, so a new kind needs both a Fields overload and a
    // branch before its other members are compared.
    return a.type == b.type && a.timestamp == b.timestamp;
}

// The packet's message from a decoder of its own; null when it gives none.
inline std::shared_ptr<Message> FreshDecode(const Packet& packet) {
    // The callback drops the decoder's events, so a failed decode shows only as the null result.
    Decoder fresh([](APIEvent::Type, APIEvent::Severity) {});
    std::shared_ptr<Message> message;
    // decode gets its own copy of the packet, held by a shared pointer, since the caller passes
    // only a reference.
    if (!fresh.decode(message, std::make_shared<Packet>(packet)))
        return nullptr;
    return message;
}

} // namespace pd_testing
