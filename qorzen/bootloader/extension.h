#pragma once

#include "qorzen/bootloader/bootloader.h"
#include "qorzen/device/device_extension.h"

#include <memory>

namespace qorzen::Bootloader {

// The firmware-update extension of every library device: brings the device
// up to date at open when the flags ask for it, and re-flashes a device
// that does not answer from the recovery package it holds.
class Extension : public DeviceExtension {
public:
    explicit Extension(Device& device) : DeviceExtension(device) {}

    const char* getName() const override { return "Bootloader"; }

    // Takes ownership of a FWRepo (or null) and drops the one held before.
    void setGenericData(void* data) override;
    const FWRepo* getRepo() const { return repo.get(); }

    bool onDeviceOpen(Device::OpenFlags flags, const Device::OpenStatusHandler& handler) override;
    bool onDeviceCommunicationDead(Device::OpenFlags flags,
                                   const Device::OpenStatusHandler& handler) override;

private:
    std::unique_ptr<FWRepo> repo;
};

} // namespace qorzen::Bootloader
