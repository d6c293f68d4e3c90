#pragma once

// Every page of a device view shown in turn in a main window of its default
// size, under the application's theme, and the labels that the layout gives
// less room than their text.
#include "gui/device/device_view.h"
#include "gui/main_window.h"
#include "gui/theme/theme.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QStackedWidget>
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
