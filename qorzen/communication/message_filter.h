#pragma once

#include "qorzen/base/command.h"
#include "qorzen/base/network.h"
#include "qorzen/message/message.h"

#include <memory>

namespace qorzen {

// Decides which messages a message callback sees. The defaults pass every
// bus message on every non-internal network; replies of the device itself
// (the internal types and the Internal networks) need `allowInternal`.
class MessageFilter {
public:
    // Carried by no message: "any type".
    static constexpr Message::Type AnyType = static_cast<Message::Type>(0x8000);

    MessageFilter() = default;
    explicit MessageFilter(Message::Type type) : messageType(type) {}
    explicit MessageFilter(Network::NetID id) : netId(id) {}
    virtual ~MessageFilter() = default;

    virtual bool match(const std::shared_ptr<Message>& message) const;

    bool allowInternal = false;
    Message::Type messageType = AnyType;
    Network::Type networkType = Network::Type::Any;
    Network::NetID netId = Network::NetID::Any;

protected:
    bool matchType(Message::Type type) const;
    bool matchNetwork(const Message& message) const;
};

// Replies to one-byte commands, optionally of one command only.
class Main51MessageFilter : public MessageFilter {
public:
    static constexpr Command AnyCommand = static_cast<Command>(0xFF);

    Main51MessageFilter() = default;
    explicit Main51MessageFilter(Command cmd) : command(cmd) {}

    bool match(const std::shared_ptr<Message>& message) const override;

    Command command = AnyCommand;
};

// Status reports of generic API functions (0x1D replies) of one function
// code, so a report on another function is not taken for this one's.
class GenericAPIStatusFilter : public MessageFilter {
public:
    explicit GenericAPIStatusFilter(uint8_t function)
        : MessageFilter(Message::Type::GenericAPIStatus), functionType(function) {}

    bool match(const std::shared_ptr<Message>& message) const override;

    uint8_t functionType;
};

} // namespace qorzen
