#pragma once

// What the window picture tools share: a home of their own, the theme named
// on the command line, connecting the way the toolbar does, and saving.
#include "core/device/device.h"
#include "gui/application.h"
#include "gui/main_window.h"
#include "gui/theme/theme.h"
#include "gui/widgets/combo_box.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>

namespace shots {

// Runs the event loop for a while: layouts settle, queued calls arrive.
inline void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Nothing the window keeps per user lands in the real home.
class private_home {
public:
    private_home() { ::setenv("HOME", dir.path().toLocal8Bit().constData(), 1); }

private:
    QTemporaryDir dir;
};

// Applies the theme named on the command line; the ending of the picture
// files ("-light.png" or "-dark.png").
inline QString apply_named_theme(char const* name) {
    auto const theme = qor::theme::theme_from_name(name) == qor::theme::dark ? qor::theme::dark
                                                                             : qor::theme::light;
    qor::pd::application::get_instance()->apply_theme(theme);
    return QString("-") + qor::theme::theme_name(theme) + ".png";
}

// The output folder named on the command line, made if missing.
inline QString output_folder(char const* name) {
    QString const out = QDir(QString::fromLocal8Bit(name)).absolutePath();
    QDir().mkpath(out);
    return out;
}

// Selects the device and connects the way the toolbar does, waiting at most
// 30 s; the device, or null when the selector has none of that name.
inline qor::core::device* connect(qor::pd::main_window& window, QString const& description) {
    window.get_device_selector()->setCurrentText(description);
    window.connect_device(description);
    QDeadlineTimer deadline(30000);
    while (window.connect_running() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return window.get_device(description);
}

// Saves the window's picture and names the file on standard output.
inline bool save(qor::pd::main_window& window, QString const& path) {
    bool const ok = window.grab().save(path);
    std::cout << path.toStdString() << '\n';
    return ok;
}

} // namespace shots
