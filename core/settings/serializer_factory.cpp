/*
 * Finds the serializer for a device's settings by scanning one constant table that pairs device
 * types with maker functions. One atomic code, shared by all threads, names a model that
 * isettings_serializer::create must answer with null, and a withheld_layout object sets that code
 * for as long as it lives. SFP profiles take a separate path: make_sfp_profile_serializer picks by
 * profile number and consults neither the table nor the withheld code.
 */
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/settings/glimbus_settings.h"
#include "core/settings/onyx2_settings.h"
#include "core/settings/onyx3_flexray_settings.h"
#include "core/settings/onyx3_settings.h"
#include "core/settings/onyx3_t1s_lin_settings.h"
#include "core/settings/sfp_settings.h"
#include "core/settings/teal2_settings.h"
#include "core/settings/tollbus4_2_settings.h"
#include "core/settings/tollbus4_4_settings.h"
#include "core/settings/tollbus4_industrial_settings.h"
#include "core/settings/vela2b_settings.h"
#include "core/settings/velbrontal2_settings.h"
#include "core/settings/velbrontal_settings.h"
#include "core/settings/velholm_settings.h"
#include "core/settings/velkite2_settings.h"
#include "core/settings/vellark2_settings.h"
#include "core/settings/vellark3_settings.h"
#include "core/settings/velmarl_settings.h"
#include "core/settings/velpell2_settings.h"
#include "core/settings/velpell3_settings.h"
#include "core/settings/velpellt1s_settings.h"
#include "core/settings/veltessel2_settings.h"
#include "core/settings/veltessel_settings.h"
#include "core/settings/velwbms_settings.h"
#include "core/settings/withheld_layout.h"
#include "core/settings/zentra_span_settings.h"

#include <atomic>
#include <iterator>

namespace qor::core {

namespace {

using maker = std::unique_ptr<isettings_serializer> (*)(event_manager*);

namespace kind = device_types;

// Holds a plain function pointer, which lets the table be constexpr and be checked by the
// static_assert below. No serializer exists until create calls the maker.
struct layout_entry {
    device_type type;
    maker make;
};

// The settings layout of every model; models share a layout by naming it.
constexpr layout_entry layouts[] = {
    {kind::onyx2, &onyx2_settings::make_serializer},
    {kind::onyx3, &onyx3_settings::make_serializer},
    {kind::teal2, &teal2_settings::make_serializer},
    {kind::vela2b, &vela2b_settings::make_serializer},
    {kind::velbrontal, &velbrontal_settings::make_serializer},
    {kind::velbrontal2, &velbrontal2_settings::make_serializer},
    {kind::vellark2, &vellark2_settings::make_serializer},
    {kind::vellark3, &vellark3_settings::make_serializer},
    {kind::velpell2, &velpell2_settings::make_serializer},
    {kind::velpell3, &velpell3_settings::make_serializer},
    {kind::velpellt1s, &velpellt1s_settings::make_serializer},
    {kind::veltessel, &veltessel_settings::make_serializer},
    {kind::veltessel2, &veltessel2_settings::make_serializer},
    {kind::velkite2, &velkite2_settings::make_serializer},
    {kind::tollbus4_1, &tollbus4_2_settings::make_serializer},
    {kind::tollbus4_2, &tollbus4_2_settings::make_serializer},
    {kind::tollbus4_4, &tollbus4_4_settings::make_serializer},
    {kind::tollbus4_2el, &tollbus4_4_settings::make_serializer},
    {kind::tollbus4_industrial, &tollbus4_industrial_settings::make_serializer},
    {kind::span, &zentra_span_settings::make_serializer},
    {kind::onyx3_flexray, &onyx3_flexray_settings::make_serializer},
    {kind::onyx3_t1s_lin, &onyx3_t1s_lin_settings::make_serializer},
    {kind::velmarl, &velmarl_settings::make_serializer},
    {kind::velmarlxl, &velmarl_settings::make_serializer},
    {kind::velholm, &velholm_settings::make_serializer},
    {kind::glimbus, &glimbus_settings::make_serializer},
    {kind::velwbms, &velwbms_settings::make_serializer},
    {kind::sfp_tarn_a2, &sfp_t1s_profile_settings::make_serializer},
    {kind::sfp_brisk, &sfp_t1s_profile_settings::make_serializer},
    {kind::sfp_crag, &sfp_t1s_profile_settings::make_serializer},
    {kind::sfp_dune, &sfp_t1s_profile_settings::make_serializer},
    {kind::sfp_esker, &sfp_t1s_profile_settings::make_serializer},
};
static_assert(one_per_model(layouts), "every model row needs its settings layout");

// The code a withheld_layout hides, or -1. Devices are found on other
// threads than the test's.
std::atomic<long> withheld{-1};

} // namespace

// The exchange stores the new code and fetches the old one in a single atomic step. One code is
// withheld at a time: with A withheld, a nested object for B makes A available again until the
// inner object ends.
withheld_layout::withheld_layout(device_type type)
    : previous_(withheld.exchange(static_cast<long>(type))) {}

withheld_layout::~withheld_layout() {
    // Puts back what the constructor found, which is -1 for an outermost object. Nested objects
    // must therefore end in reverse order of their creation.
    withheld.store(previous_);
}

std::unique_ptr<isettings_serializer> isettings_serializer::create(device_type type,
                                                                   event_manager* events) {
    auto const code = static_cast<std::uint32_t>(type);
    // Tested ahead of the table, so a withheld model gives the caller the same null as a type
    // without a row.
    if (static_cast<long>(code) == withheld.load())
        return nullptr;
    // Several rows may lead to one layout: tollbus4_1 and tollbus4_2 both end in the serializer of
    // tollbus4_2_settings. The row is still matched by its exact type.
    for (auto const& entry : layouts) {
        if (entry.type == type)
            return entry.make(events);
    }
    return nullptr;
}

// Beside the factory, so that the stand-in factory of the builds without
// layouts replaces both at once.
std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t profile,
                                                                  event_manager* events) {
    // Profile 0 gives the T1 layout. Profile 1 gives the T1S layout, the same one the sfp_ rows of
    // the table use. Other numbers yield null, which callers have to handle.
    switch (profile) {
    case 0:
        return sfp_t1_profile_settings::make_serializer(events);
    case 1:
        return sfp_t1s_profile_settings::make_serializer(events);
    default:
        return nullptr;
    }
}

} // namespace qor::core
