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
    QSize area;   // device pixels
    double scale; // device pixels per window pixel
    int line;     // the application font's line height
};

// 1366 x 768 at scale 1.25 with an 11-point font; 1920 x 1080 at scale 2,
// both as window pixels; and the laptop's screen scaled by the window system,
// a panel taking 26 of its rows: 742 rows read as 594 window pixels, which at
// 1.25 take 742.5.
screen_case const cases[] = {
    {"laptop_at_125_percent", {1093, 614}, 1.0, 18},
    {"full_hd_at_200_percent", {960, 540}, 1.0, 14},
    {"laptop_scaled_to_125_percent", {1366, 742}, 1.25, 14},
};

// The most window pixels that the screen's device pixels hold.
QSize held(screen_case const& c) {
    return {static_cast<int>(c.area.width() / c.scale),
            static_cast<int>(c.area.height() / c.scale)};
}

class small_screen : public served::simulated_window,
                     public ::testing::WithParamInterface<screen_case> {
protected:
    void SetUp() override {
        ensure_qt_app(GetParam().area, GetParam().scale);
        auto* screen = QGuiApplication::primaryScreen();
        QSize const area = GetParam().area;
        double const scale = GetParam().scale;
        QSize const read(qRound(area.width() / scale), qRound(area.height() / scale));
        if (screen->devicePixelRatio() != scale || screen->availableGeometry().size() != read)
            GTEST_SKIP() << "needs a process of its own";
        font_height = GetParam().line;
        simulated_window::SetUp();
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    }
};

TEST_P(small_screen, the_minimum_fits_the_screen_and_the_pages_fit_the_minimum) {
    // In the screen's device pixels, as the window system measures them.
    QSize const area = GetParam().area;
    double const scale = GetParam().scale;
    EXPECT_LE(window->minimumWidth() * scale, area.width());
    EXPECT_LE(window->minimumHeight() * scale, area.height());
    EXPECT_LE(window->width() * scale, area.width());
    EXPECT_LE(window->height() * scale, area.height());
    int const h = QFontMetrics(QApplication::font()).height();
    EXPECT_EQ(window->minimumSize(), QSize(60 * h, 40 * h).boundedTo(held(GetParam())))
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
