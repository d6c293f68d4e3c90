// Automotive-Ethernet services: TC10 wake and sleep, gPTP status and PHY
// register exchanges.

#include "qorzen/device/device.h"
#include "qorzen/device/reply_filters.h"
#include "qorzen/message/codec/hardware_ethernet_phy_register_packet.h"
#include "qorzen/message/extended_response_message.h"

namespace qorzen {

namespace {

using namespace std::chrono_literals;

// Sends single commands to the device and turns the replies into typed results. Each exchange
// sends through com inside request and waits for a reply of one message type; a missing reply
// raises NoDeviceResponse. The TC10 calls share requestTC10, which raises the events, so its
// callers just cast and judge what it returns. The gPTP and PHY exchanges check for an open device
// themselves and wait as long as the caller says.
constexpr auto TC10Wait = 1000ms;

} // namespace

// The caller names the reply type because wake and sleep are answered by an extended response, but
// the status query by its own message type. Null means the event has already been raised.
std::shared_ptr<Message> Device::requestTC10(ExtendedCommand cmd, Network::NetID network,
                                             Message::Type replyType) {
    if (!supportsTC10()) {
        raise(APIEvent::Type::NotSupported);
        return nullptr;
    }
    const auto id = static_cast<uint16_t>(network);
    // The network number goes out low byte first: 0x0204 becomes 04 02.
    std::vector<uint8_t> args = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8)};
    auto reply = request([this, cmd, &args] { return com->sendCommand(cmd, args); },
                         TypeFilter(replyType), TC10Wait);
    if (!reply)
        raise(APIEvent::Type::NoDeviceResponse);
    return reply;
}

// Wake and sleep take the reply to any extended command.
bool Device::requestTC10Wake(Network::NetID network) {
    auto reply = std::dynamic_pointer_cast<ExtendedResponseMessage>(
        requestTC10(ExtendedCommand::RequestTC10Wake, network, Message::Type::ExtendedResponse));
    // A non-zero response code gives false without an event, unlike a missing reply.
    return reply && reply->response == 0;
}

bool Device::requestTC10Sleep(Network::NetID network) {
    auto reply = std::dynamic_pointer_cast<ExtendedResponseMessage>(
        requestTC10(ExtendedCommand::RequestTC10Sleep, network, Message::Type::ExtendedResponse));
    return reply && reply->response == 0;
}

std::optional<TC10StatusMessage> Device::getTC10Status(Network::NetID network) {
    auto reply = std::dynamic_pointer_cast<TC10StatusMessage>(
        requestTC10(ExtendedCommand::GetTC10Status, network, Message::Type::TC10Status));
    if (!reply)
        return std::nullopt;
    return *reply;
}

std::optional<GPTPStatus> Device::getGPTPStatus(std::chrono::milliseconds timeout) {
    if (!supportsGPTP()) {
        raise(APIEvent::Type::GPTPNotSupported);
        return std::nullopt;
    }
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    static const auto filter = TypeFilter(Message::Type::GPTPStatus);
    auto reply = std::dynamic_pointer_cast<GPTPStatus>(
        request([this] { return com->sendCommand(ExtendedCommand::GPTPStatus); }, filter, timeout));
    // The cast gives null for a reply of another class too, so that case also ends as no response.
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    return *reply;
}

std::optional<EthPhyMessage> Device::sendEthPhyMsg(const EthPhyMessage& message,
                                                   std::chrono::milliseconds timeout) {
    // Tested before support, the reverse of getGPTPStatus, so a closed device reports that it is
    // closed whatever it supports.
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    if (!getEthPhyRegControlSupported()) {
        raise(APIEvent::Type::EthPhyRegisterControlNotAvailable);
        return std::nullopt;
    }
    std::vector<uint8_t> args;
    // A message that cannot be encoded is never sent; the encoder gets report to tell why.
    if (!HardwareEthernetPhyRegisterPacket::EncodeFromMessage(message, args, report))
        return std::nullopt;
    static const auto filter = TypeFilter(Message::Type::EthernetPhyRegister);
    auto reply = std::dynamic_pointer_cast<EthPhyMessage>(
        request([this, &args] { return com->sendCommand(Command::PHYControlRegisters, args); },
                filter, timeout));
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    return *reply;
}

} // namespace qorzen
