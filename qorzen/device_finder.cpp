#include "qorzen/device_finder.h"

#include "qorzen/base/found_device.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/drivers/cdcacm.h"
#include "qorzen/drivers/dxx.h"
#include "qorzen/drivers/pcap.h"
#include "qorzen/drivers/tetherd.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace qorzen {

namespace {

// Never reads past the field, terminated or not.
std::string_view SerialOf(const FoundDevice& found) {
    return {found.serial, strnlen(found.serial, sizeof(found.serial))};
}

bool SeenIn(const std::vector<FoundDevice>& found, std::string_view serial) {
    return std::any_of(found.begin(), found.end(),
                       [&](const FoundDevice& entry) { return SerialOf(entry) == serial; });
}

void AskTransports(std::vector<FoundDevice>& found) {
    if (Tetherd::Enabled()) {
        Tetherd::Find(found);
        return;
    }
    PCAP::Find(found);
    CDCACM::Find(found);
    DXX::Find(found);
}

} // namespace

std::vector<std::shared_ptr<Device>> DeviceFinder::FindAll() {
    static std::vector<FoundDevice> newDriverFoundDevices;
    static std::vector<std::weak_ptr<Device>> foundDevices;

    newDriverFoundDevices.clear();
    AskTransports(newDriverFoundDevices);

    // Forget devices that were released, not seen in this call, or lost: a
    // lost one may still be held (and its driver count as open, or its close
    // have cleared the mark) while its serial is served again, which then
    // needs an object of its own.
    std::erase_if(foundDevices, [](const std::weak_ptr<Device>& known) {
        const auto device = known.lock();
        return !device || device->isDisconnected() || device->closedAfterLoss() ||
               !SeenIn(newDriverFoundDevices, device->getRecord().getSerial());
    });

    // What is already known keeps its object.
    std::erase_if(newDriverFoundDevices, [](const FoundDevice& found) {
        return std::any_of(foundDevices.begin(), foundDevices.end(),
                           [&](const std::weak_ptr<Device>& known) {
                               const auto device = known.lock();
                               return device && device->getRecord().getSerial() == SerialOf(found);
                           });
    });

    std::vector<std::shared_ptr<Device>> made;
    made.reserve(newDriverFoundDevices.size());
    for (const auto& found : newDriverFoundDevices) {
        // Serials no model claims are left alone, without an event.
        if (auto device = ModelFactory::Make(found))
            made.push_back(std::move(device));
    }

    for (const auto& device : made) {
        device->addExtension(std::make_shared<Bootloader::Extension>(*device));
        foundDevices.push_back(device);
    }

    std::vector<std::shared_ptr<Device>> result;
    result.reserve(foundDevices.size());
    for (const auto& known : foundDevices) {
        if (auto device = known.lock())
            result.push_back(std::move(device));
    }
    return result;
}

const std::vector<DeviceType>& DeviceFinder::GetSupportedDevices() {
    // The listed rows' types, in the rows' order.
    static const std::vector<DeviceType> supported = [] {
        std::vector<DeviceType> types;
        for (const ModelInfo& row : ModelInfo::All())
            if (row.listed)
                types.push_back(row.type);
        return types;
    }();
    return supported;
}

} // namespace qorzen
