#pragma once

// Stand-ins for the window, one per role it plays for what is under it:
// each keeps what it was told, so a test of a page or a window needs no main
// window.
#include "gui/dialogs/window_host.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <vector>

namespace qor::core {
class software_updater;
} // namespace qor::core

namespace fake {

// The boxes: errors and popups are kept, confirmations answered `confirm`.
template <class Role> class host_double : public QWidget, public Role {
public:
    QWidget* host_widget() override { return this; }
    qor::core::event_manager* events() override { return run_events; }
    void create_error_dialog(QString const& message) override { errors << message; }
    void create_popup(QString const& text) override { popups << text; }
    bool get_confirmation(QString const& text) override {
        questions << text;
        return confirm;
    }

    qor::core::event_manager* run_events = nullptr;
    bool confirm = true;
    QStringList errors;
    QStringList popups;
    QStringList questions;
};

using box_host = host_double<qor::pd::box_host>;

class page_host : public host_double<qor::pd::page_host> {
public:
    void device_task_ended() override { ++tasks_ended; }
    int tasks_ended = 0;
};

// What the firmware page asks, kept; a base of the device view's stand-in.
template <class Role> class firmware_double : public host_double<Role> {
public:
    qor::core::fw_source* fw_source() override { return store; }
    qor::core::fw_bin* locked_fw_bin() override { return locked; }
    void open_fw_manager() override { ++managers_opened; }
    void flash_device(qor::core::software_updater* updater,
                      std::shared_ptr<qor::core::fw_repo const> package) override {
        flashes.push_back({updater, std::move(package)});
    }
    void flash_accessory(qor::core::accessory_flasher*, unsigned index,
                         std::vector<std::uint8_t>&& image) override {
        accessory_flashes.push_back({index, std::move(image)});
    }
    void firmware_store_changed() override { ++store_changes; }

    struct flash {
        qor::core::software_updater* updater;
        std::shared_ptr<qor::core::fw_repo const> package;
    };
    struct accessory_flash {
        unsigned index;
        std::vector<std::uint8_t> image;
    };
    qor::core::fw_source* store = nullptr;
    qor::core::fw_bin* locked = nullptr;
    int managers_opened = 0;
    int store_changes = 0;
    std::vector<flash> flashes;
    std::vector<accessory_flash> accessory_flashes;
};

using firmware_host = firmware_double<qor::pd::firmware_host>;

// The device view's: the firmware page's and a page's, the settings
// buttons' states, what it said of its settings and each loss it told.
class view_host : public firmware_double<qor::pd::view_host> {
public:
    void device_task_ended() override { ++tasks_ended; }
    void set_settings_buttons_enabled(bool enabled) override { buttons.push_back(enabled); }
    void settings_support_changed(qor::core::device const*, char const* unavailable) override {
        support.push_back(unavailable ? QString(unavailable) : QString());
    }
    void device_lost(QString const& description) override { lost << description; }

    int tasks_ended = 0;
    std::vector<bool> buttons;
    QStringList support;
    QStringList lost;
};

class flash_host : public host_double<qor::pd::flash_host> {
public:
    qor::core::device* shown_device() override { return shown; }
    bool device_task_running() const override { return task_running; }
    void close_and_detach(qor::core::device* device) override { detached.push_back(device); }
    void rebuild_view(qor::core::device* device, QString const& page) override {
        rebuilt.push_back({device, page});
    }

    struct rebuild {
        qor::core::device* device;
        QString page;
    };
    qor::core::device* shown = nullptr;
    bool task_running = false;
    std::vector<qor::core::device*> detached;
    std::vector<rebuild> rebuilt;
};

} // namespace fake
