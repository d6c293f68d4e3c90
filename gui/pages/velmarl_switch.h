#pragma once

#include "gui/settings/generic_setting.h"

#include <QString>
#include <map>
#include <vector>

class QCheckBox;
class QTabWidget;
class QTableWidget;

namespace qor::core {
class accessory_flasher;
} // namespace qor::core

namespace qor::pd {

class combo_box;

// The ports of the VEL-Marl's Ethernet switches, one table per switch on
// its own tab; each editor writes its element of the per-port arrays of
// "switch_settings".
class velmarl_switch : public group_settings {
public:
    static constexpr unsigned no_q2112_mode = 1;
    static constexpr unsigned fast_speeds = 2;

    struct port_settings {
        int index = 0;
        QString name = "A1";
        unsigned option_bits = 0;
        QCheckBox* enable = nullptr;
        combo_box* phy_mode = nullptr;
        combo_box* speed = nullptr;
        combo_box* q2112_mode = nullptr;
    };
    // Accessory firmware of a switch chip; flashed from the firmware page.
    struct fw_tab {
        enum class switch_type : std::uint8_t { chip_0 = 0, chip_1 = 1 };
        switch_type chip;
        int count;
    };

    velmarl_switch(std::string const& name, core::accessory_flasher* flasher, core::value* node);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    velmarl_switch* add_port(QString const& name, QString const& switch_name, int index,
                             unsigned option_bits);
    velmarl_switch* add_fw_tab(fw_tab::switch_type chip, int count);

    std::map<QString, std::vector<port_settings>> ports;
    std::vector<fw_tab> fw_tabs;
    std::vector<QTableWidget*> tables;
    QTabWidget* tabs = nullptr;

private:
    core::value& element(char const* key, int index) const;

    core::accessory_flasher* flasher;
};

} // namespace qor::pd
