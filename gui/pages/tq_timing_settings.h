#pragma once

#include "gui/settings/form_settings.h"

namespace qor::pd {

// One CAN bit timing in time quanta, embedded in its CAN page's form. Each
// field edits its stored number as it is (the prescaler is stored less one,
// as its label says); nothing is derived from them.
class tq_timing_settings : public form_container_settings {
public:
    tq_timing_settings(std::string const& name, core::value* node);
};

} // namespace qor::pd
