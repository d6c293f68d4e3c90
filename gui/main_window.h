#pragma once

#include "core/device/components/status_callback.h"
#include "core/device/device.h"
#include "gui/dialogs/window_host.h"
#include "gui/widgets/error_page.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QAction;
class QActionGroup;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace qor::core {
class accessory_flasher;
class event_manager;
class fw_bin;
class fw_repo;
class software_updater;
} // namespace qor::core

namespace qor::pd {

class busy_notice;
class combo_box;
class fw_progress_window;
class home_page;

class main_window : public QMainWindow, public window_host {
    Q_OBJECT

public:
    enum class state : std::uint8_t {
        home = 0,
        device = 1,
    };

    using device_map = std::unordered_map<QString, std::unique_ptr<core::device>>;
    using discovery = std::function<std::vector<std::unique_ptr<core::device>>(core::event_manager*,
                                                                               core::fw_bin*)>;

    // Replaces device discovery, for tests that serve scripted devices; an
    // empty function restores core::device::find_all.
    static void set_discovery(discovery d);

    explicit main_window(QWidget* parent = nullptr);
    ~main_window() override;

    // The size a new window takes when the screen has room for it.
    static QSize default_size();

    void change_main_widget(QWidget* page, state s);
    void go_to_home_page();
    void update_state(state s);
    void set_settings_buttons_enabled(bool enabled) override;
    // The settings buttons and the import and export actions act on the
    // device's settings as its view last read them; without those they are
    // disabled, saying why (`unavailable`, null when they can act).
    void show_settings_support(char const* unavailable);

    void add_event(QString const& text, error_page::level lvl, error_page::action act);
    void log(QString const& text);
    bool get_confirmation(QString const& text) override;
    void create_popup(QString const& text) override;
    void open_fw_manager() override;

    // What the views, pages and windows under the window ask of it.
    core::event_manager* events() override;
    core::fw_source* fw_source() override;
    core::fw_bin* locked_fw_bin() override;
    QWidget* host_widget() override { return this; }
    core::device* shown_device() override { return get_current_device(); }
    void device_lost(QString const& description) override;
    void rebuild_view(core::device* device, QString const& page) override;
    void settings_support_changed(core::device const* device, char const* unavailable) override;
    void firmware_store_changed() override;

    device_map& get_current_devices();
    core::device* get_device(QString const& description);
    core::device* get_device(std::string const& description);
    core::device* get_current_device();

    static QColor get_font_color();
    static QColor get_default_background();
    static QColor get_dark_background();

    error_page* get_error_tray() const { return error_tray; }
    QSplitter* get_splitter() const { return splitter; }
    combo_box* get_device_selector() const { return device_selector; }
    // What the window is busy with: a connect, a device search.
    busy_notice* get_busy_notice() const { return busy; }
    state get_state() const { return current_state; }

    // Starts connecting and returns: the open and the first reading of the
    // device run on connect_thread, the view is built when they end.
    void connect_device(QString const& text);
    bool connect_running() const { return connect_thread.joinable(); }
    // A search for devices runs; the window waits for its end, painting.
    bool refresh_running() const { return refreshing; }
    void update_connect_button(bool connected);
    void update_combo_connection_dots();
    QList<QString> const& get_recent_devices() const { return recent_devices; }
    QPushButton* get_connect_button() const { return connect_button; }
    QStackedWidget* get_page_stack() const { return page_stack; }

    // Both return at once; the flash runs on flash_thread, which shares the
    // package, so a view rebuilt meanwhile cannot free it.
    void flash_device(core::software_updater* updater,
                      std::shared_ptr<core::fw_repo const> package) override;
    void flash_accessory(core::accessory_flasher* flasher, unsigned index,
                         std::vector<std::uint8_t>&& image) override;

    fw_progress_window* get_progress_window() const { return fw_window.get(); }
    // A flash, a connect or a disk format uses a device on its own thread,
    // or a device is being closed on the pool.
    bool device_task_running() const override {
        return flash_running || connect_running() || closes_running > 0 || format_running();
    }
    // A task a device's page ran on its own thread (a disk format) has ended:
    // what waited for it runs now.
    void device_task_ended() override { run_deferred(); }
    // Closes the device on the pool and then detaches it, taking it out of
    // the device list; refreshes and detaches wait for the close meanwhile.
    void close_and_detach(core::device* device) override;

signals:
    void flash_status_change(core::status_type kind, QString text, std::optional<double> progress);

private slots:
    void on_device_selection(QString const& text);
    void toggle_error_tray();
    void toggle_connect();

public slots:
    void refresh_devices();
    void detach(qor::core::device const* device, bool remove_list);
    void detach(QString const& device_description, bool remove_list);
    void create_error_dialog(QString const& message) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void open_error_tray();
    void fit_toolbar();
    QPushButton* make_button(char const* text, char const* name);
    // Takes a device's view out of the window; false when it has none.
    bool remove_view(QString const& description);
    // Tells the user these devices can no longer be found: in the one box
    // that says so, which names the devices lost while it is open too.
    // False when that box was open already (its caller goes on after it).
    bool report_lost(QStringList const& descriptions);
    void reset_progress_window();
    void show_progress_window();
    void close_progress_window();
    // flash_status_change is emitted from the flash and connect threads.
    static void register_status_types();
    core::status_callback flash_status_callback();
    void start_flash(std::function<void()> body);
    void flash_ended();
    struct connect_result;
    void connect_ended(QString const& text, connect_result const& result);
    // Discovery on a thread of its own, the window's events (but the user's
    // input) handled until it ends.
    std::vector<std::unique_ptr<core::device>> find_devices(core::event_manager* events,
                                                            core::fw_bin* bundle);
    // The refreshes and detaches held back while a device task ran.
    void run_deferred();
    // Whether a listed device's disk is being formatted.
    bool format_running() const;

    state current_state = state::home;
    state previous_state = state::home;
    combo_box* device_selector = nullptr;
    busy_notice* busy = nullptr;
    home_page* home_widget = nullptr;
    error_page* error_tray = nullptr;
    QStackedWidget* page_stack = nullptr;
    QWidget* central = nullptr;
    QVBoxLayout* central_layout = nullptr;
    QSplitter* splitter = nullptr;
    QToolBar* toolbar = nullptr;
    QPushButton* connect_button = nullptr;
    QPushButton* logs_button = nullptr;
    QList<QString> recent_devices;
    QPushButton* write_button = nullptr;
    QPushButton* defaults_button = nullptr;
    QPushButton* read_button = nullptr;
    QAction* read_action = nullptr;
    QAction* write_action = nullptr;
    QAction* defaults_action = nullptr;
    QAction* import_action = nullptr;
    QAction* export_action = nullptr;
    QMetaObject::Connection read_connection;
    QMetaObject::Connection write_connection;
    QMetaObject::Connection defaults_connection;
    QMetaObject::Connection import_connection;
    QMetaObject::Connection export_connection;
    std::thread flash_thread;
    std::thread connect_thread;
    // Set from a flash's start until its thread has ended; refreshes and
    // detaches wait for it and for a connect, as they may destroy the device
    // being used.
    bool flash_running = false;
    // What show_settings_support was last told (the buttons start enabled):
    // an operation's end enables them only when they can act.
    bool settings_supported = true;
    int closes_running = 0;
    QList<QFuture<void>> closes;
    std::unique_ptr<fw_progress_window> fw_window;
    bool refresh_deferred = false;
    bool refreshing = false;
    // The box that tells of lost devices while it is open, and what it names.
    QPointer<QMessageBox> loss_box;
    QStringList lost_shown;
    QStringList deferred_detaches;
};

} // namespace qor::pd
