/*
 * Declares a port page that is configured in stages. A caller chooses page_flags in the
 * constructor and hands over optional nodes with the add_ methods; declare then fills the private
 * lists with settings, and fill sets the row and label pointers. Those pointers are null until
 * their stage has run, and stay null when the matching flag or node is absent.
 */
#pragma once

#include "gui/settings/network_settings.h"

#include <QList>
#include <QString>

class QLabel;

namespace qor::pd {

class check_box_setting;
class form_row;

// The page of one Ethernet port: link speed and mode, IPv4, TCP/IP, device
// hosting, MAC spoofing, the frame packer with streaming and the 10BASE-T1S
// block. While the host talks to the device over this very port
// ("comm_in_use"), its enable, speed and mode are locked.
class ethernet2_settings : public network_settings {
public:
    // Single bits to be combined with |. no_link_speed works the other way round from the rest:
    // setting it removes a field.
    enum page_flag : unsigned {
        device_hosting = 1,
        link_mode = 2,
        status_rows = 4,
        no_link_speed = 8,
    };
    // Bits for add_t1s, each adding fields to the T1S block. The numeric fields such as "Local ID"
    // have no bit.
    enum t1s_flag : unsigned {
        plca = 0x01,
        csma = 0x02,
        termination = 0x04,
        special_symbols = 0x08,
        beacons = 0x10,
        frame_priority = 0x20,
        decoder = 0x40,
    };

    ethernet2_settings(std::string const& name, core::value* node, unsigned page_flags);
    ethernet2_settings(std::string const& name, QList<QString> const& options, core::value* node,
                       unsigned page_flags);

    static QList<QString> default_link_speed_options();
    static QString comm_in_use_notice() {
        return "Connect over a different interface to change link settings.";
    }

    void add_t1s(core::value* t1s, unsigned flags);
    void add_spoof_mac_addr(core::value* address, core::value* enable);
    void add_frame_packer(core::value* enable);
    void add_streaming(core::value* enable, core::value* mac);

    // Asked again each time a condition is checked, so an override may change its answer during
    // the life of the page.
    virtual bool is_editable() { return true; }

    QList<QString> link_speed_options;
    unsigned page_flags;
    core::value* t1s_node = nullptr;
    // Decides whether the T1S rows are visible, while t1s_node decides whether they are built.
    bool has_t1s = false;
    // 31 is 0x1f, the sum 1 + 2 + 4 + 8 + 16: the bits from plca to beacons, without
    // frame_priority and decoder.
    unsigned t1s_flags = 31;
    core::value* spoof_mac_node = nullptr;
    core::value* spoof_enable_node = nullptr;
    core::value* frame_packer_node = nullptr;
    core::value* streaming_enable_node = nullptr;
    core::value* streaming_mac_node = nullptr;
    form_row* t1s_row = nullptr;
    form_row* frame_priority_row = nullptr;
    bool comm_in_use = false;
    QLabel* status_label = nullptr;
    QLabel* speed_label = nullptr;
    generic_setting* link_speed = nullptr;
    generic_setting* t1s_decoder = nullptr;

protected:
    void declare() override;
    void fill(form* f) override;

private:
    bool read_comm_in_use();
    void lock_while_in_use(generic_setting* s);
    void editable_only(std::vector<generic_setting*> const& targets);

    // Non-owning pointers in display order, one list per group of rows; null entries are allowed.
    std::vector<generic_setting*> main_fields;
    std::vector<generic_setting*> t1s_list;
    std::vector<generic_setting*> priority_list;
    std::vector<generic_setting*> packer_list;
};

} // namespace qor::pd
