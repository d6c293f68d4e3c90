/*
 * Declares a settings page that joins named ports into taps. Two maps own the records, one entry
 * per port name and one per pair of names. A tap record ties two port records together with a
 * destination number for each, a mask of options and the widgets of its row. The page's other
 * containers refer to ports and taps by name or key, so they hold no pointers into the maps.
 */
#pragma once

#include "gui/settings/generic_setting.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class QCheckBox;
class QPushButton;
class QVBoxLayout;

namespace qor::pd {

class combo_box;

// The "Ethernet Tap" page of the models whose ports join in pairs. Which
// taps are active is read from the ports' flags alone at every refresh;
// creating or removing a tap writes both ports' tap keys.
class multitap_settings : public group_settings {
public:
    // Each option is a bit of its own, so a tap's options can be or-ed together: bridge and tc10
    // give 1 | 4 = 5.
    static constexpr unsigned tap_option_bridge = 1;
    static constexpr unsigned tap_option_show_tx = 2;
    static constexpr unsigned tap_option_tc10 = 4;
    static constexpr unsigned tap_option_cut_through = 8;

    using tap_key = std::pair<std::string, std::string>;

    struct port_settings {
        std::string name;
        core::value* flag_node;
        std::vector<std::string> tap_partners;
        core::value& get(std::string const& key) const;
        bool getb(std::string const& key) const;
    };

    // The members up to options have no default and need values when a tap is made; the widget
    // pointers start out null.
    struct tap_settings {
        port_settings* port1;
        port_settings* port2;
        int port1_dest;
        int port2_dest;
        unsigned options;
        combo_box* mode_box = nullptr;
        QCheckBox* cut_through_box = nullptr;
        QCheckBox* show_tx_box = nullptr;
        QCheckBox* tc10_box = nullptr;
        QWidget* row = nullptr;

        // Both ports.
        void set(std::string const& key, core::value const& v);
        void set_enabled(bool enabled);
        bool is_enabled() const;
        void init(multitap_settings* page);
        void update();
    };

    explicit multitap_settings(std::string const& name);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    multitap_settings* add_port(std::string const& name, core::value* flag_node);
    multitap_settings* add_tap(std::string const& port1, std::string const& port2, int port1_dest,
                               int port2_dest, unsigned options);
    port_settings* get_port(std::string const& name) const;
    tap_settings* get_tap(std::string const& a, std::string const& b) const;
    void remove_tap_row(std::string const& a, std::string const& b);
    void reset_port_select();

    static tap_key make_tap_key(std::string const& a, std::string const& b);

    // Members are destroyed in reverse order, so ports goes before taps and a tap's port pointers
    // dangle by then. A destructor added to tap_settings must not read them.
    std::map<tap_key, std::unique_ptr<tap_settings>> taps;
    std::map<std::string, std::unique_ptr<port_settings>> ports;
    std::unordered_set<std::string> ports_in_use;
    std::vector<tap_key> active_taps;
    combo_box* port1_select = nullptr;
    combo_box* port2_select = nullptr;
    QPushButton* create_tap_button = nullptr;
    QWidget* active_taps_widget = nullptr;
    QVBoxLayout* active_taps_layout = nullptr;

private:
    void fill_port2();
    void create_tap();
    void remove_tap(tap_settings* tap);
};

} // namespace qor::pd
