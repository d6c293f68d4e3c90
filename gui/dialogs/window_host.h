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

// What the window does for the views, pages and windows under it, split by
// who asks: each is handed the window as the narrowest role it needs and
// tells it through that; none reaches up for the window itself.

// Boxes and the run's events: what anything under the window may ask.
class box_host {
public:
    // The window itself, which its boxes and windows belong to.
    virtual QWidget* host_widget() = 0;
    // The run's events; null where the run has none.
    virtual core::event_manager* events() = 0;
    virtual void create_error_dialog(QString const& message) = 0;
    virtual void create_popup(QString const& text) = 0;
    virtual bool get_confirmation(QString const& text) = 0;

protected:
    ~box_host() = default;
};

// A settings page's (the disk formatter's): the boxes, and the end of a
// task it ran on its own thread.
class page_host : public virtual box_host {
public:
    // A task a page ran on its own thread has ended: what waited runs now.
    virtual void device_task_ended() = 0;

protected:
    ~page_host() = default;
};

// The firmware page's and the firmware manager's: the store, the bundle
// the run is locked to, and the flashes.
class firmware_host : public virtual box_host {
public:
    // Null where the run has no store.
    virtual core::fw_source* fw_source() = 0;
    // The bundle the run is locked to, or null when it is not locked.
    virtual core::fw_bin* locked_fw_bin() = 0;
    virtual void open_fw_manager() = 0;
    virtual void flash_device(core::software_updater* updater,
                              std::shared_ptr<core::fw_repo const> package) = 0;
    virtual void flash_accessory(core::accessory_flasher* flasher, unsigned index,
                                 std::vector<std::uint8_t>&& image) = 0;
    // The local firmware store changed: every device's firmware page
    // shows it again.
    virtual void firmware_store_changed() = 0;

protected:
    ~firmware_host() = default;
};

// The flash progress window's: what becomes of the device after a flash.
class flash_host : public virtual box_host {
public:
    // The device the window shows, or null.
    virtual core::device* shown_device() = 0;
    // A flash, a connect, a disk format or a device close runs.
    virtual bool device_task_running() const = 0;
    virtual void close_and_detach(core::device* device) = 0;
    // Rebuilds the device's view from the device and shows its page `page`.
    virtual void rebuild_view(core::device* device, QString const& page) = 0;

protected:
    ~flash_host() = default;
};

// The device view's: what it hands its pages, and what it tells of its
// device's settings and loss.
class view_host : public page_host, public firmware_host {
public:
    virtual void set_settings_buttons_enabled(bool enabled) = 0;
    // Whether the view of `device` can act on its settings: null when it
    // can, else why not.
    virtual void settings_support_changed(core::device const* device, char const* unavailable) = 0;
    // The device of this description was lost: the window lets it go.
    virtual void device_lost(QString const& description) = 0;

protected:
    ~view_host() = default;
};

// Every role: what the main window is.
class window_host : public view_host, public flash_host {
protected:
    ~window_host() = default;
};

// The host as held by what may outlive the window or go during its
// tear-down: null once the window is gone or no longer whole. Used on the
// GUI thread only.
template <class Role> class host_ref {
public:
    host_ref() = default;
    host_ref(Role* host) : object(host ? host->host_widget() : nullptr) {}

    Role* get() const { return dynamic_cast<Role*>(object.data()); }

private:
    QPointer<QObject> object;
};

} // namespace qor::pd
