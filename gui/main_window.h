#pragma once

#include "gui/error_page.h"

#include <QColor>
#include <QList>
#include <QMainWindow>
#include <QMetaObject>
#include <QString>
#include <cstdint>
#include <string>

class QAction;
class QActionGroup;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace qor::core {
class device;
}

namespace qor::pd {

class combo_box;
class home_page;

class main_window : public QMainWindow {
    Q_OBJECT

public:
    enum class state : std::uint8_t {
        home = 0,
        device = 1,
    };

    explicit main_window(QWidget* parent = nullptr);
    ~main_window() override;

    void change_main_widget(QWidget* page, state s);
    void go_to_home_page();
    void update_state(state s);
    void set_settings_buttons_enabled(bool enabled);

    void add_event(QString const& text, error_page::level lvl, error_page::action act);
    void log(QString const& text);
    bool get_confirmation(QString const& text);
    void create_popup(QString const& text);
    void open_fw_manager();

    core::device* get_device(QString const& description);
    core::device* get_device(std::string const& description);
    core::device* get_current_device();

    static QColor get_font_color();
    static QColor get_default_background();
    static QColor get_dark_background();

    error_page* get_error_tray() const { return error_tray; }
    QSplitter* get_splitter() const { return splitter; }
    combo_box* get_device_selector() const { return device_selector; }
    state get_state() const { return current_state; }

private slots:
    void on_device_selection(QString const& text);
    void toggle_error_tray();

public slots:
    void refresh_devices();
    void create_error_dialog(QString const& message);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void open_error_tray();
    QPushButton* make_button(char const* text, char const* name);

    state current_state = state::home;
    state previous_state = state::home;
    combo_box* device_selector = nullptr;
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
};

} // namespace qor::pd
