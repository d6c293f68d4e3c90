#include "core/isettings_serializer.h"
#include "gui/application.h"
#include "gui/pages/page_registry.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
#ifndef NDEBUG
    // A debug build stops on a model row without its layout or page tree,
    // naming the code and what it lacks.
    std::string const faults =
        qor::core::settings_layout_faults() + qor::pd::settings_page_faults();
    if (!faults.empty()) {
        std::fprintf(stderr, "pivotdesk: the model table is not whole:\n%s", faults.c_str());
        std::abort();
    }
#endif
    return qor::pd::application::get_instance()->exec(argc, argv);
}
