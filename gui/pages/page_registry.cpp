/*
 * Keeps one table of page factories that registrars fill and lookups read through each model row's
 * pages_of.
 */
#include "gui/pages/page_registry.h"

#include "core/model_registry.h"

namespace qor::pd {

namespace {

// constinit sets the table up before any registrar's constructor runs, whatever order the sources
// initialise in.
constinit core::model_classes<settings_page_factory> pages;

} // namespace

page_registrar::page_registrar(core::device_type model, settings_page_factory make) {
    pages.add(model, make);
}

settings_page_factory registered_settings_page(core::device_type type) {
    return pages.find(type, &core::model_row::pages_of);
}

std::string settings_page_faults() {
    return pages.faults(&core::model_row::pages_of);
}

} // namespace qor::pd
