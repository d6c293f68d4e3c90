#pragma once

#include <QApplication>
#include <QSize>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

// One QApplication per test program, on the platform ctest selects. On the
// offscreen platform its one screen is `screen` device pixels large, shown at
// `scale` (the first call decides): by default large enough that no window's
// minimum size is cut to it, as the window cuts it to a small screen.
inline QApplication* ensure_qt_app(QSize screen = {2560, 1600}, double scale = 1.0) {
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [screen, scale] {
        if (scale != 1.0)
            ::setenv("QT_SCALE_FACTOR", std::to_string(scale).c_str(), 1);
        char const* platform = std::getenv("QT_QPA_PLATFORM");
        std::filesystem::path config;
        if (platform && std::string(platform) == "offscreen") {
            config = std::filesystem::temp_directory_path() /
                     ("pd-screen-" + std::to_string(::getpid()) + ".json");
            std::ofstream(config) << "{\"screens\": [{\"name\": \"test\", \"x\": 0, \"y\": 0, "
                                  << "\"width\": " << screen.width()
                                  << ", \"height\": " << screen.height()
                                  << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                                     "\"dpr\": 1}]}\n";
            ::setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str(), 1);
        }
        auto* made = new QApplication(argc, argv);
        if (!config.empty()) {
            std::error_code ec;
            std::filesystem::remove(config, ec);
            // Child programs a test starts choose their own platform.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        return made;
    }();
    return app;
}
