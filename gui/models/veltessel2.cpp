/*
 * Builds the settings pages of the VEL-Tessel 2 from the members its stored settings have. The
 * static network list is made once and handed to the base class; the constructor then binds the
 * enable words before it adds the pages in turn, several of them only if their node exists. At the
 * end of the file a registrar ties the device type to the function that makes this page.
 */
#include "gui/models/veltessel2.h"

#include "core/model_registry.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet10g_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"

#include <string>

namespace qor::pd {

namespace {

using core::cm_net, core::get_dwcan;

using namespace core::nets;

// Gives 8 DW CAN, 2 LIN, 16 AE, 3 Ethernet and 5 MDIO networks, 34 in all.
std::vector<cm_net> list() {
    std::vector<cm_net> nets;
    core::fill_dwcan(nets, 1, 8);
    core::fill_lin(nets, 1, 2);
    core::fill_ae(nets, 1, 16);
    core::fill_ethernet(nets, 1, 3);
    nets.insert(nets.end(), {mdio_1, mdio_2, mdio_3, mdio_4, mdio_5});
    return nets;
}

} // namespace

// Has to stay above the registrar: objects in one file are initialised in order, so the list is
// filled before the page is registered.
std::vector<cm_net> const veltessel2_settings::networks = list();

veltessel2_settings::veltessel2_settings(core::device* device_)
    : model_settings(device_, networks) {
    // Four words of 16 bits make 64, and net_enables_5 adds 64 more, so there is room for 128
    // enable bits.
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3", "net_enables_4"},
                 core::net_enable_size::bits_16);
    bind_enables({"net_enables_5"}, core::net_enable_size::bits_64);
    add_network_pages<dwcan_settings>({{get_dwcan(1), "dwcan_1"},
                                       {get_dwcan(2), "dwcan_2"},
                                       {get_dwcan(3), "dwcan_3"},
                                       {get_dwcan(4), "dwcan_4"},
                                       {get_dwcan(5), "dwcan_5"},
                                       {get_dwcan(6), "dwcan_6"},
                                       {get_dwcan(7), "dwcan_7"},
                                       {get_dwcan(8), "dwcan_8"}});
    add_network_pages<lin_settings>({{core::get_lin(1), "lin_1"}, {core::get_lin(2), "lin_2"}});
    // Named as aliases of Ethernet 01 to 03, whose enable boxes they get.
    maybe_add<ethernet10g_settings>("Ethernet 10G 01", "ethernet_10g_1");
    maybe_add<ethernet10g_settings>("Ethernet 10G 02", "ethernet_10g_2");
    // Only the third port carries the frame packer and its stream.
    if (auto* port = maybe_add<ethernet10g_settings>("Ethernet 10G 03", "ethernet_10g_3")) {
        port->add_frame_packer(flag("frame_packer_enabled"));
        if (auto* stream = getv("frame_packer_stream_settings_10g_1");
            stream && flag("frame_packer_stream_enabled"))
            port->add_streaming(flag("frame_packer_stream_enabled"),
                                member_of(stream, "stream_dest_mac"));
    }
    if (hasv("ae_general") && hasv("ethernet_10g_1") && hasv("ethernet_10g_2"))
        emplace<veltessel2_tap>("Ethernet Tap", getv("ae_general"), getv("ethernet_10g_1"),
                                getv("ethernet_10g_2"));
    // The flag leaves out PHY Mode, while the link speed and the spoofing direction stay.
    add_ae_pages(16, ae_settings::no_phy_mode);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* words = bind_terminations({"can_terminations_1"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 8);
    if (auto* node = getv("eth_gptp"))
        emplace<vel_gptp>(core::filter(networks, core::is_ae),
                          core::filter(networks, core::is_ethernet), node)
            ->supports_multiport = true;
    add_performance_tests_if_any();
    // The temperature and fan-speed rows.
    if (auto* node = getv("reporting"))
        emplace<vel_reporting>(0x02 | 0x10, node);
    // The place of a name in the interface list is the number stored for it, so the order matters:
    // 0 is Ethernet 01 and 1 is Ethernet 02. The null last argument is the configuration port,
    // without which the Linux warning does not show.
    if (hasv("cmp_global") && hasv("cmp_stream_data"))
        emplace<cmp_protocol>(networks, std::vector<std::string>{"Ethernet 01", "Ethernet 02"},
                              getv("cmp_global"), getv("cmp_stream_data"), nullptr);
}

namespace {
page_registrar const registered{core::device_types::veltessel2, &make_page<veltessel2_settings>};
}

} // namespace qor::pd
