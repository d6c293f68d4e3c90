#pragma once

#include <QMessageBox>
#include <QString>

class QLabel;
class QWidget;

namespace qor::pd {

// Texts from outside the program (a device's or a module's strings, file
// names, a server's replies, log lines) show as their characters are: a
// label, a box or a tool tip left to Qt reads anything that looks like markup
// as markup ("<h1>" a heading, "<img src=...>" a local file loaded).

// A label that shows `text` as it is.
QLabel* plain_label(QString const& text, QWidget* parent);

// A tool tip that shows `text` as it is (a tool tip has no plain format of
// its own: the text goes escaped). Empty for an empty text, which shows none.
QString plain_tip(QString const& text);

// A message box whose text shows as it is; run as any box is.
class plain_box : public QMessageBox {
public:
    plain_box(Icon icon, QString const& title, QString const& text,
              StandardButtons buttons = NoButton, QWidget* parent = nullptr);
};

} // namespace qor::pd
