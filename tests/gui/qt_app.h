#pragma once

#include <QApplication>

// One QApplication per test program, on the platform ctest selects.
inline QApplication* ensure_qt_app() {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}
