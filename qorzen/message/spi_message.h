#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <vector>

namespace qorzen {

// An SPI transfer; the data is `payload`, not the RawMessage `data`.
class SPIMessage : public Frame {
public:
    uint8_t spiHeader0 = 0;
    uint16_t spiHeader1 = 0;
    uint8_t spiHeader3 = 0;
    uint16_t recordWord14 = 0;
    std::vector<uint32_t> payload;
};

} // namespace qorzen
