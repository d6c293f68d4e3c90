#pragma once

#include "core/wbms/wil_protocol.h"
#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace qor::pd {

class generic_form;

// What one manager reports about itself, as the page shows it: the eight
// value labels' texts after their prefixes, in display order.
std::array<QString, 8> manager_info_texts(core::adi_wil_configuration_1_x_t const& record);

// The box of one WIL manager: its form, the eight value labels in display
// order (MAC, PeerMAC, sensor buffer count, configuration hash, dual
// configuration, encryption enabled, nonce, software version) and its
// refresh, run by the button and by the page.
struct manager_info {
    QPointer<generic_form> form;
    std::array<QPointer<QLabel>, 8> labels;
    QPointer<QPushButton> refresh_button;
    std::function<void()> refresh;
};

// The page "Manager Configuration" of a VEL-wBMS gateway: what the managers
// on SPI 1 and SPI 2 report about themselves, copied to the clipboard on
// demand, and the reset, erase and load of a manager's configuration. It
// reaches the gateway only through the callables it is given, and follows
// the two SPI switches of the settings tree: a manager behind an external
// (isoSPI) switch is not shown.
class wbms_manager_settings : public group_settings {
public:
    using query_fn =
        std::function<std::optional<core::adi_wil_configuration_1_x_t>(std::uint8_t spi)>;
    using action_fn = std::function<bool(std::uint8_t spi)>;
    using load_fn = std::function<bool(std::uint8_t spi, QString const& path)>;

    wbms_manager_settings(std::string name, query_fn query, action_fn reset, action_fn erase,
                          load_fn load, core::value* spi_settings);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    // Shows the boxes whose switch is onboard (querying those that were
    // hidden) and offers them as targets.
    void update_spi();
    // The text "Copy Manager Info" puts on the clipboard.
    QString manager_info_text() const;

    query_fn query;
    action_fn reset;
    action_fn erase;
    load_fn load;
    core::value* spi_settings;
    manager_info manager_1;
    manager_info manager_2;
    QPointer<QLineEdit> path_field;
    QPointer<QLabel> external_notice_1, external_notice_2;
    QPointer<QLabel> timeout_notice_1, timeout_notice_2;
    QPointer<QWidget> page_widget;
    QPointer<QComboBox> target_list;

    // Asks for the configuration file to load; an empty result keeps the
    // path. Tests answer in the dialog's place.
    std::function<QString(QWidget* parent)> choose_file;

private:
    struct spi_side {
        manager_info& box;
        QPointer<QLabel>& external_notice;
        QPointer<QLabel>& timeout_notice;
    };
    spi_side side(std::uint8_t spi);
    bool is_external(char const* port_key) const;
    QWidget* build_box(manager_info& box, QString const& title, std::uint8_t spi);
    void refresh(std::uint8_t spi);
    std::uint8_t target() const;

    bool applying_spi = false;
};

} // namespace qor::pd
