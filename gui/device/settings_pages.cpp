#include "gui/device/settings_pages.h"

#include "core/device/device.h"
#include "gui/device/device_settings.h"
#include "gui/models/glimbus.h"
#include "gui/models/onyx2.h"
#include "gui/models/onyx3.h"
#include "gui/models/sfp.h"
#include "gui/models/tollbus4_2.h"
#include "gui/models/tollbus4_4.h"
#include "gui/models/tollbus4_industrial.h"
#include "gui/models/vela2b.h"
#include "gui/models/velbrontal.h"
#include "gui/models/velbrontal2.h"
#include "gui/models/velholm.h"
#include "gui/models/velkite2.h"
#include "gui/models/vellark2.h"
#include "gui/models/vellark3.h"
#include "gui/models/velmarl.h"
#include "gui/models/velpell2.h"
#include "gui/models/velpell3.h"
#include "gui/models/velpellt1s.h"
#include "gui/models/veltessel.h"
#include "gui/models/veltessel2.h"
#include "gui/wbms/velwbms_settings.h"

#include <array>

namespace qor::pd {

namespace {

constexpr std::size_t type_count = 33;

template <class T> std::unique_ptr<device_settings> make(core::device* device) {
    return std::make_unique<T>(device);
}

struct row {
    unsigned code;
    settings_page_factory factory;
};

// Code to page class. A code without a row shows only the device's fixed
// pages.
constexpr row rows[] = {
    {0, &make<onyx2_settings>},
    {1, &make<onyx3_settings>},
    {2, &make<onyx3_settings>},
    {20, &make<onyx3_settings>},
    {21, &make<onyx3_settings>},
    {22, &make<onyx3_settings>},
    {4, &make<velbrontal_settings>},           // VEL-Brontal
    {5, &make<velbrontal2_settings>},          // VEL-Brontal 2
    {6, &make<vellark2_settings>},             // VEL-Lark 2
    {7, &make<vellark3_settings>},             // VEL-Lark 3
    {9, &make<velpell2_settings>},             // VEL-Pell 2
    {10, &make<velpell3_settings>},            // VEL-Pell 3
    {11, &make<velpellt1s_settings>},          // VEL-Pell T1S
    {23, &make<velmarl_settings>},             // VEL-Marl
    {24, &make<velmarl_settings>},             // VEL-MarlXL
    {25, &make<velholm_settings>},             // VEL-Holm
    {27, &make<velwbms_settings>},             // VEL-wBMS
    {28, &make<sfp_settings>},                 // SFP-TARN-A2
    {29, &make<sfp_settings>},                 // SFP-BRISK
    {30, &make<sfp_settings>},                 // SFP-CRAG
    {31, &make<sfp_settings>},                 // SFP-DUNE
    {32, &make<sfp_settings>},                 // SFP-ESKER
    {3, &make<vela2b_settings>},               // VEL-A2B
    {12, &make<veltessel_settings>},           // VEL-Tessel
    {13, &make<veltessel2_settings>},          // VEL-Tessel 2
    {14, &make<velkite2_settings>},            // VEL-Kite 2
    {15, &make<tollbus4_2_settings>},          // Tollbus 4-1
    {16, &make<tollbus4_2_settings>},          // Tollbus 4-2
    {17, &make<tollbus4_4_settings>},          // Tollbus 4-4
    {18, &make<tollbus4_4_settings>},          // Tollbus 4-2EL
    {19, &make<tollbus4_industrial_settings>}, // Tollbus 4 Industrial
    {26, &make<glimbus_settings>},             // Glimbus
};

std::array<settings_page_factory, type_count>& table() {
    static std::array<settings_page_factory, type_count> pages = [] {
        std::array<settings_page_factory, type_count> filled{};
        for (auto const& r : rows)
            filled.at(r.code) = r.factory;
        return filled;
    }();
    return pages;
}

} // namespace

settings_page_factory settings_page_for(core::device_type type) {
    auto const code = static_cast<std::uint32_t>(type);
    return code < type_count ? table()[code] : nullptr;
}

void set_settings_page(core::device_type type, settings_page_factory factory) {
    auto const code = static_cast<std::uint32_t>(type);
    if (code < type_count)
        table()[code] = factory;
}

std::unique_ptr<device_settings> make_settings_page(core::device* device) {
    auto const factory = settings_page_for(device->get_type());
    return factory ? factory(device) : nullptr;
}

} // namespace qor::pd
