#pragma once

#include "qorzen/message/message.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::Airtap {

// One upload record, copied verbatim from the header reply.
using CaptureInfo = std::array<uint8_t, 38>;

// A device's answer to an Airtap request.
class ResponseMessage : public Message {
public:
    struct Header {
        // Bit 0: the device asks to sleep.
        uint8_t sleepFlags = 0;
        uint16_t sleepRequestValue = 0;
        std::vector<CaptureInfo> captureInfos;
        // Bit 0: a VIN is available.
        uint8_t vinFlags = 0;
    };

    ResponseMessage() : Message(Type::AirtapCommandResponse) {}

    bool success = true;
    // The Airtap command code answered.
    std::optional<uint16_t> responseTo;
    // A signal's value.
    std::optional<uint32_t> value;
    std::optional<Header> header;
    std::optional<std::string> vin;
};

} // namespace qorzen::Airtap
