#include "qorzen/communication/decoder.h"

#include "common/v1/proto_header.pb.h"
#include "qorzen/base/serial_number.h"
#include "qorzen/base/wire.h"
#include "qorzen/message/app_error_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/airtap_command_packet.h"
#include "qorzen/message/codec/component_version_packet.h"
#include "qorzen/message/codec/generic_binary_status_packet.h"
#include "qorzen/message/codec/hardware_a2b_packet.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/codec/hardware_ethernet_packet.h"
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "qorzen/message/codec/hardware_flexray_packet.h"
#include "qorzen/message/codec/hardware_i2c_packet.h"
#include "qorzen/message/codec/hardware_info_packet.h"
#include "qorzen/message/codec/hardware_lin_packet.h"
#include "qorzen/message/codec/hardware_live_data_packet.h"
#include "qorzen/message/codec/hardware_mdio_packet.h"
#include "qorzen/message/codec/hardware_spi_packet.h"
#include "qorzen/message/codec/hardware_version_packet.h"
#include "qorzen/message/codec/logical_disk_info_packet.h"
#include "qorzen/message/codec/script_status.h"
#include "qorzen/message/codec/supported_features_packet.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/extended_data_message.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/flash_memory_message.h"
#include "qorzen/message/flexray_control_message.h"
#include "qorzen/message/gptp_status_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/network_mutex_message.h"
#include "qorzen/message/read_settings_message.h"
#include "qorzen/message/reset_status_message.h"
#include "qorzen/message/status_messages.h"
#include "qorzen/protocol/protoapi.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <utility>

namespace qorzen {

namespace {

using NetID = Network::NetID;
using Bytes = std::span<const uint8_t>;

constexpr size_t kBusRecordSize = 24;
constexpr uint32_t kEthernetStatusArbId = 0x162;
constexpr size_t kSettingsHeaderSize = 10; // response code and nine header bytes
constexpr size_t kMaxExtendedDataBlock = 2048;

// A NetID of the device's own channels, all below 100, where the plain and the
// virtual-network-aware readings agree.
Network internalNetwork(NetID id) {
    return Network(id, false);
}

template <typename M> void scale(M& msg, uint16_t resolution) {
    msg.timestamp *= resolution;
}

// The room each CAN frame has for data, a CAN FD frame's 64 bytes.
constexpr size_t kFrameDataBytes = 64;

std::shared_ptr<CANMessage> FreshFrame() {
    auto frame = std::make_shared<CANMessage>();
    frame->data.reserve(kFrameDataBytes);
    return frame;
}

// Nothing of an earlier record stays; the storage its vectors have grown does.
template <typename M> void renew(M& msg) {
    renewKeeping<&RawMessage::data>(msg);
}
void renew(I2CMessage& msg) {
    renewKeeping<&I2CMessage::controlBytes, &I2CMessage::dataBytes>(msg);
}
void renew(SPIMessage& msg) {
    renewKeeping<&SPIMessage::payload>(msg);
}

// A pooled message keeps the storage of a record up to this size, with room
// for the largest of its kind so far. A larger record's storage has a room of
// a power of two, taken from the decoder's spares and given back to them when
// the message next carries a record of another room: a steady stream of large
// records allocates nothing, and a burst of them does not stay in the pool.
constexpr size_t KeptRecordBytes = 4096;

// Storage in `storage` for `elements`, where `keptElements` is the room of
// the largest record kept yet; true when it is a larger record's.
// `dry` is called first when the spares have none of that room.
template <typename V, typename Dry>
bool fit(V& storage, size_t elements, size_t keptElements, SpareBuffers<V>& spares, Dry&& dry) {
    constexpr size_t Kept = KeptRecordBytes / sizeof(typename V::value_type);
    const size_t room = elements <= Kept ? keptElements : std::bit_ceil(elements);
    if (storage.capacity() != room) {
        if (spares.spare(room) == 0)
            dry();
        spares.give(std::move(storage));
        storage = spares.take(room);
    }
    return room > Kept;
}

// Room for the data of a record of `size` bytes, `kept` that of the largest
// record kept yet; true when the message has a larger record's storage.
template <typename M, typename S, typename Dry>
bool makeRoom(M& msg, size_t size, size_t kept, S& spares, Dry&& dry) {
    return fit(msg.data, size, kept, spares.bytes, dry);
}
template <typename S, typename Dry> bool makeRoom(CANErrorMessage&, size_t, size_t, S&, Dry&&) {
    return false;
}
template <typename S, typename Dry>
bool makeRoom(I2CMessage& msg, size_t size, size_t kept, S& spares, Dry&& dry) {
    const bool control = fit(msg.controlBytes, size, kept, spares.bytes, dry);
    return fit(msg.dataBytes, size, kept, spares.bytes, dry) || control;
}
template <typename S, typename Dry>
bool makeRoom(SPIMessage& msg, size_t size, size_t kept, S& spares, Dry&& dry) {
    return fit(msg.payload, size / 4, std::bit_ceil(std::max<size_t>(kept / 4, 1)), spares.words,
               dry);
}

// The storage a message is lent from the spares.
template <typename M> const void* lentStorage(const M& msg) {
    return msg.data.data();
}
const void* lentStorage(const I2CMessage& msg) {
    return msg.dataBytes.data();
}
const void* lentStorage(const SPIMessage& msg) {
    return msg.payload.data();
}

// Puts a free message's storage back among the spares.
template <typename M, typename S> void giveBack(M& msg, S& spares) {
    spares.bytes.give(std::move(msg.data));
}
template <typename S> void giveBack(I2CMessage& msg, S& spares) {
    spares.bytes.give(std::move(msg.controlBytes));
    spares.bytes.give(std::move(msg.dataBytes));
}
template <typename S> void giveBack(SPIMessage& msg, S& spares) {
    spares.words.give(std::move(msg.payload));
}

// The room of the largest record of `pool` kept yet, `size` among them, a
// power of two: a message's storage grows once, not per record.
template <typename Pool> size_t keptRoom(Pool& pool, size_t size) {
    if (size <= KeptRecordBytes)
        pool.largestRecord = std::max(pool.largestRecord, size);
    return std::bit_ceil(std::max<size_t>(pool.largestRecord, 1));
}

// Storage for a record of the kept room `kept` in a new message, so that the
// messages a pool makes to cover what holders keep bring their storage.
template <typename M> void reserveKept(M& msg, size_t kept) {
    msg.data.reserve(kept);
}
void reserveKept(CANErrorMessage&, size_t) {}
void reserveKept(I2CMessage& msg, size_t kept) {
    msg.controlBytes.reserve(kept);
    msg.dataBytes.reserve(kept);
}
void reserveKept(SPIMessage& msg, size_t kept) {
    msg.payload.reserve(std::bit_ceil(std::max<size_t>(kept / 4, 1)));
}

// A message of `pool` that only the pool holds, as a new one is, a new one
// with storage of `kept` elements. It is the caller's alone once handed out.
template <typename M> const std::shared_ptr<M>& renewed(ReusePool<M>& pool, size_t kept) {
    pool.rewind();
    const auto& msg = pool.take([kept] {
        auto fresh = std::make_shared<M>();
        reserveKept(*fresh, kept);
        return fresh;
    });
    renew(*msg);
    return msg;
}

} // namespace

Decoder::Decoder(ReportFunction r) : report(std::move(r)) {}

uint64_t Decoder::GetUInt64FromLEBytes(const uint8_t* bytes) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | bytes[i];
    return v;
}

bool Decoder::fail(APIEvent::Type type, APIEvent::Severity severity) {
    if (report)
        report(type, severity);
    return false;
}

std::shared_ptr<Message> Decoder::RawFallback(const Packet& packet) {
    auto msg = std::make_shared<RawMessage>();
    msg->network = packet.network;
    msg->data = packet.data;
    return msg;
}

bool Decoder::codecResult(std::shared_ptr<Message>& result, std::shared_ptr<Message> msg,
                          APIEvent::Severity severity) {
    if (!msg)
        return fail(APIEvent::Type::PacketDecodingError, severity);
    result = std::move(msg);
    return true;
}

bool Decoder::declinable(std::shared_ptr<Message>& result, std::shared_ptr<Message> msg) {
    if (!msg)
        return false;
    result = std::move(msg);
    return true;
}

// The codec sets every member of a frame but the network, which the caller
// sets: frames, the most frequent messages, skip the renewal.
[[gnu::always_inline]] inline const std::shared_ptr<CANMessage>& Decoder::takeFrame() {
    frames.rewind();
    return frames.take(FreshFrame);
}

bool Decoder::decode(std::shared_ptr<Message>& result, const std::shared_ptr<Packet>& packet) {
    if (!packet)
        return fail();
    return decodePacket(result, *packet);
}

template <typename M> void Decoder::lend(const std::shared_ptr<M>& msg, const ReusePool<M>& pool) {
    if (lentCount == lent.size())
        takeBackAllLent(msg.get(), true);
    if (lentCount == lent.size()) {
        if (lent.size() < MostLent) {
            std::rotate(lent.begin(), lent.begin() + static_cast<std::ptrdiff_t>(lentFirst),
                        lent.end());
            lentFirst = 0;
            lent.resize(std::max<size_t>(16, 2 * lent.size()));
        } else {
            lent[lentFirst].message.reset();
            lentFirst = (lentFirst + 1) % lent.size();
            --lentCount;
        }
    }
    ++lentSinceLook;
    lent[(lentFirst + lentCount++) % lent.size()] = {
        msg,
        msg.get(),
        lentStorage(*msg),
        [](const Message& m) { return lentStorage(static_cast<const M&>(m)); },
        [](Message& m, Spares& s) { giveBack(static_cast<M&>(m), s); },
        &pool.dropped(),
        pool.dropped()};
}

// Whether `l` is done with: its storage given back once only its pool holds
// the message, or the message let go by the pool. `inHand`, the message
// being decoded into, keeps its storage.
bool Decoder::takeBack(Lent& l, const Message* inHand) {
    // While its pool has let none go, the pool still holds the message, and
    // only this thread hands it out and changes its storage.
    if (*l.dropped == l.droppedThen && l.storageOf(*l.raw) == l.storage) {
        // Held, or only its pool holds it, so that only this thread can take
        // it again.
        if (l.message.use_count() > 1 || l.raw == inHand)
            return false;
        // An acquire of the count the holders' releases wrote, so that their
        // use of the storage comes before its reuse.
        if (const std::shared_ptr<Message> msg = l.message.lock())
            l.giveBack(*msg, spares);
    }
    l.message.reset();
    return true;
}

// From the oldest on, while their holders have let them go.
void Decoder::takeBackLent() {
    while (lentCount != 0 && takeBack(lent[lentFirst], nullptr)) {
        lentFirst = (lentFirst + 1) % lent.size();
        --lentCount;
    }
}

// Every one whose holders have let it go, as they may in any order (a
// message handed out again holds the oldest place meanwhile). Unless
// `always`, only once enough were lent since a look that found none, so that
// records all held cost no look each.
[[gnu::noinline]] void Decoder::takeBackAllLent(const Message* inHand, bool always) {
    if (lentCount == 0 || (!always && !lastLookFound && 4 * lentSinceLook < lentCount))
        return;
    lentSinceLook = 0;
    size_t kept = 0;
    for (size_t i = 0; i < lentCount; ++i) {
        Lent& l = lent[(lentFirst + i) % lent.size()];
        if (!takeBack(l, inHand))
            std::swap(lent[(lentFirst + kept++) % lent.size()], l);
    }
    lastLookFound = kept != lentCount;
    lentCount = kept;
}

[[gnu::cold]] void Decoder::lookAtSpares() {
    untilSpareLook = SpareLookEvery;
    takeBackLent();
    // The kept rooms keep what the messages still lent left there: each takes
    // its room back when it comes back, with no allocation.
    const auto roomOf = [](size_t largest) {
        return uint32_t{1} << std::countr_zero(std::bit_ceil(std::max<size_t>(largest, 1)));
    };
    const uint32_t keptRooms =
        roomOf(canErrors.largestRecord) | roomOf(ethernetFrames.largestRecord) |
        roomOf(linFrames.largestRecord) | roomOf(flexRayFrames.largestRecord) |
        roomOf(i2cFrames.largestRecord) | roomOf(a2bFrames.largestRecord) |
        roomOf(mdioFrames.largestRecord);
    spares.bytes.look(2 * lentCount, keptRooms);
    spares.words.look(lentCount, roomOf(spiFrames.largestRecord / 4));
}

bool Decoder::decodePacket(std::shared_ptr<Message>& result, Packet& packet) {
    using T = Network::Type;
    const Bytes bytes(packet.data);
    // Here, not in `decode`, which then stays a plain jump to this.
    if (--untilSpareLook == 0) [[unlikely]]
        lookAtSpares();

    // Bus codecs leave the network unset and the time in device ticks.
    auto finish = [&](auto msg, bool setNetwork, bool scaleTime) {
        if (!msg)
            return fail();
        if (setNetwork)
            msg->network = packet.network;
        if (scaleTime)
            scale(*msg, timestampResolution);
        result = std::move(msg);
        return true;
    };
    // A pooled message of `pool`'s kind, which `decodeInto` fills from the record.
    auto pooled = [&](auto& pool, auto decodeInto, bool setNetwork, bool scaleTime) {
        if (bytes.size() > KeptRecordBytes && lentCount != 0)
            takeBackLent();
        const size_t kept = keptRoom(pool, bytes.size());
        const auto& msg = renewed(pool.items, kept);
        if (makeRoom(*msg, bytes.size(), kept, spares, [&] { takeBackAllLent(msg.get()); }))
            lend(msg, pool.items);
        if (!decodeInto(bytes, *msg))
            return fail();
        return finish(msg, setNetwork, scaleTime);
    };

    switch (packet.network.getType()) {
    case T::Internal:
        return decodeInternal(result, packet);
    case T::CAN:
    case T::LSFTCAN:
    case T::SWCAN: {
        if (bytes.size() < kBusRecordSize)
            return fail();
        if (!HardwareCANPacket::ReportsError(bytes)) {
            const auto& frame = takeFrame();
            if (!HardwareCANPacket::DecodeFrame(bytes, *frame))
                return fail();
            frame->network = packet.network;
            scale(*frame, timestampResolution);
            result = frame;
            return true;
        }
        return pooled(canErrors, HardwareCANPacket::DecodeError, true, true);
    }
    case T::LIN:
        return pooled(linFrames, HardwareLINPacket::Decode, true, true);
    case T::FlexRay:
        if (bytes.size() < kBusRecordSize)
            return fail();
        return pooled(flexRayFrames, HardwareFlexRayPacket::Decode, true, true);
    case T::Ethernet:
    case T::AutomotiveEthernet:
        return pooled(ethernetFrames, HardwareEthernetPacket::Decode, true, true);
    case T::ISO9141: {
        if (bytes.size() < kBusRecordSize)
            return fail();
        auto msg = iso9141Decoder.decodeToMessage(bytes);
        if (!msg)
            return false; // the message continues in a later packet
        return finish(std::move(msg), true, true);
    }
    case T::I2C:
        if (bytes.empty())
            return fail();
        return pooled(i2cFrames, HardwareI2CPacket::Decode, false, false);
    case T::A2B:
        return pooled(a2bFrames, HardwareA2BPacket::Decode, true, true);
    case T::SPI:
        return pooled(spiFrames, HardwareSPIPacket::Decode, true, true);
    case T::MDIO:
        return pooled(mdioFrames, HardwareMDIOPacket::Decode, true, false);
    default:
        return fail(APIEvent::Type::UnexpectedNetworkType);
    }
}

bool Decoder::decodeInternal(std::shared_ptr<Message>& result, Packet& packet) {
    const Bytes bytes(packet.data);
    switch (packet.network.getNetID()) {
    case NetID::Device: {
        if (bytes.size() < kBusRecordSize) {
            auto msg = std::make_shared<RawMessage>();
            msg->network = internalNetwork(NetID::Device);
            msg->data = packet.data;
            result = std::move(msg);
            return true;
        }
        const auto& frame = takeFrame();
        if (!HardwareCANPacket::DecodeFrame(bytes, *frame))
            return fail();
        if (frame->arbitrationId == kEthernetStatusArbId) {
            auto status = EthernetStatusMessage::DecodeToMessage(frame->data);
            if (!status)
                return fail();
            // The report names its own network.
            status->timestamp = frame->timestamp * timestampResolution;
            result = std::move(status);
            return true;
        }
        frame->network = packet.network;
        scale(*frame, timestampResolution);
        result = frame;
        return true;
    }
    case NetID::DiskData: {
        if (lentCount != 0)
            takeBackLent();
        // The packet takes storage of the room it had for its next payload, so
        // that the packetizer's pools keep their rooms: the message's own,
        // else one of that room from the spares.
        const size_t room = packet.data.capacity();
        const auto& msg = renewed(diskBlocks.items, 0);
        msg->network = internalNetwork(NetID::DiskData);
        if (msg->data.capacity() != room && SpareBuffers<std::vector<uint8_t>>::IsRoom(room)) {
            if (spares.bytes.spare(room) == 0)
                takeBackAllLent(msg.get());
            spares.bytes.give(std::move(msg->data));
            msg->data = spares.bytes.take(room);
        }
        msg->data.swap(packet.data);
        lend(msg, diskBlocks.items);
        result = msg;
        return true;
    }
    case NetID::Main51:
        return decodeMain51(result, packet);
    case NetID::TEALIntMemoryRead: {
        if (bytes.size() != 514)
            return fail();
        auto msg = std::make_shared<FlashMemoryMessage>();
        msg->network = internalNetwork(NetID::TEALIntMemoryRead);
        msg->startAddress = wire::u16(bytes, 0);
        msg->data.assign(bytes.begin() + 2, bytes.end());
        result = std::move(msg);
        return true;
    }
    case NetID::ZenMemorySDRead: {
        if (bytes.size() != 516)
            return fail();
        auto msg = std::make_shared<ZenReadMemorySDMessage>();
        msg->network = internalNetwork(NetID::ZenMemorySDRead);
        msg->startAddress = wire::u32(bytes, 0);
        msg->data.assign(bytes.begin() + 4, bytes.end());
        result = std::move(msg);
        return true;
    }
    case NetID::TEALOldFormat: {
        // [inner length u16][short id in the low nibble][inner payload]
        if (bytes.size() < 3)
            return fail();
        const uint16_t length = wire::u16(bytes, 0);
        const auto shortId = static_cast<NetID>(bytes[2] & 0x0F);
        packet.data.erase(packet.data.begin(), packet.data.begin() + 3);
        packet.data.resize(length, 0);
        // Short ids classify like the byte stream's short form: the plain rule.
        packet.network = Network(shortId, false);
        return decodePacket(result, packet);
    }
    case NetID::ResetStatus: {
        if (bytes.size() < 22)
            return fail();
        auto msg = std::make_shared<ResetStatusMessage>();
        msg->scaledWord0 = static_cast<uint16_t>(wire::u16(bytes, 0) * 25);
        msg->scaledWord1 = static_cast<uint16_t>(wire::u16(bytes, 2) * 25);
        const uint8_t b4 = bytes[4], b5 = bytes[5];
        msg->byte4Bit0 = b4 & 0x01;
        msg->byte4Bit1 = b4 & 0x02;
        msg->byte4Bit2 = b4 & 0x04;
        msg->byte4Bit3 = b4 & 0x08;
        msg->byte4Bit4 = b4 & 0x10;
        msg->byte4Bit5 = b4 & 0x20;
        msg->byte4Bit6 = b4 & 0x40;
        msg->byte4Bit7 = b4 & 0x80;
        msg->byte5Bit1 = b5 & 0x02;
        msg->byte5Bit2 = b5 & 0x04;
        msg->byte5Bit3 = b5 & 0x08;
        msg->byte5Bit4 = b5 & 0x10;
        msg->byte5Bit5 = b5 & 0x20;
        if (bytes.size() >= 26) {
            msg->optionalWord11 = wire::u16(bytes, 22);
            msg->optionalWord12 = wire::u16(bytes, 24);
        }
        result = std::move(msg);
        return true;
    }
    case NetID::ReadSettings: {
        if (bytes.empty())
            return fail();
        auto msg = std::make_shared<ReadSettingsMessage>();
        msg->network = internalNetwork(NetID::ReadSettings);
        msg->response = bytes[0];
        // 7 means the device applied its defaults; the block that follows is
        // laid out as for 0.
        if (msg->response == 0 || msg->response == 7) {
            // The block's own size sits at its offsets 8-9.
            if (bytes.size() < kSettingsHeaderSize + 10)
                return fail();
            msg->data.assign(bytes.begin() + kSettingsHeaderSize, bytes.end());
            if (msg->data.size() == size_t(wire::u16(msg->data, 8)) + 1)
                msg->data.pop_back();
        } else {
            msg->data = packet.data;
        }
        result = std::move(msg);
        return true;
    }
    case NetID::AppError:
        return codecResult(result, AppErrorMessage::DecodeToMessage(bytes, report),
                           APIEvent::Severity::Warning);
    case NetID::DataToHost:
        return codecResult(result, LogDataMessage::DecodeToMessage(bytes),
                           APIEvent::Severity::Warning);
    case NetID::LogicalDiskInfo:
        return codecResult(result, LogicalDiskInfoPacket::DecodeToMessage(bytes),
                           APIEvent::Severity::Warning);
    case NetID::AirtapCommand:
        return codecResult(result, Airtap::CommandPacket::DecodeToMessage(bytes),
                           APIEvent::Severity::Warning);
    case NetID::EthPhyControl:
        return codecResult(result,
                           HardwareEthernetPhyRegisterPacket::DecodeToMessage(bytes, report),
                           APIEvent::Severity::Warning);
    case NetID::ScriptStatus:
        return codecResult(result, ScriptStatus::DecodeToMessage(bytes),
                           APIEvent::Severity::Warning);
    case NetID::ExtendedCommand:
        return decodeExtended(result, packet);
    case NetID::FlexRayControl:
        // Undecodable replies too: the message says so itself.
        result = std::make_shared<FlexRayControlMessage>(packet);
        return true;
    case NetID::ExtendedData: {
        if (bytes.size() < 16 || wire::u32(bytes, 0) != 13)
            break;
        ExtendedDataMessage::ExtendedDataHeader header;
        header.subCommand = wire::u32(bytes, 0);
        header.binaryIndex = wire::u32(bytes, 4);
        header.offset = wire::u32(bytes, 8);
        header.length = wire::u32(bytes, 12);
        const size_t length = std::min<size_t>(header.length, kMaxExtendedDataBlock);
        if (bytes.size() - 16 < length)
            return fail();
        auto msg = std::make_shared<ExtendedDataMessage>(header);
        msg->network = Network(NetID::ExtendedData, false);
        msg->data.assign(bytes.begin() + 16, bytes.begin() + 16 + length);
        result = std::move(msg);
        return true;
    }
    default:
        break;
    }
    result = RawFallback(packet);
    return true;
}

bool Decoder::decodeMain51(std::shared_ptr<Message>& result, const Packet& packet) {
    const Bytes bytes(packet.data);
    if (bytes.empty())
        return fail();
    switch (static_cast<Command>(bytes[0])) {
    case Command::GetMainVersion:
        return codecResult(result, HardwareVersionPacket::DecodeMainToMessage(bytes));
    case Command::GetSecondaryVersions:
        return codecResult(result, HardwareVersionPacket::DecodeSecondaryToMessage(bytes));
    case Command::RequestHardwareInfo:
        return codecResult(result, HardwareInfoPacket::DecodeToMessage(bytes));
    case Command::RequestSerialNumber: {
        if (bytes.size() < 5)
            return fail();
        auto msg = std::make_shared<SerialNumberMessage>();
        msg->network = internalNetwork(NetID::Main51);
        msg->serial = SerialNumToString(wire::u32(bytes, 1));
        if (bytes.size() >= 15) {
            std::array<uint8_t, 6> mac;
            std::copy_n(bytes.begin() + 9, mac.size(), mac.begin());
            msg->macAddress = mac;
        }
        if (bytes.size() >= 31) {
            std::array<uint8_t, 16> board;
            std::copy_n(bytes.begin() + 15, board.size(), board.begin());
            msg->boardSerial = board;
        }
        result = std::move(msg);
        return true;
    }
    default: {
        auto msg = std::make_shared<Main51Message>();
        msg->network = internalNetwork(NetID::Main51);
        msg->command = static_cast<Command>(bytes[0]);
        msg->data.assign(bytes.begin() + 1, bytes.end());
        result = std::move(msg);
        return true;
    }
    }
}

bool Decoder::decodeExtended(std::shared_ptr<Message>& result, const Packet& packet) {
    const Bytes bytes(packet.data);
    if (bytes.size() < 4 || wire::u16(bytes, 0) > 0x41) {
        result = RawFallback(packet);
        return true;
    }
    const uint16_t command = wire::u16(bytes, 0);
    auto extendedResponse = [&](uint16_t answered, int32_t response, Bytes data) {
        auto msg = std::make_shared<ExtendedResponseMessage>();
        msg->command = static_cast<ExtendedCommand>(answered);
        msg->response = response;
        msg->data.assign(data.begin(), data.end());
        result = std::move(msg);
        return true;
    };
    switch (command) {
    case 0x00: // generic reply: [answered command u16][result i32] in the body
        if (bytes.size() < 10)
            break;
        return extendedResponse(wire::u16(bytes, 4), static_cast<int32_t>(wire::u32(bytes, 6)),
                                bytes);
    case 0x10:
    case 0x13:
        return extendedResponse(command, 0, bytes.subspan(4));
    case 0x1B:
        return extendedResponse(command, -4, bytes);
    // These codecs report for themselves or not at all.
    case 0x18:
        return declinable(result, SupportedFeaturesPacket::DecodeToMessage(bytes));
    case 0x19:
        return declinable(result, GPTPStatus::DecodeToMessage(bytes, report));
    case 0x1A:
        return declinable(result, ComponentVersionPacket::DecodeToMessage(bytes));
    case 0x1D:
        return declinable(result, GenericAPIStatusMessage::DecodeToMessage(bytes));
    case 0x2E:
        return declinable(result, GenericAPIDataMessage::DecodeToMessage(bytes));
    case 0x30:
        return declinable(result, GenericBinaryStatusPacket::DecodeToMessage(bytes));
    case 0x35:
        return declinable(result, HardwareLiveDataPacket::DecodeToMessage(bytes, report));
    case 0x3C:
        return declinable(result, SPIPortKeyMessage::DecodeToMessage(bytes));
    case 0x3F:
        return declinable(result, TC10StatusMessage::DecodeToMessage(bytes));
    case 0x40:
        return declinable(result, AllMACAddressesMessage::DecodeToMessage(bytes));
    case 0x41:
        return decodeProtobuf(result, bytes.subspan(4));
    default:
        break;
    }
    result = RawFallback(packet);
    return true;
}

bool Decoder::decodeProtobuf(std::shared_ptr<Message>& result, std::span<const uint8_t> payload) {
    common::v1::ProtoHeader header;
    if (!protoapi::parseReplyHeader(payload, header))
        return fail();
    switch (header.proto_id()) {
    case common::v1::PROTO_ID_NETWORK_MUTEX:
        return declinable(result, NetworkMutexMessage::DecodeToMessage(payload));
    case common::v1::PROTO_ID_GET_CLIENT_ID:
        return declinable(result, ClientIdMessage::DecodeToMessage(payload));
    default:
        return fail();
    }
}

} // namespace qorzen
