#pragma once

#include "core/device/components/settings.h"
#include "gui/device/info_page.h"
#include "gui/dialogs/window_host.h"

#include <QFutureWatcher>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qor::core {
class device;
} // namespace qor::core

namespace qor::pd {

class device_settings;
class fw_page;
class info_page;
class page;
class page_viewer;

// The page the main window shows for one device: its page viewer with the
// model's settings page and the component pages, and the background read,
// write and write-defaults of its settings.
class device_view : public QWidget {
    Q_OBJECT

public:
    // What building the view asks of the device, asked once. It waits on the
    // device, so a connect takes it off the GUI thread.
    struct device_reading {
        bool settings_read = false;
        std::optional<info_reading> info; // for a device with hardware information
        // For a device with a software updater: its firmware page's first table.
        std::optional<std::vector<core::chip_info>> chips;
    };
    static device_reading read_device(core::device* device);

    // The view tells `host` (may be null) what the window shows or does.
    device_view(core::device* device, QWidget* parent, view_host* host = nullptr);
    ~device_view() override;

    // Reads the device on this thread, then builds.
    void reload_gui();
    void reload_gui(device_reading reading);
    void reset();
    void update();
    void set_current_view(QString const& name);

    fw_page* get_fw_page() const { return firmware; }
    info_page* get_info_page() const { return info; }
    page_viewer* get_page_viewer() const { return viewer; }
    device_settings* get_settings_page() const { return settings_page.get(); }
    std::uint8_t const* get_settings() const;
    // Why the five settings actions cannot act on this view's device: it has
    // no settings component, or the last build got no settings tree from
    // it. Null when they can.
    char const* settings_unavailable() const;
    std::size_t get_settings_size() const;

    virtual void update_custom() {}
    virtual void commit_custom_changes() {}

    // Whether a read, write or write-defaults task of this view has not been
    // handled yet.
    bool operation_running() const;
    // Blocks until no task of this view runs on the pool; their results are
    // still handled by the event loop.
    void wait_for_operations();
    // Waits for the tasks and drops their results: for a device about to go.
    void drop_operations();

public slots:
    void write_settings();
    void write_default_settings();
    void read_settings();
    void import_settings();
    void export_settings();

private:
    enum class operation { read, write, defaults };

    QFutureWatcher<bool>& watcher_of(operation op);
    void start(operation op);
    void finished(operation op);
    void register_disconnect_handle();
    // The settings pages take input only while no task of this view is to
    // be handled: an edit made meanwhile could not be told apart from what
    // the device returns, and would be half kept.
    void set_pages_editable(bool on);
    void decide_writable();

    core::device* device = nullptr;
    host_ref<view_host> host;
    page_viewer* viewer = nullptr;
    std::unique_ptr<device_settings> settings_page;
    core::settings* settings_component = nullptr;
    fw_page* firmware = nullptr;
    info_page* info = nullptr;
    std::vector<page*> pages;
    bool has_settings_page = false;
    // The settings component gave a settings tree at the last build.
    bool has_settings_tree = false;
    bool built = false;
    bool handle_registered = false;
    QFutureWatcher<bool> read_watcher;
    QFutureWatcher<bool> write_watcher;
    QFutureWatcher<bool> defaults_watcher;
    // Operations started and not yet handled (or dropped).
    int pending = 0;
    // The running operation's task, laid over the settings tree when it has
    // been handled.
    struct running_task {
        core::settings* component;
        core::settings::task task;
    };
    std::shared_ptr<running_task> task;
};

} // namespace qor::pd
