/*
 * Keeps widgets and handed-over objects alive while a nested event loop runs, and lets them go
 * after the outermost call. All functions share one record: scopes count the depth in it, the
 * event filter and drop() add widgets, keep() adds objects, and the last scope's destructor
 * empties it through release().
 */
#include "gui/dialogs/modal_call.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QWidget>
#include <utility>
#include <vector>

namespace qor::pd {

namespace {

constexpr char const* dropped_mark = "pd_dropped";

// Holds back the deferred deletions of widgets while a modal call runs.
class deletion_filter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// What goes once the outermost modal call has returned.
struct held_back {
    int depth = 0;
    bool ending = false;
    // Guarded pointers, as a widget held here may still be destroyed directly, for instance with
    // its parent.
    QList<QPointer<QWidget>> widgets;
    std::vector<std::shared_ptr<void>> kept;
    deletion_filter filter;
};

held_back& held() {
    static held_back h;
    return h;
}

void hold(QWidget* w) {
    w->setProperty(dropped_mark, true);
    auto& h = held();
    if (!h.widgets.contains(w))
        h.widgets.append(w);
}

bool deletion_filter::eventFilter(QObject* watched, QEvent* event) {
    // Only deferred deletions of widgets are stopped; other objects are deleted as usual.
    if (event->type() != QEvent::DeferredDelete || held().depth == 0 || !watched->isWidgetType())
        return false;
    hold(static_cast<QWidget*>(watched));
    // Swallows the event, so the widget survives until release() asks for its deletion again.
    return true;
}

// Keeps what was handed over until its deletion, posted after the widgets'.
class keeper : public QObject {
public:
    std::vector<std::shared_ptr<void>> kept;
};

void release() {
    auto& h = held();
    for (auto const& w : std::exchange(h.widgets, {}))
        if (w)
            w->deleteLater();
    if (h.kept.empty())
        return;
    // Posted deletions run in order, so the kept objects outlive the widgets that may still use
    // them.
    auto* k = new keeper;
    k->kept = std::exchange(h.kept, {});
    k->deleteLater();
}

} // namespace

modal_call::scope::scope() {
    // Only the step from 0 to 1 installs the filter; nested calls share it.
    if (held().depth++ == 0)
        if (auto* app = QCoreApplication::instance())
            app->installEventFilter(&held().filter);
}

modal_call::scope::~scope() {
    if (--held().depth != 0)
        return;
    if (auto* app = QCoreApplication::instance())
        app->removeEventFilter(&held().filter);
    held().ending = false;
    release();
}

bool modal_call::running() {
    return held().depth > 0;
}

void modal_call::drop(QWidget* w) {
    if (!w)
        return;
    w->hide();
    w->setParent(nullptr);
    if (running())
        hold(w);
    else
        w->deleteLater();
    // Set on both paths, so dropped() also answers true while an ordinary deletion is pending.
    w->setProperty(dropped_mark, true);
}

void modal_call::keep(std::shared_ptr<void> held_object) {
    if (running())
        held().kept.push_back(std::move(held_object));
}

bool modal_call::dropped(QObject const* o) {
    for (; o; o = o->parent())
        if (o->property(dropped_mark).toBool())
            return true;
    return false;
}

bool modal_call::ending() {
    return held().ending;
}

void modal_call::end_all() {
    // Set only while a call runs, since the flag is cleared by the outermost scope and would
    // otherwise refuse the next box.
    if (running())
        held().ending = true;
    while (auto* popup = QApplication::activePopupWidget())
        if (!popup->close())
            break;
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w);
            dialog && dialog->isVisible() && dialog->isModal())
            dialog->reject();
}

} // namespace qor::pd
