#pragma once

#include "qorzen/base/chip_info.h"
#include "qorzen/bootloader/bootloader.h"
#include "qorzen/bootloader/cipher.h"
#include "qorzen/device/device.h"

#include <cstdint>

namespace qorzen::Bootloader {

// The chip a protocol object talks to.
struct Chip {
    uint8_t target = 0; // selector for chips behind another one; 0 when addressed directly
    ChipInfo info;

    uint8_t address() const { return static_cast<uint8_t>(info.id); }
};

using StatusCallback = Device::OpenStatusHandler;

// One chip-flashing protocol; the update driver makes one per phase and
// calls open, then flash, finalize or enterApplication, then close.
class Communication {
public:
    explicit Communication(Device& device) : device(device) {}
    virtual ~Communication() = default;

    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    virtual bool enterApplication() = 0;
    virtual bool hasFinalizationStep() const = 0;
    virtual bool finalize() = 0;
    virtual bool flash(const FWRepo& repo, const StatusCallback& status) = 0;
    virtual bool open() = 0;
    virtual bool close() = 0;
    virtual bool isOpen() = 0;

    static uint32_t readLE32(const uint8_t* bytes);
    static void writeLE32(uint8_t* bytes, uint32_t value);

    // A fresh nonce and its encipherment: under the model key, one cycle
    // keyed by the serial number, then under the serial's seed key.
    static void generateSeed(uint32_t serial, uint32_t nonce[2], uint32_t answer[2],
                             const Key128& modelKey);

protected:
    // Word 0 the serial number, the rest fixed.
    Key128 generateDeviceKey() const;
    // The chip's image from the package, read as KXF; false when the
    // package has none or it does not parse.
    static bool readImage(const FWRepo& repo, const Chip& chip, KXF& image);
    // Whether the image's header names this device's product and the chip.
    bool imageFits(const KXF& image, const Chip& chip) const;

    Device& device;
};

} // namespace qorzen::Bootloader
