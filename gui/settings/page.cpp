/*
 * Builds the page as a child widget, deleted with its parent.
 */
#include "gui/settings/page.h"

namespace qor::pd {

page::page(QWidget* parent) : QWidget(parent) {}

} // namespace qor::pd
