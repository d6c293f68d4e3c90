/*
 * Shows a text in a small child widget of the window, stacks it above the popups already there and
 * removes it after a fade. Each popup enters itself in active_popups, one list for all windows,
 * which place_all walks to lay out the stack. The timer leads to fade_out, whose finished
 * animation takes the popup off the list and deletes it, so a popup has to be created with new.
 */
#include "gui/widgets/popup_message.h"

#include "gui/theme/plain_text.h"
#include "gui/theme/theme.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOption>
#include <QTimer>
#include <QVBoxLayout>

QList<popup_message*> popup_message::active_popups;
popup_message::timing popup_message::timing_;

popup_message::popup_message(QString const& text, QWidget* window) : QWidget(window) {
    auto* layout = new QVBoxLayout();
    layout->setContentsMargins(12, 8, 12, 8);
    auto* label = qor::pd::plain_label(text, this);
    label->setFont(qor::theme::fonts::label_font(true));
    layout->addWidget(label);
    setLayout(layout);
    adjustSize();
    setObjectName("PopupMessage");

    timer = new QTimer(this);
    int const life = static_cast<int>(timing_.life.count());
    timer->start(life);
    // A new popup prolongs the older ones by its own life: with 2000 ms, one that had 1500 ms left
    // now has 3500. The new one is not in the list yet, so it keeps its plain life.
    for (auto* older : active_popups)
        older->timer->start(older->timer->remainingTime() + life);
    active_popups.append(this);
    place_all(window);
    raise();
    connect(timer, &QTimer::timeout, this, &popup_message::fade_out);
}

popup_message::~popup_message() {
    // Normally gone from the list already; a popup destroyed with its window
    // must not stay behind as a dangling entry.
    active_popups.removeOne(this);
}

void popup_message::place_all(QWidget* window) {
    if (window == nullptr)
        return;
    // The oldest popup sits lowest. In a window 600 high with popups 40 high, the first goes to y
    // = 548 and the next to 496.
    int bottom = window->height() - margin;
    for (auto* popup : active_popups) {
        if (popup->parentWidget() != window)
            continue;
        int const y = bottom - popup->height();
        popup->move(window->width() - popup->width() - margin, y);
        bottom = y - margin;
    }
}

// A plain QWidget subclass does not draw its style sheet background by itself; this does.
void popup_message::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void popup_message::fade_out() {
    // The timer repeats, so it may fire again during the fade.
    if (fade != nullptr)
        return;
    auto* effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    fade = new QPropertyAnimation(effect, "opacity", this);
    fade->setDuration(static_cast<int>(timing_.fade.count()));
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    fade->setEasingCurve(QEasingCurve::InQuad);
    // The remaining popups keep their places until place_all runs again.
    connect(fade, &QPropertyAnimation::finished, this, [this] {
        active_popups.removeOne(this);
        deleteLater();
    });
    fade->start();
}
