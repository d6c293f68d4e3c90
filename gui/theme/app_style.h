#pragma once

class QStyle;

namespace qor::theme {

// The window's style: Fusion, whose menu bar Alt alone reaches (as on the
// desktops the program runs on), which Fusion by itself leaves to the mouse.
QStyle* make_app_style();

} // namespace qor::theme
