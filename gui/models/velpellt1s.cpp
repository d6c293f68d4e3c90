#include "gui/models/velpellt1s.h"

#include "core/model_registry.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/pages/reporting_settings.h"

namespace qor::pd {

namespace {

using namespace core::nets;
constexpr unsigned report_temperature = 2;

} // namespace

std::vector<core::cm_net> const velpellt1s_settings::networks = {
    core::get_ethernet(1), core::get_ae(1), mdio_1, core::get_spi(1)};

// Every layout of this model holds the keys of the pages after "Ethernet 01",
// so they are added without a key test; a block cut short by older firmware
// leaves them empty.
velpellt1s_settings::velpellt1s_settings(core::device* device_)
    : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2"}, core::net_enable_size::bits_64);
    if (auto* node = getv("ethernet"))
        emplace<ethernet2_settings>(core::network_to_string(core::get_ethernet(1)), node, 0);
    add_t1s_port(core::network_to_string(core::get_ae(1)), "eth_t1s", "t1s", 123);
    emplace<vel_gptp>(core::filter(networks, core::is_ae),
                      core::filter(networks, core::is_ethernet), getv("eth_gptp"));
    emplace<vel_reporting>(report_temperature, getv("reporting"));
    emplace<performance_tests>(
        performance_options{getv("enable_performance_blast_test"), flag("enable_latency_test")});
    emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot"), nullptr, nullptr});
    add_ethernet_tap({{"Ethernet 01", "ethernet"}, {"AE 01", "eth_t1s"}},
                     {{"Ethernet 01", "AE 01", 0, 0, multitap_settings::tap_option_show_tx}});
}

namespace {
page_registrar const registered{core::device_types::velpellt1s, &make_page<velpellt1s_settings>};
}

} // namespace qor::pd
