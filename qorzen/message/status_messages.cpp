/*
 * Decodes a group of device replies and status records into message objects. Each decoder is
 * independent and stateless: it checks its input first, returns null if that does not fit, and
 * only then creates and fills the message. The extended-command replies share isReply, which
 * matches the command word and a minimum size; the client id goes through the protobuf parser,
 * while log text and Ethernet status have no command word to check. Nothing is reported on
 * failure, so callers must test for null.
 */
#include "qorzen/message/status_messages.h"

#include "commands/generic/v1/client_id.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/base/runelet_network.h"
#include "qorzen/base/wire.h"
#include "qorzen/protocol/protoapi.h"

#include <algorithm>

namespace qorzen {

namespace {

using NetID = Network::NetID;

// An extended reply of `command` holding at least `minSize` bytes.
bool isReply(std::span<const uint8_t> reply, uint16_t command, size_t minSize) {
    // The size is tested first so that the command word is not read from a shorter span; `minSize`
    // must therefore be at least 2.
    return reply.size() >= minSize && wire::u16(reply, 0) == command;
}

template <size_t N> bool inGroup(NetID id, const std::array<uint16_t, N>& group) {
    return std::find(group.begin(), group.end(), static_cast<uint16_t>(id)) != group.end();
}

// The two groups decide how EthernetStatusMessage reads its mode byte. They share no id, and a
// network in neither has its status refused.
constexpr std::array<uint16_t, 16> AutomotiveEthernet = {17, 18, 19, 45, 46,  73,  75,  76,
                                                         77, 78, 79, 87, 553, 554, 555, 556};
constexpr std::array<uint16_t, 5> Ethernet = {69, 93, 520, 521, 524};

constexpr size_t MaxMacEntries = 32;

} // namespace

LogDataMessage::LogDataMessage() : RawMessage(Type::LogData) {
    // Log text carries no network of its own, so the constructor assigns this fixed one.
    network = Network(static_cast<NetID>(70));
}

std::shared_ptr<LogDataMessage> LogDataMessage::DecodeToMessage(std::span<const uint8_t> payload) {
    // The text is made of 16-bit units, so an odd size cannot be whole. An empty payload passes
    // and gives an empty text, not null.
    if (payload.size() % 2 != 0)
        return nullptr;
    auto msg = std::make_shared<LogDataMessage>();
    msg->logText.reserve(payload.size() / 2);
    // Each unit becomes one wchar_t; surrogate pairs are not combined.
    for (size_t i = 0; i < payload.size(); i += 2)
        msg->logText.push_back(static_cast<wchar_t>(wire::u16(payload, i)));
    return msg;
}

std::shared_ptr<TC10StatusMessage>
TC10StatusMessage::DecodeToMessage(std::span<const uint8_t> reply) {
    // The word at offset 2 must be at least 2, matching the two status bytes read from offsets 4
    // and 5.
    if (!isReply(reply, 0x3F, 6) || wire::u16(reply, 2) < 2)
        return nullptr;
    auto msg = std::make_shared<TC10StatusMessage>();
    msg->statusByte4 = reply[4];
    msg->statusByte5 = reply[5];
    return msg;
}

std::shared_ptr<AllMACAddressesMessage>
AllMACAddressesMessage::DecodeToMessage(std::span<const uint8_t> reply) {
    if (!isReply(reply, 0x40, 6))
        return nullptr;
    const size_t n = wire::u16(reply, 4);
    // Entries take 8 bytes after a 6-byte head, so two of them need 22 bytes. A count of 0 is
    // accepted and gives an empty map.
    if (n > MaxMacEntries || reply.size() < 6 + 8 * n)
        return nullptr;
    auto msg = std::make_shared<AllMACAddressesMessage>();
    for (size_t i = 0; i < n; ++i) {
        const auto entry = reply.subspan(6 + 8 * i, 8);
        std::array<uint8_t, 6> mac;
        // Byte 0 of an entry names the network, byte 1 is skipped, and the remaining six are the
        // address, exactly filling `mac`.
        std::copy(entry.begin() + 2, entry.end(), mac.begin());
        // The first entry for a network wins.
        msg->macAddresses.emplace(NetIDFromRuneletNetwork(entry[0]), mac);
    }
    return msg;
}

std::shared_ptr<EthernetStatusMessage>
EthernetStatusMessage::DecodeToMessage(std::span<const uint8_t> data) {
    // The bound on data[1] keeps the index into Speeds, which has seven entries, within range.
    if (data.size() < 6 || data[1] > 6)
        return nullptr;
    // Maps the received speed code to the message's own numbering: code 3 becomes 0 and code 4
    // becomes 4, so the two do not run in step.
    static constexpr uint8_t Speeds[] = {1, 2, 3, 0, 4, 5, 6};
    const auto id = static_cast<NetID>(wire::u16(data, 3));
    const uint8_t modeByte = data[5];
    uint8_t mode = 0;
    // The same mode byte means different things per group: 0 stays 0 here but becomes 4 in the
    // other group, and 3 is refused here but becomes 0 there.
    if (inGroup(id, AutomotiveEthernet)) {
        if (modeByte <= 2)
            mode = modeByte;
        else if (modeByte == 255)
            mode = 3;
        else
            return nullptr;
    } else if (inGroup(id, Ethernet)) {
        switch (modeByte) {
        case 0:
            mode = 4;
            break;
        case 1:
        case 2:
            mode = modeByte;
            break;
        case 3:
            mode = 0;
            break;
        case 255:
            mode = 3;
            break;
        default:
            return nullptr;
        }
    } else {
        return nullptr;
    }
    auto msg = std::make_shared<EthernetStatusMessage>();
    msg->state = data[0] != 0;
    msg->speed = Speeds[data[1]];
    msg->duplex = data[2] != 0;
    msg->mode = mode;
    msg->network.setValue(id, true);
    return msg;
}

std::shared_ptr<ClientIdMessage>
ClientIdMessage::DecodeToMessage(std::span<const uint8_t> payload) {
    common::v1::ProtoHeader header;
    commands::generic::v1::ClientId reply;
    if (!protoapi::parseReply(payload, header, reply))
        return nullptr;
    auto msg = std::make_shared<ClientIdMessage>();
    // A reply that parses without an id still yields a message, with `clientId` left as
    // constructed.
    if (reply.has_client_id())
        msg->clientId = reply.client_id();
    return msg;
}

std::shared_ptr<SPIPortKeyMessage>
SPIPortKeyMessage::DecodeToMessage(std::span<const uint8_t> reply) {
    // The reply must be 24 bytes long although just the byte at offset 6 is used.
    if (!isReply(reply, 0x3C, 24))
        return nullptr;
    auto msg = std::make_shared<SPIPortKeyMessage>();
    msg->portKeyByte = reply[6];
    return msg;
}

std::shared_ptr<GenericAPIDataMessage>
GenericAPIDataMessage::DecodeToMessage(std::span<const uint8_t> reply) {
    if (!isReply(reply, 0x2E, 9))
        return nullptr;
    const size_t length = wire::u16(reply, 4);
    // The subtraction cannot wrap, as isReply has ensured 9 bytes. With length 3, a 12-byte reply
    // passes and an 11-byte one is refused; bytes beyond the length are ignored.
    if (length > reply.size() - 9)
        return nullptr;
    auto msg = std::make_shared<GenericAPIDataMessage>();
    msg->apiIndex = reply[8];
    msg->data.assign(reply.begin() + 9, reply.begin() + 9 + static_cast<std::ptrdiff_t>(length));
    return msg;
}

std::shared_ptr<GenericAPIStatusMessage>
GenericAPIStatusMessage::DecodeToMessage(std::span<const uint8_t> reply) {
    if (!isReply(reply, 0x1D, 10))
        return nullptr;
    auto msg = std::make_shared<GenericAPIStatusMessage>();
    msg->functionType = reply[6];
    // The status word starts at the odd offset 7 and covers bytes 7 and 8, so the finished flag
    // follows at 9.
    msg->functionStatus = wire::u16(reply, 7);
    msg->finished = reply[9] != 0;
    return msg;
}

} // namespace qorzen
