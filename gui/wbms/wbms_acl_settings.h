#pragma once

#include "core/wbms/wil_protocol.h"
#include "gui/settings/generic_setting.h"

#include <QItemDelegate>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

namespace qor::core {
class event_manager;
}

namespace qor::pd {

// The node list's editor: a line edit that takes only MAC text of 8 bytes.
class mac_address_delegate : public QItemDelegate {
public:
    using QItemDelegate::QItemDelegate;
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option,
                          QModelIndex const& index) const override;
};

// The page "wBMS ACL": the node list of one of the gateway's two WIL
// networks, read from the gateway, edited, imported and exported as text,
// and its checked entries written back. The list lives in the list widget
// only, never in the settings tree. The page reaches the gateway through the
// callables it is given, and is locked while the window's network mode
// differs from the device's.
class wbms_acl_settings : public group_settings {
public:
    using refresh_fn =
        std::function<core::node_list(std::uint8_t manager_index, core::wil_instance)>;
    using update_fn =
        std::function<bool(std::uint8_t manager_index, core::wil_instance, core::node_list const&)>;
    using mode_changed_fn = std::function<bool()>;

    // `network_1` and `network_2` are the tree's wil_1 and wil_2 nodes. Errors
    // of the page go to `events`, or to the window's without one.
    wbms_acl_settings(std::string name, core::value* network_1, core::value* network_2,
                      refresh_fn refresh, update_fn update, mode_changed_fn mode_changed,
                      core::event_manager* events = nullptr);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    // Locks the page while the network modes differ and offers "wBMS 2" only
    // while the second network uses SPI port 2.
    void update_wbms_combo();
    // Replaces the list with the selected network's list on the gateway.
    void do_refresh_acl();
    // Disables the page and shows the warning, or the reverse.
    void set_disabled(bool disabled);
    // Appends an unchecked entry.
    QListWidgetItem* add_mac(QString const& text);
    static bool validate_mac(QString text);
    // The 8 bytes of an entry's text: eight fields of one or two hexadecimal
    // digits between colons; none for anything else.
    static std::optional<core::node_mac> parse_mac(QString const& text);
    // Which managers the selected network is reached through: 0 SPI port 1,
    // 1 SPI port 2, 2 both; -1 before the page is built.
    int get_connection_manager_index() const;

    QPointer<QListWidget> node_list_widget;
    QPointer<QComboBox> network_selector;
    QPointer<QLabel> network_mode_warning;
    core::value* network_1;
    core::value* network_2;
    refresh_fn refresh;
    update_fn update_acl;
    mode_changed_fn mode_changed;

private:
    void write_checked();
    void import_file();
    void export_file() const;
    void report_error(std::string const& text) const;

    core::event_manager* events;
};

} // namespace qor::pd
