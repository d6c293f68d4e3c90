/*
 * Builds a label from a changed copy of its own font, keeping the family; a given parent owns it.
 */
#include "gui/wbms/notice_label.h"

#include <QLabel>

namespace qor::pd {

QLabel* make_notice_label(QString const& text, QWidget* parent) {
    auto* notice = new QLabel(text, parent);
    notice->setWordWrap(true);
    QFont font = notice->font();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    notice->setFont(font);
    return notice;
}

} // namespace qor::pd
