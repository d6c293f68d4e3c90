/*
 * Turns keys of a device's setting tree into bound views and pages, on behalf of the model
 * constructors. Enable words go into one view and termination words into another, and pages get
 * raw pointers to these views, which this object owns. Enable words have to be bound before inner
 * pages are named, as that step asks whether the view holds one.
 */
#include "gui/models/model_settings.h"

#include "core/device/components/disk_formatter.h"
#include "core/device/device.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/disk_formatter.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/sfp_port_settings.h"
#include "gui/settings/network_settings.h"

#include <string>

namespace qor::pd {

// The enable view exists from the start, so this class's get_net_enables() returns a view even
// when no word was bound.
model_settings::model_settings(core::device* device_, std::vector<core::cm_net> const& networks_)
    : device_settings(device_), networks(networks_),
      enables(std::make_unique<core::net_enables>()) {}

void model_settings::bind_enables(std::initializer_list<char const*> keys,
                                  core::net_enable_size width) {
    // Repeated calls add to the same view, unlike bind_terminations, which starts a new one.
    for (char const* key : keys)
        enables->add(getv(key), width);
}

core::net_enables* model_settings::bind_terminations(std::initializer_list<char const*> keys,
                                                     core::net_enable_size width) {
    // A second call would destroy the earlier view under the pages that point to it, so a model
    // passes its keys in one call.
    terminations = std::make_unique<core::net_enables>();
    for (char const* key : keys)
        terminations->add(getv(key), width);
    // A view without words stays owned here: the caller gets null, while get_termination_enables()
    // returns the empty view.
    return terminations->num() > 0 ? terminations.get() : nullptr;
}

void model_settings::name_inner_pages(selectable_network_switch* page,
                                      std::initializer_list<core::cm_net> nets) {
    // Pairing is by position: with {dwcan_1, lsftcan_1, swcan_1}, container 1 takes the name and
    // enable box of lsftcan_1.
    std::size_t i = 0;
    for (core::cm_net net : nets) {
        page->name_container(i, core::network_to_string(net));
        if (enables->num() > 0)
            page->containers.at(i).page->add_network_enable(enables.get(), net);
        ++i;
    }
}

void model_settings::add_ae_pages(int count, unsigned page_flags) {
    // Network and key both count from 1: a count of 2 binds ae_1 and ae_2, and a count of 0 adds
    // no page.
    for (int i = 1; i <= count; ++i)
        emplace<ae_settings>(core::network_to_string(core::get_ae(i)),
                             getv("ae_" + std::to_string(i)), page_flags);
}

void model_settings::add_storage_disk() {
    // The cast is unchecked and relies on the component of this type being a disk_formatter. A
    // null stays null through it and is tested below.
    auto* component = static_cast<core::disk_formatter*>(
        device->get(core::device_component::type::disk_formatter));
    if (component && hasv("disk"))
        emplace<disk_formatter>(component, getv("disk"));
}

core::value* model_settings::flag(char const* key) const {
    return member_of(getv("flags"), key);
}

void model_settings::add_performance_tests_if_any() {
    // The pair is both the condition and the page's argument, so each node is looked up once.
    if (performance_options const tests{getv("enable_performance_blast_test"),
                                        flag("enable_latency_test")})
        emplace<performance_tests>(tests);
}

onyx_misc_io_args model_settings::onyx_misc_io_nodes() const {
    // The braces fill the struct by position, so this order must match its own; two swapped nodes
    // would compile and bind the wrong settings.
    return {getv("misc_io_report_period"),
            getv("misc_io_on_report_events"),
            getv("ain_threshold"),
            getv("misc_io_analog_enable"),
            getv("digital_io_threshold_ticks"),
            getv("digital_io_threshold_enable"),
            getv("misc_io_initial_ddr"),
            getv("misc_io_initial_latch")};
}

multitap_settings* model_settings::add_ethernet_tap(std::initializer_list<tap_port> ports,
                                                    std::initializer_list<tap_row> taps) {
    auto* page = emplace<multitap_settings>("Ethernet Tap");
    for (auto const& port : ports)
        page->add_port(port.name, member_of(getv(port.key), port.flags));
    // Taps refer to ports by name, so they are added after the ports.
    for (auto const& tap : taps)
        page->add_tap(tap.first, tap.second, tap.first_destination, tap.second_destination,
                      tap.features);
    return page;
}

ethernet2_settings* model_settings::add_t1s_port(std::string const& title, char const* port_key,
                                                 char const* t1s_key, unsigned t1s_flags) {
    auto* page = emplace<ethernet2_settings>(title, QList<QString>{"10Mbps, Half Duplex"},
                                             getv(port_key), 0);
    page->add_t1s(getv(t1s_key), t1s_flags);
    return page;
}

sfp_port_settings* model_settings::add_sfp_port(std::string const& title, char const* port_key,
                                                char const* t1s_key, QList<QString> const& options,
                                                unsigned t1s_flags) {
    auto* page =
        emplace<sfp_port_settings>(title, settings_component, port_key, options, getv(port_key));
    page->add_t1s(getv(t1s_key), t1s_flags);
    return page;
}

} // namespace qor::pd
