#pragma once

#include "gui/dialogs/window_host.h"
#include "gui/widgets/progress_window.h"

namespace qor::pd {

// The main window's window for opening with a re-flash, flashing and
// accessory flashing. Its close decides what becomes of the current device:
// detached after a failure, its view rebuilt for the new firmware otherwise.
class fw_progress_window : public progress_window {
    Q_OBJECT

public:
    // Its close tells `host` (may be null) what becomes of the device.
    explicit fw_progress_window(QWidget* parent, flash_host* host = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    host_ref<flash_host> host;
};

} // namespace qor::pd
