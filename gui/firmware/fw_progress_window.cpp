#include "gui/firmware/fw_progress_window.h"

#include "core/device/device.h"

#include <QCloseEvent>

namespace qor::pd {

fw_progress_window::fw_progress_window(QWidget* parent, flash_host* host_)
    : progress_window("Flashing firmware", parent), host(host_) {}

void fw_progress_window::closeEvent(QCloseEvent* event) {
    auto* window = host.get();
    // The worker closes the window when it is done with the device; closing
    // the device or rebuilding its view before then would pull it from
    // under the flash.
    if (window && window->device_task_running()) {
        event->ignore();
        return;
    }
    auto* device = window ? window->shown_device() : nullptr;
    if (!device) {
        if (window)
            window->create_error_dialog("Failed to find current device when closing FWLoader");
    } else if (failed()) {
        // A busy bar's -1 is no failure: only a failure report or a negative
        // value takes the device away.
        window->close_and_detach(device);
    } else if (device->is_open()) {
        window->rebuild_view(device, "Firmware");
    }
    progress_window::closeEvent(event);
}

} // namespace qor::pd
