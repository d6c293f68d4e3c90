#pragma once

#include "qorzen/bootloader/application.h"
#include "qorzen/bootloader/vel_communication.h"

#include <memory>

namespace qorzen::Bootloader {

// A component of a VEL-family device, flashed through the running
// application's update commands addressed with the component's target byte.
// The VEL probe and handshake stay as the fallback; the library's read
// thread runs except while they do.
class VELMultiChipCommunication : public VELCommunication {
public:
    VELMultiChipCommunication(Device& device, const ChipInfo& chip, bool authenticationRequired);
    ~VELMultiChipCommunication() override;

    bool enterApplication() override;
    bool flash(const FWRepo& repo, const StatusCallback& status) override;
    bool open() override;
    bool close() override;
    bool authenticate() override;

    // The protocol made by open; null before.
    const Application* application() const { return app.get(); }

private:
    bool sendImage(const FWRepo& repo, const StatusCallback& status);

    std::unique_ptr<Application> app;
    bool authenticationRequired;
};

} // namespace qorzen::Bootloader
