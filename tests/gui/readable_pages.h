#pragma once

// Expectations that a page shows every text whole, under the application's
// theme; what they measure with is in sim/gui/page_measures.h.
#include "gui/settings/form.h"
#include "gui/theme/theme.h"
#include "sim/gui/page_measures.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace readable {

// A theme's palette and style sheet (read from the sources; the light theme
// unless told) for the life of the object: the sheet's paddings take room
// too. Nothing is written to the user's settings.
class themed {
public:
    explicit themed(qor::theme::theme_type theme = qor::theme::light) {
        QFile sheet(PD_SOURCE_DIR "/res/stylesheet.qss.in");
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly | QIODevice::Text));
        QApplication::setPalette(qor::theme::build_palette(theme));
        qApp->setStyleSheet(qor::theme::fill_template(QString::fromUtf8(sheet.readAll()),
                                                      qor::theme::get_theme_tokens(theme)));
    }
    ~themed() {
        qApp->setStyleSheet({});
        QApplication::setPalette(palette);
    }
    themed(themed const&) = delete;
    themed& operator=(themed const&) = delete;

private:
    QPalette const palette = QApplication::palette();
};

// A button, a check box or a radio button shows its whole text.
inline void expect_whole_text(QAbstractButton const& button, std::string const& where) {
    if (button.text().isEmpty())
        return;
    int const room = text_room(button);
    int const needed = QFontMetrics(button.font())
                           .horizontalAdvance(QString(button.text()).remove(QLatin1Char('&')));
    EXPECT_GE(room, needed) << where << ": \"" << button.text().toStdString() << "\" is cut ("
                            << room << " of " << needed << " px)";
}

// What a user would see cut in `page` as laid out now, one failure per
// fault, each starting with `where`: a label with less room than its text
// (a wrapping one lower than its lines), an editor or a button lower than a
// line of its text, a button, a combo box's choice, a group box's title or
// a table's heading narrower than its text, a widget standing past the edge
// of what holds it, anything but the page's scroll area scrolling sideways.
inline void expect_whole_texts(QWidget& page, std::string const& where) {
    for (auto* widget : page.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&page))
            continue;
        std::string const kind = widget->metaObject()->className();
        QFontMetrics const metrics(widget->font());
        // Nothing stands past the side of what holds it, where it would be
        // cut off (a scroll area's content scrolls instead).
        QWidget* holder = widget->parentWidget();
        if (holder && !widget->isWindow() && !qobject_cast<QAbstractScrollArea*>(holder) &&
            !qobject_cast<QAbstractScrollArea*>(holder->parentWidget())) {
            EXPECT_TRUE(widget->x() >= 0 && widget->geometry().right() < holder->width())
                << where << ": a " << kind << " at x " << widget->x() << ", " << widget->width()
                << " wide, stands past its " << holder->metaObject()->className() << "'s side ("
                << holder->width() << " wide)";
        }
        if (auto* header = qobject_cast<qor::pd::form_header*>(widget)) {
            EXPECT_GE(header->height(), header->heightForWidth(header->width()))
                << where << ": a header is cut";
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (label->text().isEmpty())
                continue;
            std::string const text = label->text().toStdString();
            EXPECT_GE(label->height(), metrics.height())
                << where << ": \"" << text << "\" is lower than its line";
            if (label->wordWrap())
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << where << ": \"" << text << "\" is cut";
            else
                EXPECT_GE(label->width(), label->minimumSizeHint().width())
                    << where << ": \"" << text << "\" is cut";
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            if (button->text().isEmpty())
                continue;
            expect_whole_text(*button, where);
            // A check box's or a radio button's text has no border round it.
            bool const bare =
                qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button);
            int const needed = metrics.height() + (bare ? 0 : 2);
            EXPECT_GE(button->height(), needed)
                << where << ": a " << kind << " is " << button->height()
                << " px high, lower than its text";
        } else if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
                   qobject_cast<QComboBox*>(widget)) {
            EXPECT_GE(widget->height(), metrics.height() + 2)
                << where << ": a " << kind << " is " << widget->height()
                << " px high, lower than its text";
            auto* combo = qobject_cast<QComboBox*>(widget);
            if (!combo || combo->currentText().isEmpty())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.currentText = combo->currentText();
            int const room = combo->style()
                                 ->subControlRect(QStyle::CC_ComboBox, &option,
                                                  QStyle::SC_ComboBoxEditField, combo)
                                 .width();
            int const needed = metrics.horizontalAdvance(combo->currentText());
            EXPECT_GE(room, needed)
                << where << ": the choice \"" << combo->currentText().toStdString() << "\" is cut ("
                << room << " of " << needed << " px)";
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_GE(box->width(), metrics.horizontalAdvance(box->title()))
                << where << ": the title \"" << box->title().toStdString() << "\" is cut";
        } else if (auto* heading = qobject_cast<QHeaderView*>(widget)) {
            if (!heading->model() || heading->orientation() != Qt::Horizontal)
                continue;
            int const margin =
                2 * heading->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, heading);
            for (int i = 0; i < heading->count(); ++i) {
                if (heading->isSectionHidden(i))
                    continue;
                QString const text =
                    heading->model()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString();
                EXPECT_GE(heading->sectionSize(i), metrics.horizontalAdvance(text) + margin)
                    << where << ": the heading \"" << text.toStdString() << "\" is cut";
            }
        }
        if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
            int const over = area->horizontalScrollBar()->maximum();
            EXPECT_EQ(over, 0) << where << ": a " << kind << " scrolls " << over << " px sideways";
        }
    }
}

} // namespace readable
