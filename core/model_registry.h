#pragma once

#include "core/isettings_serializer.h"
#include "qorzen/base/device_type.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

namespace qor::core {

// The component a model gets beside the ones every device of its family has.
enum class model_extra : std::uint8_t { none, variant_selector, phy_flasher, accessory_flasher };

// One supported model. Its settings layout (core/settings) and its page tree
// (the window) register themselves under the model that owns them; a row
// that behaves like another model names that model's code in `layout_of` or
// `pages_of` (its own code when it owns the class).
struct model_row {
    device_type type;
    device_type layout_of;
    device_type pages_of;
    // The device library's type code; Unknown for the SFP modules.
    qorzen::DeviceType::Enum library_type;
    // Name of the model's firmware package in the firmware store.
    char const* fw_dist_id;
    model_extra extra;
    // SFP modules only: the MSA vendor part number and the model's own name
    // (the library names the others).
    char const* part_number;
    char const* generic_name;

    // This row with the layout and the page tree of `model`.
    constexpr model_row like(device_type model) const {
        return layout_like(model).pages_like(model);
    }
    // This row with the page tree of `model`, its own layout kept.
    constexpr model_row pages_like(device_type model) const {
        model_row row = *this;
        row.pages_of = model;
        return row;
    }
    // This row with the layout of `model`, its own page tree kept.
    constexpr model_row layout_like(device_type model) const {
        model_row row = *this;
        row.layout_of = model;
        return row;
    }
};

// The code of every model, named as its row below names it: 0 to 7 and 9 to
// 27 the interface devices, 28 to 32 the SFP module kinds; 8 belongs to no
// kind. A new model takes its name here and its row in `rows`.
namespace device_types {
inline constexpr device_type onyx2{0};
inline constexpr device_type onyx3{1};
inline constexpr device_type teal2{2};
inline constexpr device_type vela2b{3};
inline constexpr device_type velbrontal{4};
inline constexpr device_type velbrontal2{5};
inline constexpr device_type vellark2{6};
inline constexpr device_type vellark3{7};
inline constexpr device_type no_kind{8};
inline constexpr device_type velpell2{9};
inline constexpr device_type velpell3{10};
inline constexpr device_type velpellt1s{11};
inline constexpr device_type veltessel{12};
inline constexpr device_type veltessel2{13};
inline constexpr device_type velkite2{14};
inline constexpr device_type tollbus4_1{15};
inline constexpr device_type tollbus4_2{16};
inline constexpr device_type tollbus4_4{17};
inline constexpr device_type tollbus4_2el{18};
inline constexpr device_type tollbus4_industrial{19};
inline constexpr device_type span{20};
inline constexpr device_type onyx3_flexray{21};
inline constexpr device_type onyx3_t1s_lin{22};
inline constexpr device_type velmarl{23};
inline constexpr device_type velmarlxl{24};
inline constexpr device_type velholm{25};
inline constexpr device_type glimbus{26};
inline constexpr device_type velwbms{27};
inline constexpr device_type sfp_tarn_a2{28};
inline constexpr device_type sfp_brisk{29};
inline constexpr device_type sfp_crag{30};
inline constexpr device_type sfp_dune{31};
inline constexpr device_type sfp_esker{32};
} // namespace device_types

namespace model_rows_detail {

using qorzen::DeviceType;
namespace kind = device_types;

constexpr model_row zentra(device_type type, DeviceType::Enum library, char const* fw_dist_id,
                           model_extra extra = model_extra::none) {
    return {type, type, type, library, fw_dist_id, extra, nullptr, nullptr};
}

constexpr model_row sfp_module(device_type type, char const* part_number, char const* name) {
    return {type, type, type, DeviceType::Unknown, "sfp", model_extra::none, part_number, name};
}

inline constexpr model_row rows[] = {
    zentra(kind::onyx3, DeviceType::ONYX3, "onyx3"),
    zentra(kind::onyx3_t1s_lin, DeviceType::ONYX3T1SLIN, "onyx3").pages_like(kind::onyx3),
    zentra(kind::teal2, DeviceType::TEAL2, "onyx3").pages_like(kind::onyx3),
    zentra(kind::velpell2, DeviceType::VELPell2, "velpell2"),
    zentra(kind::velpell3, DeviceType::VELPell3, "velpell3", model_extra::phy_flasher),
    zentra(kind::velpellt1s, DeviceType::VELPellT1S, "velpellt1s"),
    zentra(kind::tollbus4_1, DeviceType::Tollbus4_1, "tbus4").like(kind::tollbus4_2),
    zentra(kind::tollbus4_2, DeviceType::Tollbus4_2, "tbus4"),
    zentra(kind::tollbus4_4, DeviceType::Tollbus4_4, "tbus4"),
    zentra(kind::tollbus4_2el, DeviceType::Tollbus4_2EL, "tbus4").like(kind::tollbus4_4),
    zentra(kind::tollbus4_industrial, DeviceType::Tollbus4Industrial, "tbus4"),
    zentra(kind::vela2b, DeviceType::VELA2B, "vela2b"),
    zentra(kind::velbrontal, DeviceType::VELBrontal, "velbrontal"),
    zentra(kind::veltessel, DeviceType::VELTessel, "veltessel"),
    zentra(kind::velbrontal2, DeviceType::VELBrontal2, "velbrontal2",
           model_extra::variant_selector),
    zentra(kind::veltessel2, DeviceType::VELTessel2, "veltessel2"),
    zentra(kind::velkite2, DeviceType::VELKite2, "velkite2"),
    zentra(kind::span, DeviceType::ZentraSpan, "span").pages_like(kind::onyx3),
    zentra(kind::onyx3_flexray, DeviceType::ONYX3FlexRay, "onyx3").pages_like(kind::onyx3),
    zentra(kind::vellark2, DeviceType::VELLark2, "vellark"),
    zentra(kind::vellark3, DeviceType::VELLark3, "vellark3"),
    zentra(kind::onyx2, DeviceType::ONYX2, "onyx2"),
    zentra(kind::velmarl, DeviceType::VELMarl, "velmarl", model_extra::accessory_flasher),
    zentra(kind::velmarlxl, DeviceType::VELMarlXL, "velmarl", model_extra::accessory_flasher)
        .like(kind::velmarl),
    zentra(kind::velholm, DeviceType::VELHolm, "velholm"),
    zentra(kind::glimbus, DeviceType::Glimbus, "glimbus"),
    zentra(kind::velwbms, DeviceType::VELwBMS, "velbms", model_extra::variant_selector),
    sfp_module(kind::sfp_tarn_a2, "SFP-TARN-A2", "SFP-TARN-A2"),
    sfp_module(kind::sfp_brisk, "SFP-BRISK-B1", "SFP-BRISK").like(kind::sfp_tarn_a2),
    sfp_module(kind::sfp_crag, "SFP-CRAG-A1", "SFP-CRAG").like(kind::sfp_tarn_a2),
    sfp_module(kind::sfp_dune, "SFP-DUNE-C1", "SFP-DUNE").like(kind::sfp_tarn_a2),
    sfp_module(kind::sfp_esker, "SFP-ESK", "SFP-ESKER").like(kind::sfp_tarn_a2),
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

// Every row that takes another model's layout or page tree names a row that
// owns its own, so that a class is found in one step.
constexpr bool model_shares_sound() {
    auto const owns = [](device_type code, device_type model_row::*shared) {
        for (auto const& row : model_rows) {
            if (row.type == code)
                return row.*shared == code;
        }
        return false;
    };
    for (auto const& row : model_rows) {
        if (!owns(row.layout_of, &model_row::layout_of) ||
            !owns(row.pages_of, &model_row::pages_of))
            return false;
    }
    return true;
}
static_assert(model_shares_sound(), "a row takes its classes from a model that owns them");

// The name a row's model goes by: the library's, or an SFP module's own.
inline std::string model_name(model_row const& row) {
    return row.generic_name != nullptr
               ? row.generic_name
               : qorzen::DeviceType::GetGenericProductName(row.library_type);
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

// The classes of one layer (settings layouts, page trees), one for each model
// that owns one, registered from the class's own source. Constant-initialized,
// so that registrations made while statics start all find it ready.
template <class Maker> class model_classes {
public:
    // Registers `make` under the model `owner`.
    void add(device_type owner, Maker make) {
        auto const code = static_cast<std::size_t>(owner);
        if (code >= model_code_end()) {
            ++strays_;
            return;
        }
        own_[code] = make;
        ++count_[code];
    }

    // The class of a model, through the row's `layout_of` or `pages_of`
    // (`shared`); null for a code without a row or a class.
    Maker find(device_type type, device_type model_row::*shared) const {
        auto const* row = find_model(type);
        return row != nullptr ? own_[static_cast<std::size_t>(row->*shared)] : nullptr;
    }

    // A line for each fault, naming the code, its model and the class: a row
    // whose class is missing, a model holding two, a class under a code
    // without a row or under a row that takes another model's; empty when
    // every row resolves to one class.
    std::string faults(device_type model_row::*shared) const {
        char const* const what = shared == &model_row::layout_of ? "settings layout" : "page tree";
        std::string out;
        if (strays_ != 0)
            out += std::string("a ") + what + " registered under a code past every model\n";
        for (std::size_t code = 0; code < model_code_end(); ++code) {
            auto const* row = find_model(device_type{static_cast<std::uint32_t>(code)});
            bool const owner = row != nullptr && row->*shared == row->type;
            std::string const model = "code " + std::to_string(code) +
                                      (row != nullptr ? " (" + model_name(*row) + ")" : "");
            if (count_[code] > 1)
                out += model + ": two " + what + "s\n";
            if (count_[code] != 0 && !owner)
                out += model + ": a " + what + " where no row owns one\n";
            if (row != nullptr && find(row->type, shared) == nullptr)
                out += model + ": no " + what + "\n";
        }
        return out;
    }

private:
    std::array<Maker, model_code_end()> own_{};
    std::array<std::uint8_t, model_code_end()> count_{};
    std::uint32_t strays_ = 0;
};

} // namespace qor::core
