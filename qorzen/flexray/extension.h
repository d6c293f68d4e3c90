#pragma once

#include "qorzen/device/device_extension.h"
#include "qorzen/flexray/controller.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qorzen::FlexRay {

// One controller per FlexRay network of the device: brought up when the
// device goes online, halted when it goes offline, and the way FlexRay
// frames are transmitted. The controllers are made at their first use, once
// the device is owned, so that they can hold it weakly.
class Extension : public DeviceExtension {
public:
    Extension(Device& device, std::vector<Network> networks);
    ~Extension() override = default;

    // The extension of the FlexRay models: two controllers on FlexRay 01.
    static void AddTo(Device& device);
    // Controllers 0 and 1 of the device's FlexRay extension; none without one.
    static std::vector<std::shared_ptr<Controller>> ControllersOf(const Device& device);

    const char* getName() const override { return "FlexRay"; }
    void onGoOnline() override;
    void onGoOffline() override;
    // Takes over every frame on a FlexRay network.
    bool transmitHook(const std::shared_ptr<Frame>& frame, bool& success) override;

    const std::vector<std::shared_ptr<Controller>>& getControllers() const;

private:
    const std::vector<Network> networks;
    mutable std::once_flag made;
    mutable std::vector<std::shared_ptr<Controller>> controllers;
};

} // namespace qorzen::FlexRay
