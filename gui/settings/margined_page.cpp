#include "gui/settings/margined_page.h"

#include "gui/settings/form.h"
#include "gui/settings/generic_setting.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qor::pd {

margined_page::section::section(margined_page* page, QWidget* parent)
    : QWidget(parent), page_(page) {
    int const line = QFontMetrics(QApplication::font()).height();
    setMaximumWidth(80 * line);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_layout = new QVBoxLayout(this);
    column_layout->setContentsMargins(0, 0, 0, 0);
    // At least 40 lines wide, and never narrower than what the content
    // needs: a fixed minimum width would let the layout squeeze the content
    // below its own, and its labels would be cut.
    column_layout->addStrut(40 * line);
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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    layout->addWidget(scroll);
    inner = new QWidget(scroll);
    sections_layout = new QVBoxLayout(inner);
    sections_layout->setContentsMargins(0, 20, 0, 20);
    sections_layout->setSpacing(20);
    sections_layout->setAlignment(Qt::AlignTop);
    scroll->setWidget(inner);
}

margined_page::section* margined_page::make_section() {
    auto* band = new QWidget(inner);
    band->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto* centring = new QHBoxLayout(band);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch();
    auto* made = new section(this, band);
    centring->addWidget(made);
    centring->addStretch();
    sections_layout->addWidget(band);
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
