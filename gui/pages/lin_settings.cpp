/*
 * Builds the page of a LIN network in two stages: declaring binds settings to the node's fields,
 * and filling lays out the ones that exist. Two options sit in a nested interval object, and a new
 * baud rate also updates the divisor through the helper shared with the K-Line page.
 */
#include "gui/pages/lin_settings.h"

#include "core/enums/bus_enums.h"
#include "gui/pages/kline_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"

namespace qor::pd {

lin_settings::lin_settings(std::string const& name_, core::value* node, bool container_)
    : network_settings(name_, node, container_) {}

void lin_settings::declare() {
    baud = bind<enum_setting<core::lin_baud_rate>>("Baud Rate", "baud_rate");
    mode = bind<enum_setting<core::lin_mode>>("Mode", "mode");
    // Both boxes show the opposite of their stored bit.
    resistor = bind<check_box_setting>("Master Resistor On", "disable_master_resistor", true);
    core::value* interval = getv("master_slave_interval_settings");
    auto* verbose = bind_in<check_box_setting>(interval, "Verbose Error Reporting",
                                               "verbose_error_check", true);
    auto* bits = bind_in<spin_box_setting<unsigned char>>(interval, "Master Slave Interval Bits",
                                                          "bit_delay");
    // Absent fields give null settings, hence the test here and the erase below, which leaves
    // "Advanced Options" out when neither exists.
    if (bits)
        bits->range(0, 15);
    advanced = {bits, verbose};
    std::erase(advanced, nullptr);
    // Here value is the network's node, which holds the divisor fields, and v is the new rate.
    if (baud)
        baud->add_edit_callback([this](core::value const& v) { write_serial_divisor(value, v); });
}

void lin_settings::fill(form* f) {
    auto* header = f->get_header();
    if (container && net_enable)
        header->add(net_enable, false);
    if (resistor)
        header->add(resistor, false);
    // The name is reused for the other network, so "LIN 2" yields a note about "ISO9141 2".
    if (!container && shared_pin_enable)
        add_pin_note(f, QString::fromStdString(name).replace("LIN", "ISO9141"));
    for (auto* s : {baud, mode})
        if (s)
            f->add(s);
    if (!advanced.empty())
        f->add_row()->set("Advanced Options", advanced);
}

lin_container_settings::lin_container_settings(std::string const& name_, core::value* node)
    : lin_settings(name_, node, true) {}

} // namespace qor::pd
