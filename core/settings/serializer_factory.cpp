#include "core/isettings_serializer.h"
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

struct layout_entry {
    std::uint32_t first; // device-type codes first to last share the layout
    std::uint32_t last;
    maker make;
};

// One row per settings layout; codes without a row have no settings support.
constexpr layout_entry layouts[] = {
    {0, 0, &onyx2_settings::make_serializer},
    {1, 1, &onyx3_settings::make_serializer},
    {2, 2, &teal2_settings::make_serializer},
    {3, 3, &vela2b_settings::make_serializer},
    {4, 4, &velbrontal_settings::make_serializer},
    {5, 5, &velbrontal2_settings::make_serializer},
    {6, 6, &vellark2_settings::make_serializer},
    {7, 7, &vellark3_settings::make_serializer},
    {9, 9, &velpell2_settings::make_serializer},
    {10, 10, &velpell3_settings::make_serializer},
    {11, 11, &velpellt1s_settings::make_serializer},
    {12, 12, &veltessel_settings::make_serializer},
    {13, 13, &veltessel2_settings::make_serializer},
    {14, 14, &velkite2_settings::make_serializer},
    {15, 16, &tollbus4_2_settings::make_serializer},
    {17, 18, &tollbus4_4_settings::make_serializer},
    {19, 19, &tollbus4_industrial_settings::make_serializer},
    {20, 20, &zentra_span_settings::make_serializer},
    {21, 21, &onyx3_flexray_settings::make_serializer},
    {22, 22, &onyx3_t1s_lin_settings::make_serializer},
    {23, 24, &velmarl_settings::make_serializer},
    {25, 25, &velholm_settings::make_serializer},
    {26, 26, &glimbus_settings::make_serializer},
    {27, 27, &velwbms_settings::make_serializer},
    {28, 32, &sfp_t1s_profile_settings::make_serializer},
};

// The code a withheld_layout hides, or -1. Devices are found on other
// threads than the test's.
std::atomic<long> withheld{-1};

} // namespace

withheld_layout::withheld_layout(device_type type)
    : previous_(withheld.exchange(static_cast<long>(type))) {}

withheld_layout::~withheld_layout() {
    withheld.store(previous_);
}

std::unique_ptr<isettings_serializer> isettings_serializer::create(device_type type,
                                                                   event_manager* events) {
    auto const code = static_cast<std::uint32_t>(type);
    if (static_cast<long>(code) == withheld.load())
        return nullptr;
    for (auto const& entry : layouts) {
        if (code >= entry.first && code <= entry.last)
            return entry.make(events);
    }
    return nullptr;
}

// Beside the factory, so that the stand-in factory of the builds without
// layouts replaces both at once.
std::unique_ptr<isettings_serializer> make_sfp_profile_serializer(std::uint32_t profile,
                                                                  event_manager* events) {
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
