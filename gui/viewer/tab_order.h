#pragma once

class QWidget;

namespace qor::pd {

// Orders the Tab chain of the widgets inside `page` (a page or a dialog) as
// its layouts place them: top to bottom and left to right, a form's rows in
// their order, a card's top row first, whatever order the widgets were made
// in; cards side by side one after the other. Widgets in no layout follow in
// the order they were made.
void order_tabs_by_layout(QWidget* page);

} // namespace qor::pd
