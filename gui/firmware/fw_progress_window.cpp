#include "gui/firmware/fw_progress_window.h"

#include "core/device/device.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/main_window.h"

#include <QCloseEvent>

namespace qor::pd {

fw_progress_window::fw_progress_window(QWidget* parent)
    : progress_window("Flashing firmware", parent) {}

void fw_progress_window::closeEvent(QCloseEvent* event) {
    auto* window = application::get_instance()->get_window();
    // The worker closes the window when it is done with the device; closing
    // the device or rebuilding its view before then would pull it from
    // under the flash.
    if (window && window->device_task_running()) {
        event->ignore();
        return;
    }
    auto* device = window ? window->get_current_device() : nullptr;
    if (!device) {
        application::get_instance()->create_error_dialog(
            "Failed to find current device when closing FWLoader");
    } else if (failed()) {
        // A busy bar's -1 is no failure: only a failure report or a negative
        // value takes the device away.
        window->close_and_detach(device);
    } else if (device->is_open()) {
        if (auto* view = view_of(device)) {
            view->reload_gui();
            view->set_current_view("Firmware");
        }
    }
    progress_window::closeEvent(event);
}

} // namespace qor::pd
