#pragma once

#include "qorzen/device/device_extension.h"
#include "qorzen/flexray/controller.h"

#include <memory>
#include <vector>

namespace qorzen::FlexRay {

// One controller per FlexRay network of the device: brought up when the
// device goes online, halted when it goes offline, and the way FlexRay
// frames are transmitted.
class Extension : public DeviceExtension {
public:
    Extension(Device& device, const std::vector<Network>& networks);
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

    const std::vector<std::shared_ptr<Controller>>& getControllers() const { return controllers; }

private:
    std::vector<std::shared_ptr<Controller>> controllers;
};

} // namespace qorzen::FlexRay
