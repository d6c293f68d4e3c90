#include "gui/pages/orientation_reporting.h"

#include "core/value.h"
#include "gui/settings/leaf_settings.h"

#include <cstdint>

orientation_reporting::orientation_reporting(qor::core::value* report_events_)
    : form_settings("Orientation Reporting", nullptr, false), report_events(report_events_),
      enable_box(emplace<qor::pd::check_box_setting>("Enable Orientation Reporting", nullptr)) {
    // A tick sets or clears every orientation bit; a refresh shows any of
    // them set as ticked and leaves the word as stored.
    enable_box->add_edit_callback([this](qor::core::value const& on) {
        unsigned long const word = report_events->conv<unsigned long>();
        *report_events = static_cast<std::uint32_t>(on.conv<bool>() ? word | orientation_bits
                                                                    : word & ~orientation_bits);
    });
}

void orientation_reporting::update() {
    *enable_box->get_value() = report_events->conv<unsigned long>() & orientation_bits;
    form_settings::update();
}
