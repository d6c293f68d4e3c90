#pragma once

#include "core/device/device_info.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

// One supported SFP module model.
struct sfp_info {
    static constexpr std::uint32_t t1_profile = 0;  // sfp_t1_profile_settings
    static constexpr std::uint32_t t1s_profile = 1; // sfp_t1s_profile_settings

    // The module MCU's firmware image in the firmware repository.
    char const* image_name;
    // The MCU maker, the chip name of the firmware version row.
    char const* chip_vendor;
    bool multi_gigabit;
    std::uint32_t device_type;
    std::uint32_t settings_profile;
};

namespace qor::core {

// Both keyed by the module's A0h vendor part number, trailing spaces removed.
extern std::map<std::string, sfp_info> const all_sfp_info;
sfp_info const* find_sfp_info(std::string const& part_number);
device_info const* find_sfp_device_info(std::string const& part_number);

// An A0h text field as text: trailing spaces removed, nothing else changed.
// A zero byte is kept like any other: the field has no terminator.
std::string sfp_msa_text(std::array<std::uint8_t, 16> const& field);

} // namespace qor::core
