#include "gui/settings/margined_page.h"

#include "gui/settings/form.h"
#include "gui/settings/generic_setting.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace qor::pd {

margined_page::section::section(margined_page* page, QWidget* parent)
    : QWidget(parent), page_(page) {
    int const line = QFontMetrics(QApplication::font()).height();
    setMaximumWidth(80 * line);
    // No taller than its content: the page's spare height stays below the
    // last section, not between sections.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    column_layout = new QVBoxLayout(this);
    column_layout->setContentsMargins(0, 0, 0, 0);
    wide_ = 40 * line;
}

QSize margined_page::section::sizeHint() const {
    // Only the hint: where the page is narrower, the section gives up width
    // down to what its content needs, never below it (its labels would be
    // cut).
    QSize hint = QWidget::sizeHint();
    hint.setWidth(std::max(hint.width(), wide_));
    return hint;
}

void margined_page::section::set(QWidget* widget) {
    content_ = widget;
    column_layout->addWidget(widget);
    column_layout->addStretch();
    if (auto* f = qobject_cast<form*>(widget))
        page_->on_outer_form_set(f);
}

margined_page::margined_page(std::string const& name, QWidget* parent)
    : page(parent), display_name_(name) {
    int const line = QFontMetrics(QApplication::font()).height();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Frameless, it could not show the focus: Tab goes through the page's
    // fields, which scroll into view as they take it (keep_focus_in_view,
    // which the page viewer sets on its pages).
    scroll->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scroll);
    inner = new QWidget(scroll);
    auto* centring = new QHBoxLayout(inner);
    // A page as wide as the window's page area keeps its cards off the
    // area's edges, as a narrower one centred has them.
    centring->setContentsMargins(side_margin(), 0, side_margin(), 0);
    centring->addStretch();
    // One column for every section, so that the sections of a page line up:
    // each as wide as the widest needs.
    column = new QWidget(inner);
    column->setMaximumWidth(80 * line);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    sections_layout = new QVBoxLayout(column);
    sections_layout->setContentsMargins(0, 20, 0, 20);
    sections_layout->setSpacing(20);
    sections_layout->addStretch();
    centring->addWidget(column);
    centring->addStretch();
    scroll->setWidget(inner);
}

int margined_page::side_margin() {
    return QFontMetrics(QApplication::font()).height() / 2;
}

margined_page::section* margined_page::make_section() {
    auto* made = new section(this, column);
    sections_layout->insertWidget(sections_layout->count() - 1, made);
    // The scroll area measured the column when it was empty: the column's
    // size is asked anew, so the page's size hint counts the section.
    column->updateGeometry();
    inner->layout()->invalidate();
    sections.push_back(made);
    return made;
}

margined_page::section* margined_page::make_section(generic_setting* setting) {
    auto* made = make_section();
    made->set(setting->init(made));
    return made;
}

void margined_page::on_outer_form_set(form* f) {
    f->set_title(QString::fromStdString(display_name_));
}

} // namespace qor::pd
