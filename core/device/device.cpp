/*
 * Keeps an attached device's components in a map keyed by type and forwards connection calls to
 * the communication component. Each of those calls looks the component up anew, so a device
 * without one answers false or does nothing. The map owns the components and each points back to
 * its device, so pointers handed out by the lookups end with the device.
 */
#include "core/device/device.h"

#include "core/device/components/communication.h"
#include "core/model_registry.h"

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

// Read from the model rows, not the kinds table: the firmware store asks,
// and the table is built by the discovery above it.
bool device::is_known_dist_id(std::string const& id) {
    for (auto const& row : model_rows) {
        // Rows without a distribution id are skipped first, since comparing a std::string with a
        // null pointer is undefined.
        if (row.fw_dist_id != nullptr && id == row.fw_dist_id) {
            return true;
        }
    }
    return false;
}

communication* device::comm() const {
    auto it = components_.find(device_component::type::communication);
    // The cast is unchecked: it relies on a component that reports this type really deriving from
    // communication.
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
    // Owned from the first line, so the early return for a duplicate type deletes the rejected
    // component.
    std::unique_ptr<device_component> owned(component);
    if (!owned) {
        return;
    }
    // Read before the move below, because owned is empty afterwards.
    auto const type = owned->get_type();
    if (components_.count(type) != 0) {
        return;
    }
    owned->owner = this;
    components_.emplace(type, std::move(owned));
}

} // namespace qor::core
