#pragma once

// Measures of a page as laid out now, under the application's font: the room
// a button leaves its text and the labels that are given less than theirs.
#include "gui/device/device_view.h"
#include "gui/main_window.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <string>
#include <vector>

namespace readable {

// The application's font, for the life of the object, one whose lines are
// `height` pixels high: windows and pages made meanwhile size themselves by it.
class font_of_height {
public:
    explicit font_of_height(int height) {
        QFont font = saved;
        for (int pixels = 6; pixels < 4 * height; ++pixels) {
            font.setPixelSize(pixels);
            if (QFontMetrics(font).height() >= height)
                break;
        }
        QApplication::setFont(font);
    }
    ~font_of_height() { QApplication::setFont(saved); }
    font_of_height(font_of_height const&) = delete;
    font_of_height& operator=(font_of_height const&) = delete;

private:
    QFont const saved = QApplication::font();
};

// The width a button's text has: a push button's what its border and the
// style sheet's padding leave (the text is clipped there: a 60-pixel
// "Cancel" read "anc"); a check box's or a radio button's what its box
// leaves.
inline int text_room(QAbstractButton const& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = button.text();
    if (qobject_cast<QCheckBox const*>(&button))
        return button.style()
            ->subElementRect(QStyle::SE_CheckBoxContents, &option, &button)
            .width();
    if (qobject_cast<QRadioButton const*>(&button))
        return button.style()
            ->subElementRect(QStyle::SE_RadioButtonContents, &option, &button)
            .width();
    int const icon = button.icon().isNull() ? 0 : button.iconSize().width() + 4;
    return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button).width() -
           icon;
}

inline void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

// One line per label cut short: "<page>: "<text>" <width> of <needed>".
inline std::vector<std::string> squeezed_labels(qor::pd::main_window& window,
                                                qor::pd::device_view& view) {
    window.change_main_widget(&view, qor::pd::main_window::state::device);
    window.resize(qor::pd::main_window::default_size());
    window.show();
    settle();
    std::vector<std::string> faults;
    auto* viewer = view.get_page_viewer();
    auto* rows = viewer->get_nav()->get_model();
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->is_section_at(row))
            continue;
        QString const name = rows->label_at(row);
        viewer->set_current_view(name);
        settle();
        QWidget* page = viewer->get_stack()->currentWidget();
        for (auto* label : page->findChildren<QLabel*>()) {
            if (!label->isVisibleTo(page) || label->text().isEmpty() || label->wordWrap())
                continue;
            int const needed = label->sizeHint().width();
            if (label->width() < needed)
                faults.push_back(name.toStdString() + ": \"" + label->text().toStdString() + "\" " +
                                 std::to_string(label->width()) + " of " + std::to_string(needed));
        }
    }
    return faults;
}

} // namespace readable
