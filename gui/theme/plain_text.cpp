/*
 * Builds labels, tool tips and message boxes that show a text literally.
 */
#include "gui/theme/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace qor::pd {

QLabel* plain_label(QString const& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QString plain_tip(QString const& text) {
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

plain_box::plain_box(Icon icon, QString const& title, QString const& text, StandardButtons buttons,
                     QWidget* parent)
    : QMessageBox(icon, title, QString(), buttons, parent) {
    // The base is built with an empty text because the format can be set only afterwards and must
    // stand before the text arrives.
    setTextFormat(Qt::PlainText);
    setText(text);
}

} // namespace qor::pd
