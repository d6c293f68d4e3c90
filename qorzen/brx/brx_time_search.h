#pragma once

// The record at or near a time point, in a log a probe has described.

#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_log.h"

#include <cstdint>
#include <memory>

namespace qorzen::brx {

// Raises why it found none.
bool FindNearTime(const Card& card, uint64_t timepoint, uint64_t& offset,
                  std::shared_ptr<BRX>& record, const BRXExtractionSettings& settings,
                  const BRXMetadata& log);

} // namespace qorzen::brx
