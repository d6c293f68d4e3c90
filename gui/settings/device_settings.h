#pragma once

#include "gui/settings/generic_setting.h"

namespace qor::core {
class device;
}

namespace qor::pd {

class page_viewer;

// Root of a device model's settings page: bound to the device's settings
// tree, it registers its pages with the page viewer of the device's view.
class device_settings : public generic_setting {
public:
    explicit device_settings(core::device* device);

    QWidget* init_ui(QWidget* parent) override;
    // Reloads the editors below the root from their bound nodes.
    virtual void update();

    core::device* get_device() const { return device_; }
    page_viewer* get_page_viewer() const { return viewer_; }

protected:
    core::device* device_ = nullptr;
    page_viewer* viewer_ = nullptr;
};

} // namespace qor::pd
