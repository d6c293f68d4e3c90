#include "gui/settings/focus_in_view.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>

namespace qor::pd {

namespace {

// The part of `w` that shows through every widget it is drawn in, up to its
// window, in the window's terms; `whole` is all of it.
QRect seen_part(QWidget* w, QRect* whole) {
    QRect all = w->rect();
    QRect seen = w->isVisible() ? all : QRect();
    for (QWidget* p = w; !p->isWindow() && p->parentWidget(); p = p->parentWidget()) {
        all.translate(p->pos());
        seen.translate(p->pos());
        seen &= p->parentWidget()->rect();
    }
    if (whole)
        *whole = all;
    return seen;
}

// The margin Qt's scroll area keeps round a field Tab brings into view.
constexpr int margin = 50;

// Scrolls `area` so that all of `w` shows, with the margin where there is
// room, or as Qt's scroll area would where `w` is larger than its view (its
// text cursor, else its middle). Qt's own looks only at what a widget reports
// as its text cursor (a line edit's, an item view's current item), and leaves
// the rest of a field cut at the view's edge.
void show_in(QScrollArea* area, QWidget* w) {
    QWidget const* content = area->widget();
    if (!content || !content->isAncestorOf(w))
        return;
    QRect const at(w->mapTo(content, QPoint(0, 0)), w->size());
    QSize const room = area->viewport()->size();
    if (at.width() > room.width() || at.height() > room.height()) {
        area->ensureWidgetVisible(w, margin, margin);
        return;
    }
    QRect const seen(-content->pos(), room);
    if (seen.contains(at))
        return;
    int const x = std::min(margin, (room.width() - at.width()) / 2);
    int const y = std::min(margin, (room.height() - at.height()) / 2);
    QRect const wanted = at.adjusted(-x, -y, x, y);
    auto const by = [](int low, int high, int seen_low, int seen_high) {
        return high > seen_high ? high - seen_high : low < seen_low ? low - seen_low : 0;
    };
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    across->setValue(across->value() +
                     by(wanted.left(), wanted.right(), seen.left(), seen.right()));
    down->setValue(down->value() + by(wanted.top(), wanted.bottom(), seen.top(), seen.bottom()));
}

// Qt's own scroll area brings a field into view only when Tab moves the focus
// from inside it; focus that comes from outside (Tab wrapping into a page),
// any other way, or into an item view's rows is left where it lands. Every
// widget under the root is watched, those made later too, for the focus
// coming and for keys reaching it.
class focus_follower : public QObject {
public:
    explicit focus_follower(QWidget* root) : QObject(root) { watch(root); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                watch(static_cast<QWidget*>(child));
            break;
        case QEvent::FocusIn:
            took_focus(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
            break;
        case QEvent::KeyPress:
        case QEvent::InputMethod:
            // The focus stayed while the page scrolled away from it.
            if (auto* w = static_cast<QWidget*>(watched); w->hasFocus()) {
                QRect whole;
                if (seen_part(w, &whole) != whole)
                    bring_into_view(w);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    void watch(QWidget* w) {
        w->installEventFilter(this);
        for (QWidget* child : w->findChildren<QWidget*>())
            child->installEventFilter(this);
    }

    static void took_focus(QWidget* w, Qt::FocusReason reason) {
        // The focus comes back where it was, where the user may have
        // scrolled away from it: a key brings it back.
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return;
        // What the pointer pressed on moves only where none of it shows (a
        // proxy's or buddy's focus): else the release would miss it.
        if (reason == Qt::MouseFocusReason && !seen_part(w, nullptr).isEmpty())
            return;
        bring_into_view(w);
    }
};

} // namespace

void keep_focus_in_view(QWidget* root) {
    new focus_follower(root);
}

void bring_into_view(QWidget* w) {
    // A list's keys work on its current item, where Qt's scroll area then
    // looks for the list's text cursor.
    if (auto* list = qobject_cast<QAbstractItemView*>(w); list && list->currentIndex().isValid())
        list->scrollTo(list->currentIndex());
    // The innermost first: an outer area then scrolls to where the inner one
    // has put the widget.
    QWidget* below = w;
    for (QWidget* p = w->parentWidget(); p && !below->isWindow();
         below = p, p = p->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            show_in(area, w);
        } else if (auto* view = qobject_cast<QAbstractItemView*>(p->parentWidget());
                   view && view->viewport() == p) {
            // `below` is a row's widget or editor, laid over its item.
            QModelIndex const item = view->indexAt(below->geometry().center());
            if (item.isValid())
                view->scrollTo(item);
        }
    }
}

} // namespace qor::pd
