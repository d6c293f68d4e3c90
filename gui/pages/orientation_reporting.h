#pragma once

#include "gui/settings/form_settings.h"

namespace qor::pd {
class check_box_setting;
} // namespace qor::pd

// The page "Orientation Reporting": one box that switches the device's
// orientation reports, bits 0, 1 and 3 of its report-event word. The word
// is the only record: the box is derived from it at every refresh, and the
// word's other bits belong to other reports.
class orientation_reporting : public qor::pd::form_settings {
public:
    static constexpr unsigned long orientation_bits = 0x0B;

    explicit orientation_reporting(qor::core::value* report_events);

    void update() override;

    qor::core::value* report_events;
    qor::pd::check_box_setting* enable_box;
};
