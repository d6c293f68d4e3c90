/*
 * Turns the devices the library finds into core devices. A search asks the library for its devices
 * and wraps each in turn: the library's type is looked up in a map built from the model rows, a
 * recovery firmware is offered to the library's bootloader extension, and the new core device then
 * receives its components. A device whose type has no row is left out of the result without an
 * event. The map's records are shared: core devices and the list of supported kinds are given
 * pointers into it, so its entries must stay in place for the whole run.
 */
#include "core/device/zentra/zentra_discovery.h"

#include "core/curl.h"
#include "core/device/zentra/library_events.h"
#include "core/device/zentra/velmarl_accessory.h"
#include "core/device/zentra/velpell3_phy.h"
#include "core/device/zentra/zentra_communication.h"
#include "core/device/zentra/zentra_disk_formatter.h"
#include "core/device/zentra/zentra_hardware_info.h"
#include "core/device/zentra/zentra_rtc.h"
#include "core/device/zentra/zentra_runelet_script.h"
#include "core/device/zentra/zentra_settings.h"
#include "core/device/zentra/zentra_software_updater.h"
#include "core/device/zentra/zentra_variant_selector.h"
#include "core/event_manager.h"
#include "core/firmware/fw_bin.h"
#include "core/firmware/fw_source.h"
#include "core/firmware/qorzen_repo.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "qorzen/api.h"
#include "qorzen/base/device_type.h"
#include "qorzen/device/device.h"
#include "qorzen/device/device_extension.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qor::core {

namespace {

using qorzen::DeviceType;

// Library device type to the core kind, from the model rows; devices of other
// types are not shown.
std::unordered_map<DeviceType::Enum, device_info> supported_devices = [] {
    std::vector<std::pair<DeviceType::Enum, device_info>> kinds;
    for (auto const& model : model_rows) {
        // A device that reports Unknown therefore finds no record in wrap_zentra_device and is
        // skipped.
        if (model.library_type != DeviceType::Unknown) {
            kinds.push_back({model.library_type,
                             {model.type, model.fw_dist_id,
                              DeviceType::GetGenericProductName(model.library_type)}});
        }
    }
    // The map keeps one record per library type, even if two rows name the same type.
    return std::unordered_map<DeviceType::Enum, device_info>(kinds.begin(), kinds.end());
}();

// The recovery firmware the library may re-flash a silent device with: the
// locked bundle, else the newest local package of the kind that loads. The
// extension shares the package with the core device (the bundle with the
// application), so it stays valid whichever of two objects over one library
// device the holder keeps.
std::shared_ptr<fw_extract> find_recovery_firmware(qorzen::Device& library, device_info const& info,
                                                   event_manager* em, fw_bin* locked) {
    // Without this extension there is nothing to hand a package to, so no local file is searched
    // and no warning is raised.
    auto const extension = library.getExtension("Bootloader");
    if (!extension) {
        return nullptr;
    }
    if (locked != nullptr) {
        // The second argument is a shared owner of the bundle, or null when no shared_ptr holds
        // it; going through weak_from_this avoids the exception shared_from_this would throw then.
        std::unique_ptr<qorzen::Bootloader::FWRepo> repo =
            std::make_unique<qorzen_repo>(*locked, locked->weak_from_this().lock());
        extension->setGenericData(repo.release());
        // Null here is not a failure: it only means the core device gets no package of its own to
        // hold.
        return nullptr;
    }
    curl client(em);
    fw_source const store(&client, em, DEFAULT_FW_DIST_REPO);
    for (auto const& [version, ids] : store.get_local_files()) {
        // Entries with a default version, or without this kind's distribution id, are passed over
        // before their package is read.
        if (version == fw_version{} || ids.count(info.fw_dist_id) == 0) {
            continue;
        }
        auto package = std::make_shared<fw_extract>(store.get_firmware(info.fw_dist_id, version));
        // A package that does not load only moves the search on to the next version, so one bad
        // file does not hide a usable one after it.
        if (!*package) {
            continue;
        }
        std::unique_ptr<qorzen::Bootloader::FWRepo> repo =
            std::make_unique<qorzen_repo>(*package, package);
        extension->setGenericData(repo.release());
        return package;
    }
    // Once per device and run, not with every refresh.
    if (em != nullptr) {
        // The serial is part of the event's key, so two devices of the same product are each
        // warned about.
        em->add_event_once(
            "recovery firmware " + library.getSerial(),
            "Unable to find recovery firmware for the following device: " +
                library.getProductName() +
                ". Please download any firmware for the device. Then, disconnect the "
                "device, refresh the device list, and reconnect.",
            event_level::warning);
    }
    return nullptr;
}

} // namespace

std::vector<device_info*> const& qorzen_get_supported_zentra_devices() {
    // Built once, however many threads ask first.
    static std::vector<device_info*> const dev_info = [] {
        std::vector<device_info*> kinds;
        for (auto& [type, info] : supported_devices) {
            // An unordered_map never moves its elements, even when it rehashes, so these addresses
            // hold as long as no entry is erased.
            kinds.push_back(&info);
        }
        return kinds;
    }();
    return dev_info;
}

std::vector<device_info*> const& get_supported_zentra_devices() {
    return qorzen_get_supported_zentra_devices();
}

std::vector<std::unique_ptr<device_component>>
make_zentra_components(std::shared_ptr<qorzen::Device> const& library, device_info const& info,
                       event_manager* em) {
    std::vector<std::unique_ptr<device_component>> components;
    // Puts each new component into a unique_ptr, so the vector owns it until wrap_zentra_device
    // passes it on.
    auto add = [&components](device_component* component) {
        components.emplace_back(component);
    };

    add(new zentra_communication(library, em));
    add(new zentra_software_updater(library));
    add(new zentra_hardware_info(library));
    add(new zentra_rtc(library));
    // A kind for which no serializer is created gets no settings component at all, rather than one
    // that cannot decode.
    if (auto serializer = isettings_serializer::create(info.type, em)) {
        add(new zentra_settings(library, std::move(serializer)));
    }
    // One non-zero start address, in flash or on the SD card, is enough for the script component.
    if (library->getRuneletStartAddressFlash() || library->getRuneletStartAddressSD()) {
        add(new zentra_runelet_script(library));
    }
    if (library->getDiskCount() != 0) {
        add(new zentra_disk_formatter(library));
    }
    auto const* model = find_model(info.type);
    // A kind without a model row counts as having no extra, so a device gets at most one of the
    // three special components.
    switch (model != nullptr ? model->extra : model_extra::none) {
    case model_extra::variant_selector:
        add(new zentra_variant_selector(library));
        break;
    case model_extra::phy_flasher:
        add(new velpell3_phy(library));
        break;
    case model_extra::accessory_flasher:
        add(new velmarl_accessory(library));
        break;
    case model_extra::none:
        break;
    }
    return components;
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
    // Runs before the core device is built, because the package it returns is moved into the
    // constructor.
    auto recovery = find_recovery_firmware(*library, info, em, locked);
    auto core = std::make_unique<device>(&info, em, library->describe(), library->getSerial(),
                                         std::move(recovery));
    for (auto& component : make_zentra_components(library, info, em)) {
        // Ownership passes from the vector's unique_ptr to the core device, one component at a
        // time and in the order they were made.
        core->add_component(component.release());
    }
    return core;
}

std::vector<std::unique_ptr<device>> qorzen_find_zentra_devices(event_manager* em, fw_bin* locked) {
    // Why nothing was found (no daemon, a bad reply) is the library's to say.
    library_events const reported(em);
    std::vector<std::unique_ptr<device>> result;
    auto const found = qorzen::FindAllDevices();
    // An upper bound: unsupported devices come back null from the wrapping and are not stored.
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
