#pragma once

#include "core/device/components/device_component.h"
#include "core/device/components/status_callback.h"
#include "core/device/device_info.h"

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace qor::core {

class event_manager;
class fw_bin;
class fw_extract;

// The program's object for one attached device: its kind, id, description,
// event sink and components, at most one per component type.
class device {
public:
    using component_map =
        std::unordered_map<device_component::type, std::unique_ptr<device_component>>;

    // The recovery package is shared with whatever repository adapter the
    // device library's firmware extension holds over it, so a later
    // discovery that replaces the adapter can never leave it dangling.
    device(device_info const* info, event_manager* em, std::string const& description,
           std::string const& id, std::shared_ptr<fw_extract> recovery);
    ~device();
    device(device const&) = delete;
    device& operator=(device const&) = delete;

    event_manager* em() const { return em_; }

    // Forwarded to the communication component.
    bool open(status_callback callback, unsigned long flags);
    bool is_open() const;
    bool notify_reopen();
    void close();
    void add_disconnect_handle(std::function<void()> const& handle);

    std::string const& describe() const { return description_; }
    std::string const& get_id() const { return id_; }

    bool has(device_component::type type) const { return components_.count(type) != 0; }
    device_component* get(device_component::type type);
    device_component const* get(device_component::type type) const;
    component_map const& get_components() const { return components_; }

    char const* get_fw_dist_id() const { return info_->fw_dist_id; }
    char const* get_generic_name() const { return info_->generic_name; }
    device_type get_type() const { return info_->type; }
    explicit operator bool() const { return info_ != nullptr; }

    // Takes ownership. A second component of a type already present is
    // destroyed at once; the first one stays.
    void add_component(device_component* component);

    std::shared_ptr<fw_extract> const& recovery_firmware() const { return recovery_; }

    // Replaces this device with the attached device of that serial number.
    bool find(std::string const& serial, event_manager* em);

    // Every attached device, built anew on each call: the Zentra family
    // first, then the SFP modules. `locked` is the bundle the program is
    // locked to, or null.
    static std::vector<std::unique_ptr<device>> find_all(event_manager* em, fw_bin* locked);
    static std::unordered_map<device_type, device_info const*> const& get_info();
    // By generic name first, then by firmware distribution id; null if none.
    static device_info const* get_info(std::string const& name);
    // Whether a kind has this firmware distribution id.
    static bool is_known_dist_id(std::string const& id);
    // The type of get_info(name); code 8 (no kind) when no record has it.
    static device_type get_type(std::string const& name);
    static char const* get_generic_name(device_type type);

    // False turns the destructor's close off: a holder that keeps an earlier
    // object over the same library device clears it on the later one.
    bool close_on_destroy = true;

private:
    class communication* comm() const;

    device_info const* info_;
    event_manager* em_;
    std::string description_;
    std::string id_;
    component_map components_;
    std::shared_ptr<fw_extract> recovery_;
};

} // namespace qor::core
