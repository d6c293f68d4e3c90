#include "gui/settings/device_settings.h"

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"

namespace qor::pd {

namespace {

core::value* settings_tree(core::device* device) {
    auto* component =
        static_cast<core::settings*>(device->get(core::device_component::type::settings));
    return component ? component->get() : nullptr;
}

} // namespace

device_settings::device_settings(core::device* device)
    : generic_setting("Settings", settings_tree(device)), device_(device) {
    if (auto* view = view_of(device))
        viewer_ = view->get_page_viewer();
}

QWidget* device_settings::init_ui(QWidget* parent) {
    return generic_setting::init_ui(parent);
}

void device_settings::update() {
    // Each editor of the forms reads its node when it is built; the model
    // pages that own editors reload them here.
}

} // namespace qor::pd
