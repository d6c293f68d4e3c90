#pragma once

#include "qorzen/message/airtap_response_message.h"
#include "qorzen/message/runelet_fixed_point_value.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen::Airtap {

using SignalType = uint16_t;

// Airtap requests (the argument bytes of the Airtap command) and their replies.
// A request is: u16 code, u16 length of what follows, the arguments.
class CommandPacket {
public:
    struct GetAllHeader {
        static std::vector<uint8_t> Encode();
    };
    struct ClearUploads {
        // One byte per capture record; bit k marks section k of that capture.
        static std::vector<uint8_t> Encode(const std::vector<uint8_t>& mask);
    };
    struct SetSignal {
        static std::vector<uint8_t> Encode(SignalType signal, RuneletFixedPointValue value);
    };
    struct GetSignal {
        static std::vector<uint8_t> Encode(SignalType signal);
    };
    struct GetVIN {
        static std::vector<uint8_t> Encode();
    };

    // Null for a payload under 4 bytes, an unknown reply code, or a payload too
    // short for what its code (and, for the header reply, its record count) needs.
    static std::shared_ptr<ResponseMessage> DecodeToMessage(std::span<const uint8_t> bytes);
};

} // namespace qorzen::Airtap
