#pragma once

#include "qorzen/message/message.h"

namespace qorzen {

// One block of disk data, the packet's payload unchanged.
class DiskDataMessage : public RawMessage {
public:
    DiskDataMessage() = default;
};

} // namespace qorzen
