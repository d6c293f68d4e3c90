#pragma once

// The reply filters the device services wait with.

#include "qorzen/base/command.h"
#include "qorzen/base/network.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/message/message.h"

#include <memory>

namespace qorzen {

// Every message of one type, internal ones included.
std::shared_ptr<MessageFilter> TypeFilter(Message::Type type);
// Every message received on one network.
std::shared_ptr<MessageFilter> NetworkFilter(Network::NetID id);
// The reply to one one-byte command.
std::shared_ptr<MessageFilter> CommandFilter(Command cmd);

} // namespace qorzen
