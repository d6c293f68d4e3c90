#pragma once

// A device's storage as a flat byte range, reached through a read and a
// write driver: the bases cut any range into whole blocks, keep the last
// block read in a one-block cache per memory type and read partly covered
// blocks before writing them; each concrete driver moves one block.

#include "qorzen/base/disk_details.h"
#include "qorzen/communication/message_filter.h"
#include "qorzen/event/api_event.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qorzen {

class Communication;

namespace Disk {

// Which part of the storage a driver's positions address.
enum class Access : uint8_t {
    None = 0,
    WholeDisk = 1, // the whole disk; the log is a file in its FAT volume
    BRXArea = 2,   // the device's own addresses; the log begins at 0 of the SD card
};

// The drivers' reply filter: internal messages on network `id`.
std::shared_ptr<MessageFilter> InternalReplies(Network::NetID id);

class Driver {
public:
    virtual ~Driver() = default;
    // Smallest and largest block in bytes; the bases use the largest.
    virtual std::pair<uint32_t, uint32_t> getBlockSizeBounds() const = 0;
    virtual Access getPossibleAccess() const = 0;

    // Added to every position asked for, before blocks are computed.
    uint64_t brxOffset = 0;
};

class ReadDriver : public virtual Driver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds CacheLifetime{1000};

    // Any range; the bytes delivered, fewer when a block failed after some
    // were, no value when none could be.
    virtual std::optional<uint64_t> readLogicalDisk(Communication& com,
                                                    const ReportFunction& report, uint64_t position,
                                                    uint8_t* into, uint64_t amount,
                                                    std::chrono::milliseconds timeout,
                                                    MemoryType memoryType);
    // One whole block.
    virtual std::optional<uint64_t>
    readLogicalDiskAligned(Communication& com, const ReportFunction& report, uint64_t position,
                           uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
                           MemoryType memoryType) = 0;

    // Bytes from the cached block of `memoryType` at `position` (absolute),
    // no value when it holds no fresh block there.
    std::optional<uint64_t> readFromCache(uint64_t position, uint8_t* into, uint64_t amount,
                                          std::chrono::milliseconds staleAfter,
                                          MemoryType memoryType);
    // Empties the slot of `memoryType` when its block touches the range.
    void invalidateCache(uint64_t position, uint64_t length, MemoryType memoryType);
    // Empties the slot whatever it holds.
    void clearCache(MemoryType memoryType);

    // Where the cache's age is measured; tests move it on.
    Clock clock = [] {
        return std::chrono::steady_clock::now();
    };

private:
    struct CacheSlot {
        std::vector<uint8_t> block; // empty: nothing cached
        uint64_t position = 0;
    };
    CacheSlot* slotOf(MemoryType memoryType);

    std::array<CacheSlot, 2> cache;
    std::chrono::steady_clock::time_point cacheTime{};
};

class WriteDriver : public virtual Driver {
public:
    // Any range; partly covered blocks are first read whole through
    // `reader`, whose cache over the range is emptied afterwards. The bytes
    // written, no value when no block was.
    virtual std::optional<uint64_t>
    writeLogicalDisk(Communication& com, const ReportFunction& report, ReadDriver& reader,
                     uint64_t position, const uint8_t* from, uint64_t amount,
                     std::chrono::milliseconds timeout, MemoryType memoryType);
    // One whole block.
    virtual std::optional<uint64_t>
    writeLogicalDiskAligned(Communication& com, const ReportFunction& report, uint64_t position,
                            const uint8_t* from, uint64_t amount, std::chrono::milliseconds timeout,
                            MemoryType memoryType) = 0;
};

// A model without disk access: every operation raises 0x2031.
class NullDriver : public ReadDriver, public WriteDriver {
public:
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
    Access getPossibleAccess() const override { return Access::None; }

    std::optional<uint64_t> readLogicalDisk(Communication&, const ReportFunction& report, uint64_t,
                                            uint8_t*, uint64_t, std::chrono::milliseconds,
                                            MemoryType) override;
    std::optional<uint64_t> readLogicalDiskAligned(Communication&, const ReportFunction& report,
                                                   uint64_t, uint8_t*, uint64_t,
                                                   std::chrono::milliseconds, MemoryType) override;
    std::optional<uint64_t> writeLogicalDisk(Communication&, const ReportFunction& report,
                                             ReadDriver&, uint64_t, const uint8_t*, uint64_t,
                                             std::chrono::milliseconds, MemoryType) override;
    std::optional<uint64_t> writeLogicalDiskAligned(Communication&, const ReportFunction& report,
                                                    uint64_t, const uint8_t*, uint64_t,
                                                    std::chrono::milliseconds, MemoryType) override;
};

// One 512-byte sector of the given memory per request: command 0x40 reads
// (replies on NetID 23 for the SD card, 21 for flash), 0x41 writes (replies
// on NetID 25).
class ZenMemoryDiskDriver : public ReadDriver, public WriteDriver {
public:
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
    Access getPossibleAccess() const override { return Access::BRXArea; }

    std::optional<uint64_t> readLogicalDiskAligned(Communication& com, const ReportFunction& report,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::chrono::milliseconds timeout,
                                                   MemoryType memoryType) override;
    std::optional<uint64_t> writeLogicalDiskAligned(Communication& com,
                                                    const ReportFunction& report, uint64_t position,
                                                    const uint8_t* from, uint64_t amount,
                                                    std::chrono::milliseconds timeout,
                                                    MemoryType memoryType) override;
};

// QUARTZ and JADE: a raw 0x51 request on the link, answered by 0x52 frames
// that arrive as messages on NetID 23.
class QuartzjadeDiskReadDriver : public ReadDriver {
public:
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 65024}; }
    Access getPossibleAccess() const override { return Access::WholeDisk; }

    std::optional<uint64_t> readLogicalDiskAligned(Communication& com, const ReportFunction& report,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::chrono::milliseconds timeout,
                                                   MemoryType memoryType) override;
};

// Extended command 0x15, answered by Disk Data messages on NetID 10; up to
// four attempts, each with the whole timeout.
class ExtExtractorDiskReadDriver : public ReadDriver {
public:
    static constexpr int Attempts = 4;

    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 262144}; }
    Access getPossibleAccess() const override { return Access::WholeDisk; }

    std::optional<uint64_t> readLogicalDiskAligned(Communication& com, const ReportFunction& report,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::chrono::milliseconds timeout,
                                                   MemoryType memoryType) override;
    std::optional<uint64_t>
    attemptReadLogicalDiskAligned(Communication& com, const ReportFunction& report,
                                  uint64_t position, uint8_t* into, uint64_t amount,
                                  std::chrono::milliseconds timeout, MemoryType memoryType);
};

} // namespace Disk
} // namespace qorzen
