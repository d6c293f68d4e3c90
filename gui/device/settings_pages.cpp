#include "gui/device/settings_pages.h"

#include "core/device/device.h"
#include "gui/settings/device_settings.h"

#include <array>

namespace qor::pd {

namespace {

constexpr std::size_t type_count = 33;

// Code to page class:
//   0 onyx2; 1, 2, 20, 21, 22 onyx3; 3 vela2b; 4 velbrontal; 5 velbrontal2;
//   6 vellark2; 7 vellark3; 8 none; 9 velpell2; 10 velpell3; 11 velpellt1s;
//   12 veltessel; 13 veltessel2; 14 velkite2; 15, 16 tollbus4_2;
//   17, 18 tollbus4_4; 19 tollbus4_industrial; 23, 24 velmarl; 25 velholm;
//   26 glimbus; 27 velwbms; 28 to 32 sfp.
// The model pages fill their rows as they are built; until then a kind shows
// only its fixed pages.
std::array<settings_page_factory, type_count>& table() {
    static std::array<settings_page_factory, type_count> pages{};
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
