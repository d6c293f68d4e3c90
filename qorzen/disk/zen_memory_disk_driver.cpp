/*
 * Reads and writes device memory one 512-byte sector per call, as a command followed by a wait for
 * the matching reply. SectorRequest checks the arguments and builds the start of the request for
 * both directions; the read then appends a count, the write a count and the data. A read that gets
 * no reply returns 0, while a write without one gives no value.
 */
#include "qorzen/base/wire.h"
#include "qorzen/communication/communication.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/message/flash_memory_message.h"

#include <cstring>
#include <limits>

namespace qorzen::Disk {

namespace {

constexpr uint64_t Sector = 512;
// Every request carries this count; the device's own unit.
constexpr uint16_t RequestCount = 256;

// A request for one sector of `memoryType`; none for what the device cannot address.
std::optional<std::vector<uint8_t>> SectorRequest(uint64_t position, uint64_t amount,
                                                  MemoryType memoryType) {
    // Position 1024 becomes sector 2. The number must fit 32 bits, because the cast below would
    // otherwise wrap to another sector.
    const uint64_t sector = position / Sector;
    if (position % Sector != 0 || amount != Sector ||
        sector > std::numeric_limits<uint32_t>::max() ||
        (memoryType != MemoryType::Flash && memoryType != MemoryType::SD))
        return std::nullopt;
    std::vector<uint8_t> request{static_cast<uint8_t>(memoryType)};
    wire::putU32(request, static_cast<uint32_t>(sector));
    return request;
}

} // namespace

std::optional<uint64_t> ZenMemoryDiskDriver::readLogicalDiskAligned(
    Communication& com, const ReportFunction& report, uint64_t position, uint8_t* into,
    uint64_t amount, std::chrono::milliseconds timeout, MemoryType memoryType) {
    static const auto sdFilter = InternalReplies(Network::NetID::ZenMemorySDRead);
    static const auto flashFilter = InternalReplies(Network::NetID::TEALIntMemoryRead);
    auto request = SectorRequest(position, amount, memoryType);
    if (!request)
        return std::nullopt;
    wire::putU32(*request, RequestCount);
    const bool sd = memoryType == MemoryType::SD;
    // The send is handed to the wait instead of being made before it; a reply that came before the
    // waiting began could be missed.
    const auto reply =
        com.waitForMessageSync([&] { return com.sendCommand(Command::ReadMemory, *request); },
                               sd ? sdFilter : flashFilter, timeout);
    // Silence is a short read; the base decides what it means.
    if (!reply)
        return 0;
    // The expected class depends on the memory read, and a reply of another class becomes null.
    // The cast to RawMessage gives both branches one type.
    const RawMessage* data = sd ? static_cast<const RawMessage*>(
                                      dynamic_cast<const ZenReadMemorySDMessage*>(reply.get()))
                                : dynamic_cast<const FlashMemoryMessage*>(reply.get());
    if (!data || data->data.size() != Sector) {
        if (report)
            report(APIEvent::Type::PacketDecodingError, APIEvent::Severity::Error);
        return std::nullopt;
    }
    std::memcpy(into, data->data.data(), Sector);
    return Sector;
}

std::optional<uint64_t> ZenMemoryDiskDriver::writeLogicalDiskAligned(
    Communication& com, const ReportFunction&, uint64_t position, const uint8_t* from,
    uint64_t amount, std::chrono::milliseconds timeout, MemoryType memoryType) {
    static const auto doneFilter = InternalReplies(Network::NetID::ZenMemoryWriteDone);
    auto request = SectorRequest(position, amount, memoryType);
    if (!request)
        return std::nullopt;
    wire::putU16(*request, RequestCount);
    // SectorRequest has made sure that the amount is one sector, so the source must hold 512
    // bytes.
    request->insert(request->end(), from, from + Sector);
    const auto reply = com.waitForMessageSync(
        [&] { return com.sendCommand(Command::WriteMemory, *request); }, doneFilter, timeout);
    // The arrival of the reply counts as success; its content is not looked at.
    if (!reply)
        return std::nullopt;
    return Sector;
}

} // namespace qorzen::Disk
