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

// Fontconfig keeps caches for the life of the process; they are not ours.
extern "C" __attribute__((used)) char const* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}
