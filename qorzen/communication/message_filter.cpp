#include "qorzen/communication/message_filter.h"

#include "qorzen/message/main51_message.h"
#include "qorzen/message/status_messages.h"

namespace qorzen {

namespace {

constexpr uint16_t Code(Message::Type type) {
    return static_cast<uint16_t>(type);
}

// The types whose classes derive from RawMessage and so carry a network.
bool CarriesNetwork(Message::Type type) {
    switch (type) {
    case Message::Type::Frame:
    case Message::Type::RawMessage:
    case Message::Type::ReadSettings:
    case Message::Type::Main51:
        return true;
    default:
        return false;
    }
}

} // namespace

bool MessageFilter::match(const std::shared_ptr<Message>& message) const {
    if (!message)
        return false;
    return matchType(message->type) && matchNetwork(*message);
}

bool MessageFilter::matchType(Message::Type type) const {
    if (messageType != AnyType)
        return type == messageType;
    // "Any" means any bus message; internal replies only when asked for.
    return Code(type) < Code(AnyType) || type == AnyType || allowInternal;
}

bool MessageFilter::matchNetwork(const Message& message) const {
    if (!CarriesNetwork(message.type))
        return networkType == Network::Type::Any && netId == Network::NetID::Any;
    // The type tag decides the class: only RawMessage and its subclasses
    // are constructed with these tags.
    const Network& network = static_cast<const RawMessage&>(message).network;
    if (networkType == Network::Type::Any) {
        if (network.getType() == Network::Type::Internal && !allowInternal)
            return false;
    } else if (network.getType() != networkType) {
        return false;
    }
    return netId == Network::NetID::Any || netId == network.getNetID();
}

bool Main51MessageFilter::match(const std::shared_ptr<Message>& message) const {
    if (!MessageFilter::match(message) || message->type != Message::Type::Main51)
        return false;
    const auto& reply = static_cast<const Main51Message&>(*message);
    return command == AnyCommand || reply.command == command;
}

bool GenericAPIStatusFilter::match(const std::shared_ptr<Message>& message) const {
    if (!MessageFilter::match(message) || message->type != Message::Type::GenericAPIStatus)
        return false;
    return static_cast<const GenericAPIStatusMessage&>(*message).functionType == functionType;
}

} // namespace qorzen
