#pragma once

#include "core/firmware/fw_source.h"
#include "gui/device/device_closer.h"
#include "gui/theme/theme.h"
#include "gui/widgets/error_page.h"

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

class QObject;

namespace qor::core {
class event_manager;
class logger;
class scheduler;
class device;
class curl;
class fw_source;
class fw_bin;
} // namespace qor::core

namespace qor::pd {

class event_sink;
class main_window;

inline constexpr char const* FW_DIST_REPO_SETTING_STRING = "FwDistRepo";
inline constexpr char const* THEME_SETTING_STRING = "Theme";
inline constexpr char const* INI_SUBPATH = "config/qor-pd.ini";
inline constexpr char const* DEFAULT_FW_DIST_REPO = core::DEFAULT_FW_DIST_REPO;

struct app_settings {
    std::string fw_dist_repo = DEFAULT_FW_DIST_REPO;
    theme::theme_type theme = theme::automatic;
};

// The process-wide application: owns the core services, the settings record
// and reaches the main window while it exists.
class application {
public:
    static application* get_instance();

    // Runs with the window shown, before the first refresh: what it returns
    // lives as long as the event loop.
    using window_shown = std::function<std::unique_ptr<QObject>(main_window&)>;

    // Start-up, the event loop and the window's tear-down; the exit status.
    // A test program drives the window through `shown`; the program has none.
    int exec(int& argc, char** argv, window_shown const& shown = {});

    static core::event_manager* event_manager();
    static core::logger* logger();
    static core::fw_source* fw_source();
    static app_settings* settings();
    static core::fw_bin* fw_bin();
    static bool lock_fw_bin();
    // exec locks the run to the bundle of "--fwbin"; tests lock to one of
    // their own (null unlocks).
    static void set_fw_bin(std::shared_ptr<core::fw_bin> bundle);

    // Null before the window is built and again once its tear-down begins.
    main_window* get_window() const;
    // exec sets and clears it around the window's life; tests that build a
    // window of their own set it the same way.
    void set_window(main_window* w) { window.store(w); }
    // exec makes the firmware store; tests give one over their own folders.
    void set_fw_source(std::unique_ptr<core::fw_source> source);
    void apply_theme(theme::theme_type choice);

    void log(QString const& text);
    void add_event(QString const& text, error_page::level lvl, error_page::action act);
    void create_error_dialog(QString const& message);
    void create_popup(QString const& text);
    core::device* get_current_device();
    // The found devices by description text (product name, blank, serial).
    static std::unordered_map<QString, std::unique_ptr<core::device>>& devices();
    // Closes and destroys a device the window has let go, away from the
    // window's thread; wait_for_released_devices returns once all have gone.
    static void release_device(std::unique_ptr<core::device> device);
    // Closes it the same way now, but keeps the object while the hold lives.
    static std::shared_ptr<void> close_kept_device(std::unique_ptr<core::device> device);
    // Lets every listed device go at once and waits until all have gone: the
    // closes wait out their bounds together.
    static void release_all_devices();
    static void wait_for_released_devices();
    static bool released_devices_gone();

    application();
    ~application();
    application(application const&) = delete;
    application& operator=(application const&) = delete;

private:
    std::atomic<main_window*> window{nullptr};
    std::unique_ptr<core::curl> curl_;
    std::unique_ptr<core::scheduler> scheduler_;
    std::unique_ptr<core::logger> logger_;
    std::unique_ptr<core::event_manager> events_;
    // Before the event manager and the client it reports through and asks.
    std::unique_ptr<core::fw_source> fw_source_;
    std::unique_ptr<app_settings> settings_;
    // The bundle named by "--fwbin", or null; before the devices, whose
    // recovery adapters share it and may reach it while they close.
    std::shared_ptr<core::fw_bin> bundle_;
    // Before the event manager goes: devices closing at exit still report.
    std::unordered_map<QString, std::unique_ptr<core::device>> devices_;
    // Shared with the event manager's callback, which outlives this object's
    // window; detached before the window goes.
    std::shared_ptr<event_sink> sink_;
    // Last, so gone first: the devices it still closes report through the
    // event manager.
    device_closer closer_;
};

} // namespace qor::pd
