// Arbitrary bytes as a device's BRX log area, read through a memory-backed
// disk driver: locating the log and extracting one window must neither crash
// nor hang, whatever records, gaps and timestamps the area holds. The first
// 8 bytes are the script's timestamp, the next 16 the window, one more the
// options; the rest is the area.
#include "qorzen/base/found_device.h"
#include "qorzen/brx/brx_log.h"
#include "qorzen/communication/driver.h"
#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/disk/disk_driver.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace qorzen;

// Disk position of the area's first byte. The driver subtracts it to get an index into `area`.
constexpr uint64_t AreaStart = Device::BRXAreaStart;

// The area of the current input.
std::vector<uint8_t> area;
// Set anew for each input before the device is made. The driver has no state of its own and serves
// its reads from this and `area`.
uint64_t scriptTicks = 0;

class MemoryDisk : public Disk::ReadDriver, public Disk::WriteDriver {
public:
    // Minimum and maximum are both 512, the block size to which the entry point rounds the area.
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
    Disk::Access getPossibleAccess() const override { return Disk::Access::BRXArea; }

    std::optional<uint64_t> readLogicalDiskAligned(Communication&, const ReportFunction&,
                                                   uint64_t position, uint8_t* into,
                                                   uint64_t amount, std::chrono::milliseconds,
                                                   Disk::MemoryType) override {
        // Zeroing first means that whatever the branches below leave alone, such as positions
        // before or behind the area, reads as zeros.
        std::memset(into, 0, amount);
        // The first block carries the script's timestamp in bytes 48 to 55, lowest byte first.
        // This relies on reads of whole blocks, which leave room for those bytes.
        if (position == 0) {
            for (size_t i = 0; i < 8; ++i)
                into[48 + i] = uint8_t(scriptTicks >> (8 * i));
        } else if (position >= AreaStart && position - AreaStart < area.size()) {
            // The copy is cut at the end of the area: 1024 bytes asked for at the start of a
            // 512-byte area give 512 bytes of log and 512 zeros.
            const uint64_t at = position - AreaStart;
            std::memcpy(into, area.data() + at, std::min<uint64_t>(amount, area.size() - at));
        }
        // The full amount is reported even behind the area, so the log search meets zeros there
        // and not a failed read.
        return amount;
    }
    std::optional<uint64_t> writeLogicalDiskAligned(Communication&, const ReportFunction&, uint64_t,
                                                    const uint8_t*, uint64_t,
                                                    std::chrono::milliseconds,
                                                    Disk::MemoryType) override {
        // Writes are refused, so nothing can change the area while it is being read.
        return std::nullopt;
    }
};

// Open without a transport: nothing is sent, nothing arrives.
class IdleDriver : public Driver {
public:
    using Driver::Driver;
    bool open() override { return true; }
    bool isOpen() override { return true; }
    bool close() override { return true; }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override { return {}; }
};

class LogDevice : public Device {
public:
    struct NoSettings : IDeviceSettings {
        explicit NoSettings(Device* device) : IDeviceSettings(nullptr, device) {}
    };

    explicit LogDevice(const zendevice_t& record) : Device(record) {
        // MemoryDisk is named twice because it implements both the read and the write driver.
        initialize<NoSettings, MemoryDisk, MemoryDisk>(
            [](const ReportFunction& report, zendevice_t&) {
                return std::make_unique<IdleDriver>(report);
            });
    }
    ProductID getProductID() const override { return 0; }
    ReportFunction makeEventHandler() override {
        // Events are dropped: broken input may well raise them, and they are not a failure here.
        return [](APIEvent::Type, APIEvent::Severity) {
        };
    }
};

// Lowest byte first: 01 02 followed by six zeros gives 0x0201. The caller must have eight bytes at
// `data`.
uint64_t Take64(const uint8_t* data) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v |= uint64_t{data[i]} << (8 * i);
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t Head = 25;
    // The first test must come first, as `size - Head` would wrap around for shorter inputs. The
    // area is capped at 1 MiB to keep each run short.
    if (size < Head || size - Head > (1 << 20))
        return 0;
    scriptTicks = Take64(data);
    BRXMessageReadFilter window;
    window.startTimestamp = Take64(data + 8);
    window.endTimestamp = Take64(data + 16);
    BRXExtractionSettings settings;
    // Bit 0 asks for old records, bit 1 turns the key filter on, and the upper six bits are the
    // key: 0x17 sets both and filters on key 5.
    settings.parseOldRecords = data[24] & 1;
    if (data[24] & 2)
        window.messageKey = data[24] >> 2;
    // Whole blocks, at least one.
    const size_t length = std::max<size_t>((size - Head + 511) / 512 * 512, 512);
    // Refills the whole vector, so nothing of the previous input remains and the padding is zero.
    // 600 bytes of log give 1024, none give 512.
    area.assign(length, 0);
    std::memcpy(area.data(), data + Head, size - Head);

    zendevice_t record;
    auto device = std::make_shared<LogDevice>(record);
    BRXMetadata metadata;
    metadata.diskSize = AreaStart + length;
    // The window is only extracted when probing found a log, with the metadata that went through
    // the probe. The result is ignored because any answer will do as long as the call returns.
    if (device->probeBRX(metadata, settings))
        (void)device->parseBRX(metadata, settings, window);
    return 0;
}
