/*
 * Constructs a page as a plain QWidget under the given parent.
 */
#include "gui/pages/page.h"

namespace qor::pd {

page::page(QWidget* parent) : QWidget(parent) {}

} // namespace qor::pd
