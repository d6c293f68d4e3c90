#include "gui/widgets/busy_notice.h"

#include "gui/theme/plain_text.h"
#include "gui/theme/theme.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <algorithm>

namespace qor::pd {

namespace {

// As far from the window's bottom as a popup from its corner.
constexpr int margin = 12;

} // namespace

busy_notice::busy_notice(QWidget* window) : QWidget(window) {
    setObjectName("BusyNotice");
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    // "Connecting to" a device named as the device names itself.
    label = plain_label(QString(), this);
    label->setFont(theme::fonts::label_font(true));
    layout->addWidget(label);
    bar_ = new QProgressBar(this);
    // No end known: the bar runs to and fro.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    int const line = QFontMetrics(label->font()).height();
    bar_->setFixedSize(8 * line, std::max(8, line / 2));
    layout->addWidget(bar_);
    hide();
}

void busy_notice::begin(QString const& text) {
    tasks.append(text);
    show_latest();
}

void busy_notice::end() {
    if (!tasks.isEmpty())
        tasks.removeLast();
    show_latest();
}

QString busy_notice::text() const {
    return tasks.isEmpty() ? QString() : label->text();
}

void busy_notice::show_latest() {
    if (tasks.isEmpty()) {
        hide();
        return;
    }
    label->setText(tasks.last());
    adjustSize();
    place();
    show();
    raise();
    // Painted now: a device search holds the event loop while it runs.
    if (isVisible())
        repaint();
}

void busy_notice::place() {
    QWidget* window = parentWidget();
    if (!window)
        return;
    move((window->width() - width()) / 2, window->height() - height() - margin);
}

} // namespace qor::pd
