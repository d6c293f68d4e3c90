#pragma once

#include <QString>
#include <memory>

class QObject;

namespace qor::pd {

class main_window;

// The environment variable naming the event script of the test program.
inline constexpr char const* EVENT_SCRIPT_VARIABLE = "PD_EVENT_SCRIPT";

// Plays an event script against the window the way a user would: one step
// a line, each waiting until it can act, with the dialogs the steps open
// answered. The steps:
//   devices N      the device list holds N devices
//   connect TEXT   selects the device listed as TEXT and connects it; done
//                  once its view is shown
//   pages          shows every entry of the shown view's navigation in turn
//   export PATH    File > Export Settings, saving to PATH
//   import PATH    File > Import Settings, reading PATH
//   await PATH     named at once, done once the file PATH exists
//   read           presses Read Settings
//   lost TEXT      done once the device listed as TEXT is no longer listed
//   menu TEXT      triggers the menu entry TEXT ("Dark Mode", "Open firmware
//                  manager")
//   key KEY        types KEY ("Alt+F", "F10", "Down", "Alt" alone) at the
//                  window that has the keyboard, through the window system
//   shown TITLE    done once a window titled TITLE is shown
//   wait PATH      named and done once the file PATH exists
//   exit           File > Exit
//   close          closes the window through the window system
// Message boxes are answered with OK (or Yes) and named on standard error. A step
// not done in time, or a line that is no step, ends the program with
// status 3, as does a file that cannot be read.
std::unique_ptr<QObject> start_event_script(QString const& path, main_window* window);

} // namespace qor::pd
