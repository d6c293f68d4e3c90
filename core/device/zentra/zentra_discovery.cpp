#include "core/device/zentra/zentra_discovery.h"

#include "core/device/zentra/zentra_communication.h"
#include "core/device/zentra/zentra_settings.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "qorzen/api.h"
#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"
#include "qorzen/device/device_type.h"

#include <unordered_map>

namespace qor::core {

namespace {

using qorzen::DeviceType;

device_info row(DeviceType::Enum type, std::uint32_t code, char const* fw_dist_id) {
    return {device_type{code}, fw_dist_id, DeviceType::GetGenericProductName(type)};
}

// Library device type to the core kind; devices of other types are not shown.
std::unordered_map<DeviceType::Enum, device_info> supported_devices = {
    {DeviceType::ONYX3, row(DeviceType::ONYX3, 1, "onyx3")},
    {DeviceType::ONYX3T1SLIN, row(DeviceType::ONYX3T1SLIN, 22, "onyx3")},
    {DeviceType::TEAL2, row(DeviceType::TEAL2, 2, "onyx3")},
    {DeviceType::VELPell2, row(DeviceType::VELPell2, 9, "velpell2")},
    {DeviceType::VELPell3, row(DeviceType::VELPell3, 10, "velpell3")},
    {DeviceType::VELPellT1S, row(DeviceType::VELPellT1S, 11, "velpellt1s")},
    {DeviceType::Tollbus4_1, row(DeviceType::Tollbus4_1, 15, "tbus4")},
    {DeviceType::Tollbus4_2, row(DeviceType::Tollbus4_2, 16, "tbus4")},
    {DeviceType::Tollbus4_4, row(DeviceType::Tollbus4_4, 17, "tbus4")},
    {DeviceType::Tollbus4_2EL, row(DeviceType::Tollbus4_2EL, 18, "tbus4")},
    {DeviceType::Tollbus4Industrial, row(DeviceType::Tollbus4Industrial, 19, "tbus4")},
    {DeviceType::VELA2B, row(DeviceType::VELA2B, 3, "vela2b")},
    {DeviceType::VELBrontal, row(DeviceType::VELBrontal, 4, "velbrontal")},
    {DeviceType::VELTessel, row(DeviceType::VELTessel, 12, "veltessel")},
    {DeviceType::VELBrontal2, row(DeviceType::VELBrontal2, 5, "velbrontal2")},
    {DeviceType::VELTessel2, row(DeviceType::VELTessel2, 13, "veltessel2")},
    {DeviceType::VELKite2, row(DeviceType::VELKite2, 14, "velkite2")},
    {DeviceType::ZentraSpan, row(DeviceType::ZentraSpan, 20, "span")},
    {DeviceType::ONYX3FlexRay, row(DeviceType::ONYX3FlexRay, 21, "onyx3")},
    {DeviceType::VELLark2, row(DeviceType::VELLark2, 6, "vellark")},
    {DeviceType::VELLark3, row(DeviceType::VELLark3, 7, "vellark3")},
    {DeviceType::ONYX2, row(DeviceType::ONYX2, 0, "onyx2")},
    {DeviceType::VELMarl, row(DeviceType::VELMarl, 23, "velmarl")},
    {DeviceType::VELMarlXL, row(DeviceType::VELMarlXL, 24, "velmarl")},
    {DeviceType::VELHolm, row(DeviceType::VELHolm, 25, "velholm")},
    {DeviceType::Glimbus, row(DeviceType::Glimbus, 26, "glimbus")},
    {DeviceType::VELwBMS, row(DeviceType::VELwBMS, 27, "velbms")},
};

// The recovery firmware the library may re-flash a silent device with. No
// firmware store is built yet, so none is ever found: a device whose
// library offers re-flashing is told so and listed without it.
std::shared_ptr<fw_extract> find_recovery_firmware(qorzen::Device& library, event_manager* em,
                                                   fw_bin* locked) {
    if (!library.getExtension("Bootloader") || locked != nullptr) {
        return nullptr;
    }
    if (em != nullptr) {
        em->add_event("Unable to find recovery firmware for the following device: " +
                          library.getProductName() +
                          ". Please download any firmware for the device. Then, disconnect the "
                          "device, refresh the device list, and reconnect.",
                      event_level::warning);
    }
    return nullptr;
}

} // namespace

std::vector<device_info*> const& qorzen_get_supported_zentra_devices() {
    static std::vector<device_info*> dev_info;
    if (dev_info.empty()) {
        for (auto& [type, info] : supported_devices) {
            dev_info.push_back(&info);
        }
    }
    return dev_info;
}

std::vector<device_info*> const& get_supported_zentra_devices() {
    return qorzen_get_supported_zentra_devices();
}

std::unique_ptr<device> wrap_zentra_device(std::shared_ptr<qorzen::Device> const& library,
                                           event_manager* em, fw_bin* locked) {
    if (!library) {
        return nullptr;
    }
    auto it = supported_devices.find(static_cast<DeviceType::Enum>(library->getRecord().type));
    if (it == supported_devices.end()) {
        return nullptr;
    }
    device_info const& info = it->second;
    auto recovery = find_recovery_firmware(*library, em, locked);
    auto core = std::make_unique<device>(&info, em, library->describe(), library->getSerial(),
                                         std::move(recovery));
    auto serializer = isettings_serializer::create(info.type, em);

    core->add_component(new zentra_communication(library, em));
    if (serializer) {
        core->add_component(new zentra_settings(library, std::move(serializer)));
    }
    return core;
}

std::vector<std::unique_ptr<device>> qorzen_find_zentra_devices(event_manager* em, fw_bin* locked) {
    std::vector<std::unique_ptr<device>> result;
    auto const found = qorzen::FindAllDevices();
    result.reserve(found.size());
    for (auto const& library : found) {
        if (auto core = wrap_zentra_device(library, em, locked)) {
            result.push_back(std::move(core));
        }
    }
    return result;
}

std::vector<std::unique_ptr<device>> find_zentra_devices(event_manager* em, fw_bin* locked) {
    return qorzen_find_zentra_devices(em, locked);
}

} // namespace qor::core
