// Where the keyboard is: every widget Tab stops at, on every page of a served
// device's view and in the window's dialogs, looks plainly different with the
// focus than without it, in both themes. The stops are the ones Tab reaches,
// typed through the window system; the pictures are what the widgets paint.
#include "core/firmware/fw_source.h"
#include "gui/dialogs/dialogs.h"
#include "gui/firmware/fw_manager.h"
#include "gui/theme/plain_text.h"
#include "gui/viewer/nav_list_model.h"
#include "gui/viewer/nav_list_view.h"
#include "tests/gui/simulated_window.h"

#include <QImage>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QWindow>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// A pixel that changes by this much (red, green and blue differences added)
// is one a user sees change.
constexpr int seen_change = 100;
// So many of them make a frame: a ring round the smallest mark (a check box,
// 16 pixels a side) has more.
constexpr int frame_pixels = 48;

int changed_pixels(QImage const& a, QImage const& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    int changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            QRgb const p = a.pixel(x, y);
            QRgb const q = b.pixel(x, y);
            int const d = std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                          std::abs(qBlue(p) - qBlue(q));
            changed += d >= seen_change ? 1 : 0;
        }
    return changed;
}

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// What `w` and a few pixels round it look like in its window.
QImage picture_of(QWidget* w) {
    QWidget* top = w->window();
    QRect const around(w->mapTo(top, QPoint(-4, -4)), w->size() + QSize(8, 8));
    return top->grab(around.intersected(top->rect())).toImage();
}

QString name_of(QWidget const* w) {
    QString name = w->metaObject()->className();
    if (!w->objectName().isEmpty())
        name += " " + w->objectName();
    if (auto* b = qobject_cast<QAbstractButton const*>(w); b && !b->text().isEmpty())
        name += " \"" + QString(b->text()).remove('&') + "\"";
    return name;
}

// The widgets Tab stops at in `top`, from its present focus round to it.
QList<QPointer<QWidget>> tab_stops(QWidget& top) {
    QList<QPointer<QWidget>> stops;
    QSet<QWidget*> seen;
    for (int i = 0; i < 400; ++i) {
        QWidget* now = QApplication::focusWidget();
        if (now && seen.contains(now))
            break;
        if (now && top.isAncestorOf(now)) {
            seen.insert(now);
            stops << now;
        }
        QTest::keyClick(top.windowHandle(), Qt::Key_Tab);
        settle();
    }
    return stops;
}

// Stops met that the screen does not show.
int unseen = 0;

// Each stop of `top` framed when it has the focus; `checked` holds the stops
// checked before (the window's own, met again on each page).
void expect_frames(QWidget& top, std::string const& where, QSet<QWidget*>& checked) {
    top.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&top)) << where;
    if (!QApplication::focusWidget() || !top.isAncestorOf(QApplication::focusWidget()))
        QTest::keyClick(top.windowHandle(), Qt::Key_Tab);
    settle();
    auto const stops = tab_stops(top);
    for (auto const& w : stops) {
        if (!w || checked.contains(w))
            continue;
        checked.insert(w);
        w->setFocus(Qt::TabFocusReason);
        // As Tab scrolls it into view.
        for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(up))
                area->ensureWidgetVisible(w);
        settle();
        // Tab stops only where the screen shows: a stop inside a closed
        // section would take keys with nothing to show where they go.
        if (w->visibleRegion().isEmpty()) {
            ++unseen;
            ADD_FAILURE() << where << ": Tab stops at the " << name_of(w).toStdString()
                          << ", which the screen does not show";
            continue;
        }
        QImage const with = picture_of(w);
        w->clearFocus();
        settle();
        QImage const without = picture_of(w);
        EXPECT_GE(changed_pixels(with, without), frame_pixels)
            << where << ": the focus on the " << name_of(w).toStdString() << " is not seen";
    }
}

class focus_frames : public served::simulated_window,
                     public ::testing::WithParamInterface<qor::theme::theme_type> {
protected:
    void SetUp() override {
        simulated_window::SetUp();
        theme.emplace(GetParam());
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
    }
    void TearDown() override {
        for (auto* w : QApplication::topLevelWidgets())
            if (w != window.get() && w->isVisible())
                w->close();
        simulated_window::TearDown();
        qor::pd::application::get_instance()->set_fw_source(nullptr);
    }
};

TEST_P(focus_frames, every_stop_of_every_page_shows_the_focus) {
    // The model's own pages.
    qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    serve({"O21234"}, blocks.make({}));
    ASSERT_FALSE(HasFatalFailure());
    window->refresh_devices();
    modal_answerer answers;
    auto* view = connect_described(text("O21234"));
    ASSERT_NE(view, nullptr);
    window->resize(qor::pd::main_window::default_size());
    window->show();
    // The tray's buttons, table and log view too.
    window->add_event("an error", qor::pd::error_page::level::error, {});
    QSet<QWidget*> checked;
    auto* model = view->get_page_viewer()->get_nav()->get_model();
    int pages = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->is_section_at(row))
            continue;
        QString const page = model->label_at(row);
        view->set_current_view(page);
        settle();
        expect_frames(*window, page.toStdString(), checked);
        ++pages;
    }
    EXPECT_GT(pages, 5);
    EXPECT_GT(checked.size(), 40) << "Tab stops at few widgets";
    std::cout << checked.size() << " stops, " << unseen << " of them out of sight\n";
}

TEST_P(focus_frames, every_stop_of_every_dialog_shows_the_focus) {
    window->show();
    QSet<QWidget*> checked;
    std::vector<std::pair<char const*, std::function<QWidget*()>>> const dialogs = {
        {"About",
         [this] {
             return new qor::pd::about_dialog(window.get());
         }},
        {"About Qt",
         [this] {
             return new qor::pd::about_qt_dialog(window.get());
         }},
        {"Supported Devices",
         [this] {
             return new qor::pd::supported_devices_dialog(window.get());
         }},
        {"Firmware Manager",
         [this] {
             return new qor::pd::fw_manager(window.get(), window.get());
         }},
        {"a question",
         [this] {
             return new qor::pd::plain_box(QMessageBox::Question, "Confirm", "Format the disk?",
                                           QMessageBox::Ok | QMessageBox::Cancel, window.get());
         }},
    };
    for (auto const& [name, make] : dialogs) {
        std::unique_ptr<QWidget> dialog(make());
        dialog->show();
        expect_frames(*dialog, name, checked);
        dialog->close();
    }
}

INSTANTIATE_TEST_SUITE_P(themes, focus_frames,
                         ::testing::Values(qor::theme::light, qor::theme::dark),
                         [](auto const& info) {
                             return info.param == qor::theme::dark ? "dark" : "light";
                         });

} // namespace
