/*
 * Gathers logging switches from unrelated nodes into one page of check boxes.
 */
#include "gui/pages/logger_settings.h"

#include "gui/settings/leaf_settings.h"

namespace qor::pd {

// The form itself gets a null node, because each box is bound directly to its own. Boxes appear in
// the order listed here, skipping null nodes.
logger_settings::logger_settings(logger_params const& params)
    : form_settings("Logger Settings", nullptr, false) {
    for (auto const& [label, node] :
         {std::pair{"Always Log Enabled Networks", params.enable_default_logger},
          std::pair{"Load script on boot even if USB is connected",
                    params.disable_usb_check_on_boot},
          std::pair{"Disable logging during extraction", params.disable_extraction_timeout}})
        if (node)
            emplace<check_box_setting>(label, node);
}

} // namespace qor::pd
