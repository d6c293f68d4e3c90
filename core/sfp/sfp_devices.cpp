#include "core/sfp/sfp_devices.h"

#include <string>
#include <unordered_map>

namespace qor::core {

namespace {

// Keyed by the module's MSA vendor part number.
std::unordered_map<std::string, device_info> supported_devices = {
    {"SFP-TARN-A2", {device_type{28}, "sfp", "SFP-TARN-A2"}},
    {"SFP-BRISK-B1", {device_type{29}, "sfp", "SFP-BRISK"}},
    {"SFP-CRAG-A1", {device_type{30}, "sfp", "SFP-CRAG"}},
    {"SFP-DUNE-C1", {device_type{31}, "sfp", "SFP-DUNE"}},
    {"SFP-ESK", {device_type{32}, "sfp", "SFP-ESKER"}},
};

} // namespace

std::vector<std::unique_ptr<device>> find_qksfp_devices(event_manager*) {
    return {};
}

std::vector<device_info*> const& get_supported_sfp_devices() {
    static std::vector<device_info*> dev_info;
    if (dev_info.empty()) {
        for (auto& [part, info] : supported_devices) {
            dev_info.push_back(&info);
        }
    }
    return dev_info;
}

} // namespace qor::core
