#pragma once

// The record searches the BRX operations share. They raise nothing: a caller
// that can do without what was not found decides what it reports.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/device/device.h"

#include <cstdint>
#include <memory>

namespace qorzen::brx {

enum class Found : uint8_t { Yes, No, ReadFailed };

// From a consecutive record at `offset` back to its message's first record.
Found FirstOfMessage(Device& device, std::shared_ptr<BRXExtendedMessage>& record, uint64_t& offset,
                     const BRXParser& parser, const BRXMetadata& metadata);
// The nearest record with a timestamp below `offset`.
Found PreviousWithTimestamp(Device& device, std::shared_ptr<BRX>& record, uint64_t& offset,
                            const BRXParser& parser, const BRXMetadata& metadata);

// The bytes a record takes in the log.
inline uint64_t RecordLength(const BRX& record) {
    return record.type == BRX::Type::BRX6A ? BRX::BlockRecordSize : BRX::RecordSize;
}

} // namespace qorzen::brx
