#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// The size and status of a generic binary file the device keeps by index.
class GenericBinaryStatusMessage : public Message {
public:
    GenericBinaryStatusMessage() : Message(Type::GenericBinaryStatus) {}

    uint64_t binarySize = 0;
    uint32_t statusWord = 0;
};

} // namespace qorzen
