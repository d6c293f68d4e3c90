// The window's own windows on a small or scaled screen, at the usual and a
// large font: each fits the screen's available area, so none of its buttons
// is out of reach. Each case runs as a process of its own, with its screen.
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/widgets/progress_window.h"
#include "tests/gui/user_probe/probe.h"

#include <QFont>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

namespace {

struct screen_case {
    QSize screen;
    int font_px; // 0: the usual font
};

class small_screen_windows : public testing::TestWithParam<screen_case> {};

std::string where(screen_case const& c, char const* what) {
    return std::string(what) + " on " + std::to_string(c.screen.width()) + " x " +
           std::to_string(c.screen.height()) + " at " +
           (c.font_px ? std::to_string(c.font_px) + " px" : std::string("the usual font"));
}

void expect_on_screen(QWidget& shown, std::string const& what) {
    QRect const room = shown.screen()->availableGeometry();
    EXPECT_LE(shown.width(), room.width()) << what << " is wider than the screen";
    EXPECT_LE(shown.height(), room.height()) << what << " is taller than the screen";
    EXPECT_LE(shown.minimumWidth(), room.width()) << what;
    EXPECT_LE(shown.minimumHeight(), room.height()) << what;
    for (auto* button : shown.findChildren<QPushButton*>()) {
        if (!button->isVisible())
            continue;
        QRect const at(button->mapTo(&shown, QPoint(0, 0)), button->size());
        EXPECT_TRUE(shown.rect().contains(at))
            << what << ": its button \"" << button->text().toStdString() << "\" is cut";
    }
}

TEST_P(small_screen_windows, every_window_fits) {
    auto const c = GetParam();
    ensure_qt_app(c.screen);
    if (c.font_px) {
        QFont font = QApplication::font();
        font.setPixelSize(c.font_px);
        QApplication::setFont(font);
    }
    qor::pd::main_window window;
    qor::pd::application::get_instance()->set_window(&window);
    qor::pd::main_window::set_discovery([](qor::core::event_manager*, qor::core::fw_bin*) {
        return std::vector<std::unique_ptr<qor::core::device>>{};
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    expect_on_screen(window, where(c, "the main window"));
    // The longest notice the window gives: a connect to the longest name.
    auto* notice = window.get_busy_notice();
    notice->begin("Connecting to Zentra ONYX 3 FlexRay OF1234...");
    EXPECT_TRUE(window.rect().contains(notice->geometry()))
        << where(c, "the busy notice") << " stands out of the window";
    EXPECT_LE(notice->minimumSizeHint().width(), window.width()) << where(c, "the busy notice");
    notice->end();

    window.open_fw_manager();
    QPointer<qor::pd::fw_manager> manager = window.findChild<qor::pd::fw_manager*>();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.data()));
    expect_on_screen(*manager, where(c, "the firmware manager"));
    manager->close();
    fake::run_events_until([&] { return !manager; }, fake::hang_ms);

    auto* loader = window.get_progress_window();
    loader->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(loader));
    expect_on_screen(*loader, where(c, "the firmware loader"));
    loader->hide();

    qor::pd::progress_window formatter("Formatting disks", nullptr);
    formatter.setWindowTitle("Disk Formatter");
    formatter.add_cancel_button();
    formatter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&formatter));
    expect_on_screen(formatter, where(c, "the disk formatter's progress"));
    formatter.hide();

    qor::pd::main_window::set_discovery({});
    qor::pd::application::get_instance()->set_window(nullptr);
}

// A 1366 x 768 screen at scale 2 (683 x 384) at both fonts; a 1920 x 1080
// one at scale 2 (960 x 540) at the large font.
INSTANTIATE_TEST_SUITE_P(screens, small_screen_windows,
                         testing::Values(screen_case{{683, 384}, 0}, screen_case{{683, 384}, 20},
                                         screen_case{{960, 540}, 20}));

} // namespace
