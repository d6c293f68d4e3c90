/*
 * Finds and builds the settings page for a device by its type code. One table holds a factory per
 * code: it is filled on first use from the registered page classes, a test may swap an entry, and
 * make_settings_page builds through whatever entry stands there at that moment.
 */
#include "gui/device/settings_pages.h"

#include "core/device/device.h"
#include "core/model_registry.h"
#include "gui/pages/device_settings.h"

#include <array>

namespace qor::pd {

namespace {

constexpr std::size_t type_count = core::model_code_end();

// What each code resolves to, from the registered page classes, until a test
// puts a page of its own in place.
std::array<settings_page_factory, type_count>& table() {
    static std::array<settings_page_factory, type_count> pages = [] {
        // Value-initialised, so a code that no model row names stays null and make_settings_page
        // returns no page for it.
        std::array<settings_page_factory, type_count> filled{};
        for (auto const& row : core::model_rows)
            filled.at(static_cast<std::size_t>(row.type)) = registered_settings_page(row.type);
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
