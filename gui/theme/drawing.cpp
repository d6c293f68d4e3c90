/*
 * Gives a widget a shadow that suits the current palette, and recolours icons.
 */
#include "gui/theme/drawing.h"

#include <QApplication>
#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace qor::pd {

void apply_shadow_effect(QWidget* widget, int blur_radius) {
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blur_radius);
    shadow->setOffset(0, 0);
    // Read once, at the call: a window colour of #202020 has lightness 32 and counts as dark.
    bool const light = QApplication::palette().color(QPalette::Window).lightness() > 127;
    shadow->setColor(QColor(light ? "#878787" : "#000000"));
    widget->setGraphicsEffect(shadow);
}

QIcon change_icon_color(QIcon const& icon, QColor const& color) {
    QSize const size = icon.actualSize(QSize(32, 32), QIcon::Normal, QIcon::Off);
    QPixmap pixmap = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    QPainter painter(&pixmap);
    // SourceIn scales the fill by the alpha already in the picture, so transparent pixels stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    painter.end();
    return QIcon(pixmap);
}

} // namespace qor::pd
