#pragma once

#include "core/isettings_serializer.h"
#include "qorzen/base/device_type.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace qor::core {

// The component a model gets beside the ones every device of its family has.
enum class model_extra : std::uint8_t { none, variant_selector, phy_flasher, accessory_flasher };

// One supported model. Its settings layout (core/settings) and its page tree
// (the window) are found by `type` in one table each, and each of those tables
// holds one entry for every row here (`one_per_model`).
struct model_row {
    device_type type;
    // The device library's type code; Unknown for the SFP modules.
    qorzen::DeviceType::Enum library_type;
    // Name of the model's firmware package in the firmware store.
    char const* fw_dist_id;
    model_extra extra;
    // SFP modules only: the MSA vendor part number and the model's own name
    // (the library names the others).
    char const* part_number;
    char const* generic_name;
};

namespace model_rows_detail {

using qorzen::DeviceType;
namespace kind = device_types;

constexpr model_row zentra(device_type type, DeviceType::Enum library, char const* fw_dist_id,
                           model_extra extra = model_extra::none) {
    return {type, library, fw_dist_id, extra, nullptr, nullptr};
}

constexpr model_row sfp_module(device_type type, char const* part_number, char const* name) {
    return {type, DeviceType::Unknown, "sfp", model_extra::none, part_number, name};
}

inline constexpr model_row rows[] = {
    zentra(kind::onyx3, DeviceType::ONYX3, "onyx3"),
    zentra(kind::onyx3_t1s_lin, DeviceType::ONYX3T1SLIN, "onyx3"),
    zentra(kind::teal2, DeviceType::TEAL2, "onyx3"),
    zentra(kind::velpell2, DeviceType::VELPell2, "velpell2"),
    zentra(kind::velpell3, DeviceType::VELPell3, "velpell3", model_extra::phy_flasher),
    zentra(kind::velpellt1s, DeviceType::VELPellT1S, "velpellt1s"),
    zentra(kind::tollbus4_1, DeviceType::Tollbus4_1, "tbus4"),
    zentra(kind::tollbus4_2, DeviceType::Tollbus4_2, "tbus4"),
    zentra(kind::tollbus4_4, DeviceType::Tollbus4_4, "tbus4"),
    zentra(kind::tollbus4_2el, DeviceType::Tollbus4_2EL, "tbus4"),
    zentra(kind::tollbus4_industrial, DeviceType::Tollbus4Industrial, "tbus4"),
    zentra(kind::vela2b, DeviceType::VELA2B, "vela2b"),
    zentra(kind::velbrontal, DeviceType::VELBrontal, "velbrontal"),
    zentra(kind::veltessel, DeviceType::VELTessel, "veltessel"),
    zentra(kind::velbrontal2, DeviceType::VELBrontal2, "velbrontal2",
           model_extra::variant_selector),
    zentra(kind::veltessel2, DeviceType::VELTessel2, "veltessel2"),
    zentra(kind::velkite2, DeviceType::VELKite2, "velkite2"),
    zentra(kind::span, DeviceType::ZentraSpan, "span"),
    zentra(kind::onyx3_flexray, DeviceType::ONYX3FlexRay, "onyx3"),
    zentra(kind::vellark2, DeviceType::VELLark2, "vellark"),
    zentra(kind::vellark3, DeviceType::VELLark3, "vellark3"),
    zentra(kind::onyx2, DeviceType::ONYX2, "onyx2"),
    zentra(kind::velmarl, DeviceType::VELMarl, "velmarl", model_extra::accessory_flasher),
    zentra(kind::velmarlxl, DeviceType::VELMarlXL, "velmarl", model_extra::accessory_flasher),
    zentra(kind::velholm, DeviceType::VELHolm, "velholm"),
    zentra(kind::glimbus, DeviceType::Glimbus, "glimbus"),
    zentra(kind::velwbms, DeviceType::VELwBMS, "velbms", model_extra::variant_selector),
    sfp_module(kind::sfp_tarn_a2, "SFP-TARN-A2", "SFP-TARN-A2"),
    sfp_module(kind::sfp_brisk, "SFP-BRISK-B1", "SFP-BRISK"),
    sfp_module(kind::sfp_crag, "SFP-CRAG-A1", "SFP-CRAG"),
    sfp_module(kind::sfp_dune, "SFP-DUNE-C1", "SFP-DUNE"),
    sfp_module(kind::sfp_esker, "SFP-ESK", "SFP-ESKER"),
};

} // namespace model_rows_detail

// Every supported model, one row each.
inline constexpr auto const& model_rows = model_rows_detail::rows;

// No two rows share a code or a library type.
constexpr bool model_rows_distinct() {
    for (std::size_t i = 0; i < std::size(model_rows); ++i) {
        for (std::size_t j = i + 1; j < std::size(model_rows); ++j) {
            auto const& a = model_rows[i];
            auto const& b = model_rows[j];
            if (a.type == b.type ||
                (a.library_type != qorzen::DeviceType::Unknown && a.library_type == b.library_type))
                return false;
        }
    }
    return true;
}
static_assert(model_rows_distinct(), "one row per model");

// The row of a code, or null.
constexpr model_row const* find_model(device_type type) {
    for (auto const& row : model_rows) {
        if (row.type == type)
            return &row;
    }
    return nullptr;
}

// One past the highest code of a model.
constexpr std::size_t model_code_end() {
    std::size_t end = 0;
    for (auto const& row : model_rows) {
        auto const code = static_cast<std::size_t>(row.type);
        end = code + 1 > end ? code + 1 : end;
    }
    return end;
}

// Whether a table keyed by `type` holds exactly one entry for every model and
// none for a code without one.
template <class Entry, std::size_t N> constexpr bool one_per_model(Entry const (&table)[N]) {
    for (auto const& row : model_rows) {
        std::size_t found = 0;
        for (auto const& entry : table)
            found += entry.type == row.type ? 1 : 0;
        if (found != 1)
            return false;
    }
    for (auto const& entry : table) {
        bool known = false;
        for (auto const& row : model_rows)
            known = known || row.type == entry.type;
        if (!known)
            return false;
    }
    return true;
}

} // namespace qor::core
