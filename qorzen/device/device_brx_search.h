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
// The nearest record with a usable timestamp below `offset`, at most a lap back.
Found PreviousWithTimestamp(Device& device, std::shared_ptr<BRX>& record, uint64_t& offset,
                            const BRXParser& parser, const BRXMetadata& metadata);
// The first record with a usable timestamp at or after `offset`, walked
// record by record through the ring for at most `limit` bytes.
Found NextWithTimestamp(Device& device, std::shared_ptr<BRX>& record, uint64_t& offset,
                        const BRXParser& parser, const BRXMetadata& metadata, uint64_t limit);

// The bytes a record takes in the log. A block record that fails its checks
// takes its own slot only: a torn head, power lost while it was written,
// stands over older records, which follow it.
inline uint64_t RecordLength(const BRX& record) {
    return record.type == BRX::Type::BRX6A && !record.checksumFailed ? BRX::BlockRecordSize
                                                                     : BRX::RecordSize;
}

// A record whose time can be gone by: one that has a time and passes its check.
inline bool Usable(const BRX& record) {
    return record.getTimestamp() != ~uint64_t{0} && !record.checksumFailed;
}

} // namespace qorzen::brx
