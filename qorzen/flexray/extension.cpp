/*
 * Ties a device's FlexRay controllers to its online, offline and transmit events. The event
 * handlers and ControllersOf all reach the controllers through getControllers, so whichever runs
 * first creates them. A transmitted FlexRay frame is taken over here and offered to the
 * controllers on its network.
 */
#include "qorzen/flexray/extension.h"

#include "qorzen/message/flexray_message.h"

#include <utility>

namespace qorzen::FlexRay {

namespace {

// The models hand out no more than the two controllers they carry.
constexpr size_t ControllersHandedOut = 2;

} // namespace

Extension::Extension(Device& device, std::vector<Network> networks)
    : DeviceExtension(device), networks(std::move(networks)) {}

const std::vector<std::shared_ptr<Controller>>& Extension::getControllers() const {
    // Concurrent first callers wait for one construction. The device must already be owned by a
    // shared_ptr, or the controllers would keep an empty weak_ptr for good.
    std::call_once(made, [this] {
        const std::weak_ptr<Device> owner = device.weak_from_this();
        for (size_t i = 0; i < networks.size(); ++i)
            controllers.push_back(
                std::make_shared<Controller>(owner, static_cast<uint8_t>(i), networks[i]));
    });
    return controllers;
}

void Extension::AddTo(Device& device) {
    const Network flexRay01(Network::NetID::FlexRay_01);
    device.addExtension(std::make_shared<Extension>(device, std::vector{flexRay01, flexRay01}));
}

std::vector<std::shared_ptr<Controller>> Extension::ControllersOf(const Device& device) {
    const auto extension = device.getExtensionOfType<Extension>();
    if (!extension)
        return {};
    const auto& controllers = extension->getControllers();
    std::vector<std::shared_ptr<Controller>> out;
    for (size_t i = 0; i < ControllersHandedOut && i < controllers.size(); ++i)
        if (controllers[i])
            out.push_back(controllers[i]);
    return out;
}

void Extension::onGoOnline() {
    // Every flagged controller is asked to get ready before the first is started. Each call has
    // its own timeout, so two controllers can block for 4 x 2000 ms with the default timing.
    for (const auto& controller : getControllers())
        if (controller->startWhenGoingOnline)
            controller->getReady(controller->getTiming().start);
    for (const auto& controller : getControllers())
        if (controller->startWhenGoingOnline)
            controller->start(controller->getTiming().start);
}

void Extension::onGoOffline() {
    for (const auto& controller : getControllers())
        controller->halt(controller->getTiming().halt);
}

bool Extension::transmitHook(const std::shared_ptr<Frame>& frame, bool& success) {
    // True leaves the frame to the caller; false means it was taken over, with the outcome in
    // `success`.
    if (!frame || frame->network.getType() != Network::Type::FlexRay)
        return true;
    success = false;
    const auto message = std::dynamic_pointer_cast<FlexRayMessage>(frame);
    if (!message)
        return false;
    // There is no early exit: controllers sharing a network ID, as AddTo sets up, are each offered
    // the message, and one success is enough.
    for (const auto& controller : getControllers())
        if (controller->getNetwork().getNetID() == frame->network.getNetID() &&
            controller->transmit(message))
            success = true;
    return false;
}

} // namespace qorzen::FlexRay
