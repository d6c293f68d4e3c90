#include "core/device/device.h"

#include "core/device/components/communication.h"
#include "core/device/zentra/zentra_discovery.h"
#include "core/event_manager.h"
#include "core/sfp/sfp_devices.h"
#include "core/utils.h"

#include <cstring>

namespace qor::core {

device::device(device_info const* info, event_manager* em, std::string const& description,
               std::string const& id, std::shared_ptr<fw_extract> recovery)
    : info_(info), em_(em), description_(description), id_(id), recovery_(std::move(recovery)) {}

device::~device() {
    if (close_on_destroy && is_open()) {
        close();
    }
    // Members go in reverse order: the recovery package before the components.
}

communication* device::comm() const {
    auto it = components_.find(device_component::type::communication);
    return it == components_.end() ? nullptr : static_cast<communication*>(it->second.get());
}

bool device::open(status_callback callback, unsigned long flags) {
    auto* c = comm();
    return c != nullptr && c->open(std::move(callback), flags);
}

bool device::is_open() const {
    auto* c = comm();
    return c != nullptr && c->is_open();
}

bool device::notify_reopen() {
    auto* c = comm();
    return c != nullptr && c->notify_reopen();
}

void device::close() {
    if (auto* c = comm()) {
        c->close();
    }
}

void device::add_disconnect_handle(std::function<void()> const& handle) {
    if (auto* c = comm()) {
        c->add_disconnect_handle(handle);
    }
}

device_component* device::get(device_component::type type) {
    auto it = components_.find(type);
    return it == components_.end() ? nullptr : it->second.get();
}

device_component const* device::get(device_component::type type) const {
    auto it = components_.find(type);
    return it == components_.end() ? nullptr : it->second.get();
}

void device::add_component(device_component* component) {
    std::unique_ptr<device_component> owned(component);
    if (!owned) {
        return;
    }
    auto const type = owned->get_type();
    if (components_.count(type) != 0) {
        return;
    }
    owned->owner = this;
    components_.emplace(type, std::move(owned));
}

bool device::find(std::string const& serial, event_manager* em) {
    auto found = find_all(em, nullptr);
    for (auto& other : found) {
        if (!other || other->id_ != serial) {
            continue;
        }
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
        for (auto& [type, component] : components_) {
            component->owner = this;
        }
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
    return info != nullptr ? info->type : device_type{8};
}

char const* device::get_generic_name(device_type type) {
    auto const& table = get_info();
    auto it = table.find(type);
    return it == table.end() ? nullptr : it->second->generic_name;
}

} // namespace qor::core
