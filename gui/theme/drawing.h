#pragma once

class QColor;
class QIcon;
class QWidget;

namespace qor::pd {

// A centred drop shadow, grey on a light palette and black on a dark one;
// replaces the widget's effect. The theme applies it anew on each change.
void apply_shadow_effect(QWidget* widget, int blur_radius);

// The icon's 32 x 32 picture with every visible pixel in `color`, its alpha
// kept.
QIcon change_icon_color(QIcon const& icon, QColor const& color);

} // namespace qor::pd
