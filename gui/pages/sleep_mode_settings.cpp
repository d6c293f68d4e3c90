/*
 * Builds a form over two separate nodes, a mode and a timeout, instead of one object with keys.
 * init_ui has the rows declared before fill lays them out, and a null node simply makes no row.
 */
#include "gui/pages/sleep_mode_settings.h"

#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"

#include <limits>

namespace qor::pd {

sleep_mode_settings::sleep_mode_settings(core::value* mode_, core::value* timeout_)
    : form_settings("Sleep Mode", nullptr, false), mode_node(mode_), timeout_node(timeout_) {}

void sleep_mode_settings::declare() {
    if (mode_node)
        mode = emplace<list_setting>(
            "Mode", mode_node,
            std::vector<std::string>{"Disabled", "Power Management", "Instant Wakeup"});
    if (timeout_node) {
        timeout = emplace<spin_box_setting<unsigned int>>("Sleep Mode Timeout (ms)", timeout_node);
        timeout->range(0, std::numeric_limits<unsigned int>::max());
    }
    // Needs both rows: without a mode to watch, the timeout gets no write condition.
    if (mode && timeout) {
        // A local copy lets the lambda capture the row's pointer itself rather than this.
        auto* watched = mode;
        // A mode of no known name keeps the timeout editable.
        timeout->add_write_condition(watched, [watched] { return text_of(watched) != "Disabled"; });
    }
}

QWidget* sleep_mode_settings::init_ui(QWidget* parent) {
    declare_once();
    auto* p = new settings_page(this, parent);
    auto* section = p->make_section();
    auto* f = new generic_form(section);
    fill(f);
    section->set(f);
    return p;
}

} // namespace qor::pd
