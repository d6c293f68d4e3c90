/*
 * Builds a page whose sections stack in one scrollable column. The constructor sets up the scroll
 * area and column once; callers then take a slot from make_section and hand it a widget through
 * section::set, which limits the width and replaces what the slot held.
 */
#include "gui/pages/margined_page.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qor::pd {

margined_page::section::section(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
}

void margined_page::section::set(QWidget* content) {
    auto* row = static_cast<QHBoxLayout*>(layout());
    // The old widget goes through deleteLater, so content must be a different widget from the
    // current one.
    if (content_) {
        row->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    // Widths follow the font: a 16 pixel line gives 640 to 1280 pixels.
    int const line = QFontMetrics(font()).height();
    content->setParent(this);
    content->setMinimumWidth(40 * line);
    content->setMaximumWidth(80 * line);
    content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
    row->addWidget(content, 1, Qt::AlignHCenter);
}

margined_page::margined_page(std::string const& name, QWidget* parent) : page(parent), name_(name) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    column_ = new QWidget(scroll);
    column_layout_ = new QVBoxLayout(column_);
    column_layout_->setContentsMargins(20, 20, 20, 20);
    column_layout_->setSpacing(20);
    // Added first, so make_section's count() - 1 starts at 0, not -1.
    column_layout_->addStretch(1);
    scroll->setWidget(column_);
}

margined_page::section* margined_page::make_section() {
    auto* made = new section(column_);
    // Before the closing stretch, so the column stays top-aligned.
    column_layout_->insertWidget(column_layout_->count() - 1, made);
    return made;
}

} // namespace qor::pd
