#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <vector>

namespace qor::core {
class accessory_flasher;
class device;
class event_manager;
class fw_bin;
class fw_repo;
class fw_source;
class software_updater;
} // namespace qor::core

namespace qor::pd {

// What the window does for the views, pages and windows under it. Each of
// them is handed the window as this interface and tells it through it; none
// reaches up for the window itself.
class window_host {
public:
    // The run's services; null where the run has none.
    virtual core::event_manager* events() = 0;
    virtual core::fw_source* fw_source() = 0;
    // The bundle the run is locked to, or null when it is not locked.
    virtual core::fw_bin* locked_fw_bin() = 0;

    // The window itself, which its boxes and windows belong to.
    virtual QWidget* host_widget() = 0;
    virtual void create_error_dialog(QString const& message) = 0;
    virtual void create_popup(QString const& text) = 0;
    virtual bool get_confirmation(QString const& text) = 0;

    // The device the window shows, or null.
    virtual core::device* shown_device() = 0;
    // A flash, a connect, a disk format or a device close runs.
    virtual bool device_task_running() const = 0;
    // A task a page ran on its own thread has ended: what waited runs now.
    virtual void device_task_ended() = 0;
    virtual void close_and_detach(core::device* device) = 0;
    // The device of this description was lost: the window lets it go.
    virtual void device_lost(QString const& description) = 0;
    // Rebuilds the device's view from the device and shows its page `page`.
    virtual void rebuild_view(core::device* device, QString const& page) = 0;

    virtual void set_settings_buttons_enabled(bool enabled) = 0;
    // Whether the view of `device` can act on its settings: null when it
    // can, else why not.
    virtual void settings_support_changed(core::device const* device, char const* unavailable) = 0;

    virtual void open_fw_manager() = 0;
    virtual void flash_device(core::software_updater* updater,
                              std::shared_ptr<core::fw_repo const> package) = 0;
    virtual void flash_accessory(core::accessory_flasher* flasher, unsigned index,
                                 std::vector<std::uint8_t>&& image) = 0;
    // The local firmware store changed: every device's firmware page
    // shows it again.
    virtual void firmware_store_changed() = 0;

protected:
    ~window_host() = default;
};

// The host as held by what may outlive the window or go during its
// tear-down: null once the window is gone or no longer whole. Used on the
// GUI thread only.
class host_ref {
public:
    host_ref() = default;
    host_ref(window_host* host) : object(host ? host->host_widget() : nullptr) {}

    window_host* get() const { return dynamic_cast<window_host*>(object.data()); }

private:
    QPointer<QObject> object;
};

} // namespace qor::pd
