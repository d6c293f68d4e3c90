/*
 * Turns an outgoing message or command into the framed bytes a device reads. The message's type
 * tag picks a framing path, and for bus frames the network type then picks the codec. On most
 * paths the codec writes its payload into the empty output buffer, the network header is put in
 * front, and the length is filled in just before the packetizer wraps the result; short packets,
 * long commands and self-framing codecs skip some of these steps. Framing state lives only for one
 * call, in a helper that borrows the encoder, the packetizer and the caller's buffer. A failed
 * call leaves that buffer empty.
 */
#include "qorzen/communication/encoder.h"

#include "qorzen/base/packetizer.h"
#include "qorzen/message/a2b_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_a2b_packet.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/codec/hardware_ethernet_packet.h"
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "qorzen/message/codec/hardware_i2c_packet.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "qorzen/message/codec/hardware_lin_packet.h"
#include "qorzen/message/codec/hardware_live_data_packet.h"
#include "qorzen/message/codec/hardware_mdio_packet.h"
#include "qorzen/message/codec/hardware_spi_packet.h"
#include "qorzen/message/eth_phy_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/i2c_message.h"
#include "qorzen/message/iso9141_message.h"
#include "qorzen/message/lin_message.h"
#include "qorzen/message/live_data_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/mdio_message.h"
#include "qorzen/message/message.h"
#include "qorzen/message/spi_message.h"

#include <span>

namespace qorzen {

namespace {

using EventType = APIEvent::Type;
using NetID = Network::NetID;

// The short ids fill the low four bits of a packet's first byte, with the payload count in the
// high four. A short command counts its command byte, so it starts at 0x1B or above and cannot be
// mistaken for the long command header 0x0B.
constexpr uint8_t ShortCommandId = 0x0B;
constexpr uint8_t ShortRawId = 0x00;
constexpr uint8_t LongCommandHeader = 0x0B;
constexpr uint8_t LongNetworkHeader = 0x0C;
// The largest count that fits the four bits the short header has for it.
constexpr size_t MaxShortPayload = 15;
constexpr size_t MaxLongLength = 0xFFFF;
constexpr size_t LongNetworkHeaderSize = 5; // header byte, length, NetID
constexpr auto TealOldFormat = static_cast<NetID>(37);
// Outer NetID for every Ethernet frame sent, whatever network the message names.
constexpr auto EthernetTxWrap = static_cast<NetID>(521);

// Commands listed here go out in the short form, which leaves room for 14 argument bytes beside
// the command byte. A longer argument list is refused; nothing falls back to the long form.
bool UsesShortForm(Command command) {
    switch (static_cast<uint8_t>(command)) {
    case 0x07:
    case 0x08:
    case 0x09:
    case 0x40:
    case 0x42:
    case 0x43:
    case 0xA1:
    case 0xA3:
    case 0xA9:
    case 0xC7:
        return true;
    default:
        return false;
    }
}

// Overwrites two existing bytes, low byte first, so `out` must already reach past `at + 1`. Higher
// bits of `value` are dropped without notice, which is why lengths are checked against
// MaxLongLength before they get here.
void putU16(std::vector<uint8_t>& out, size_t at, size_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// Frames into `out`; every refusal is reported before false is returned.
class Framer {
public:
    // Keeps references only, so all three arguments must outlive the framer. The methods append to
    // `out` or patch it at fixed offsets, and so count on it being empty at the start.
    Framer(const Encoder& encoder, const Packetizer& packetizer, std::vector<uint8_t>& out)
        : encoder(encoder), packetizer(packetizer), out(out) {}

    // Always returns false, so a caller can report and leave in one statement.
    bool refuse(EventType type) const {
        encoder.report(type, APIEvent::Severity::Error);
        return false;
    }

    // AA, (n << 4) | id, the n payload bytes, checksum.
    bool shortForm(uint8_t id, uint8_t first, std::span<const uint8_t> rest, bool withFirst) {
        // The command byte counts as payload: a command with two arguments has n = 3, and with id
        // 0x0B its header byte is 0x3B.
        const size_t n = rest.size() + (withFirst ? 1 : 0);
        if (n > MaxShortPayload)
            return refuse(EventType::MessageMaxLengthExceeded);
        out.reserve(n + 4);
        out.push_back(static_cast<uint8_t>((n << 4) | id));
        if (withFirst)
            out.push_back(first);
        out.insert(out.end(), rest.begin(), rest.end());
        packetizer.packetWrap(out, true);
        return true;
    }

    // AA, 0B, u16 (arguments + 6), command, arguments.
    bool longCommand(uint8_t command, std::span<const uint8_t> arguments) {
        // Three arguments give 9: the sync byte, the header byte, two length bytes, the command
        // and the arguments make 8, and the field holds one more than that.
        const size_t length = arguments.size() + 6;
        if (length > MaxLongLength)
            return refuse(EventType::MessageMaxLengthExceeded);
        out.reserve(length + 1);
        out.insert(out.end(), {LongCommandHeader, 0, 0, command});
        // The length goes over the two zero bytes just placed behind the header byte.
        putU16(out, 1, length);
        out.insert(out.end(), arguments.begin(), arguments.end());
        packetizer.packetWrap(out, false);
        return true;
    }

    // Codecs write their payload into the empty `out` (some replace it, and
    // the LIN codec pads by the parity of what `out` holds); the header goes
    // in front afterwards.
    void reserve(size_t payloadHint) { out.reserve(LongNetworkHeaderSize + payloadHint + 3); }

    // Call this once the payload is complete, since it shifts the payload back by five bytes. The
    // length stays zero until finishNetwork fills it in. For NetID 521 (0x0209) the header is 0C
    // 00 00 09 02.
    void prependNetworkHeader(NetID id) {
        out.insert(out.begin(), {LongNetworkHeader, 0, 0, 0, 0});
        putU16(out, 3, static_cast<uint16_t>(id));
    }

    // AA, 0C, u16 (payload + 7), u16 NetID, payload; the header is in place.
    bool finishNetwork() {
        // `out` already holds the five header bytes, so a 10-byte payload gives 15 + 2 = 17,
        // stored as 11 00.
        const size_t length = out.size() + 2; // counts the sync byte, and one more
        if (length > MaxLongLength)
            return refuse(EventType::MessageMaxLengthExceeded);
        putU16(out, 1, length);
        packetizer.packetWrap(out, false);
        return true;
    }

    // The codec wrote a whole extended command; only the sync byte and pad remain.
    void finishExtended() { packetizer.packetWrap(out, false); }

    // The codec may issue a handle into the message it encodes, so it gets a
    // copy of the caller's: callers that need the handle set it beforehand.
    bool liveData(const LiveDataMessage& m) {
        bool ok = false;
        // Each branch copies the concrete class. Copying through the base class would slice off
        // the fields the derived messages add, and the codec would not see them.
        if (const auto* set = dynamic_cast<const LiveDataSetValueMessage*>(&m)) {
            LiveDataSetValueMessage copy(*set);
            ok = HardwareLiveDataPacket::EncodeFromMessage(copy, out, encoder.report);
        } else if (const auto* sub = dynamic_cast<const LiveDataCommandMessage*>(&m)) {
            LiveDataCommandMessage copy(*sub);
            ok = HardwareLiveDataPacket::EncodeFromMessage(copy, out, encoder.report);
        } else {
            LiveDataMessage copy(m);
            ok = HardwareLiveDataPacket::EncodeFromMessage(copy, out, encoder.report);
        }
        if (!ok)
            return false;
        finishExtended();
        return true;
    }

    // The message itself says which form it takes; a caller that builds one by hand has to set
    // useShortForm to suit the command.
    bool main51(const Main51Message& m) {
        const auto command = static_cast<uint8_t>(m.command);
        if (m.useShortForm)
            return shortForm(ShortCommandId, command, m.data, true);
        return longCommand(command, m.data);
    }

    bool raw(const RawMessage& m) {
        const NetID id = m.network.getNetID();
        // Raw device data has no command byte, so all 15 payload bytes are free for data. With id
        // 0 the header byte is just the count shifted up: three bytes give 0x30.
        if (id == NetID::Device)
            return shortForm(ShortRawId, 0, m.data, false);
        if (id == TealOldFormat) {
            // This network takes its data length minus one in front of the data.
            reserve(m.data.size() + 2);
            out.resize(2);
            // Eight data bytes, for example, are preceded by 07 00. These two bytes are part of
            // the payload, so the packet length counts them too.
            putU16(out, 0, static_cast<uint16_t>(m.data.size() - 1));
            out.insert(out.end(), m.data.begin(), m.data.end());
            prependNetworkHeader(id);
            return finishNetwork();
        }
        return refuse(EventType::UnexpectedNetworkType);
    }

    bool ethPhy(const EthPhyMessage& m) {
        reserve(4 + 8 * m.getMessageCount());
        if (!HardwareEthernetPhyRegisterPacket::EncodeFromMessage(m, out, encoder.report))
            return false;
        // Register access uses the long network form even on the device network, where raw
        // messages use the short one.
        prependNetworkHeader(NetID::Device);
        return finishNetwork();
    }

    bool frame(const std::shared_ptr<Message>& message) {
        // The cast is unchecked; encode calls this only after a dynamic cast to Frame has
        // succeeded.
        const auto& f = static_cast<const Frame&>(*message);
        const NetID id = f.network.getNetID();
        // The network type, not the message's class, chooses the codec. Each case therefore checks
        // the class itself, and a message whose class does not fit its network is refused as badly
        // formatted.
        switch (f.network.getType()) {
        case Network::Type::Internal:
        case Network::Type::CAN:
        case Network::Type::LSFTCAN:
        case Network::Type::SWCAN: {
            const auto* can = dynamic_cast<const CANMessage*>(message.get());
            if (!can)
                return refuse(EventType::MessageFormattingError);
            // Tested before the codec runs, so an FD frame for a device without FD support is
            // refused with its own event.
            if (can->isCanFd && !encoder.canFdSupported)
                return refuse(EventType::CANFDNotSupported);
            reserve(can->data.size() + 16);
            if (!HardwareCANPacket::EncodeFromMessage(*can, out, encoder.report))
                return false;
            prependNetworkHeader(id);
            return finishNetwork();
        }
        case Network::Type::LIN: {
            const auto* lin = dynamic_cast<const LINMessage*>(message.get());
            if (!lin)
                return refuse(EventType::MessageFormattingError);
            // The LIN codec stores the identifier and checksum it computes; it
            // works on a copy so that the caller's message stays as it was.
            LINMessage copy(*lin);
            reserve(lin->data.size() + 8);
            if (!HardwareLINPacket::EncodeFromMessage(copy, out, encoder.report))
                return false;
            prependNetworkHeader(id);
            return finishNetwork();
        }
        case Network::Type::Ethernet:
        case Network::Type::AutomotiveEthernet: {
            const auto* eth = dynamic_cast<const EthernetMessage*>(message.get());
            if (!eth)
                return refuse(EventType::MessageFormattingError);
            // An empty result counts as a failure too; otherwise a bare header with no frame
            // behind it would be sent.
            if (!HardwareEthernetPacket::EncodeFromMessage(*eth, out, encoder.report) ||
                out.empty())
                return refuse(EventType::MessageFormattingError);
            // The frame's own network travels inside the payload.
            prependNetworkHeader(EthernetTxWrap);
            return finishNetwork();
        }
        case Network::Type::ISO9141: {
            const auto* kline = dynamic_cast<const ISO9141Message*>(message.get());
            if (!kline)
                return refuse(EventType::MessageFormattingError);
            // The K-Line codec frames its packets itself.
            return HardwareISO9141Packet::EncodeFromMessage(*kline, out, encoder.report,
                                                            packetizer);
        }
        case Network::Type::I2C: {
            const auto* i2c = dynamic_cast<const I2CMessage*>(message.get());
            if (!i2c)
                return refuse(EventType::MessageFormattingError);
            reserve(i2c->data.size() + 16);
            if (!HardwareI2CPacket::EncodeFromMessage(*i2c, out, encoder.report))
                return false;
            prependNetworkHeader(id);
            return finishNetwork();
        }
        case Network::Type::A2B: {
            const auto* a2b = dynamic_cast<const A2BMessage*>(message.get());
            if (!a2b)
                return refuse(EventType::MessageFormattingError);
            if (!HardwareA2BPacket::EncodeFromMessage(*a2b, out))
                return false;
            prependNetworkHeader(id);
            return finishNetwork();
        }
        case Network::Type::SPI: {
            const auto* spi = dynamic_cast<const SPIMessage*>(message.get());
            if (!spi)
                return refuse(EventType::MessageFormattingError);
            // The codec refuses only a word count its one-byte field cannot hold.
            if (!HardwareSPIPacket::EncodeFromMessage(*spi, out))
                return refuse(EventType::MessageMaxLengthExceeded);
            // No network header here: the codec has already written the whole command, and a
            // second header would corrupt it.
            finishExtended();
            return true;
        }
        case Network::Type::MDIO: {
            const auto* mdio = dynamic_cast<const MDIOMessage*>(message.get());
            if (!mdio)
                return refuse(EventType::MessageFormattingError);
            reserve(16);
            if (!HardwareMDIOPacket::EncodeFromMessage(*mdio, out, encoder.report))
                return false;
            prependNetworkHeader(id);
            return finishNetwork();
        }
        default:
            return refuse(EventType::UnexpectedNetworkType);
        }
    }

private:
    // Supplies the report function and the flag for CAN FD support.
    const Encoder& encoder;
    const Packetizer& packetizer;
    std::vector<uint8_t>& out;
};

// Null when the object is not a T, which catches a type tag that disagrees with the real class.
// The pointer is borrowed and valid only while `message` keeps the object alive.
template <typename T> const T* as(const std::shared_ptr<Message>& message) {
    return dynamic_cast<const T*>(message.get());
}

} // namespace

bool Encoder::encode(const Packetizer& packetizer, std::vector<uint8_t>& out,
                     const std::shared_ptr<Message>& message) const {
    // Cleared before the null check, so a null message also leaves no bytes from an earlier call
    // behind.
    out.clear();
    Framer framer(*this, packetizer, out);
    if (!message)
        return framer.refuse(EventType::RequiredParameterNull);
    bool ok = false;
    switch (message->type) {
    case Message::Type::Main51:
        if (const auto* m = as<Main51Message>(message))
            ok = framer.main51(*m);
        else
            ok = framer.refuse(EventType::MessageFormattingError);
        break;
    case Message::Type::RawMessage:
        if (const auto* m = as<RawMessage>(message))
            ok = framer.raw(*m);
        else
            ok = framer.refuse(EventType::MessageFormattingError);
        break;
    case Message::Type::EthernetPhyRegister:
        // Support is tested before the class, so a device without register access gives the same
        // event whatever object carries this type tag.
        if (!ethPhySupported)
            ok = framer.refuse(EventType::EthPhyRegisterControlNotAvailable);
        else if (const auto* m = as<EthPhyMessage>(message))
            ok = framer.ethPhy(*m);
        else
            ok = framer.refuse(EventType::MessageFormattingError);
        break;
    case Message::Type::LiveData:
        if (const auto* m = as<LiveDataMessage>(message))
            ok = framer.liveData(*m);
        else
            ok = framer.refuse(EventType::MessageFormattingError);
        break;
    case Message::Type::Frame:
        if (as<Frame>(message))
            ok = framer.frame(message);
        else
            ok = framer.refuse(EventType::MessageFormattingError);
        break;
    default:
        ok = framer.refuse(EventType::MessageFormattingError);
        break;
    }
    // Refusals can come late, such as the length check after header and payload are in place.
    // Clearing here keeps a half-built packet from being taken for a finished one.
    if (!ok)
        out.clear();
    return ok;
}

bool Encoder::encode(const Packetizer& packetizer, std::vector<uint8_t>& out, Command command,
                     std::vector<uint8_t> arguments) const {
    if (command == Command::UpdateLEDState) {
        // Sent as a raw message on the device network, not as a command.
        if (arguments.empty()) {
            // This path returns without reaching the other overload, so it has to clear and report
            // for itself.
            out.clear();
            report(EventType::MessageFormattingError, APIEvent::Severity::Error);
            return false;
        }
        auto raw = std::make_shared<RawMessage>();
        raw->network = Network(NetID::Device);
        // Only the first argument is used; further ones are ignored. The three bytes take the
        // short raw form, so the header byte is 0x30.
        raw->data = {0x00, 0x06, arguments.front()};
        return encode(packetizer, out, raw);
    }
    auto m = std::make_shared<Main51Message>();
    m->network = Network(NetID::Main51);
    m->command = command;
    m->useShortForm = UsesShortForm(command);
    m->data = std::move(arguments);
    return encode(packetizer, out, m);
}

} // namespace qorzen
