/*
 * Turns a theme choice into palette, template colours and fonts. resolve makes the choice dark or
 * light; build_palette and get_theme_tokens then take one column of two constant tables, and
 * fill_template writes the token colours into a text. Both compare with dark alone, so an
 * automatic choice passed in unresolved gets the light colours. The only state that changes is the
 * desktop probe, which resolve asks for an automatic choice.
 */
#include "gui/theme/theme.h"

#include <QColor>
#include <utility>

namespace qor::theme {

namespace {

// The token holds its braces, since fill_template searches for it literally. They also keep
// "{{TEXT}}" from matching inside "{{TEXT_BRIGHT}}".
struct token_row {
    char const* token;
    char const* light;
    char const* dark;
};

constexpr token_row token_rows[] = {
    {"{{BG_DARK}}", "#e0e0e0", "#1b1b1b"},      {"{{BG_POPUP}}", "#ffffff", "#1E1E1E"},
    {"{{BG_HOVER}}", "#d0d0d0", "#2E2E2E"},     {"{{TEXT}}", "#1a1a1a", "#aeadac"},
    {"{{TEXT_BRIGHT}}", "#000000", "#f1f1f1"},  {"{{SELECTED}}", "#b0c8e8", "#3A3A3A"},
    {"{{BORDER}}", "#aaaaaa", "#404040"},       {"{{CHECKBOX_BG}}", "#dddddd", "#333333"},
    {"{{SCROLLBAR_BG}}", "#d0d0d0", "#1d2023"}, {"{{SCROLLBAR_HOVER}}", "#aaaaaa", "#76797c"},
    {"{{ACCENT}}", "#3daee9", "#3daee9"},
};

struct palette_row {
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    char const* light;
    char const* dark;
};

// Later group rows override the All rows for their group.
constexpr palette_row palette_rows[] = {
    {QPalette::All, QPalette::Window, "#f0f0f0", "#202020"},
    {QPalette::All, QPalette::WindowText, "#1a1a1a", "#aeadac"},
    {QPalette::All, QPalette::Base, "#e0e0e0", "#1b1b1b"},
    {QPalette::All, QPalette::AlternateBase, "#d0d0d0", "#2E2E2E"},
    {QPalette::All, QPalette::Button, "#e0e0e0", "#1b1b1b"},
    {QPalette::All, QPalette::ButtonText, "#1a1a1a", "#aeadac"},
    {QPalette::All, QPalette::Text, "#1a1a1a", "#aeadac"},
    {QPalette::All, QPalette::BrightText, "#000000", "#f1f1f1"},
    {QPalette::All, QPalette::ToolTipBase, "#ffffff", "#1E1E1E"},
    {QPalette::All, QPalette::ToolTipText, "#1a1a1a", "#aeadac"},
    {QPalette::All, QPalette::Highlight, "#b0c8e8", "#3A3A3A"},
    {QPalette::All, QPalette::HighlightedText, "#1a1a1a", "#aeadac"},
    {QPalette::All, QPalette::Link, "#3daee9", "#3daee9"},
    {QPalette::All, QPalette::Shadow, "#aaaaaa", "#404040"},
    {QPalette::All, QPalette::Mid, "#ffffff", "#1E1E1E"},
    {QPalette::All, QPalette::Midlight, "#ffffff", "#2E2E2E"},
    {QPalette::All, QPalette::Dark, "#e0e0e0", "#1b1b1b"},
    {QPalette::All, QPalette::Light, "#ffffff", "#2E2E2E"},
    {QPalette::Inactive, QPalette::Highlight, "#b0c8e8", "#3A3A3A"},
    {QPalette::Inactive, QPalette::HighlightedText, "#1a1a1a", "#aeadac"},
    {QPalette::Disabled, QPalette::WindowText, "#999999", "#666666"},
    {QPalette::Disabled, QPalette::Text, "#999999", "#666666"},
    {QPalette::Disabled, QPalette::ButtonText, "#999999", "#666666"},
    {QPalette::Disabled, QPalette::HighlightedText, "#999999", "#666666"},
    {QPalette::Disabled, QPalette::Highlight, "#aaaaaa", "#404040"},
    {QPalette::Disabled, QPalette::Window, "#f0f0f0", "#202020"},
    {QPalette::Disabled, QPalette::Base, "#e0e0e0", "#1b1b1b"},
    {QPalette::Disabled, QPalette::Button, "#e0e0e0", "#1b1b1b"},
};

QHash<QString, QString> tokens(bool is_dark) {
    QHash<QString, QString> table;
    for (auto const& row : token_rows) {
        table.insert(QString::fromLatin1(row.token),
                     QString::fromLatin1(is_dark ? row.dark : row.light));
    }
    return table;
}

// Returns a reference to the one stored probe, so that set_desktop_scheme_probe can replace it in
// place. It is built on first use and is therefore ready however early a caller comes.
std::function<bool()>& scheme_probe() {
    static std::function<bool()> probe = [] {
        return false;
    };
    return probe;
}

} // namespace

QString theme_name(theme_type choice) {
    switch (choice) {
    case dark:
        return QStringLiteral("dark");
    case light:
        return QStringLiteral("light");
    // Takes automatic and also a value outside the enumerators.
    default:
        return QStringLiteral("auto");
    }
}

// Reads back each name theme_name gives. Blanks are not trimmed, so " dark" is automatic.
theme_type theme_from_name(QString const& text) {
    QString const lower = text.toLower();
    if (lower == QLatin1String("dark"))
        return dark;
    if (lower == QLatin1String("light"))
        return light;
    return automatic;
}

QPalette build_palette(theme_type theme) {
    bool const is_dark = theme == dark;
    // Roles without a row, such as PlaceholderText, stay as a default QPalette leaves them.
    QPalette palette;
    for (auto const& row : palette_rows) {
        // An All row writes all three groups, so the order of the rows counts: dark Text becomes
        // #aeadac everywhere, then its Disabled row changes that group alone to #666666.
        palette.setBrush(row.group, row.role,
                         QBrush(QColor(QString::fromLatin1(is_dark ? row.dark : row.light))));
    }
    return palette;
}

QHash<QString, QString> light_theme_tokens() {
    return tokens(false);
}
QHash<QString, QString> dark_theme_tokens() {
    return tokens(true);
}

QHash<QString, QString> get_theme_tokens(theme_type theme) {
    return theme == dark ? dark_theme_tokens() : light_theme_tokens();
}

QString fill_template(QString text, QHash<QString, QString> const& tokens) {
    // The hash yields its tokens in no fixed order; with the tables here the result is the same in
    // any order, as no colour contains a token.
    for (auto it = tokens.cbegin(); it != tokens.cend(); ++it)
        text.replace(it.key(), it.value(), Qt::CaseSensitive);
    return text;
}

bool desktop_prefers_dark() {
    // The answer is not kept: each call asks the probe again, so a change of the desktop's scheme
    // shows at the next call.
    auto const& probe = scheme_probe();
    return probe && probe();
}

void set_desktop_scheme_probe(std::function<bool()> probe) {
    // An empty function puts the "not dark" answer back, which is how a caller removes its own
    // probe.
    scheme_probe() = probe ? std::move(probe) : [] {
        return false;
    };
}

theme_type resolve(theme_type choice) {
    // An explicit choice never runs the probe.
    if (choice == dark || choice == light)
        return choice;
    return desktop_prefers_dark() ? dark : light;
}

namespace fonts {

QFont group_title_font() {
    QFont font;
    font.setPointSize(12);
    font.setWeight(QFont::Bold);
    return font;
}

// Both weights have the same point size but can differ in width, so text must be measured with the
// same flag it is painted with.
QFont label_font(bool bold) {
    QFont font;
    font.setPointSize(10);
    font.setWeight(bold ? QFont::Bold : QFont::Medium);
    return font;
}

QFont description_font() {
    QFont font;
    font.setPointSize(10);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace fonts

} // namespace qor::theme
