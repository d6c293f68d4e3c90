#include "core/model_registry.h"
#include "gui/device/settings_pages.h"

#include <gtest/gtest.h>

namespace {

using namespace qor;

// Every row finds a page tree through the page classes the window
// registered, each under the one model that owns it.
TEST(PageRegistry, EveryRowFindsItsPageTree) {
    EXPECT_EQ(pd::settings_page_faults(), "");
    for (auto const& row : core::model_rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.type));
        ASSERT_NE(pd::registered_settings_page(row.type), nullptr);
        EXPECT_EQ(pd::registered_settings_page(row.type),
                  pd::registered_settings_page(row.pages_of));
    }
    auto const past = static_cast<std::uint32_t>(core::model_code_end());
    for (std::uint32_t const code : {8u, past, 255u})
        EXPECT_EQ(pd::settings_page_for(core::device_type{code}), nullptr) << code;
}

} // namespace
