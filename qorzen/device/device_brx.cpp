// The BRX log area of a device's SD card: where it lies, how big it is, the
// ring read over it, and the searches that tie positions to timestamps and
// find the oldest and the newest record of the current script's log.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/device/device.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t Block = 512;
constexpr uint64_t Slot = BRX::RecordSize;
constexpr std::chrono::milliseconds ReadWait = 2000ms;
constexpr uint64_t PreviousChunk = 4096;
constexpr int PreviousPasses = 100;
constexpr int FirstOfMessagePasses = 10;
constexpr uint64_t WrapWindow = 0x10000;
constexpr uint64_t EndWindow = 0x8000;

uint64_t DownToBlock(uint64_t position) {
    return position / Block * Block;
}

bool IsSpread(const BRX& record) {
    return record.type == BRX::Type::BRX0D || record.type == BRX::Type::BRX0E ||
           record.type == BRX::Type::BRX0F;
}

// The bytes a record takes in the log.
uint64_t Length(const BRX& record) {
    return record.type == BRX::Type::BRX6A ? BRX::BlockRecordSize : Slot;
}

bool Usable(const BRX& record) {
    return record.getTimestamp() != ~uint64_t{0} && !record.checksumFailed;
}

} // namespace

// Gives a search without metadata one that holds the area's size.
static bool Sized(Device& device, std::optional<BRXMetadata>& metadata) {
    if (metadata)
        return true;
    const auto size = device.getBRXDiskSize();
    if (!size)
        return false;
    metadata.emplace().diskSize = *size;
    return true;
}

// Reads exactly `amount` bytes of the SD card; anything less is a failed read.
static bool ReadWhole(Device& device, uint64_t position, uint8_t* into, uint64_t amount,
                      std::chrono::milliseconds wait) {
    const auto got = device.readLogicalDisk(position, into, amount, wait, Disk::MemoryType::SD);
    return got && *got >= amount;
}

std::optional<uint64_t> Device::getBRXOffsetInLogicalDisk() {
    if (!isOpen()) {
        raise(Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    if (!diskReadDriver || !diskWriteDriver)
        return 0;
    std::lock_guard guard(diskLock);
    auto& reader = *diskReadDriver;
    const auto access = reader.getPossibleAccess();
    if (reader.brxOffset != 0 || access == Disk::Access::None || access == Disk::Access::BRXArea)
        return 0;
    const auto wait = limitedWait(ReadWait);
    const auto position = Disk::FindBRXInFAT([&](uint64_t at, uint8_t* into, uint64_t amount) {
        return reader.readLogicalDisk(*com, report, at, into, amount, wait, Disk::MemoryType::SD);
    });
    if (!position)
        return std::nullopt;
    const bool ownAreaWriter = diskWriteDriver->brxOffset != 0 ||
                               diskWriteDriver->getPossibleAccess() == Disk::Access::BRXArea;
    if (access == Disk::Access::WholeDisk && ownAreaWriter) {
        reader.brxOffset = *position;
        return 0;
    }
    return position;
}

std::optional<uint64_t> Device::getBRXDiskSize() {
    auto status = getScriptStatus();
    if (!status)
        return std::nullopt;
    uint64_t lastBlock = status->recordWord24;
    if (!status->isRuneletRunning) {
        // Only a running engine reports the area: run it for one status.
        startScript(Disk::MemoryType::SD);
        status = getScriptStatus();
        stopScript();
        if (!status)
            return std::nullopt;
        lastBlock = status->recordWord24;
    }
    const uint64_t size = (lastBlock + 1) * Block;
    // An end at or before the area's start leaves no area to read.
    if (lastBlock == 0 || size <= AreaStart) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    return size;
}

std::optional<uint64_t> Device::brxReadLogicalDisk(uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::optional<BRXMetadata> metadata) {
    const auto size = metadata ? std::optional(metadata->diskSize) : getBRXDiskSize();
    if (!size)
        return std::nullopt;
    if (*size <= AreaStart) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    const uint64_t length = *size - AreaStart;
    if (position < AreaStart)
        position += length;
    else if (position >= *size)
        position = AreaStart + (position - AreaStart) % length;
    amount = std::min(amount, length);
    const auto wait = limitedWait(ReadWait);
    if (position + amount < *size)
        return readLogicalDisk(position, into, amount, wait, Disk::MemoryType::SD);
    const uint64_t tail = *size - position;
    const auto first = readLogicalDisk(position, into, tail, wait, Disk::MemoryType::SD);
    if (!first)
        return std::nullopt;
    if (amount == tail)
        return first;
    const auto second =
        readLogicalDisk(AreaStart, into + tail, amount - tail, wait, Disk::MemoryType::SD);
    if (!second)
        return std::nullopt;
    return *first + *second;
}

bool Device::findPreviousRecordWithTimestamp(std::shared_ptr<BRX>& record, uint64_t& offset,
                                             BRXParser& parser,
                                             std::optional<BRXMetadata> metadata) {
    // The size is asked once, not on every pass: each ask may run the script.
    if (!Sized(*this, metadata))
        return false;
    std::vector<uint8_t> chunk(PreviousChunk);
    uint64_t p = offset;
    for (int pass = 0; pass < PreviousPasses; ++pass, p -= PreviousChunk) {
        const auto got =
            brxReadLogicalDisk(p - PreviousChunk, chunk.data(), chunk.size(), metadata);
        if (!got || *got < chunk.size()) {
            raise(Type::FailedToRead);
            return false;
        }
        for (uint64_t at = PreviousChunk; at >= Slot; at -= Slot) {
            const uint64_t slot = at - Slot;
            if (parser.getRecordFromBytes(chunk.data() + slot, PreviousChunk - slot, record) ==
                Status::Success) {
                offset = p - PreviousChunk + slot;
                return true;
            }
        }
    }
    raise(Type::BRXMaxReadAttempts);
    return false;
}

bool Device::findFirstExtendedBRXFromConsecutive(std::shared_ptr<BRXExtendedMessage>& record,
                                                 uint64_t& offset, BRXParser& parser,
                                                 std::optional<BRXMetadata> metadata) {
    if (!record)
        return false;
    if (!Sized(*this, metadata))
        return false;
    const uint16_t slot = record->slot;
    offset -= (record->index > 0 ? record->index - 1 : 0) * Slot;
    std::vector<uint8_t> bytes(Block);
    std::shared_ptr<BRX> found;
    for (int pass = 0; pass < FirstOfMessagePasses; ++pass) {
        const auto got = brxReadLogicalDisk(offset, bytes.data(), bytes.size(), metadata);
        if (!got || *got < bytes.size()) {
            raise(Type::FailedToRead);
            return false;
        }
        const auto status = parser.getRecordFromBytes(bytes.data(), bytes.size(), found);
        const auto message = std::dynamic_pointer_cast<BRXExtendedMessage>(found);
        if (status == Status::NotARecordStart || !message || !IsSpread(*message)) {
            offset -= Slot;
        } else if (status == Status::Success) {
            if (message->slot == slot) {
                record = message;
                return true;
            }
            offset -= Slot;
        } else if (status == Status::ConsecutiveRecord && message->slot == slot) {
            offset -= std::max<uint64_t>(message->index, 1) * Slot;
        } else {
            offset -= Slot;
        }
    }
    raise(Type::BRXMaxReadAttempts);
    return false;
}

std::optional<uint64_t> Device::getBRXTimestampOrBefore(BRXParser& parser,
                                                        std::vector<uint8_t>& buffer,
                                                        uint64_t position, uint64_t minimum,
                                                        std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    const auto wait = limitedWait(ReadWait);
    std::shared_ptr<BRX> record;
    // Stepping down stops at 0 too: a position cannot go below it.
    while (position >= minimum) {
        if (!ReadWhole(*this, position, buffer.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            if (findFirstExtendedBRXFromConsecutive(message, q, parser, metadata))
                return message->getTimestamp();
            if (findPreviousRecordWithTimestamp(record, position, parser, metadata))
                return record->getTimestamp();
            return std::nullopt;
        }
        if (status == Status::Success)
            return record->getTimestamp();
        if (position < Slot)
            break;
        position -= Slot;
    }
    raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

std::optional<uint64_t> Device::getBRXTimestampOrAfter(BRXParser& parser,
                                                       std::vector<uint8_t>& buffer,
                                                       uint64_t position, uint64_t maximum,
                                                       std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    buffer.resize(std::max<size_t>(buffer.size(), Block));
    const auto wait = limitedWait(ReadWait);
    std::shared_ptr<BRX> record;
    for (; position <= maximum; position += Slot) {
        if (!ReadWhole(*this, position, buffer.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return std::nullopt;
        }
        const auto status = parser.getRecordFromBytes(buffer.data(), Block, record);
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(record);
            uint64_t q = position;
            if (findFirstExtendedBRXFromConsecutive(message, q, parser, metadata))
                return message->getTimestamp();
        } else if (status == Status::Success) {
            return record->getTimestamp();
        }
    }
    raise(Type::BRXNoValidTimestamp);
    return std::nullopt;
}

std::optional<bool> Device::isBRXOverlapped(std::optional<BRXMetadata> metadata) {
    if (!metadata) {
        const auto size = getBRXDiskSize();
        if (!size)
            return std::nullopt;
        const auto script = getRuneletScriptTimestamp();
        if (!script)
            return std::nullopt;
        metadata.emplace();
        metadata->diskSize = *size;
        metadata->scriptTimestamp = *script;
    }
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    std::vector<uint8_t> bytes(Block);
    std::shared_ptr<BRX> first;
    if (!ReadWhole(*this, AreaStart, bytes.data(), Block, wait)) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    const auto startStatus = parser.getRecordFromBytes(bytes.data(), Block, first);
    if (startStatus == Status::NotARecordStart) {
        raise(Type::BRXRecordBufferCorrupted);
        return std::nullopt;
    }
    // A message spread across the area's start: the ring has wrapped.
    if (startStatus == Status::ConsecutiveRecord)
        return true;

    uint64_t lastBlock = DownToBlock(metadata->diskSize - Block);
    if (!ReadWhole(*this, lastBlock, bytes.data(), Block, wait)) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    std::shared_ptr<BRX> last;
    const auto endStatus = parser.getRecordFromBytes(bytes.data(), Block, last);
    if (endStatus == Status::ConsecutiveRecord) {
        auto message = std::static_pointer_cast<BRXExtendedMessage>(last);
        if (!findFirstExtendedBRXFromConsecutive(message, lastBlock, parser, metadata))
            return std::nullopt;
        if (!first) {
            raise(Type::BRXBufferFormat);
            return std::nullopt;
        }
        const uint64_t newest = message->getTimestamp();
        return first->getTimestamp() >= newest && metadata->scriptTimestamp < newest;
    }
    if (first && last && Usable(*first) && Usable(*last)) {
        const uint64_t newest = last->getTimestamp();
        return first->getTimestamp() >= newest && metadata->scriptTimestamp < newest;
    }
    if (endStatus == Status::NotARecordStart)
        return false; // the end of the area is still unwritten
    raise(Type::BRXBufferFormat);
    return std::nullopt;
}

// The metadata a search without one makes for itself.
static std::optional<BRXMetadata> Described(Device& device, std::optional<BRXMetadata> metadata) {
    if (metadata)
        return metadata;
    const auto script = device.getRuneletScriptTimestamp();
    if (!script)
        return std::nullopt;
    const auto size = device.getBRXDiskSize();
    if (!size)
        return std::nullopt;
    BRXMetadata made;
    made.scriptTimestamp = *script;
    made.diskSize = *size;
    const auto overlapped = device.isBRXOverlapped(made);
    if (!overlapped)
        return std::nullopt;
    made.isOverlapped = *overlapped;
    return made;
}

bool Device::findFirstBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                                const BRXExtractionSettings& settings,
                                std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    if (!metadata)
        return false;
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    std::vector<uint8_t> bytes(Block);
    if (!metadata->isOverlapped) {
        if (!ReadWhole(*this, AreaStart, bytes.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return false;
        }
        if (parser.getRecordFromBytes(bytes.data(), Block, record) != Status::Success) {
            raise(Type::BRXUnknownError);
            return false;
        }
        offset = AreaStart;
        return true;
    }

    const uint64_t script = metadata->scriptTimestamp;
    const auto passesAge = [&](uint64_t t) {
        return t > script || settings.parseOldRecords;
    };
    uint64_t base = AreaStart;
    uint64_t end = metadata->diskSize;
    uint64_t len = end - base;
    while (len > WrapWindow) {
        const uint64_t half = DownToBlock(len / 2);
        uint64_t bestDrop = 0;
        int bestSegment = 0;
        uint64_t lowestStart = ~uint64_t{0};
        int lowestSegment = 0;
        for (int segment = 0; segment < 2; ++segment) {
            const uint64_t start = segment == 0 ? base : base + half;
            const uint64_t lastBlock =
                segment == 0 ? base + half - Block : DownToBlock(end) - Block;
            const auto a = getBRXTimestampOrBefore(parser, bytes, start, AreaStart, metadata);
            if (!a)
                return false;
            const auto b = getBRXTimestampOrAfter(parser, bytes, lastBlock,
                                                  metadata->diskSize - Block, metadata);
            if (!b)
                return false;
            if (*b<*a&& * a - *b> bestDrop && passesAge(*b)) {
                bestDrop = *a - *b;
                bestSegment = segment;
            }
            if (*a < lowestStart && (*a >= script || settings.parseOldRecords)) {
                lowestStart = *a;
                lowestSegment = segment;
            }
        }
        if (bestDrop == 0) {
            // A drop inside a half's last block is between the records the
            // comparison reads: the oldest record then lies in that block.
            std::shared_ptr<BRX> inLastBlock;
            uint64_t inLastBlockAt = 0;
            for (const uint64_t lastBlock : {base + half - Block, DownToBlock(end) - Block}) {
                if (!ReadWhole(*this, lastBlock, bytes.data(), Block, wait)) {
                    raise(Type::FailedToRead);
                    return false;
                }
                std::shared_ptr<BRX> found;
                for (uint64_t o = 0; o < Block; o += Slot) {
                    if (parser.getRecordFromBytes(bytes.data() + o, Block - o, found) !=
                        Status::Success)
                        continue;
                    const uint64_t t = found->getTimestamp();
                    if (t < lowestStart && passesAge(t) &&
                        (!inLastBlock || t < inLastBlock->getTimestamp())) {
                        inLastBlock = found;
                        inLastBlockAt = lastBlock + o;
                    }
                }
            }
            if (inLastBlock) {
                offset = inLastBlockAt;
                record = inLastBlock;
                return true;
            }
            // No drop inside either half: the oldest record starts one.
            const uint64_t start = lowestSegment == 0 ? base : base + half;
            if (!ReadWhole(*this, start, bytes.data(), Block, wait)) {
                raise(Type::FailedToRead);
                return false;
            }
            parser.getRecordFromBytes(bytes.data(), Block, record);
            if (!record) {
                raise(Type::BRXRecordParse);
                return false;
            }
            offset = start;
            return true;
        }
        if (bestSegment == 1) {
            base += half;
            len = end - base;
        } else {
            end = base + half;
            len = half;
        }
    }

    len = DownToBlock(len);
    std::vector<uint8_t> window(len);
    if (!ReadWhole(*this, base, window.data(), len, wait)) {
        raise(Type::FailedToRead);
        return false;
    }
    if (len <= Slot) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    std::shared_ptr<BRX> best;
    uint64_t bestTimestamp = ~uint64_t{0};
    uint64_t bestPosition = 0;
    std::shared_ptr<BRX> candidate;
    for (uint64_t i = 0; i + Slot <= len; i += Slot) {
        const auto status = parser.getRecordFromBytes(window.data() + i, len - i, candidate);
        uint64_t position = base + i;
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(candidate);
            if (!findFirstExtendedBRXFromConsecutive(message, position, parser, metadata))
                continue;
            candidate = message;
        }
        if (candidate && candidate->getTimestamp() < bestTimestamp) {
            best = candidate;
            bestTimestamp = candidate->getTimestamp();
            bestPosition = position;
        }
    }
    if (!best) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    offset = bestPosition;
    record = best;
    return true;
}

bool Device::findLastBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                               const BRXExtractionSettings& settings,
                               std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    if (!metadata)
        return false;
    BRXParser parser(report);
    const auto wait = limitedWait(ReadWait);
    const uint64_t script = metadata->scriptTimestamp;
    const bool old = settings.parseOldRecords;

    if (metadata->isOverlapped) {
        uint64_t p = metadata->firstRecordLocation;
        if (p == BRXMetadata::Unknown || !metadata->firstRecord) {
            std::shared_ptr<BRX> first;
            if (!findFirstBRXRecord(p, first, settings, metadata))
                return false;
        }
        std::vector<uint8_t> bytes(Block);
        const auto got = brxReadLogicalDisk(p - Block, bytes.data(), Block, metadata);
        if (!got || *got < Block) {
            raise(Type::FailedToRead);
            return false;
        }
        for (uint64_t at = Block; at >= Slot; at -= Slot) {
            const uint64_t slot = at - Slot;
            const auto status = parser.getRecordFromBytes(bytes.data() + slot, Slot, record);
            if (status == Status::Success) {
                offset = p - Block + slot;
                return true;
            }
            if (status == Status::NotARecordStart)
                continue;
            uint64_t q = p - Block + slot;
            if (!findPreviousRecordWithTimestamp(record, q, parser, metadata))
                return false;
            offset = q;
            return true;
        }
        record.reset();
        raise(Type::BRXUnknownError);
        return false;
    }

    // The end of the written data, halving down to a window.
    std::vector<uint8_t> bytes(Block);
    uint64_t lo = AreaStart;
    uint64_t hi = metadata->diskSize;
    while (hi - lo > EndWindow) {
        const uint64_t mid = DownToBlock((lo + hi) / 2);
        if (!ReadWhole(*this, mid, bytes.data(), Block, wait)) {
            raise(Type::FailedToRead);
            return false;
        }
        // A first slot without a record object gives no timestamp: step past
        // such slots within the block, as the other searches do.
        uint64_t at = 0;
        std::shared_ptr<BRX> found;
        auto status = parser.getRecordFromBytes(bytes.data(), Block, found);
        while (status != Status::NotARecordStart && status != Status::Success &&
               status != Status::ConsecutiveRecord && at + Slot < Block) {
            at += Slot;
            status = parser.getRecordFromBytes(bytes.data() + at, Block - at, found);
        }
        if (status == Status::NotARecordStart || !found) {
            hi = mid;
        } else if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(found);
            uint64_t q = mid + at;
            uint64_t t = 0;
            if (findFirstExtendedBRXFromConsecutive(message, q, parser, metadata)) {
                t = message->getTimestamp();
            } else {
                q = mid + at;
                if (!findPreviousRecordWithTimestamp(found, q, parser, metadata))
                    return false;
                t = found->getTimestamp();
            }
            // Halving needs progress: a message found outside (lo, hi)
            // narrows at mid instead.
            const uint64_t messageBlock = DownToBlock(q);
            const uint64_t next = messageBlock > lo && messageBlock < hi ? messageBlock : mid;
            if (t <= script && !old)
                hi = next;
            else
                lo = next;
        } else if (found->getTimestamp() > script || old) {
            lo = mid;
        } else {
            hi = mid;
        }
    }

    std::vector<uint8_t> window(EndWindow);
    if (!ReadWhole(*this, lo, window.data(), EndWindow, wait)) {
        raise(Type::FailedToRead);
        return false;
    }
    std::shared_ptr<BRX> candidate;
    uint64_t i = 0;
    for (; i + Slot <= EndWindow; i += Slot)
        if (parser.getRecordFromBytes(window.data() + i, EndWindow - i, candidate) ==
            Status::Success)
            break;
    if (!candidate || i + Slot >= EndWindow) {
        raise(Type::BRXUnknownError);
        return false;
    }
    uint64_t candidateAt = i;
    i += Length(*candidate);
    std::shared_ptr<BRX> next;
    while (i < EndWindow) {
        const auto status = parser.getRecordFromBytes(window.data() + i, EndWindow - i, next);
        if (status == Status::NotARecordStart)
            break;
        if (status == Status::Success) {
            if (next->getTimestamp() < script && !old)
                break;
            candidate = next;
            candidateAt = i;
            i += Length(*next);
        } else {
            i += Slot;
        }
    }
    if (i >= EndWindow) {
        raise(Type::BRXUnknownError);
        return false;
    }
    offset = lo + candidateAt;
    record = candidate;
    return true;
}

bool Device::probeBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings) {
    const auto script = getRuneletScriptTimestamp();
    if (!script)
        return false;
    metadata.scriptTimestamp = *script;
    const auto overlapped = isBRXOverlapped(metadata);
    if (!overlapped)
        return false;
    metadata.isOverlapped = *overlapped;
    if (!findFirstBRXRecord(metadata.firstRecordLocation, metadata.firstRecord, settings, metadata))
        return false;
    if (!findLastBRXRecord(metadata.lastRecordLocation, metadata.lastRecord, settings, metadata))
        return false;
    if (metadata.isOverlapped) {
        metadata.bufferEnd = metadata.firstRecordLocation;
    } else {
        const auto& last = *metadata.lastRecord;
        const auto* spread =
            IsSpread(last) ? static_cast<const BRXExtendedMessage*>(&last) : nullptr;
        // A count beyond the area cannot have been written: the data ends there.
        const uint64_t length = spread ? uint64_t{spread->recordCount} * Slot : Length(last);
        metadata.bufferEnd = std::min(metadata.lastRecordLocation + length, metadata.diskSize);
    }
    return true;
}

} // namespace qorzen
