// A device's BRX log: where its area lies on the SD card and how big it is,
// the card as the log's readers see it, and the extraction of the logged
// messages through the communication object, on the caller's thread.

#include "qorzen/brx/brx_area.h"
#include "qorzen/brx/brx_card.h"
#include "qorzen/brx/brx_parser.h"
#include "qorzen/brx/brx_search.h"
#include "qorzen/brx/brx_time_search.h"
#include "qorzen/brx/brx_window.h"
#include "qorzen/device/device.h"
#include "qorzen/device/reply_wait_floor.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>

namespace qorzen {

namespace {

using namespace std::chrono_literals;
using Type = APIEvent::Type;
using brx::Found;

// Gives the brx search and extraction functions what they need from a device: a card to read
// through, the size of the area and the script's timestamp. Several searches make missing metadata
// themselves, which costs status requests and may start and stop the script. readBRX runs the full
// sequence: go offline, get the size, stop the script if asked, locate the area, probe, extract
// and restart. Extracted messages pass through com's decoder and are dispatched from there. The
// read driver's brxOffset is shared state that the locating step and readBRX set.
constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t Block = 512;
constexpr std::chrono::milliseconds ReadWait = 2000ms;

} // namespace

// Gives a search without metadata one that holds the area's size.
static bool Sized(Device& device, std::optional<BRXMetadata>& metadata) {
    // Metadata from the caller is used as it stands, so its diskSize must already be set.
    if (metadata)
        return true;
    const auto size = device.getBRXDiskSize();
    if (!size)
        return false;
    metadata.emplace().diskSize = *size;
    return true;
}

// A result of 0 means the caller has no offset to apply, and any other value is one it must store
// in the read driver, as readBRX does. No value means the device is closed or the area was not
// found.
std::optional<uint64_t> Device::getBRXOffsetInLogicalDisk() {
    if (!isOpen()) {
        raise(Type::DeviceCurrentlyClosed);
        return std::nullopt;
    }
    if (!diskReadDriver || !diskWriteDriver)
        return 0;
    // Held over both the direct reads through the driver and the change to its brxOffset.
    std::lock_guard guard(diskLock);
    auto& reader = *diskReadDriver;
    const auto access = reader.getPossibleAccess();
    // No FAT search is needed when an offset is already set or the driver reaches the BRX area
    // alone, and none is possible without access.
    if (reader.brxOffset != 0 || access == Disk::Access::None || access == Disk::Access::BRXArea)
        return 0;
    const auto wait = limitedWait(AtLeastReplyWaitFloor(ReadWait));
    const auto position = Disk::FindBRXInFAT([&](uint64_t at, uint8_t* into, uint64_t amount) {
        return reader.readLogicalDisk(*com, report, at, into, amount, wait, Disk::MemoryType::SD);
    });
    if (!position)
        return std::nullopt;
    const bool ownAreaWriter = diskWriteDriver->brxOffset != 0 ||
                               diskWriteDriver->getPossibleAccess() == Disk::Access::BRXArea;
    // The reader sees the whole disk while the writer works relative to the BRX area. Shifting the
    // reader gives both the same origin, and 0 is returned because the offset is now applied.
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
        // Stops the script before the status is checked, so a failed request does not leave it
        // running.
        stopScript();
        if (!status)
            return std::nullopt;
        lastBlock = status->recordWord24;
    }
    // The word is used as the number of the last block, hence the added one: 1999 gives 2000
    // blocks, or 1,024,000 bytes. The sum is done in 64 bits, so large cards do not wrap it.
    const uint64_t size = (lastBlock + 1) * Block;
    // An end at or before the area's start leaves no area to read.
    if (lastBlock == 0 || size <= AreaStart) {
        raise(Type::FailedToRead);
        return std::nullopt;
    }
    return size;
}
brx::Card Device::brxCard() {
    brx::Card card;
    // The callback holds this device's pointer, so the card must not outlive the device. The wait
    // is worked out anew for each read.
    card.read = [this](uint64_t position, uint8_t* into, uint64_t amount) {
        return readLogicalDisk(position, into, amount, limitedWait(AtLeastReplyWaitFloor(ReadWait)),
                               Disk::MemoryType::SD);
    };
    card.report = report;
    return card;
}

std::optional<uint64_t> Device::brxReadLogicalDisk(uint64_t position, uint8_t* into,
                                                   uint64_t amount,
                                                   std::optional<BRXMetadata> metadata) {
    // Callers that read repeatedly should pass metadata, or each read asks the device for the size
    // again.
    const auto size = metadata ? std::optional(metadata->diskSize) : getBRXDiskSize();
    if (!size)
        return std::nullopt;
    return brx::ReadRing(brxCard(), *size, position, into, amount);
}

bool Device::findPreviousRecordWithTimestamp(std::shared_ptr<BRX>& record, uint64_t& offset,
                                             BRXParser& parser,
                                             std::optional<BRXMetadata> metadata) {
    // The size is asked once, not on every pass: each ask may run the script.
    if (!Sized(*this, metadata))
        return false;
    const auto found = brx::PreviousWithTimestamp(brxCard(), record, offset, parser, *metadata);
    // Any outcome but a find is turned into its event here; a missing size has already returned
    // false above.
    if (found != Found::Yes)
        raise(brx::MissEvent(found));
    return found == Found::Yes;
}

bool Device::findFirstExtendedBRXFromConsecutive(std::shared_ptr<BRXExtendedMessage>& record,
                                                 uint64_t& offset, BRXParser& parser,
                                                 std::optional<BRXMetadata> metadata) {
    // The search starts from a given record, so a null one returns false without an event.
    if (!record)
        return false;
    if (!Sized(*this, metadata))
        return false;
    const auto found = brx::FirstOfMessage(brxCard(), record, offset, parser, *metadata);
    if (found != Found::Yes)
        raise(brx::MissEvent(found));
    return found == Found::Yes;
}

std::optional<uint64_t> Device::getBRXTimestampOrBefore(BRXParser& parser,
                                                        std::vector<uint8_t>& buffer,
                                                        uint64_t position, uint64_t minimum,
                                                        std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    return brx::TimeOrBefore(brxCard(), parser, buffer, position, minimum, *metadata);
}

std::optional<uint64_t> Device::getBRXTimestampOrAfter(BRXParser& parser,
                                                       std::vector<uint8_t>& buffer,
                                                       uint64_t position, uint64_t maximum,
                                                       std::optional<BRXMetadata> metadata) {
    if (!Sized(*this, metadata))
        return std::nullopt;
    return brx::TimeOrAfter(brxCard(), parser, buffer, position, maximum, *metadata);
}

// No value means the answer could not be found out, which callers must keep apart from false.
std::optional<bool> Device::isBRXOverlapped(std::optional<BRXMetadata> metadata) {
    // Metadata passed in must already hold the size and the script's timestamp, as Described sets
    // both before it calls here.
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
    return brx::IsOverlapped(brxCard(), *metadata);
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
    // Asked last, since the overlap test needs the two fields set above; passing them also spares
    // a second round of requests to the device.
    const auto overlapped = device.isBRXOverlapped(made);
    // An unknown overlap stops the search rather than passing for a log that has not wrapped.
    if (!overlapped)
        return std::nullopt;
    made.isOverlapped = *overlapped;
    return made;
}

bool Device::findFirstBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                                const BRXExtractionSettings& settings,
                                std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    // Without metadata the search is not run, and offset and record stay as the caller left them.
    return metadata && brx::FindFirstRecord(brxCard(), offset, record, settings, *metadata);
}

bool Device::findLastBRXRecord(uint64_t& offset, std::shared_ptr<BRX>& record,
                               const BRXExtractionSettings& settings,
                               std::optional<BRXMetadata> metadata) {
    metadata = Described(*this, std::move(metadata));
    return metadata && brx::FindLastRecord(brxCard(), offset, record, settings, *metadata);
}

// The caller sets diskSize first, as readBRX does; the script's timestamp is filled in here.
bool Device::probeBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings) {
    const auto script = getRuneletScriptTimestamp();
    if (!script)
        return false;
    metadata.scriptTimestamp = *script;
    return brx::ProbeLog(brxCard(), metadata, settings);
}

bool Device::findBRXOffsetFromTimepoint(uint64_t timepoint, uint64_t& offset,
                                        std::shared_ptr<BRX>& record,
                                        const BRXExtractionSettings& settings,
                                        std::optional<BRXMetadata> metadata) {
    // Unlike findFirstBRXRecord, this search does not make metadata for itself.
    if (!metadata) {
        raise(Type::RequiredParameterNull);
        return false;
    }
    return brx::FindNearTime(brxCard(), timepoint, offset, record, settings, *metadata);
}

bool Device::parseBRX(BRXMetadata& metadata, const BRXExtractionSettings& settings,
                      const BRXMessageReadFilter& filter) {
    // One window, with the walk over the whole log that every window has.
    BRXExtractionSettings one = settings;
    // Replaces the caller's filters in a copy, so the given window is the sole one extracted and
    // settings stays unchanged.
    one.filters = {filter};
    return brx::ExtractWindows(
        brxCard(), [this](BRXParser& parser) { return dispatchBRXMessages(parser); }, metadata,
        one);
}

bool Device::dispatchBRXMessages(BRXParser& parser) {
    // A one-record message whose check fails is no message logged: torn by
    // power lost while it was written, or damaged since. Its bytes are not
    // handed on as one.
    const auto failed = std::erase_if(parser.records, [](const BRXParsedRecord& record) {
        return record.type == BRX::Type::BRX0B && record.checksumFailed;
    });
    // Dropped records are just a warning and the rest still goes out, whereas a failure to build
    // packets below ends the extraction.
    if (failed)
        raise(Type::BRXRecordParse, APIEvent::Severity::Warning);
    std::vector<std::shared_ptr<Packet>> packets;
    if (!parser.extractMessagePackets(packets)) {
        raise(Type::BRXRecordParse);
        return false;
    }
    if (!com || !com->decoder)
        return false;
    // Each message is dispatched as soon as it is decoded, so when a later packet fails to decode,
    // the earlier ones have already been delivered.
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
    // Asked before the script is stopped: with a running script one status is enough, while a
    // stopped one would have to be started again for it.
    const auto size = getBRXDiskSize();
    if (!size)
        return false;
    const auto status = getScriptStatus();
    // getBRXDiskSize stops any script it started itself, so one still running here was not started
    // by that call.
    const bool running = status && status->isRuneletRunning;
    const bool restart = settings.stopRuneletScript && running;
    if (restart)
        stopScript();

    bool result = false;
    const auto logOffset = getBRXOffsetInLogicalDisk();
    if (!logOffset) {
        raise(Type::FailedToRead);
    } else {
        // A 0 must not be stored: getBRXOffsetInLogicalDisk also returns it when the driver
        // already has its offset, which this would erase.
        if (*logOffset != 0)
            diskReadDriver->brxOffset = *logOffset;
        BRXMetadata metadata;
        metadata.diskSize = *size;
        // The probe must succeed before extraction, which works from the same metadata.
        result = probeBRX(metadata, settings) &&
                 brx::ExtractWindows(
                     brxCard(), [this](BRXParser& parser) { return dispatchBRXMessages(parser); },
                     metadata, settings);
    }
    // Reached whether extraction worked or not. A return added between the stop above and this
    // point would leave the device without its script.
    if (restart)
        startScript(Disk::MemoryType::SD);
    return result;
}

} // namespace qorzen
