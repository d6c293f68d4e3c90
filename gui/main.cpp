#include "core/isettings_serializer.h"
#include "gui/application.h"
#include "gui/pages/page_registry.h"

#include <cassert>

int main(int argc, char** argv) {
    // Every model's row finds its layout and its page tree.
    assert(qor::core::settings_layout_faults().empty());
    assert(qor::pd::settings_page_faults().empty());
    return qor::pd::application::get_instance()->exec(argc, argv);
}
