#pragma once

#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <QString>
#include <string>
#include <vector>

class QLabel;

namespace qor::pd {

class card_styled_form;
class combo_box;
class list_setting;
class wbms_acl_settings;

// The four manager modes, each one combination of the networks' port flags.
extern QString const PORT_1_SINGLE_MODE;
extern QString const PORT_2_SINGLE_MODE;
extern QString const PORT_1_AND_2_DUAL_MODE;
extern QString const PORT_1_AND_2_SINGLE_MODE;

// The "Output Network" setting of one gateway, whose options the other
// gateway's choice narrows.
class gateway_setting {
public:
    // Shows the setting's option list in its combo, keeping the selection
    // when it is still offered; the bound value is never written.
    void update_combo_options();

    list_setting* network_setting = nullptr;
};

// The page "wBMS Network Settings": the manager mode, which says which SPI
// ports the one or two WIL networks use, and per network its connection,
// sensor buffer, data capture, fault servicing and gateway output. The mode
// lives in the four port flags of the tree; a network whose SPI port is in
// raw mode cannot be edited.
class wbms_network_settings : public group_settings {
public:
    wbms_network_settings(std::string name, core::value* wil_1,
                          core::value* wil_1_network_metadata_buff_count, core::value* wil_2,
                          core::value* wil_2_network_metadata_buff_count, core::value* gateway,
                          core::value* spi_config, wbms_acl_settings* acl);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    // Shows the mode the flags describe and the cards' disable state.
    void update() override;
    void update_disable_state();
    // Applies a mode chosen in the combo: flags, cards and the node lists.
    void update_port_visibility(QString const& mode);

    core::value* wil_1;
    core::value* wil_1_network_metadata_buff_count;
    core::value* wil_2;
    core::value* wil_2_network_metadata_buff_count;
    core::value* gateway;
    core::value* spi_config;
    QPointer<card_styled_form> wil_1_form;
    QPointer<card_styled_form> wil_2_form;
    gateway_setting gateway_1_setting;
    gateway_setting gateway_2_setting;
    std::vector<std::string> gateway_networks;
    QPointer<combo_box> mode_combo;
    wbms_acl_settings* acl_settings;
    QPointer<QLabel> wil_1_warning;
    QPointer<QLabel> wil_2_warning;

private:
    card_styled_form* build_card(QString const& title, QWidget* parent, core::value* wil,
                                 core::value* metadata, core::value* gateway_node);
    // Card titles and whether card 2 shows, for one of the four modes.
    void show_mode(QString const& mode);
};

} // namespace qor::pd
