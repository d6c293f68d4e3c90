#pragma once

#include "core/device/cm_net.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <QString>
#include <map>
#include <string>
#include <vector>

class QComboBox;
class QLabel;

namespace qor::pd {

class check_box_setting;
class list_setting;
template <class T> class spin_box;

// A log2 interval in seconds: a spin box from -5 to 22 and the interval in
// milliseconds beside it.
class vel_gptp_interval : public generic_setting {
public:
    vel_gptp_interval(std::string name, core::value* node);

    value_type get_value_type() const override { return value_type::signed_integer; }
    ui_type get_ui_type() const override { return ui_type::custom_field; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    // "N ms" for 1000 shifted by v places as a 32-bit number; defined for
    // every v (shifts of 32 places or more give 0).
    static QString text_for(int v);

    static constexpr int min = -5;
    static constexpr int max = 22;
    spin_box<int>* spin = nullptr;
    QLabel* label = nullptr;

private:
    // Widens the spin box to hold its range and the text shown.
    void fit(QString const& shown);
};

// A port's display name to the key of its bit in the master port set.
extern std::map<std::string, std::string> const NETWORK_MULTI_PORTS_MAP;

// The page "Ethernet gPTP": profile, role and port, clock syntonization, the
// three intervals, the neighbour delay and the clock quality; with
// `supports_multiport` a grid of master ports replaces the port in
// automotive master mode.
class vel_gptp : public form_settings {
public:
    vel_gptp(std::vector<core::cm_net> const& ae_networks,
             std::vector<core::cm_net> const& eth_networks, core::value* node);

    void update() override;
    bool allow_multiport() const;
    // Writes what the mode implies, after a choice of the user: in
    // multiple-master mode no single port, outside it the bit set of the
    // single port; then shows the boxes.
    void update_checks();
    // Shows the port boxes from the bit set; writes nothing to the tree.
    void show_checks();

    std::vector<core::cm_net> const ae_networks;
    std::vector<core::cm_net> const eth_networks;
    bool supports_multiport = false;

    generic_setting* profile = nullptr;
    list_setting* role = nullptr;
    generic_setting* clock_syntonization = nullptr;
    list_setting* port = nullptr;
    std::vector<generic_setting*> automotive_rows;
    std::vector<generic_setting*> standard_rows;
    std::vector<check_box_setting*> master_port_checks;
    std::vector<bool> master_port_states;
    QPointer<QComboBox> bmca;
    QPointer<QComboBox> multi_box;
    QPointer<QWidget> grid;
    // Between the Automotive and the Standard column, while side by side.
    QPointer<QWidget> rule;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    std::vector<std::string> port_names() const;
    bool port_selected() const;
    // The bit of a port name, or null for a name the table lacks.
    core::value* bit_of(std::string const& port_name) const;
    void clear_bits();
    void show_mode();
    void toggle(std::size_t i, bool checked);
};

} // namespace qor::pd
