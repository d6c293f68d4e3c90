#pragma once

#include "qorzen/base/command.h"
#include "qorzen/message/message.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// A device's reply to an extended command. It carries no network.
class ExtendedResponseMessage : public Message {
public:
    ExtendedResponseMessage() : Message(Type::ExtendedResponse) {}

    // The extended command answered.
    ExtendedCommand command{};
    // The result code; 0 where the device sends none.
    int32_t response = 0;
    std::vector<uint8_t> data;
};

} // namespace qorzen
