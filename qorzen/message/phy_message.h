#pragma once

#include <cstdint>

namespace qorzen {

// One PHY register access of a batch. A plain record, not a message.
struct PhyMessage {
    // Clause 22 addressing.
    struct Clause22 {
        uint8_t phyAddress;
        uint8_t page;
        uint16_t registerAddress;
        uint16_t registerValue;
    };
    // Clause 45 addressing.
    struct Clause45 {
        uint8_t portAddress;
        uint8_t deviceAddress;
        uint16_t registerAddress;
        uint16_t registerValue;
    };

    bool enabled = false;
    bool writeEnable = false;
    bool clause45Enable = false;
    // Four bits used.
    uint8_t reserved = 0;
    // Four bits used; 1 for entries built by EthPhyMessage::appendPhyMessage.
    uint8_t version = 0;
    // The group `clause45Enable` selects. Both views share the same bytes (the
    // structs have one common layout, so either may be read).
    union {
        Clause22 clause22{};
        Clause45 clause45;
    };
};

} // namespace qorzen
