#include "core/sfp/sfp_devices.h"

#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_info.h"

#include <string>

namespace qor::core {

namespace {

// Keyed by the module's MSA vendor part number.
std::map<std::string, device_info> supported_devices = {
    {"SFP-TARN-A2", {device_type{28}, "sfp", "SFP-TARN-A2"}},
    {"SFP-BRISK-B1", {device_type{29}, "sfp", "SFP-BRISK"}},
    {"SFP-CRAG-A1", {device_type{30}, "sfp", "SFP-CRAG"}},
    {"SFP-DUNE-C1", {device_type{31}, "sfp", "SFP-DUNE"}},
    {"SFP-ESK", {device_type{32}, "sfp", "SFP-ESKER"}},
};

} // namespace

std::map<std::string, sfp_info> const all_sfp_info = {
    {"SFP-TARN-A2", {"sfp_tarn_a2_mchip_kxf", "MCHIP", false, 28, sfp_info::t1_profile}},
    {"SFP-BRISK-B1", {"sfp_brisk_b2_mchip_kxf", "MCHIP", false, 29, sfp_info::t1_profile}},
    {"SFP-CRAG-A1", {"sfp_module_crag_kxf", "MCHIP", true, 30, sfp_info::t1_profile}},
    {"SFP-DUNE-C1", {"sfp_module_dune_kxf", "MCHIP", false, 31, sfp_info::t1s_profile}},
    {"SFP-ESK", {"sfp_module_esker_kxf", "MCHIP", true, 32, sfp_info::t1_profile}},
};

sfp_info const* find_sfp_info(std::string const& part_number) {
    auto const found = all_sfp_info.find(part_number);
    return found != all_sfp_info.end() ? &found->second : nullptr;
}

device_info const* find_sfp_device_info(std::string const& part_number) {
    auto const found = supported_devices.find(part_number);
    return found != supported_devices.end() ? &found->second : nullptr;
}

std::string sfp_msa_text(std::uint8_t const (&field)[16]) {
    std::size_t length = sizeof field;
    while (length > 0 && field[length - 1] == ' ') {
        --length;
    }
    return std::string(reinterpret_cast<char const*>(field), length);
}

std::vector<std::unique_ptr<device>> find_qksfp_devices(event_manager*) {
    libtorvex_found_device** found = nullptr;
    std::size_t count = 0;
    // The carriers are kept up to date; their modules become devices once
    // the module devices exist.
    qksfp_handle::refresh_carriers(found, count);
    ft260_handle::free_found(found);
    return {};
}

std::vector<device_info*> const& get_supported_sfp_devices() {
    // Filled once, also when the first calls race.
    static std::vector<device_info*> const dev_info = [] {
        std::vector<device_info*> rows;
        for (auto& [part, info] : supported_devices) {
            rows.push_back(&info);
        }
        return rows;
    }();
    return dev_info;
}

} // namespace qor::core
