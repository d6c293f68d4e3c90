/*
 * Reads and writes a device's logical disk, and sends the queries and commands for disk size,
 * layout, formatting and root-directory flags. Reads and writes check their arguments, take
 * diskLock and let findLogFile locate the log file where that is needed, before a driver moves the
 * bytes. The position found stays in the reader's brxOffset, which the size query subtracts. The
 * other operations exchange commands and replies with the device, and a failure comes back as an
 * empty, null or false result.
 */
#include "qorzen/base/wire.h"
#include "qorzen/device/device.h"
#include "qorzen/device/reply_wait_floor.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/message/extended_response_message.h"

#include <cerrno>
#include <chrono>
#include <ctime>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds DiskInfoTimeout = 50ms;
// Limits the wait for one progress answer, not the whole format.
constexpr milliseconds FormatProgressTimeout = 5000ms;
constexpr milliseconds RootEntryTimeout = 2500ms;
// Root-directory entry flags the device keeps to itself.
constexpr uint8_t RestrictedEntryFlags[] = {0x01, 0x02};

// Cut to whole milliseconds, so a read that took less than one counts as 0.
milliseconds Since(steady_clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
}

// Sleeps the whole interval, also when a signal cuts it short.
void SleepFor(milliseconds interval) {
    // tv_nsec must stay below one second, hence the split: 2500 ms becomes 2 s and 500,000,000 ns.
    timespec left{static_cast<time_t>(interval.count() / 1000),
                  static_cast<long>(interval.count() % 1000) * 1'000'000};
    // nanosleep writes the unslept rest back into `left`, so a retry after a signal sleeps only
    // what remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

// True when the transfer may go ahead, which includes the cases that need no search. The caller
// holds diskLock and has checked that both drivers exist, as they are dereferenced here unchecked.
bool Device::findLogFile(milliseconds& timeout, Disk::MemoryType memoryType) {
    auto& reader = *diskReadDriver;
    const bool wholeDiskReader = reader.getPossibleAccess() == Disk::Access::WholeDisk;
    // The search is for a whole-disk reader paired with a writer that has its own offset or
    // reaches the log area only. With other pairs, or once an offset is known, brxOffset stays as
    // it is.
    const bool ownAreaWriter = diskWriteDriver->brxOffset != 0 ||
                               diskWriteDriver->getPossibleAccess() == Disk::Access::BRXArea;
    if (reader.brxOffset != 0 || !wholeDiskReader || !ownAreaWriter)
        return true;
    const auto read = [&](uint64_t position, uint8_t* into,
                          uint64_t amount) -> std::optional<uint64_t> {
        const auto start = steady_clock::now();
        const auto got =
            reader.readLogicalDisk(*com, report, position, into, amount, timeout, memoryType);
        // `timeout` is the caller's own variable, so search and transfer share one budget: from
        // 500 ms, two reads of 30 and 20 ms leave 450 ms for the transfer.
        timeout -= Since(start);
        return got;
    };
    const auto position = Disk::FindBRXInFAT(read);
    // brxOffset is still 0 here, so the next read or write searches again.
    if (!position)
        return false;
    reader.brxOffset = *position;
    return true;
}

// Checks the arguments first, then the connection, then the drivers, and raises one event for the
// first that fails. It must pass before findLogFile runs.
bool Device::logicalDiskUsable(const uint8_t* buffer, milliseconds timeout) const {
    if (!buffer || timeout.count() <= 0) {
        raise(APIEvent::Type::RequiredParameterNull);
        return false;
    }
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    // A device made without the model wiring has no drivers.
    if (!diskReadDriver || !diskWriteDriver) {
        raise(APIEvent::Type::DiskNotSupported);
        return false;
    }
    return true;
}

std::optional<uint64_t> Device::readLogicalDisk(uint64_t position, uint8_t* into, uint64_t amount,
                                                milliseconds timeout, Disk::MemoryType memoryType) {
    if (!logicalDiskUsable(into, timeout))
        return std::nullopt;
    // Held over both the search and the transfer, so no other read or write can come between
    // finding the offset and using it.
    std::lock_guard guard(diskLock);
    if (!findLogFile(timeout, memoryType))
        return std::nullopt;
    return diskReadDriver->readLogicalDisk(*com, report, position, into, amount, timeout,
                                           memoryType);
}

std::optional<uint64_t> Device::writeLogicalDisk(uint64_t position, const uint8_t* from,
                                                 uint64_t amount, milliseconds timeout,
                                                 Disk::MemoryType memoryType) {
    if (!logicalDiskUsable(from, timeout))
        return std::nullopt;
    std::lock_guard guard(diskLock);
    // A writer of the device's own memory beside a whole-disk reader reads
    // its partial blocks itself: the whole-disk reader would patch a block
    // of that memory with bytes of another place on the SD card. The
    // reader's cached block may then hold what was overwritten.
    auto* ownReader = dynamic_cast<Disk::ReadDriver*>(diskWriteDriver.get());
    // A writer that is not also a ReadDriver leaves ownReader null and takes the general path
    // below, where the disk reader is handed over for the partial blocks.
    if (ownReader && diskReadDriver->getPossibleAccess() == Disk::Access::WholeDisk &&
        diskWriteDriver->getPossibleAccess() == Disk::Access::BRXArea) {
        const auto written = diskWriteDriver->writeLogicalDisk(*com, report, *ownReader, position,
                                                               from, amount, timeout, memoryType);
        // Done whatever `written` holds, since a write that failed may still have changed some
        // blocks.
        diskReadDriver->clearCache(memoryType);
        return written;
    }
    return diskWriteDriver->writeLogicalDisk(*com, report, *diskReadDriver, position, from, amount,
                                             timeout, memoryType);
}

// Shared by the connection and size queries. Null means the device was closed or did not answer,
// and the event is already raised, so the callers add none.
std::shared_ptr<LogicalDiskInfoMessage> Device::logicalDiskInfo() {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return nullptr;
    }
    auto info = com->getLogicalDiskInfoSync(limitedWait(AtLeastReplyWaitFloor(DiskInfoTimeout)));
    if (!info)
        raise(APIEvent::Type::Timeout);
    return info;
}

// Empty means no information could be had; false means the device answered that no disk is
// connected.
std::optional<bool> Device::isLogicalDiskConnected() {
    const auto info = logicalDiskInfo();
    if (!info)
        return std::nullopt;
    return info->connected;
}

std::optional<uint64_t> Device::getLogicalDiskSize() {
    const auto info = logicalDiskInfo();
    if (!info)
        return std::nullopt;
    const uint64_t size = info->getDiskSize();
    // With no reader, or before a log file has been located, the offset is 0 and the full disk
    // size is returned.
    const uint64_t offset = diskReadDriver ? diskReadDriver->brxOffset : 0;
    // A log file said to start past the disk's end leaves nothing, not a
    // wrapped size.
    return size > offset ? size - offset : 0;
}

std::shared_ptr<DiskDetails> Device::getDiskDetails(milliseconds timeout) {
    if (getDiskCount() == 0) {
        raise(APIEvent::Type::DiskFormatNotSupported);
        return nullptr;
    }
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return nullptr;
    }
    const auto filter = std::make_shared<ExtendedResponseFilter>(ExtendedCommand::GetDiskDetails);
    const auto reply = request([this] { return com->sendCommand(ExtendedCommand::GetDiskDetails); },
                               filter, timeout);
    if (!reply) {
        raise(APIEvent::Type::NoDeviceResponse);
        return nullptr;
    }
    const auto* response = dynamic_cast<const ExtendedResponseMessage*>(reply.get());
    if (!response)
        return nullptr;
    return DiskDetails::Decode(response->data, getDiskCount(), report);
}

// Guards both commands that send a layout: the details must name exactly as many disks as the
// device has, or nothing is sent.
bool Device::diskLayoutUsable(const DiskDetails& details) const {
    if (getDiskCount() == 0) {
        raise(APIEvent::Type::DiskFormatNotSupported);
        return false;
    }
    // The device form has room for twelve disks: more would be cut off.
    if (getDiskCount() != details.disks.size() || details.disks.size() > DiskDetails::MaxDisks) {
        raise(APIEvent::Type::DiskFormatInvalidCount);
        return false;
    }
    return true;
}

// True says only that the command was sent; no answer is awaited.
bool Device::forceDiskConfigUpdate(const DiskDetails& details) {
    if (!diskLayoutUsable(details))
        return false;
    return com && com->sendCommand(ExtendedCommand::DiskFormatUpdate, DiskDetails::Encode(details));
}

// Blocks the calling thread, polling until the device reports status 0, an answer fails or the
// handler stops it. True is also returned when a requested cancel was sent, so it does not by
// itself mean the format finished.
bool Device::formatDisk(const DiskDetails& details, const DiskFormatHandler& progress,
                        milliseconds pollInterval) {
    if (!diskLayoutUsable(details))
        return false;
    if (!com || !com->sendCommand(ExtendedCommand::DiskFormatStart, DiskDetails::Encode(details)))
        return false;
    const auto filter =
        std::make_shared<ExtendedResponseFilter>(ExtendedCommand::DiskFormatProgress);
    uint64_t total = 0;
    // There is no overall time limit: the loop goes on as long as usable answers arrive with a
    // status other than 0.
    for (;;) {
        const auto reply =
            request([this] { return com->sendCommand(ExtendedCommand::DiskFormatProgress); },
                    filter, FormatProgressTimeout);
        if (!reply) {
            raise(APIEvent::Type::NoDeviceResponse);
            return false;
        }
        const auto* response = dynamic_cast<const ExtendedResponseMessage*>(reply.get());
        if (!response)
            return false;
        // Two bytes of status and eight of remaining work make the ten needed by the reads below.
        if (response->data.size() < 10) {
            raise(APIEvent::Type::BufferInsufficient);
            return false;
        }
        const uint16_t status = wire::u16(response->data, 0);
        const uint64_t remaining = wire::u64(response->data, 2);
        // The first answer tells how much there is to do.
        if (total == 0) {
            // The handler is not called for this answer. If the first says 1000 and the second
            // 400, its first call is progress(600, 1000).
            total = remaining;
        } else if (progress) {
            // A device that reports more left than it began with has done nothing yet.
            const uint64_t done = total > remaining ? total - remaining : 0;
            if (progress(done, total) == DiskFormatDirective::Stop)
                return com->sendCommand(ExtendedCommand::DiskFormatCancel);
        }
        if (pollInterval.count() > 0)
            SleepFor(pollInterval);
        // Tested after the handler has run, so it also sees the count of the final answer, and can
        // still ask for a cancel then.
        if (status == 0)
            return true;
    }
}

std::optional<bool> Device::SetRootDirectoryEntryFlags(uint8_t mask, uint8_t values,
                                                       uint32_t index) {
    if (!supportsAirtap()) {
        raise(APIEvent::Type::WirelessNotSupported, APIEvent::Severity::Warning);
        return std::nullopt;
    }
    // Restricted flags are dropped with a warning each, and the request goes on with the rest:
    // mask 0x07 with values 0x05 becomes 0x04 and 0x04.
    for (const uint8_t flag : RestrictedEntryFlags) {
        if (mask & flag) {
            raise(APIEvent::Type::RestrictedEntryFlag, APIEvent::Severity::Warning);
            mask &= static_cast<uint8_t>(~flag);
            values &= static_cast<uint8_t>(~flag);
        }
    }
    // Six bytes in this order: four of index, then the values, then the mask, the reverse of the
    // parameter order.
    std::vector<uint8_t> data;
    wire::putU32(data, index);
    data.push_back(values);
    data.push_back(mask);
    // Built on the first call and shared by later ones, as it depends on none of the arguments.
    static const auto filter = [] {
        auto f = std::make_shared<MessageFilter>(Message::Type::ExtendedResponse);
        f->allowInternal = true;
        return f;
    }();
    const auto reply = request(
        [this, &data] {
            return com->sendCommand(ExtendedCommand::SetRootDirectoryEntryFlags, data);
        },
        filter, RootEntryTimeout);
    // The cast of a null reply is null too, so a missing reply and one of another type end in the
    // same event.
    const auto* response = dynamic_cast<const ExtendedResponseMessage*>(reply.get());
    if (!response) {
        raise(APIEvent::Type::NoDeviceResponse);
        return std::nullopt;
    }
    if (response->response != 0) {
        raise(APIEvent::Type::Unknown, APIEvent::Severity::Warning);
        return false;
    }
    return true;
}

} // namespace qorzen
