#pragma once

#include "qorzen/message/spi_message.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace qorzen {

// SPI transfers. The transmit side is a whole SPI-transmit extended command.
class HardwareSPIPacket {
public:
    // Null for a record under 33 bytes. The words are read in whole 4-byte steps
    // from offset 33; a trailing group of 1 to 3 bytes is not a word and is dropped.
    static std::shared_ptr<SPIMessage> DecodeToMessage(std::span<const uint8_t> bytes);
    // The same into `msg`, which is as a new one is; false where that gives null.
    static bool Decode(std::span<const uint8_t> bytes, SPIMessage& msg);

    // Replaces the content of `out` with the extended command, ready for the sync
    // byte. False, with `out` untouched, for more than 255 words: the word count
    // is one byte on the wire.
    static bool EncodeFromMessage(const SPIMessage& message, std::vector<uint8_t>& out);

    static constexpr size_t MaxWords = 255;
};

} // namespace qorzen
