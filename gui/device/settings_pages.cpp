#include "gui/device/settings_pages.h"

#include "core/device/device.h"
#include "core/model_registry.h"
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
#include "gui/pages/device_settings.h"
#include "gui/wbms/velwbms_settings.h"

#include <array>

namespace qor::pd {

namespace {

constexpr std::size_t type_count = core::model_code_end();

namespace kind = core::device_types;

template <class T> std::unique_ptr<device_settings> make(core::device* device) {
    return std::make_unique<T>(device);
}

struct row {
    core::device_type type;
    settings_page_factory factory;
};

// The page tree of every model; models share a page class by naming it.
constexpr row rows[] = {
    {kind::onyx2, &make<onyx2_settings>},
    {kind::onyx3, &make<onyx3_settings>},
    {kind::teal2, &make<onyx3_settings>},
    {kind::span, &make<onyx3_settings>},
    {kind::onyx3_flexray, &make<onyx3_settings>},
    {kind::onyx3_t1s_lin, &make<onyx3_settings>},
    {kind::velbrontal, &make<velbrontal_settings>},
    {kind::velbrontal2, &make<velbrontal2_settings>},
    {kind::vellark2, &make<vellark2_settings>},
    {kind::vellark3, &make<vellark3_settings>},
    {kind::velpell2, &make<velpell2_settings>},
    {kind::velpell3, &make<velpell3_settings>},
    {kind::velpellt1s, &make<velpellt1s_settings>},
    {kind::velmarl, &make<velmarl_settings>},
    {kind::velmarlxl, &make<velmarl_settings>},
    {kind::velholm, &make<velholm_settings>},
    {kind::velwbms, &make<velwbms_settings>},
    {kind::sfp_tarn_a2, &make<sfp_settings>},
    {kind::sfp_brisk, &make<sfp_settings>},
    {kind::sfp_crag, &make<sfp_settings>},
    {kind::sfp_dune, &make<sfp_settings>},
    {kind::sfp_esker, &make<sfp_settings>},
    {kind::vela2b, &make<vela2b_settings>},
    {kind::veltessel, &make<veltessel_settings>},
    {kind::veltessel2, &make<veltessel2_settings>},
    {kind::velkite2, &make<velkite2_settings>},
    {kind::tollbus4_1, &make<tollbus4_2_settings>},
    {kind::tollbus4_2, &make<tollbus4_2_settings>},
    {kind::tollbus4_4, &make<tollbus4_4_settings>},
    {kind::tollbus4_2el, &make<tollbus4_4_settings>},
    {kind::tollbus4_industrial, &make<tollbus4_industrial_settings>},
    {kind::glimbus, &make<glimbus_settings>},
};
static_assert(core::one_per_model(rows), "every model row needs its page tree");

std::array<settings_page_factory, type_count>& table() {
    static std::array<settings_page_factory, type_count> pages = [] {
        std::array<settings_page_factory, type_count> filled{};
        for (auto const& r : rows)
            filled.at(static_cast<std::size_t>(r.type)) = r.factory;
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
