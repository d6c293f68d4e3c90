/*
 * Builds the VEL-Marl family's settings page: CAN, LIN, K-Line and the optional pages whose keys
 * the device's tree holds, ending with the Ethernet switch page. That page is created first and
 * then filled by add_switch_ports, which picks one of two constant port tables by device type. The
 * text API network list defined here is shared with velholm_settings.
 */
#include "gui/models/velmarl.h"

#include "core/device/components/accessory_flasher.h"
#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/orientation_reporting.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/text_api.h"
#include "gui/pages/velmarl_switch.h"

namespace qor::pd {

namespace {

using core::cm_net;

using namespace core::nets;

// One row of a switch's port table.
struct switch_port {
    char const* label;
    char const* switch_label;
    // Numbers the port across the whole device, running on from Switch A to Switch B; it does not
    // follow the label.
    int index;
    // Flags of velmarl_switch, given as one of the three constants below.
    unsigned kind;
};

// The three kinds build on each other: legacy sets no flag, plain sets no_q2112_mode, and fast
// adds fast_speeds to that.
constexpr unsigned legacy = 0;
constexpr unsigned plain = velmarl_switch::no_q2112_mode;
constexpr unsigned fast = velmarl_switch::no_q2112_mode | velmarl_switch::fast_speeds;

// Eight ports with indices 0 to 7. The labels skip A7 and A8, so A9 has index 6.
constexpr switch_port velmarl_ports[] = {
    {"A1", "Switch A", 0, legacy}, {"A2", "Switch A", 1, legacy}, {"A3", "Switch A", 2, legacy},
    {"A4", "Switch A", 3, legacy}, {"A5", "Switch A", 4, legacy}, {"A6", "Switch A", 5, legacy},
    {"A9", "Switch A", 6, fast},   {"A10", "Switch A", 7, fast},
};

// Eighteen ports, nine on each switch. A11 comes before A9, which takes index 8, and B1 carries on
// at 9.
constexpr switch_port velmarlxl_ports[] = {
    {"A1", "Switch A", 0, plain},  {"A2", "Switch A", 1, plain},  {"A3", "Switch A", 2, plain},
    {"A4", "Switch A", 3, plain},  {"A5", "Switch A", 4, plain},  {"A6", "Switch A", 5, plain},
    {"A8", "Switch A", 6, plain},  {"A11", "Switch A", 7, plain}, {"A9", "Switch A", 8, fast},
    {"B1", "Switch B", 9, plain},  {"B2", "Switch B", 10, plain}, {"B3", "Switch B", 11, plain},
    {"B4", "Switch B", 12, plain}, {"B5", "Switch B", 13, plain}, {"B6", "Switch B", 14, plain},
    {"B7", "Switch B", 15, plain}, {"B8", "Switch B", 16, plain}, {"B9", "Switch B", 17, fast},
};

} // namespace

std::vector<cm_net> const velmarl_settings::networks = {dwcan_1, dwcan_2, lin_1, kline_1,
                                                        ethernet_1};
// Wider than the model's own networks: the UARTs, dwcan_3 and dwcan_8 appear only here.
std::vector<cm_net> const velmarl_settings::text_api_networks = {uart_1,  uart_2,  dwcan_1,
                                                                 dwcan_2, dwcan_3, dwcan_8};

velmarl_settings::velmarl_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3"},
                 core::net_enable_size::bits_16);
    add_network_pages<dwcan_settings>({{dwcan_1, "dwcan_1"}, {dwcan_2, "dwcan_2"}});
    add_network_pages<lin_settings>({{lin_1, "lin_1"}});
    if (auto* page = maybe_add<kline_settings>(kline_1, "kline_1"))
        page->add_tester_resistor(getv("iso_enable_tester_resistor"));
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* words = bind_terminations({"can_terminations_1"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    // The page depends on how the options object converts to bool, not on one key.
    if (performance_options const tests{getv("enable_performance_blast_test"),
                                        flag("enable_latency_test")})
        emplace<performance_tests>(tests);
    if (auto* node = getv("text_api"))
        emplace<text_api>(text_api_networks, node);
    add_storage_disk();
    if (auto* node = getv("misc_io_on_report_events"))
        emplace<orientation_reporting>(node);
    // The cast is unchecked, so the component filed under the accessory_flasher type must really
    // be of that class. A null result stays null and is passed to the page.
    if (auto* node = getv("switch_settings"))
        add_switch_ports(
            emplace<velmarl_switch>("Marl Ethernet Switch",
                                    static_cast<core::accessory_flasher*>(device->get(
                                        core::device_component::type::accessory_flasher)),
                                    node));
}

void velmarl_settings::add_switch_ports(velmarl_switch* page) const {
    using chip = velmarl_switch::fw_tab::switch_type;
    // Every type other than velmarl falls through to the larger table, so a new device type
    // sharing this class needs its own branch if its ports differ.
    if (device->get_type() == core::device_types::velmarl) {
        for (auto const& port : velmarl_ports)
            page->add_port(port.label, port.switch_label, port.index, port.kind);
        page->add_fw_tab(chip::chip_0, 2);
        return;
    }
    for (auto const& port : velmarlxl_ports)
        page->add_port(port.label, port.switch_label, port.index, port.kind);
    // The larger table spans two switches, and this branch adds a firmware tab for chip_0 and
    // another for chip_1.
    page->add_fw_tab(chip::chip_0, 1)->add_fw_tab(chip::chip_1, 1);
}

namespace {
page_registrar const registered{core::device_types::velmarl, &make_page<velmarl_settings>};
}

} // namespace qor::pd
