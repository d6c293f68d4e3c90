// Extraction of a device's BRX log by time window: the search for the record
// nearest a time point, the chunked read of one window, and the dispatch of
// the logged messages through the communication object, on the caller's
// thread.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/device/device.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>
#include <cstdlib>

namespace qorzen {

namespace {

using Status = BRXParser::RecordParseStatus;
using Type = APIEvent::Type;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t Block = 512;
constexpr uint64_t Slot = BRX::RecordSize;
constexpr uint64_t Chunk = 0x10000;
constexpr int ChunkAttempts = 10;
// Within this many ticks (2.5 ms) of the time point halving gives way to a scan.
constexpr uint64_t Nearness = 100000;
constexpr uint64_t ScanChunk = 4096;

// The record nearest a time point so far.
struct Nearest {
    uint64_t target;
    std::shared_ptr<BRX> record;
    uint64_t position = 0;
    uint64_t distance = ~uint64_t{0};

    static uint64_t Distance(uint64_t a, uint64_t b) { return a > b ? a - b : b - a; }
    // The record's distance; it becomes the nearest only when strictly nearer.
    uint64_t offer(const std::shared_ptr<BRX>& candidate, uint64_t at) {
        const uint64_t d = Distance(candidate->getTimestamp(), target);
        if (d < distance) {
            record = candidate;
            position = at;
            distance = d;
        }
        return d;
    }
    // Every slot of a block that holds a record.
    void offerBlock(const BRXParser& parser, const std::vector<uint8_t>& block, uint64_t at) {
        std::shared_ptr<BRX> found;
        for (uint64_t o = 0; o < Block; o += Slot)
            if (parser.getRecordFromBytes(block.data() + o, Block - o, found) == Status::Success)
                offer(found, at + o);
    }
};

} // namespace

bool Device::findBRXOffsetFromTimepoint(uint64_t timepoint, uint64_t& offset,
                                        std::shared_ptr<BRX>& record, const BRXExtractionSettings&,
                                        std::optional<BRXMetadata> metadata) {
    if (!metadata || metadata->diskSize <= AreaStart || !metadata->firstRecord ||
        !metadata->lastRecord) {
        raise(Type::RequiredParameterNull);
        return false;
    }
    const BRXMetadata& log = *metadata;
    if (log.firstRecord->getTimestamp() >= timepoint) {
        offset = log.firstRecordLocation;
        record = log.firstRecord;
        return true;
    }
    if (log.lastRecord->getTimestamp() < timepoint) {
        raise(Type::ParameterOutOfRange);
        return false;
    }
    BRXParser parser(report);
    Nearest nearest{timepoint};
    std::vector<uint8_t> block(Block);
    const auto readBlock = [&](uint64_t at) {
        const auto got = brxReadLogicalDisk(at, block.data(), Block, metadata);
        if (got && *got >= Block)
            return true;
        raise(Type::FailedToRead);
        return false;
    };

    uint64_t base = log.firstRecordLocation;
    if (base % Block != 0) {
        const uint64_t holder = base / Block * Block;
        if (!readBlock(holder))
            return false;
        nearest.offerBlock(parser, block, holder);
        base = holder + Block;
    }
    const uint64_t end = log.isOverlapped ? log.diskSize : std::min(log.bufferEnd, log.diskSize);
    const auto n = static_cast<int64_t>(end > AreaStart ? (end - AreaStart) / Block : 0);
    const auto positionOf = [&](int64_t index) {
        return static_cast<uint64_t>(static_cast<int64_t>(base) + index * int64_t{Block});
    };

    // The nearest record found, if any.
    const auto answer = [&] {
        if (!nearest.record) {
            raise(Type::BRXNoValidTimestamp);
            return false;
        }
        offset = nearest.position;
        record = nearest.record;
        return true;
    };

    // The scan forward from a block near the time point.
    const auto scan = [&](int64_t from) {
        const uint64_t length = log.diskSize - AreaStart;
        uint64_t pos = positionOf(from);
        pos = pos >= AreaStart ? AreaStart + (pos - AreaStart) % length : pos;
        std::vector<uint8_t> chunk(ScanChunk);
        std::optional<uint64_t> lastDistance;
        std::shared_ptr<BRX> found;
        // Bounded by one lap of the area.
        for (uint64_t read = 0; read <= length; read += ScanChunk) {
            const auto got = brxReadLogicalDisk(pos, chunk.data(), ScanChunk, metadata);
            if (!got || *got < ScanChunk) {
                raise(Type::FailedToRead);
                return false;
            }
            for (uint64_t i = 0; i < ScanChunk;) {
                const auto status =
                    parser.getRecordFromBytes(chunk.data() + i, ScanChunk - i, found);
                if (status == Status::NotARecordStart)
                    break;
                if (status == Status::Success) {
                    lastDistance = nearest.offer(found, pos + i);
                    i += found->type == BRX::Type::BRX6A ? BRX::BlockRecordSize : Slot;
                } else {
                    lastDistance.reset();
                    i += Slot;
                }
            }
            const uint64_t next = pos + ScanChunk;
            if (log.isOverlapped ? pos < log.firstRecordLocation && log.firstRecordLocation <= next
                                 : log.bufferEnd < next)
                break;
            if (lastDistance && *lastDistance >= Nearness)
                break;
            pos = next;
        }
        return answer();
    };

    int64_t lo = 0;
    int64_t hi = n;
    while (lo < hi) {
        int64_t mid = (lo + hi) / 2;
        uint64_t at = positionOf(mid);
        if (!readBlock(at))
            return false;
        std::shared_ptr<BRX> found;
        const auto status = parser.getRecordFromBytes(block.data(), Block, found);
        if (status == Status::NotARecordStart) {
            hi = mid - 1;
            continue;
        }
        if (status == Status::ConsecutiveRecord) {
            auto message = std::static_pointer_cast<BRXExtendedMessage>(found);
            uint64_t q = at;
            if (findFirstExtendedBRXFromConsecutive(message, q, parser, metadata)) {
                found = message;
            } else {
                q = at;
                if (!findPreviousRecordWithTimestamp(found, q, parser, metadata))
                    return false;
            }
            mid = (static_cast<int64_t>(q) - static_cast<int64_t>(base)) / int64_t{Block};
        }
        if (mid <= lo) {
            lo = mid;
            break;
        }
        if (mid > hi) {
            hi = mid;
            break;
        }
        if (!found || found->getTimestamp() == ~uint64_t{0} || found->checksumFailed) {
            raise(Type::BRXNoValidTimestamp);
            return false;
        }
        const uint64_t t = found->getTimestamp();
        if (t == timepoint) {
            offset = positionOf(mid);
            record = found;
            return true;
        }
        if (t > timepoint)
            hi = mid;
        else if (t + Nearness <= timepoint)
            lo = mid;
        else
            return scan(mid);
    }
    if (hi < lo) {
        raise(Type::BRXUnknownError);
        return false;
    }
    // Left early, the search has blocks lo to hi still to offer, not lo alone.
    for (int64_t k = lo; k <= hi && k - lo <= n; ++k) {
        if (!readBlock(positionOf(k)))
            return false;
        nearest.offerBlock(parser, block, positionOf(k));
    }
    return answer();
}

bool Device::parseBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings,
                      const BRXMessageReadFilter& filter) {
    if (filter.endTimestamp < filter.startTimestamp) {
        raise(Type::ParameterOutOfRange, APIEvent::Severity::Warning);
        return true;
    }
    uint64_t offset = 0;
    std::shared_ptr<BRX> start;
    if (!findBRXOffsetFromTimepoint(filter.startTimestamp, offset, start, settings, metadata)) {
        raise(Type::BRXNoValidTimestamp);
        return false;
    }
    const uint64_t size = metadata.diskSize;
    const uint64_t end = metadata.bufferEnd;
    if (offset >= size)
        offset = offset - size + AreaStart;

    BRXParser parser(report, BRXParser::Settings::MessageRecordsOnly);
    parser.messageFilter = std::make_shared<BRXMessageReadFilter>(filter);
    std::vector<uint8_t> chunk(Chunk);
    // One lap of the area at most, whatever the metadata says.
    const uint64_t lap = size - AreaStart + Chunk;
    bool more = true;
    for (uint64_t read = 0; more && read <= lap;) {
        uint64_t amount = 0;
        if (!metadata.isOverlapped) {
            if (offset >= end)
                break;
            more = offset + Chunk < end;
            amount = std::min(end - offset, Chunk);
        } else {
            const uint64_t chunkEnd =
                offset + Chunk > size ? offset - size + AreaStart + Chunk : offset + Chunk;
            more = end <= offset || chunkEnd < end;
            amount = offset < end && end <= chunkEnd ? end - offset : Chunk;
        }
        if (amount < Slot)
            break;

        bool got = false;
        for (int attempt = 1; attempt <= ChunkAttempts && !got; ++attempt) {
            const auto n = brxReadLogicalDisk(offset, chunk.data(), amount, metadata);
            got = n && *n == amount;
            if (!got && attempt < ChunkAttempts)
                raise(Type::FailedToRead, APIEvent::Severity::Warning);
        }
        if (!got) {
            raise(Type::FailedToRead);
            return false;
        }
        size_t consumed = 0;
        if (!parser.parseBytes(chunk.data(), amount, consumed)) {
            raise(Type::BRXRecordParse);
            return false;
        }
        if (!parser.records.empty()) {
            more = more && parser.records.back()->getTimestamp() < filter.endTimestamp;
            if (!dispatchBRXMessages(parser))
                return false;
        }
        // The next chunk starts at the first byte not taken: a block record
        // cut off by this chunk's end is read whole with the next one.
        if (consumed == 0)
            break;
        read += consumed;
        offset += consumed;
        if (metadata.isOverlapped && offset >= size)
            offset = AreaStart + (offset - size);
    }
    return true;
}

bool Device::dispatchBRXMessages(BRXParser& parser) {
    std::vector<std::shared_ptr<Packet>> packets;
    if (!parser.extractMessagePackets(packets)) {
        raise(Type::BRXRecordParse);
        return false;
    }
    if (!com || !com->decoder)
        return false;
    for (const auto& packet : packets) {
        std::shared_ptr<Message> message;
        if (!com->decoder->decode(message, packet))
            return false;
        com->dispatchMessage(message);
    }
    return true;
}

bool Device::readBRX(const BRXExtractionSettings& settings) {
    if (isOnline())
        goOffline();
    const auto size = getBRXDiskSize();
    if (!size)
        return false;
    const auto status = getScriptStatus();
    const bool running = status && status->isRuneletRunning;
    const bool restart = settings.stopRuneletScript && running;
    if (restart)
        stopScript();

    bool result = false;
    const auto logOffset = getBRXOffsetInLogicalDisk();
    if (!logOffset) {
        raise(Type::FailedToRead);
    } else {
        if (*logOffset != 0)
            diskReadDriver->brxOffset = *logOffset;
        BRXMetadata metadata;
        metadata.diskSize = *size;
        if (probeBRX(metadata, settings)) {
            if (settings.filters.empty()) {
                result = parseBRX(metadata, settings, BRXMessageReadFilter{});
            } else {
                result = true;
                for (const auto& filter : settings.filters)
                    if (!parseBRX(metadata, settings, filter)) {
                        result = false;
                        break;
                    }
            }
        }
    }
    if (restart)
        startScript(Disk::MemoryType::SD);
    return result;
}

} // namespace qorzen
