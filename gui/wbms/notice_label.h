#pragma once

class QLabel;
class QString;
class QWidget;

namespace qor::pd {

// The notices of the wBMS pages: wrapped, 10 points, bold and italic.
QLabel* make_notice_label(QString const& text, QWidget* parent);

} // namespace qor::pd
