#include "gui/settings/collapsible_section.h"

#include "gui/theme/theme.h"

#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>

namespace qor::pd {

namespace {

// The content's area, never narrower than the content's own minimum: the
// section then asks the page for the room its content needs, and no more.
class content_scroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize minimumSizeHint() const override {
        QSize hint = QScrollArea::minimumSizeHint();
        if (QWidget const* content = widget())
            hint.setWidth(content->minimumSizeHint().width() + 2 * frameWidth());
        return hint;
    }
};

} // namespace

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

    content_area = new content_scroll(this);
    content_area->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    content_area->setMinimumHeight(0);
    content_area->setMaximumHeight(0);
    // The area only clips the content while it opens and closes; it is given
    // the content's whole size, so no scroll bar takes room from it.
    content_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Nothing in it scrolls, so it is no stop of Tab's.
    content_area->setFocusPolicy(Qt::NoFocus);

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
    content_area->setWidgetResizable(true);
    content->installEventFilter(this);
    set_up_animation();
    take_input(expanded);
}

void collapsible_section::take_input(bool open) {
    // A closed section's editors stand out of sight: they take neither the
    // focus nor keys. Editors that their setting disabled stay disabled.
    if (content)
        content->setEnabled(open);
}

int collapsible_section::content_height() const {
    // A content whose height follows its width (a header that wraps) is
    // measured at the width the area gives it.
    int const width = content_area->width() - 2 * content_area->frameWidth();
    int const height = content->hasHeightForWidth() && width > 0 ? content->heightForWidth(width)
                       : content->layout() ? content->layout()->sizeHint().height()
                                           : content->sizeHint().height();
    return height + toggle->sizeHint().height();
}

void collapsible_section::set_up_animation() {
    int const collapsed = toggle->sizeHint().height();
    int const content_height_ = content_height();
    for (int i = 0; i < animation->animationCount(); ++i) {
        auto* step = static_cast<QPropertyAnimation*>(animation->animationAt(i));
        step->setDuration(50);
        bool const area = i == animation->animationCount() - 1;
        step->setStartValue(area ? 0 : collapsed);
        step->setEndValue(area ? content_height_ : collapsed + content_height_);
    }
}

void collapsible_section::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    follow_content();
}

bool collapsible_section::eventFilter(QObject* watched, QEvent* event) {
    // The content's layout changed (its header wrapped anew, a row showed).
    if (watched == content && event->type() == QEvent::LayoutRequest)
        follow_content();
    return QWidget::eventFilter(watched, event);
}

void collapsible_section::follow_content() {
    // An open section takes its content's height at the present width.
    if (!expanded || !content || animation->state() == QAbstractAnimation::Running)
        return;
    int const height = content_height();
    if (content_area->maximumHeight() == height)
        return;
    set_up_animation();
    int const whole = toggle->sizeHint().height() + height;
    setMinimumHeight(whole);
    setMaximumHeight(whole);
    content_area->setMaximumHeight(height);
}

void collapsible_section::expand() {
    if (expanded)
        return;
    init();
    if (on_open)
        on_open();
    take_input(true);
    toggle->setArrowType(Qt::DownArrow);
    toggle->setChecked(true);
    set_up_animation();
    animation->setDirection(QAbstractAnimation::Forward);
    animation->start();
    expanded = true;
}

void collapsible_section::close() {
    if (!expanded)
        return;
    init();
    take_input(false);
    toggle->setArrowType(Qt::RightArrow);
    toggle->setChecked(false);
    animation->setDirection(QAbstractAnimation::Backward);
    animation->start();
    expanded = false;
}

} // namespace qor::pd
