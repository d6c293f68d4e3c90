/*
 * Checks the themes from two sides: their data (token tables, palette rows, names, fonts) against
 * literal values and against each other, and their effect, by grabbing shown widgets and reading
 * pixels. For the second kind styled_widgets holds the theme and a host window: a test adds its
 * widgets, calls show() once, and only then reads colours through the helpers. The desktop scheme
 * probe outlasts a single test, so the tests that set one end by setting it back to null.
 */
#include "gui/settings/leaf_settings.h"
#include "gui/theme/theme.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/readable_pages.h"

#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

using qor::theme::theme_type;

// A function with a result cannot use ASSERT_TRUE, so a failed open is recorded and an empty text
// returned; the caller stops when it finds no placeholder in it.
QString installed_template() {
    QFile file(PD_SOURCE_DIR "/res/stylesheet.qss.in");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    return QString::fromUtf8(file.readAll());
}

// Every placeholder of the installed style sheet is filled in both themes,
// with a colour.
TEST(theme, both_token_tables_fill_every_placeholder_of_the_sheet_with_colours) {
    QString const sheet = installed_template();
    // Matches capitals and underscores between double braces. A placeholder spelled otherwise
    // escapes this set, but the search for "{{" in the filled sheet still finds it.
    QRegularExpression const placeholder("\\{\\{[A-Z_]+\\}\\}");
    QSet<QString> used;
    for (auto const& match : placeholder.globalMatch(sheet))
        used.insert(match.captured());
    // With nothing collected the loop over used tokens would pass without checking anything.
    ASSERT_FALSE(used.isEmpty());
    for (auto const theme : {qor::theme::light, qor::theme::dark}) {
        SCOPED_TRACE(qor::theme::theme_name(theme).toStdString());
        auto const tokens = qor::theme::get_theme_tokens(theme);
        // This tells only that something was left unfilled; the loop after it names the token that
        // a table lacks.
        EXPECT_FALSE(qor::theme::fill_template(sheet, tokens).contains("{{"));
        for (auto const& token : used)
            EXPECT_TRUE(tokens.contains(token)) << token.toStdString();
        // Goes over the whole table, so a bad colour is found even in a token the sheet does not
        // use.
        for (auto it = tokens.begin(); it != tokens.end(); ++it)
            EXPECT_TRUE(QColor::isValidColorName(it.value())) << it.key().toStdString();
    }
    // Compares the counts only. The tokens the sheet uses are already known to be in both tables,
    // so this catches an extra one added to a single theme.
    EXPECT_EQ(qor::theme::light_theme_tokens().keys().size(),
              qor::theme::dark_theme_tokens().keys().size());
}

// The sheet and the palette colour the same things alike: light and dark
// differ exactly where the palette's rows do.
TEST(theme, tokens_agree_with_the_palette_in_both_themes) {
    ensure_qt_app();
    struct row {
        char const* token;
        QPalette::ColorRole role;
    };
    row const rows[] = {
        {"{{BG_DARK}}", QPalette::Base},           {"{{BG_POPUP}}", QPalette::ToolTipBase},
        {"{{BG_HOVER}}", QPalette::AlternateBase}, {"{{TEXT}}", QPalette::WindowText},
        {"{{TEXT_BRIGHT}}", QPalette::BrightText}, {"{{SELECTED}}", QPalette::Highlight},
        {"{{BORDER}}", QPalette::Shadow},          {"{{ACCENT}}", QPalette::Link},
    };
    auto const light = qor::theme::build_palette(qor::theme::light);
    auto const dark = qor::theme::build_palette(qor::theme::dark);
    auto const light_tokens = qor::theme::light_theme_tokens();
    auto const dark_tokens = qor::theme::dark_theme_tokens();
    for (auto const& r : rows) {
        SCOPED_TRACE(r.token);
        // Comparing as QColor and not as text keeps the spelling of a value, such as the case of
        // its hex digits, out of the result.
        QColor const l(light_tokens.value(r.token)), d(dark_tokens.value(r.token));
        EXPECT_EQ(l, light.color(QPalette::Active, r.role));
        EXPECT_EQ(d, dark.color(QPalette::Active, r.role));
        // Both sides may be false: the accent and the link colour are the same in light and dark,
        // and that counts as agreement.
        EXPECT_EQ(l != d,
                  light.color(QPalette::Active, r.role) != dark.color(QPalette::Active, r.role));
    }
}

// Automatic takes the tokens of whatever the desktop probe answers.
TEST(theme, automatic_tokens_follow_the_probe) {
    for (bool const prefers_dark : {false, true}) {
        // The flag is captured by value because the probe stays set after this turn of the loop
        // has ended.
        qor::theme::set_desktop_scheme_probe([prefers_dark] { return prefers_dark; });
        EXPECT_EQ(qor::theme::get_theme_tokens(qor::theme::resolve(qor::theme::automatic)),
                  prefers_dark ? qor::theme::dark_theme_tokens()
                               : qor::theme::light_theme_tokens());
    }
    // Takes the probe away again; the two explicit themes must then still give their own tables.
    qor::theme::set_desktop_scheme_probe(nullptr);
    EXPECT_EQ(qor::theme::get_theme_tokens(qor::theme::dark), qor::theme::dark_theme_tokens());
    EXPECT_EQ(qor::theme::get_theme_tokens(qor::theme::light), qor::theme::light_theme_tokens());
}

TEST(theme, filling_replaces_every_occurrence_and_keeps_unknown_tokens) {
    // In "{{TEXT}}}" the first two closing braces belong to the token and the third closes the
    // rule, so it must survive. "{{TEXTT}}" starts like a known token but is not one, and
    // "{{text}}" shows that case counts; both stay as they are.
    QString const filled = qor::theme::fill_template(
        "a{color:{{TEXT}}} b{color:{{TEXT}};x:{{TEXT}}} c{color:{{TEXTT}}} d{c:{{text}}}",
        qor::theme::dark_theme_tokens());
    EXPECT_EQ(filled, "a{color:#aeadac} b{color:#aeadac;x:#aeadac} c{color:{{TEXTT}}} "
                      "d{c:{{text}}}");
}

TEST(theme, palette_rows_with_group_overrides) {
    ensure_qt_app();
    struct row {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        char const* light;
        char const* dark;
    };
    row const rows[] = {
        {QPalette::Active, QPalette::Window, "#f0f0f0", "#202020"},
        {QPalette::Inactive, QPalette::WindowText, "#1a1a1a", "#aeadac"},
        {QPalette::Active, QPalette::Base, "#e0e0e0", "#1b1b1b"},
        {QPalette::Active, QPalette::AlternateBase, "#d0d0d0", "#2e2e2e"},
        {QPalette::Active, QPalette::BrightText, "#000000", "#f1f1f1"},
        {QPalette::Active, QPalette::ToolTipBase, "#ffffff", "#1e1e1e"},
        {QPalette::Active, QPalette::Highlight, "#b0c8e8", "#3a3a3a"},
        {QPalette::Active, QPalette::Link, "#3daee9", "#3daee9"},
        {QPalette::Active, QPalette::Shadow, "#aaaaaa", "#404040"},
        {QPalette::Active, QPalette::Mid, "#ffffff", "#1e1e1e"},
        {QPalette::Active, QPalette::Midlight, "#ffffff", "#2e2e2e"},
        {QPalette::Active, QPalette::Light, "#ffffff", "#2e2e2e"},
        {QPalette::Inactive, QPalette::Highlight, "#b0c8e8", "#3a3a3a"},
        // The disabled rows override the All rows of the same role.
        {QPalette::Disabled, QPalette::WindowText, "#999999", "#666666"},
        {QPalette::Disabled, QPalette::Text, "#999999", "#666666"},
        {QPalette::Disabled, QPalette::ButtonText, "#999999", "#666666"},
        {QPalette::Disabled, QPalette::HighlightedText, "#999999", "#666666"},
        {QPalette::Disabled, QPalette::Highlight, "#aaaaaa", "#404040"},
        {QPalette::Active, QPalette::Text, "#1a1a1a", "#aeadac"},
    };
    auto const light = qor::theme::build_palette(qor::theme::light);
    auto const dark = qor::theme::build_palette(qor::theme::dark);
    // A number cast to the type, instead of one of the named themes, has to give the light colour
    // in each row.
    auto const fallback = qor::theme::build_palette(static_cast<theme_type>(7));
    for (auto const& r : rows) {
        SCOPED_TRACE(testing::Message() << r.group << "/" << r.role);
        // QColor::name() gives "#rrggbb" in lower case, so the colours in the rows must be written
        // that way.
        EXPECT_EQ(light.color(r.group, r.role).name(), r.light);
        EXPECT_EQ(dark.color(r.group, r.role).name(), r.dark);
        EXPECT_EQ(fallback.color(r.group, r.role).name(), r.light);
    }
}

TEST(theme, names_resolution_and_fonts) {
    struct row {
        char const* text;
        theme_type choice;
    };
    // Case is ignored but blanks are not trimmed: "DaRk" is dark, while " dark" with its leading
    // blank is as unknown as "night" and gives automatic.
    for (auto const& r : {row{"dark", qor::theme::dark}, row{"DaRk", qor::theme::dark},
                          row{"LIGHT", qor::theme::light}, row{"night", qor::theme::automatic},
                          row{"", qor::theme::automatic}, row{" dark", qor::theme::automatic}}) {
        EXPECT_EQ(qor::theme::theme_from_name(r.text), r.choice) << r.text;
    }
    EXPECT_EQ(qor::theme::theme_name(qor::theme::automatic), "auto");
    EXPECT_EQ(qor::theme::theme_name(qor::theme::dark), "dark");
    EXPECT_EQ(qor::theme::theme_name(qor::theme::light), "light");

    // Qt 6.4 has no desktop colour scheme: automatic is light by default.
    qor::theme::set_desktop_scheme_probe(nullptr);
    EXPECT_EQ(qor::theme::resolve(qor::theme::automatic), qor::theme::light);
    qor::theme::set_desktop_scheme_probe([] { return true; });
    EXPECT_EQ(qor::theme::resolve(qor::theme::automatic), qor::theme::dark);
    // The probe still answers dark here, so this shows that an explicit choice does not follow it.
    EXPECT_EQ(qor::theme::resolve(qor::theme::light), qor::theme::light);
    qor::theme::set_desktop_scheme_probe(nullptr);

    // QFont needs an application object, so it is made before the rows below build their fonts.
    ensure_qt_app();
    struct font_row {
        QFont font;
        int points;
        int weight;
    };
    for (auto const& f : {font_row{qor::theme::fonts::group_title_font(), 12, 700},
                          font_row{qor::theme::fonts::label_font(true), 10, 700},
                          font_row{qor::theme::fonts::label_font(false), 10, 500},
                          font_row{qor::theme::fonts::description_font(), 10, 400}}) {
        EXPECT_EQ(f.font.pointSize(), f.points);
        EXPECT_EQ(f.font.weight(), f.weight);
    }
}

// Widgets shown under a theme's sheet, enabled or not.
struct styled_widgets {
    // The order of the members matters: a QWidget cannot be made without the application, and the
    // theme is in place before the host. Destruction runs backwards, so the host goes before its
    // theme.
    QApplication* app = ensure_qt_app();
    readable::themed theme;
    QWidget host;
    QVBoxLayout* column = new QVBoxLayout(&host);

    explicit styled_widgets(theme_type t) : theme(t) {}
    // The layout makes the widget a child of the host, which deletes it; the pointer given back is
    // for use only while this struct lives. Its type is kept, so callers can go on to setChecked()
    // and the like.
    template <class W> W* add(bool enabled, W* w) {
        w->setEnabled(enabled);
        column->addWidget(w);
        return w;
    }
    void show() {
        // Showing posts events for layout and painting, and handling those can post more, so the
        // queue is worked through several times before anything is grabbed.
        host.show();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

// The colour in the middle of an input's field, right of its text.
QColor field_colour(QWidget* input) {
    // Renders the widget into an image, so other windows cannot cover it. The middle is taken from
    // the size of the image, not of the widget, which holds for scaled displays too.
    QImage const shot = input->grab().toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() / 2);
}

QColor text_colour(QWidget* input) {
    // A spin box shows its text in a line edit inside it, so that child's palette is the one that
    // counts. The input must be a line edit or contain one.
    auto* edit = qobject_cast<QLineEdit*>(input);
    if (!edit)
        edit = input->findChild<QLineEdit*>();
    // Without a group given, the palette answers for the widget's present state, so a disabled
    // input yields its disabled colour.
    return edit->palette().color(QPalette::Text);
}

// Counts exact matches only: a pixel where smoothing has mixed the colour with its surroundings
// does not count.
int pixels_of(QImage const& shot, QColor const& colour) {
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += shot.pixelColor(x, y).rgb() == colour.rgb();
    return n;
}

// A spin box is a line edit with steps: in each state it has the line
// edit's field and text colours, and enabled and disabled differ.
TEST(theme, spin_boxes_look_like_line_edits_enabled_or_not) {
    for (auto const t : {qor::theme::light, qor::theme::dark}) {
        SCOPED_TRACE(qor::theme::theme_name(t).toStdString());
        styled_widgets w(t);
        struct look {
            QWidget* edit;
            std::vector<QWidget*> spins;
        } looks[2];
        for (bool const enabled : {true, false}) {
            // Enabled looks go to index 0 and disabled ones to index 1; the checks after the loop
            // rely on this.
            auto& l = looks[enabled ? 0 : 1];
            l.edit = w.add(enabled, new QLineEdit);
            l.spins = {w.add(enabled, new QSpinBox), w.add(enabled, new QDoubleSpinBox),
                       w.add(enabled, new qor::pd::spin_box<unsigned char>(nullptr))};
        }
        w.show();
        for (auto const& l : looks) {
            for (auto* spin : l.spins) {
                SCOPED_TRACE(spin->metaObject()->className());
                EXPECT_EQ(field_colour(spin).name(), field_colour(l.edit).name());
                EXPECT_EQ(text_colour(spin).name(), text_colour(l.edit).name());
            }
        }
        // Apart at a glance, not only by a shade of the text.
        EXPECT_GE(std::abs(qGray(field_colour(looks[0].spins[0]).rgb()) -
                           qGray(field_colour(looks[1].spins[0]).rgb())),
                  16);
        EXPECT_NE(text_colour(looks[0].spins[0]), text_colour(looks[1].spins[0]));
    }
}

// A mark (check box, radio button, checkable list item) shows the accent
// only when ticked and enabled; ticked and unticked differ when disabled
// too; an enabled unticked mark's box is lighter than a disabled one's, as
// an enabled editor's field is, and its border stands out from the card.
TEST(theme, marks_look_disabled_when_disabled) {
    for (auto const t : {qor::theme::light, qor::theme::dark}) {
        SCOPED_TRACE(qor::theme::theme_name(t).toStdString());
        auto const tokens = qor::theme::get_theme_tokens(t);
        QColor const accent(tokens.value("{{ACCENT}}"));
        QColor const card(tokens.value("{{BG_POPUP}}"));
        styled_widgets w(t);
        struct mark {
            char const* kind;
            bool enabled;
            bool ticked;
            QWidget* widget;
        };
        std::vector<mark> marks;
        for (bool const enabled : {true, false}) {
            for (bool const ticked : {true, false}) {
                auto* box = w.add(enabled, new QCheckBox("Box"));
                box->setChecked(ticked);
                marks.push_back({"check box", enabled, ticked, box});
                auto* radio = w.add(enabled, new QRadioButton("Radio"));
                // All radio buttons share the host as parent, so with exclusion on, ticking the
                // disabled one would untick the enabled one made earlier.
                radio->setAutoExclusive(false);
                radio->setChecked(ticked);
                marks.push_back({"radio button", enabled, ticked, radio});
                auto* list = w.add(enabled, new QListWidget);
                // Passing the list to the constructor both appends the item and gives the list
                // ownership of it.
                auto* item = new QListWidgetItem("Item", list);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                // An item has a box to paint only once it has a check state, so the unticked case
                // must set one too.
                item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
                list->setFixedHeight(40);
                marks.push_back({"list item", enabled, ticked, list});
            }
        }
        w.show();
        auto const shot = [](mark const& m) {
            return m.widget->grab().toImage();
        };
        // Asks the style where it draws the mark, in the widget's own coordinates, so the pixels
        // read below do not depend on fixed offsets. The button is passed along so that the
        // sheet's rules for it are taken into account.
        auto const indicator_of = [](QAbstractButton* button) {
            QStyleOptionButton option;
            option.initFrom(button);
            auto const element = qobject_cast<QRadioButton*>(button)
                                     ? QStyle::SE_RadioButtonIndicator
                                     : QStyle::SE_CheckBoxIndicator;
            return button->style()->subElementRect(element, &option, button);
        };
        // The enabled marks come first.
        std::map<std::string, QColor> enabled_fill;
        for (auto const& m : marks) {
            SCOPED_TRACE(testing::Message() << m.kind << (m.enabled ? " enabled" : " disabled")
                                            << (m.ticked ? " ticked" : " unticked"));
            // Checks both directions: of a kind's four states, the enabled and ticked one must
            // contain the accent and the other three must have no pixel of it.
            EXPECT_EQ(pixels_of(shot(m), accent) > 0, m.enabled && m.ticked);
            for (auto const& other : marks) {
                // Picks the mark of the same kind and state that differs only in its tick, so a
                // difference between the images comes from the tick.
                if (std::string(other.kind) == m.kind && other.enabled == m.enabled &&
                    other.ticked != m.ticked) {
                    EXPECT_NE(shot(m), shot(other));
                }
            }
            auto* button = qobject_cast<QAbstractButton*>(m.widget);
            // A list item is no button and has no indicator to ask for here, and the centre of a
            // ticked mark may show the tick instead of the fill.
            if (!button || m.ticked)
                continue;
            QColor const fill = shot(m).pixelColor(indicator_of(button).center());
            if (!m.enabled) {
                // The difference is signed, as the enabled fill has to be the lighter one: 224
                // against 208 passes, 208 against 224 gives -16 and fails. The entry exists
                // because the enabled mark of this kind came earlier in the list.
                EXPECT_GE(qGray(enabled_fill[m.kind].rgb()) - qGray(fill.rgb()), 16)
                    << fill.name().toStdString();
                continue;
            }
            enabled_fill[m.kind] = fill;
            QRect const box = indicator_of(button);
            // Read at half height on the left edge, away from the corners, which may be rounded
            // and show the card behind.
            QColor const border = shot(m).pixelColor(box.left(), box.center().y());
            // Here the sign does not matter: a border may stand out by being darker or lighter
            // than the card.
            EXPECT_GE(std::abs(qGray(border.rgb()) - qGray(card.rgb())), 16)
                << border.name().toStdString();
        }
    }
}

} // namespace
