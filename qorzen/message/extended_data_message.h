#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// One block of a generic binary file read through extended data transfers.
class ExtendedDataMessage : public Frame {
public:
    // As on the wire: four little-endian u32, 16 bytes.
    struct ExtendedDataHeader {
        // 13 for a generic binary read.
        uint32_t subCommand = 0;
        uint32_t binaryIndex = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
    };
    static_assert(sizeof(ExtendedDataHeader) == 16);

    explicit ExtendedDataMessage(const ExtendedDataHeader& h) : header(h) {}

    ExtendedDataHeader header;
};

} // namespace qorzen
