/*
 * Edits a switch and a network for each of two roles, translating between networks and the indexes
 * stored for them. The switches are bound to their keys, but the network lists have no node: a
 * user's choice goes through net_map into the tree, and update brings the stored index back as a
 * name before the base class refreshes.
 */
#include "gui/pages/time_sync_settings.h"

#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"

#include <algorithm>
#include <optional>

namespace qor::pd {

namespace {

std::map<core::cm_net, std::uint64_t> make_net_map() {
    std::map<core::cm_net, std::uint64_t> map{
        {core::nets::dwcan_1, 0}, {core::nets::dwcan_8, 1}, {core::nets::dwcan_2, 2},
        {core::nets::dwcan_3, 3}, {core::nets::dwcan_4, 4}, {core::nets::dwcan_5, 5},
        {core::nets::dwcan_6, 6}, {core::nets::dwcan_7, 7},
    };
    // Codes 36 to 47 take the indexes 8 to 19, following on from the eight entries above.
    for (std::uint8_t i = 0; i < 12; ++i)
        map.emplace(core::cm_net{static_cast<std::uint8_t>(36 + i)}, 8u + i);
    return map;
}

// An unreadable index becomes an empty result, which show_network turns into "N/A"; other
// exceptions pass through.
std::optional<unsigned long> stored_index(core::value const& node) {
    try {
        return node.conv<unsigned long>();
    } catch (core::value_conversion_exception const&) {
        return std::nullopt;
    }
}

} // namespace

std::map<core::cm_net, std::uint64_t> const time_sync_settings::net_map = make_net_map();

time_sync_settings::time_sync_settings(std::vector<core::cm_net> networks_, core::value* node)
    : form_settings("Time Sync QOR Hardware", node, false), networks(std::move(networks_)) {}

// The callback keeps the key as a bare pointer, so it must outlive the row; the callers pass
// literals.
list_setting* time_sync_settings::network_row(char const* label, char const* key) {
    std::vector<std::string> options;
    for (auto net : networks)
        options.emplace_back(core::network_to_string(net));
    auto* row = emplace<list_setting>(label, nullptr, std::move(options));
    // The index follows a choice of the user's; a refresh only shows it.
    row->add_edit_callback([this, key](core::value const& shown) {
        core::value* stored = getv(key);
        if (!stored || !shown.is_string())
            return;
        // "N/A" stands for an index the page does not offer; it is kept.
        auto const at = net_map.find(core::network_from_string(shown.get_string()));
        // What is stored is the map's index, not the position in the list: choosing dwcan_8 stores
        // 1 wherever it stands among the options.
        if (at != net_map.end())
            *stored = static_cast<unsigned long>(at->second);
    });
    return row;
}

void time_sync_settings::declare() {
    master_enable = bind<check_box_setting>("Master Enabled", "master_enable");
    slave_enable = bind<check_box_setting>("Slave Enabled", "slave_enable");
    master_network = network_row("Master Network", "master_network");
    slave_network = network_row("Slave Network", "slave_network");
    for (auto [box, row] :
         {std::pair{master_enable, master_network}, std::pair{slave_enable, slave_network}}) {
        // A missing key leaves its box null; the network row exists all the same and then has no
        // write condition.
        if (box) {
            check_box_setting const* watched = box;
            row->add_write_condition(box, [watched] { return text_of(watched) == "true"; });
        }
    }
}

// Puts each switch directly before its network, unlike the order of declaration, and skips a
// switch that was not made.
void time_sync_settings::fill(form* f) {
    for (generic_setting* s : std::initializer_list<generic_setting*>{master_enable, master_network,
                                                                      slave_enable, slave_network})
        if (s)
            f->add(s);
}

// The map is keyed by network, so the index is searched for entry by entry. A stored 2 shows the
// name of dwcan_2 if this page offers it, otherwise "N/A". The row is null until declare has run.
void time_sync_settings::show_network(list_setting* row, char const* key) {
    core::value const* stored = getv(key);
    if (!row || !stored)
        return;
    std::string shown = "N/A";
    if (auto const index = stored_index(*stored)) {
        for (auto const& [net, at] : net_map) {
            if (at == *index &&
                std::find(networks.begin(), networks.end(), net) != networks.end()) {
                shown = core::network_to_string(net);
                break;
            }
        }
    }
    *row->get_value() = shown;
}

void time_sync_settings::update() {
    // Both lists take their new text first, so that the base class refreshes with it.
    show_network(master_network, "master_network");
    show_network(slave_network, "slave_network");
    form_settings::update();
}

} // namespace qor::pd
