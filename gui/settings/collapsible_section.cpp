#include "gui/settings/collapsible_section.h"

#include "gui/theme/theme.h"

#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>

namespace qor::pd {

collapsible_section::collapsible_section(QString const& title,
                                         std::function<QWidget*(QWidget*)> const& factory_,
                                         QWidget* parent)
    : QWidget(parent), factory(factory_) {
    toggle = new QToolButton(this);
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setText(title);
    toggle->setCheckable(true);
    toggle->setChecked(false);
    toggle->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toggle->setFont(theme::fonts::group_title_font());
    toggle->setObjectName("CollapsibleSettingsButton");

    content_area = new QScrollArea(this);
    content_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_area->setMinimumHeight(0);
    content_area->setMaximumHeight(0);

    animation = new QParallelAnimationGroup(this);
    animation->addAnimation(new QPropertyAnimation(this, "maximumHeight", animation));
    animation->addAnimation(new QPropertyAnimation(this, "minimumHeight", animation));
    animation->addAnimation(new QPropertyAnimation(content_area, "maximumHeight", animation));

    layout = new QGridLayout(this);
    layout->setVerticalSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(toggle, 0, 0, 1, -1);
    layout->addWidget(content_area, 1, 0, 1, 3);

    connect(toggle, &QToolButton::clicked, this, &collapsible_section::on_press);
}

void collapsible_section::on_press(bool checked) {
    if (checked)
        expand();
    else
        close();
}

void collapsible_section::init() {
    if (content)
        return;
    // Made in the viewport, where the area keeps it, so it is not moved.
    content = factory(content_area->viewport());
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    content_area->setWidget(content);
    int const hint =
        content->layout() ? content->layout()->sizeHint().width() : content->sizeHint().width();
    content_area->setMinimumWidth(hint + 10);
    content_area->setWidgetResizable(true);
    set_up_animation();
}

void collapsible_section::set_up_animation() {
    int const collapsed = sizeHint().height();
    int const content_height = (content->layout() ? content->layout()->sizeHint().height()
                                                  : content->sizeHint().height()) +
                               toggle->sizeHint().height();
    for (int i = 0; i < animation->animationCount(); ++i) {
        auto* step = static_cast<QPropertyAnimation*>(animation->animationAt(i));
        step->setDuration(50);
        bool const area = i == animation->animationCount() - 1;
        step->setStartValue(area ? 0 : collapsed);
        step->setEndValue(area ? content_height : collapsed + content_height);
    }
}

void collapsible_section::expand() {
    if (expanded)
        return;
    init();
    toggle->setArrowType(Qt::DownArrow);
    toggle->setChecked(true);
    animation->setDirection(QAbstractAnimation::Forward);
    animation->start();
    expanded = true;
}

void collapsible_section::close() {
    if (!expanded)
        return;
    init();
    toggle->setArrowType(Qt::RightArrow);
    toggle->setChecked(false);
    animation->setDirection(QAbstractAnimation::Backward);
    animation->start();
    expanded = false;
}

} // namespace qor::pd
