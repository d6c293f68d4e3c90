/*
 * Finds devices by asking each family's search in turn, and answers lookups in one table of all
 * supported kinds. A search by serial makes this object take over the matching device from the
 * list just found, and the rest of that list is destroyed on return. The name and type lookups go
 * through the shared table, which is built on first use.
 */
#include "core/device/device.h"
#include "core/device/zentra/zentra_discovery.h"
#include "core/event_manager.h"
#include "core/model_registry.h"
#include "core/sfp/sfp_devices.h"
#include "core/utils.h"

// Discovery and the table of device kinds: the members of device that
// reach every family of devices.
namespace qor::core {

bool device::find(std::string const& serial, event_manager* em) {
    auto found = find_all(em, nullptr);
    // The first match wins. Until there is one, this object is left untouched, so a failed search
    // keeps the current device and event manager.
    for (auto& other : found) {
        if (!other || other->id_ != serial) {
            continue;
        }
        // An open device is closed while its old components are still in place; only then are they
        // dropped and replaced.
        if (is_open()) {
            close();
        }
        recovery_.reset();
        components_.clear();
        info_ = other->info_;
        description_ = std::move(other->description_);
        id_ = std::move(other->id_);
        components_ = std::move(other->components_);
        other->components_.clear();
        recovery_ = std::move(other->recovery_);
        em_ = em;
        // The components still name the found object as owner, and it is destroyed when `found`
        // goes out of scope, so each has to be pointed here first.
        for (auto& [type, component] : components_) {
            component->owner = this;
        }
        // Marks the emptied object as no longer in charge of the device, so that its destruction
        // does not close what was just taken over.
        other->close_on_destroy = false;
        other->info_ = nullptr;
        return true;
    }
    if (em != nullptr) {
        em->add_event("Failed to find device with serial \"" + serial + "\"", event_level::error);
        if (!running_as_root() && !host_has_udev_rules()) {
            em->add_event("Hint: Place QOR udev rules in /etc/udev/rules.d", event_level::info);
        }
    }
    return false;
}

std::vector<std::unique_ptr<device>> device::find_all(event_manager* em, fw_bin* locked) {
    // Only the Zentra search receives `locked`. Its devices come first, so find() prefers them if
    // a serial occurs in both families.
    auto result = find_zentra_devices(em, locked);
    for (auto& sfp : find_qksfp_devices(em)) {
        result.push_back(std::move(sfp));
    }
    return result;
}

std::unordered_map<device_type, device_info const*> const& device::get_info() {
    // Built once, however many threads ask first.
    static std::unordered_map<device_type, device_info const*> const table = [] {
        std::unordered_map<device_type, device_info const*> kinds;
        for (auto* info : get_supported_zentra_devices()) {
            // emplace keeps an existing entry, so a type listed twice keeps its first description,
            // and a Zentra one wins over an SFP one.
            kinds.emplace(info->type, info);
        }
        for (auto* info : get_supported_sfp_devices()) {
            kinds.emplace(info->type, info);
        }
        return kinds;
    }();
    return table;
}

device_info const* device::get_info(std::string const& name) {
    auto const& table = get_info();
    // A generic name on any kind beats a distribution id on any other, hence two full passes. The
    // null checks matter because a std::string must not be compared with a null pointer.
    for (auto const& [type, info] : table) {
        if (info->generic_name != nullptr && name == info->generic_name) {
            return info;
        }
    }
    for (auto const& [type, info] : table) {
        if (info->fw_dist_id != nullptr && name == info->fw_dist_id) {
            return info;
        }
    }
    return nullptr;
}

device_type device::get_type(std::string const& name) {
    auto const* info = get_info(name);
    return info != nullptr ? info->type : device_types::no_kind;
}

char const* device::get_generic_name(device_type type) {
    auto const& table = get_info();
    auto it = table.find(type);
    // Null means either an unknown type or a kind without a generic name, so callers have to check
    // before using it.
    return it == table.end() ? nullptr : it->second->generic_name;
}

} // namespace qor::core
