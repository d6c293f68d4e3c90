/*
 * Cuts reads and writes of byte ranges into blocks of the driver's largest size and hands them one
 * by one to the concrete driver's aligned call. A read first takes what the cached block can give,
 * then fetches the rest and caches its last block. A write fetches partly covered blocks through
 * the read driver, patches and writes them back, and finally drops the cached block if it touches
 * the range. One timeout covers the whole request and shrinks with each block, and a failure
 * part-way leaves a short count.
 */
#include "qorzen/disk/disk_driver.h"

#include <algorithm>
#include <cstring>

namespace qorzen::Disk {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// With an empty report the failure shows only in the caller's return value.
void Raise(const ReportFunction& report, APIEvent::Type type) {
    if (report)
        report(type, APIEvent::Severity::Error);
}

// Rounds down to whole milliseconds, so a block that took less than one costs nothing of the
// timeout.
milliseconds Since(steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Blocks a range touches: the first block's index, the offset into it and
// how many blocks.
struct BlockSpan {
    uint64_t first;
    uint64_t offset;
    uint64_t count;
};

// Rounding the amount up to blocks ignores where the range starts, so one more block is added when
// the offset pushes the end over. With 512-byte blocks, 100 bytes at 1000 give first 1, offset 488
// and count 1; only 24 bytes fit behind the offset, so count becomes 2.
BlockSpan SpanOf(uint64_t position, uint64_t amount, uint64_t block) {
    BlockSpan span{position / block, position % block, (amount + block - 1) / block};
    if (span.count * block - span.offset < amount)
        ++span.count;
    return span;
}

// Why a block failed: out of time, a later block, or the first one giving
// nothing (or only part).
APIEvent::Type BlockFailure(milliseconds remaining, bool earlierBlock,
                            std::optional<uint64_t> got) {
    // Checked first, so a block that failed after the time ran out counts as a timeout whatever it
    // returned. Exactly zero left is still in time, as in the block loops.
    if (remaining.count() < 0)
        return APIEvent::Type::Timeout;
    if (earlierBlock)
        return APIEvent::Type::EOFReached;
    return !got || *got == 0 ? APIEvent::Type::ParameterOutOfRange : APIEvent::Type::EOFReached;
}

} // namespace

std::shared_ptr<MessageFilter> InternalReplies(Network::NetID id) {
    auto filter = std::make_shared<MessageFilter>(id);
    filter->networkType = Network::Type::Internal;
    filter->allowInternal = true;
    return filter;
}

std::optional<uint64_t> ReadDriver::readLogicalDisk(Communication& com,
                                                    const ReportFunction& report, uint64_t position,
                                                    uint8_t* into, uint64_t amount,
                                                    milliseconds timeout, MemoryType memoryType) {
    if (amount == 0)
        return 0;
    // Done before the cache is asked, because the slots store positions that already include the
    // offset.
    position += brxOffset;
    // The cache can serve only the head of the range: a range that begins before the cached block
    // misses, even if it runs into it.
    const auto cached = readFromCache(position, into, amount, CacheLifetime, memoryType);
    if (cached && *cached == amount)
        return cached;
    uint64_t delivered = cached.value_or(0);
    // From here on a cache hit is a result even when no block can be read.
    bool anything = cached.has_value();
    into += delivered;
    position += delivered;
    uint64_t wanted = amount - delivered;

    const uint64_t block = getBlockSizeBounds().second;
    const auto span = SpanOf(position, wanted, block);
    // With the time already negative no block is tried and no event raised; the caller gets just
    // the cached bytes, if there was a hit.
    if (span.count == 0 || timeout.count() < 0)
        return anything ? std::optional(delivered) : std::nullopt;

    std::vector<uint8_t> scratch;
    uint64_t offset = span.offset;
    // A block that arrives but uses up the time still counts. The loop then ends without an event,
    // so the caller has to compare the count with the amount asked for.
    for (uint64_t k = 0; k < span.count && timeout.count() >= 0; ++k) {
        const uint64_t blockPosition = (span.first + k) * block;
        const uint64_t take = std::min(wanted, block - offset);
        // The aligned call fills a whole block, which could overrun the caller's buffer at either
        // end of the range, so such a block goes through scratch. 100 bytes at 1000 take 24 from
        // the block at 512 and 76 from the one at 1024.
        const bool partial = offset != 0 || take != block;
        if (partial)
            scratch.resize(block);
        uint8_t* target = partial ? scratch.data() : into;
        const auto start = steady_clock::now();
        const auto got =
            readLogicalDiskAligned(com, report, blockPosition, target, block, timeout, memoryType);
        timeout -= Since(start);
        if (!got || *got < take) {
            Raise(report, BlockFailure(timeout, k > 0, got));
            return anything ? std::optional(delivered) : std::nullopt;
        }
        if (partial)
            std::memcpy(into, scratch.data() + offset, take);
        delivered += take;
        anything = true;
        // Only the last block is kept, and only when it came whole.
        if (k + 1 == span.count && *got >= block) {
            if (auto* slot = slotOf(memoryType)) {
                // Scratch can be moved away since this is the last pass. The other branch copies
                // from the caller's buffer, so it must run before `into` advances.
                if (partial)
                    slot->block = std::move(scratch);
                else
                    slot->block.assign(into, into + block);
                slot->position = blockPosition;
                cacheTime = clock();
            }
        }
        into += take;
        wanted -= take;
        offset = 0;
    }
    return delivered;
}

// The memory type's value is the index; a type beyond the array has no slot, and its reads and
// writes simply go uncached.
ReadDriver::CacheSlot* ReadDriver::slotOf(MemoryType memoryType) {
    const auto index = static_cast<size_t>(memoryType);
    return index < cache.size() ? &cache[index] : nullptr;
}

std::optional<uint64_t> ReadDriver::readFromCache(uint64_t position, uint8_t* into, uint64_t amount,
                                                  milliseconds staleAfter, MemoryType memoryType) {
    const auto* slot = slotOf(memoryType);
    if (!slot || slot->block.empty() || cacheTime + staleAfter < clock())
        return std::nullopt;
    const uint64_t end = slot->position + slot->block.size();
    // A position exactly at the block's end passes and is a hit of zero bytes. For a block of 512
    // bytes at 1024, a request for 100 bytes at 1500 gets the 36 up to 1536.
    if (position < slot->position || position > end)
        return std::nullopt;
    const uint64_t n = std::min(amount, end - position);
    std::memcpy(into, slot->block.data() + (position - slot->position), n);
    return n;
}

void ReadDriver::invalidateCache(uint64_t position, uint64_t length, MemoryType memoryType) {
    auto* slot = slotOf(memoryType);
    if (!slot || slot->block.empty())
        return;
    // Both comparisons include equality, so a block that merely borders the range is dropped too:
    // one at 512 of 512 bytes goes when the range begins at 1024.
    if (slot->position + slot->block.size() >= position && position + length >= slot->position)
        slot->block.clear();
}

void ReadDriver::clearCache(MemoryType memoryType) {
    if (auto* slot = slotOf(memoryType))
        slot->block.clear();
}

std::optional<uint64_t> WriteDriver::writeLogicalDisk(Communication& com,
                                                      const ReportFunction& report,
                                                      ReadDriver& reader, uint64_t position,
                                                      const uint8_t* from, uint64_t amount,
                                                      milliseconds timeout, MemoryType memoryType) {
    if (amount == 0)
        return 0;
    const uint64_t block = getBlockSizeBounds().second;
    std::vector<uint8_t> scratch(block, 0);
    position += brxOffset;
    const auto span = SpanOf(position, amount, block);

    uint64_t written = 0;
    bool wroteBlock = false;
    // Once a block is written, a read that runs out is a short write.
    const ReportFunction readReport = [&](APIEvent::Type type, APIEvent::Severity severity) {
        if (type == APIEvent::Type::ParameterOutOfRange && wroteBlock)
            type = APIEvent::Type::EOFReached;
        if (report)
            report(type, severity);
    };
    uint64_t left = amount;
    uint64_t offset = span.offset;
    for (uint64_t k = 0; k < span.count && timeout.count() >= 0; ++k) {
        const uint64_t blockPosition = (span.first + k) * block;
        const uint64_t take = std::min(left, block - offset);
        const uint8_t* source = from;
        // The device takes whole blocks, so the bytes around the range must be read first and
        // written back unchanged. For 100 bytes at 1000, the block at 512 gets its last 24 bytes
        // replaced and the one at 1024 its first 76.
        if (offset != 0 || take != block) {
            const auto start = steady_clock::now();
            const auto got = reader.readLogicalDisk(com, readReport, blockPosition, scratch.data(),
                                                    block, timeout, memoryType);
            // Nothing is raised here, since the read reports failed blocks through readReport.
            // Blocks written before this one stay written and are counted.
            if (!got || *got != block)
                break;
            timeout -= Since(start);
            std::memcpy(scratch.data() + offset, from, take);
            source = scratch.data();
        }
        const auto start = steady_clock::now();
        const auto got =
            writeLogicalDiskAligned(com, report, blockPosition, source, block, timeout, memoryType);
        timeout -= Since(start);
        if (!got || *got < take) {
            Raise(report, BlockFailure(timeout, wroteBlock, got));
            break;
        }
        // Counts the caller's bytes only, not the neighbouring ones written back with them.
        written += take;
        wroteBlock = true;
        from += take;
        left -= take;
        offset = 0;
    }
    // Reached after a failed block as well, and covers the full amount. The read before a partial
    // write may have cached the block's old content, which later reads would otherwise be given.
    reader.invalidateCache(position, amount, memoryType);
    return wroteBlock ? std::optional(written) : std::nullopt;
}

// Overriding the range calls as well makes a request fail before any block is computed. Even an
// empty one fails, where the bases return 0.
std::optional<uint64_t> NullDriver::readLogicalDisk(Communication&, const ReportFunction& report,
                                                    uint64_t, uint8_t*, uint64_t, milliseconds,
                                                    MemoryType) {
    Raise(report, APIEvent::Type::DiskNotSupported);
    return std::nullopt;
}

std::optional<uint64_t> NullDriver::readLogicalDiskAligned(Communication&,
                                                           const ReportFunction& report, uint64_t,
                                                           uint8_t*, uint64_t, milliseconds,
                                                           MemoryType) {
    Raise(report, APIEvent::Type::DiskNotSupported);
    return std::nullopt;
}

std::optional<uint64_t> NullDriver::writeLogicalDisk(Communication&, const ReportFunction& report,
                                                     ReadDriver&, uint64_t, const uint8_t*,
                                                     uint64_t, milliseconds, MemoryType) {
    Raise(report, APIEvent::Type::DiskNotSupported);
    return std::nullopt;
}

std::optional<uint64_t> NullDriver::writeLogicalDiskAligned(Communication&,
                                                            const ReportFunction& report, uint64_t,
                                                            const uint8_t*, uint64_t, milliseconds,
                                                            MemoryType) {
    Raise(report, APIEvent::Type::DiskNotSupported);
    return std::nullopt;
}

} // namespace qorzen::Disk
