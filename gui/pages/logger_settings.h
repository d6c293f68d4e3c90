#pragma once

#include "gui/settings/form_settings.h"

namespace qor::pd {

// The logger switches a model has; a null node is a switch it lacks.
struct logger_params {
    core::value* disable_usb_check_on_boot = nullptr;
    core::value* disable_extraction_timeout = nullptr;
    core::value* enable_default_logger = nullptr;
};

// The page "Logger Settings": device-wide logging switches that live in
// different nodes of the tree, one box each.
class logger_settings : public form_settings {
public:
    explicit logger_settings(logger_params const& params);
};

} // namespace qor::pd
