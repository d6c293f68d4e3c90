#pragma once

// The searches of a device's BRX log area. Each raises why it failed.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace qorzen::brx {

// Whether the ring has been written round, for a log whose size and script
// time `metadata` holds.
std::optional<bool> IsOverlapped(const Card& card, const BRXMetadata& metadata);
// The oldest and the newest record of the current script's log, in a log
// whose size, script time and wrap `metadata` holds.
bool FindFirstRecord(const Card& card, uint64_t& offset, std::shared_ptr<BRX>& record,
                     const BRXExtractionSettings& settings, const BRXMetadata& metadata);
bool FindLastRecord(const Card& card, uint64_t& offset, std::shared_ptr<BRX>& record,
                    const BRXExtractionSettings& settings, const BRXMetadata& metadata);
// Fills `metadata`, whose size and script time are set.
bool ProbeLog(const Card& card, BRXMetadata& metadata, const BRXExtractionSettings& settings);

} // namespace qorzen::brx
