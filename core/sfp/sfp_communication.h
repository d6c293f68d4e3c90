#pragma once

#include "core/device/components/communication.h"

#include <memory>

class sfp_handle;

namespace qor::core {
class software_updater;
}

// "Opening" a module: the carrier bus is open already, so this checks that
// the same module still sits in the slot, points the slot switch at it,
// re-flashes a module stuck in its bootloader from the local firmware store
// and drives its control lines to their defaults. Owns the module handle
// that every component of the device uses.
class sfp_communication : public qor::core::communication {
public:
    // Flag of open: leave the control lines as they are.
    static constexpr unsigned long keep_io_levels = 1;

    sfp_communication(qor::core::software_updater* updater, std::unique_ptr<sfp_handle> handle);
    ~sfp_communication() override;

    bool open(qor::core::status_callback callback, unsigned long flags) override;
    bool is_open() const override { return open_; }
    bool notify_reopen() override;
    // Nothing reaches the module.
    bool close() override;
    // A module never reports its loss: the handle is dropped.
    void add_disconnect_handle(std::function<void()> const& handle) override;

    sfp_handle* handle() const { return handle_.get(); }

private:
    bool same_module();
    bool recover(qor::core::status_callback const& callback);
    bool set_default_levels();
    void error(char const* text) const;

    qor::core::software_updater* updater_;
    std::unique_ptr<sfp_handle> handle_;
    bool open_ = false;
};
