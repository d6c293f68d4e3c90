#include "gui/pages/text_api.h"

#include "core/value.h"
#include "gui/settings/leaf_settings.h"

#include <algorithm>
#include <limits>

namespace qor::pd {

namespace {

struct known_network {
    core::cm_net net;
    char const* options_key; // the CAN options object, or null
};

// The options objects follow the CAN networks' codes in ascending order.
constexpr known_network known[] = {
    {core::nets::uart_1, nullptr},  {core::nets::uart_2, nullptr},  {core::nets::dwcan_1, "can_1"},
    {core::nets::dwcan_2, "can_3"}, {core::nets::dwcan_3, "can_4"}, {core::nets::dwcan_8, "can_2"},
};

std::string name_of(core::cm_net net) {
    return core::network_to_string(net);
}

} // namespace

std::vector<core::cm_net> const text_api::all_networks = [] {
    std::vector<core::cm_net> out;
    for (auto const& k : known)
        out.push_back(k.net);
    return out;
}();

text_api::text_api(std::vector<core::cm_net> networks_, core::value* node)
    : form_settings("Text API", node, false), networks(std::move(networks_)) {
    std::vector<std::string> options{"None"};
    for (auto net : networks)
        options.push_back(name_of(net));
    network_list = emplace<list_setting>("Network", nullptr, std::move(options));
    // The mask follows a choice of the user's; a refresh only shows it.
    network_list->add_edit_callback([this](core::value const& chosen) {
        core::value* mask = getv("net_enables");
        if (!mask || !chosen.is_string())
            return;
        std::string const& text = chosen.get_string();
        if (text == "None") {
            *mask = 0ul;
            return;
        }
        for (auto net : networks) {
            if (name_of(net) == text) {
                *mask = 1ul << static_cast<unsigned>(net);
                return;
            }
        }
    });

    for (auto const& k : known) {
        if (!k.options_key || std::find(networks.begin(), networks.end(), k.net) == networks.end())
            continue;
        core::value* options_node = getv(k.options_key);
        if (!options_node)
            continue;
        std::string const block_name = name_of(k.net);
        auto* block = emplace<form_container_settings>(block_name, options_node);
        constexpr unsigned int widest = std::numeric_limits<unsigned int>::max();
        if (auto* tx = block->bind<numeric_setting<unsigned int>>("Tx ID", "tx_id"))
            tx->range(0, widest);
        if (auto* rx = block->bind<numeric_setting<unsigned int>>("Rx ID", "rx_id"))
            rx->range(0, widest);
        block->bind<check_box_setting>("29 Bit ArbIDs", "use_extended_arbid");
        auto* list = network_list;
        block->add_write_condition(list,
                                   [list, block_name] { return text_of(list) == block_name; });
    }
}

void text_api::update() {
    if (core::value* mask_node = getv("net_enables")) {
        unsigned long const mask = mask_node->conv<unsigned long>();
        core::value& shown = *network_list->get_value();
        if (mask == 0) {
            shown = "None";
        } else {
            // Several bits show the first in table order. Bits of networks
            // the table lacks show no choice, which writes nothing back:
            // keeping the last choice would put its bit in their place each
            // time the page is shown.
            shown = "";
            for (auto net : all_networks) {
                auto const bit = static_cast<unsigned>(net);
                if (bit < 64 && (mask >> bit) & 1u) {
                    shown = name_of(net);
                    break;
                }
            }
        }
    }
    form_settings::update();
}

} // namespace qor::pd
