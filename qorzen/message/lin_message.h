#pragma once

#include "qorzen/message/message.h"

#include <cstdint>

namespace qorzen {

// A LIN frame; `data` holds the data bytes.
class LINMessage : public Frame {
public:
    // Stores the checksum of `data` into `message.checksum`, by the model
    // `isEnhancedChecksum` selects (the enhanced one covers `protectedId` too).
    static void calcChecksum(LINMessage& message);
    // The 6-bit identifier with its two parity bits.
    static uint8_t calcProtectedID(const uint8_t& id);

    uint8_t id = 0;
    uint8_t protectedId = 0;
    uint8_t checksum = 0;
    // Message kind 0 to 6: 1 and 5 carry data, 2 to 4 are headers only, 6 marks
    // an errored or empty frame on receipt; 0 cannot be sent.
    uint8_t linMsgType = 0;
    bool isEnhancedChecksum = false;

    // Single bits of the receive record.
    bool flagB0b0 = false;
    bool flagB0b1 = false;
    bool flagB3b0 = false;
    bool flagB3b4 = false;
    bool flagB3b5 = false;
    bool flagB3b6 = false;
    bool flagB3b7 = false;
    bool flagB5b1 = false;
    bool flagB5b2 = false;
    bool flagB5b3 = false;
    bool checksumError = false;
    bool flagB3b1 = false;
    bool flagB3b2 = false;
    bool flagB3b3 = false;
    bool flagB5b4 = false;
    bool flagB4b5 = false;
    bool flagB4b6 = false;
    bool flagB5b0 = false;
    bool flagB5b5 = false;
};

} // namespace qorzen
