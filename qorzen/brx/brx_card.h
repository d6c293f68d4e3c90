#pragma once

// What the log's readers need of a device: the bytes of its SD card and a
// place for their events.

#include "qorzen/brx/brx_log.h"
#include "qorzen/event/api_event.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace qorzen::brx {

// Where the log area starts, a card block and a record's slot, in bytes.
inline constexpr uint64_t AreaStart = BRXAreaStart;
inline constexpr uint64_t Block = 512;
inline constexpr uint64_t Slot = BRX::RecordSize;

inline uint64_t DownToBlock(uint64_t position) {
    return position / Block * Block;
}

struct Card {
    // Reads `amount` bytes of the card from `position`: how many it read,
    // none when the read failed.
    using Reader =
        std::function<std::optional<uint64_t>(uint64_t position, uint8_t* into, uint64_t amount)>;
    Reader read;
    ReportFunction report;

    void raise(APIEvent::Type type, APIEvent::Severity severity = APIEvent::Severity::Error) const {
        if (report)
            report(type, severity);
    }
};

// Reads exactly `amount` bytes of the card; anything less is a failed read.
bool ReadWhole(const Card& card, uint64_t position, uint8_t* into, uint64_t amount);

// Reads the log area, which ends at `size`, as a ring: positions past its end
// (or before its start) wrap, and a read across its end continues at its
// start. At most the area's length.
std::optional<uint64_t> ReadRing(const Card& card, uint64_t size, uint64_t position, uint8_t* into,
                                 uint64_t amount);
inline std::optional<uint64_t> ReadRing(const Card& card, const BRXMetadata& metadata,
                                        uint64_t position, uint8_t* into, uint64_t amount) {
    return ReadRing(card, metadata.diskSize, position, into, amount);
}

// A position of the ring brought into the area.
uint64_t Inside(const BRXMetadata& metadata, uint64_t position);

} // namespace qorzen::brx
