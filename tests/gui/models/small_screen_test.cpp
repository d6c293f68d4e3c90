// The window on a screen smaller than its usual minimum (a large font on a
// small or scaled screen): its minimum size stays within the screen's
// available area, and every page of a served model fits what remains, its
// device selector included. Each case needs a process of its own, whose one
// screen it makes.
#include "core/device/device.h"
#include "gui/device/device_view.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/simulated_window.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

struct screen_case {
    char const* name;
    QSize area; // logical pixels
    int line;   // the application font's line height
};

// 1366 x 768 at scale 1.25 with an 11-point font; 1920 x 1080 at scale 2.
screen_case const cases[] = {
    {"laptop_at_125_percent", {1093, 614}, 18},
    {"full_hd_at_200_percent", {960, 540}, 14},
};

class small_screen : public served::simulated_window,
                     public ::testing::WithParamInterface<screen_case> {
protected:
    void SetUp() override {
        ensure_qt_app(GetParam().area);
        if (QGuiApplication::primaryScreen()->availableGeometry().size() != GetParam().area)
            GTEST_SKIP() << "needs a process of its own";
        font_height = GetParam().line;
        simulated_window::SetUp();
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    }
};

TEST_P(small_screen, the_minimum_fits_the_screen_and_the_pages_fit_the_minimum) {
    QSize const area = GetParam().area;
    EXPECT_LE(window->minimumWidth(), area.width());
    EXPECT_LE(window->minimumHeight(), area.height());
    EXPECT_LE(window->width(), area.width());
    EXPECT_LE(window->height(), area.height());
    int const h = QFontMetrics(QApplication::font()).height();
    EXPECT_EQ(window->minimumSize(), QSize(60 * h, 40 * h).boundedTo(area))
        << "what the screen leaves of the usual minimum";

    add_served("OF1234", zentra::served_block("ZentraONYX3FlexRay", 21));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();
    auto* view = connect_described("Zentra ONYX3 FlexRay OF1234");
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->get_settings_page(), nullptr);
    EXPECT_GE(served::show_every_entry(*view, *view->get_settings_page(), served::fit_at::minimum),
              20u);
}

INSTANTIATE_TEST_SUITE_P(screens, small_screen, ::testing::ValuesIn(cases),
                         [](auto const& info) { return std::string(info.param.name); });

} // namespace
