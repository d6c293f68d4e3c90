/*
 * Walks a page's widgets depth first in the order its layouts place them, and links those that
 * take Tab focus into one chain. The walk alternates between widgets and layouts: a widget leads
 * to its layout, whose items lead to further widgets or nested layouts. A set of visited widgets
 * is shared by the whole walk, so a widget reached by more than one path is linked once, at its
 * first place. The chain is collected in full before any tab order is changed.
 */
#include "gui/viewer/tab_order.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLayout>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace qor::pd {

namespace {

// Holds the state of a single walk; root must be set before widget() is called on it, or a page
// that is a window would be skipped.
class tab_walk {
public:
    std::vector<QWidget*> chain;
    // The page walked; it may be a window of its own (a dialog).
    QWidget* root = nullptr;

    void widget(QWidget* w) {
        // Other windows among the children, such as dialogs, have a Tab chain of their own.
        if (!w || (w->isWindow() && w != root) || seen.contains(w))
            return;
        seen.insert(w);
        // TabFocus is one bit of the policy, so StrongFocus passes too. A widget with a focus
        // proxy hands focus on, so it is left out and the proxy is linked where the walk meets it.
        if ((w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain.push_back(w);
        // A control's own parts keep the order the control gave them; an
        // item view's cell widgets follow it.
        if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w))
            return;
        // A tab widget's tabs stand above its pages.
        if (auto* tabs = qobject_cast<QTabWidget*>(w))
            widget(tabs->tabBar());
        // A scroll area's content, an item view's cell widgets: in its viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // Going through the viewport alone leaves the area's scroll bars out of the walk.
            children(area->viewport());
            return;
        }
        children(w);
    }

private:
    void children(QWidget* w) {
        if (!w)
            return;
        // Placed widgets come first; the loop over all children then meets them again, and the
        // visited set drops them.
        if (w->layout())
            layout(w->layout());
        // What no layout holds, in the order it was made.
        for (QObject* child : w->children())
            if (auto* c = qobject_cast<QWidget*>(child))
                widget(c);
    }

    void item(QLayoutItem* it) {
        if (!it)
            return;
        // A spacer has neither widget nor layout and adds nothing.
        if (it->widget())
            widget(it->widget());
        else if (it->layout())
            layout(it->layout());
    }

    void layout(QLayout* l) {
        if (auto* f = qobject_cast<QFormLayout*>(l)) {
            // A role a row does not use gives a null item, which item() ignores.
            for (int row = 0; row < f->rowCount(); ++row)
                for (auto role :
                     {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
                    item(f->itemAt(row, role));
            return;
        }
        // A grid lists its items in the order they were added, not by position. Items added at
        // (1,0), (0,1) and (0,0) are visited as 2, 1, 0 after the sort by row and then column.
        if (auto* g = qobject_cast<QGridLayout*>(l)) {
            struct cell {
                int row, column, index;
            };
            std::vector<cell> cells;
            for (int i = 0; i < g->count(); ++i) {
                int row = 0, column = 0, rows = 0, columns = 0;
                g->getItemPosition(i, &row, &column, &rows, &columns);
                cells.push_back({row, column, i});
            }
            std::stable_sort(cells.begin(), cells.end(), [](cell const& a, cell const& b) {
                return a.row != b.row ? a.row < b.row : a.column < b.column;
            });
            for (auto const& c : cells)
                item(g->itemAt(c.index));
            return;
        }
        bool reversed = false;
        if (auto* box = qobject_cast<QBoxLayout*>(l))
            reversed = box->direction() == QBoxLayout::RightToLeft ||
                       box->direction() == QBoxLayout::BottomToTop;
        int const n = l->count();
        // A reversed box of three items is read as 2, 1, 0, so the visit still runs from left to
        // right or top to bottom.
        for (int i = 0; i < n; ++i)
            item(l->itemAt(reversed ? n - 1 - i : i));
    }

    QSet<QWidget*> seen;
};

} // namespace

void order_tabs_by_layout(QWidget* page) {
    if (!page)
        return;
    tab_walk walk;
    walk.root = page;
    walk.widget(page);
    auto const& chain = walk.chain;
    // Linked from front to back, since each call puts the second widget after the first: A, B, C
    // gives A-B, then B-C. Fewer than two widgets leave nothing to link.
    for (std::size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

} // namespace qor::pd
