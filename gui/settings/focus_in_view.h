#pragma once

class QWidget;

namespace qor::pd {

// What the screen does not show, the keyboard does not change. A widget
// under `root` (made now or later) that takes the focus, however it comes
// (Tab or Backtab, wrapping into a page, a mnemonic, a focus proxy, a call
// after a read or a page change), is brought into view of every scroll area
// and item view around it, the innermost first; a click brings it only where
// none of it shows, so nothing moves under the pointer. A key for a focused
// widget that is not wholly shown brings it into view before the widget
// takes the key.
void keep_focus_in_view(QWidget* root);

// Scrolls every scroll area and item view around `w` so that it shows, with
// the margins Tab keeps inside a scroll area.
void bring_into_view(QWidget* w);

} // namespace qor::pd
