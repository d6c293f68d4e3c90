#include "qorzen/device/device.h"
#include "qorzen/message/script_status_message.h"

#include <chrono>

namespace qorzen {

namespace {

using namespace std::chrono_literals;

// Stop and start are answered by any message on the device network.
std::shared_ptr<MessageFilter> DeviceNetworkFilter() {
    auto filter = std::make_shared<MessageFilter>(Network::NetID::Device);
    filter->networkType = Network::GetTypeOfNetID(Network::NetID::Device, false);
    filter->allowInternal = filter->networkType == Network::Type::Internal;
    return filter;
}

} // namespace

std::shared_ptr<ScriptStatusMessage> Device::getScriptStatus() {
    static const auto filter = [] {
        auto f = std::make_shared<MessageFilter>(Message::Type::ScriptStatus);
        f->allowInternal = true;
        return f;
    }();
    auto reply =
        request([this] { return com && com->sendCommand(Command::ScriptStatus); }, filter, 3000ms);
    auto status = std::dynamic_pointer_cast<ScriptStatusMessage>(reply);
    if (!status)
        raise(APIEvent::Type::NoDeviceResponse);
    return status;
}

// 0x42 stops the running script; any message on the device network answers.
bool Device::stopScript() {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    if (!request([this] { return com->sendCommand(Command::ClearScript); }, DeviceNetworkFilter(),
                 500ms)) {
        raise(APIEvent::Type::NoDeviceResponse);
        return false;
    }
    return true;
}

bool Device::startScript(Disk::MemoryType memory) {
    if (!isOpen()) {
        raise(APIEvent::Type::DeviceCurrentlyClosed);
        return false;
    }
    const std::vector<uint8_t> args{
        static_cast<uint8_t>(memory == Disk::MemoryType::Flash ? 0 : 1)};
    if (!request([this, &args] { return com->sendCommand(Command::StartScript, args); },
                 DeviceNetworkFilter(), 2000ms)) {
        raise(APIEvent::Type::NoDeviceResponse);
        return false;
    }
    return true;
}

// Clearing and uploading are not part of this build yet: they report the
// missing feature and do nothing.
bool Device::clearScript(Disk::MemoryType) {
    raise(APIEvent::Type::NotSupported);
    return false;
}

bool Device::uploadRunelet(std::istream&, Disk::MemoryType) {
    raise(APIEvent::Type::NotSupported);
    return false;
}

} // namespace qorzen
