/*
 * Checks the helpers that give a widget a drop shadow and recolour an icon. The shadow tests set a
 * palette by hand or apply a whole theme, then read the effect back from the widget. The palette
 * belongs to the whole application, so the fixture saves it before each test and restores it
 * after. The icon test paints a pixmap with three levels of alpha and probes one pixel of each in
 * the result.
 */
#include "core/utils.h"
#include "gui/application.h"
#include "gui/theme/drawing.h"
#include "gui/theme/theme.h"
#include "tests/gui/qt_app.h"
#include "tests/support/firmware_sandbox.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QWidget>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Null for a widget without a shadow. The widget owns its effect and deletes it when given
// another, so the tests ask again after each change and keep no pointer.
QGraphicsDropShadowEffect* shadow_of(QWidget& w) {
    return qobject_cast<QGraphicsDropShadowEffect*>(w.graphicsEffect());
}

class shadows : public testing::Test {
protected:
    void SetUp() override {
        ensure_qt_app();
        saved = QApplication::palette();
    }
    void TearDown() override { QApplication::setPalette(saved); }
    QPalette saved;
};

TEST_F(shadows, colour_follows_the_window_lightness) {
    struct palette_case {
        QColor window;
        QColor shadow;
    };
    // The two greys pin the limit: lightness 128 still gets the grey shadow, 127 already the black
    // one.
    palette_case const cases[] = {
        {QColor("#ffffff"), QColor("#878787")},
        {QColor::fromHsl(0, 0, 128), QColor("#878787")},
        {QColor::fromHsl(0, 0, 127), QColor("#000000")},
        {QColor("#202020"), QColor("#000000")},
    };
    for (auto const& c : cases) {
        QPalette palette;
        palette.setColor(QPalette::Window, c.window);
        QApplication::setPalette(palette);
        QWidget w;
        qor::pd::apply_shadow_effect(&w, 7);
        auto* shadow = shadow_of(w);
        ASSERT_NE(shadow, nullptr);
        EXPECT_EQ(shadow->color(), c.shadow) << c.window.name().toStdString();
        EXPECT_EQ(shadow->blurRadius(), 7);
        EXPECT_EQ(shadow->offset(), QPointF(0, 0));
        EXPECT_EQ(shadow->parent(), &w);
    }
}

TEST_F(shadows, applying_a_theme_recolours_the_shadows_and_leaves_other_widgets) {
    // The sandbox's application resource directory starts empty.
    auto const sheet = qor::core::get_app_resource_dir() / "stylesheet.qss.in";
    // Overwriting lets the test run even if a copy is already there; copy_file would otherwise
    // throw.
    std::filesystem::copy_file(PD_SOURCE_DIR "/res/stylesheet.qss.in", sheet,
                               std::filesystem::copy_options::overwrite_existing);
    QWidget shadowed;
    QWidget plain;
    // Starts with radius 3 so that the 10 expected below can only come from applying the theme.
    qor::pd::apply_shadow_effect(&shadowed, 3);
    for (auto const& [choice, colour] : {std::pair{qor::theme::dark, QColor("#000000")},
                                         std::pair{qor::theme::light, QColor("#878787")}}) {
        qor::pd::application::get_instance()->apply_theme(choice);
        ASSERT_NE(shadow_of(shadowed), nullptr);
        EXPECT_EQ(shadow_of(shadowed)->color(), colour);
        EXPECT_EQ(shadow_of(shadowed)->blurRadius(), 10);
        EXPECT_EQ(plain.graphicsEffect(), nullptr);
    }
    // The stylesheet and the copied file outlast the test unless undone here; TearDown restores
    // only the palette.
    qApp->setStyleSheet({});
    std::filesystem::remove(sheet);
}

TEST(icon_colour, every_visible_pixel_takes_the_colour_and_keeps_its_alpha) {
    ensure_qt_app();
    QPixmap source(32, 32);
    source.fill(Qt::transparent);
    {
        // Columns 0 to 15 are opaque, 16 to 23 half transparent and 24 to 31 empty, probed below
        // at x = 4, 20 and 28.
        QPainter painter(&source);
        painter.fillRect(0, 0, 16, 32, QColor(10, 200, 30, 255));
        painter.fillRect(16, 0, 8, 32, QColor(10, 200, 30, 128));
    }
    QImage const out = qor::pd::change_icon_color(QIcon(source), QColor("#ff0000"))
                           .pixmap(32, 32)
                           .toImage()
                           .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(out.size(), QSize(32, 32));
    EXPECT_EQ(out.pixelColor(4, 4), QColor(255, 0, 0, 255));
    EXPECT_EQ(out.pixelColor(20, 4).alpha(), 128);
    // Premultiplied storage may round a half-transparent red slightly, so it has a lower bound; a
    // green of 0 stays exact.
    EXPECT_GE(out.pixelColor(20, 4).red(), 250);
    EXPECT_EQ(out.pixelColor(20, 4).green(), 0);
    EXPECT_EQ(out.pixelColor(28, 4).alpha(), 0);
}

} // namespace
