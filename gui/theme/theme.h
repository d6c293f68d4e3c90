#pragma once

#include <QFont>
#include <QHash>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <functional>

namespace qor::theme {

enum theme_type : std::uint8_t {
    automatic = 0,
    dark = 1,
    light = 2,
};

// "auto", "dark" or "light".
QString theme_name(theme_type choice);
// Lower-cases the text; anything but "dark" or "light" is automatic.
theme_type theme_from_name(QString const& text);

QPalette build_palette(theme_type theme);
QHash<QString, QString> light_theme_tokens();
QHash<QString, QString> dark_theme_tokens();
QHash<QString, QString> get_theme_tokens(theme_type theme);
// Replaces every token of the table in the template; unknown tokens stay.
QString fill_template(QString text, QHash<QString, QString> const& tokens);

// Whether the desktop asks for a dark colour scheme. Qt 6.4 cannot tell, so
// the default probe answers "not dark" (light); tests and later Qt versions
// install their own.
bool desktop_prefers_dark();
void set_desktop_scheme_probe(std::function<bool()> probe);
// Dark or light: automatic follows the desktop probe.
theme_type resolve(theme_type choice);

namespace fonts {
QFont group_title_font();
QFont label_font(bool bold);
QFont description_font();
} // namespace fonts

} // namespace qor::theme
