#include "gui/settings/flow_layout.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QWidget>
#include <QWidgetItem>
#include <algorithm>

namespace qor::pd {

namespace {

QSize hint_of(QLayoutItem const* item) {
    return item->sizeHint().expandedTo(item->minimumSize()).boundedTo(item->maximumSize());
}

// Only the widget's own policy counts: a plain holder whose layout has an
// expanding editor keeps its width, as in a header.
bool grows_sideways(QLayoutItem const* item) {
    QWidget const* widget = item->widget();
    return widget && (widget->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag) &&
           item->maximumSize().width() > hint_of(item).width();
}

// What each entry of [first, end) gets beyond its hint: the spare width in
// equal shares among the expanding ones, one that reaches its maximum
// width leaving the rest to the others.
template <class Entries>
std::vector<int> shares_of_spare(Entries const& entries, std::size_t first, std::size_t end,
                                 int spare) {
    std::vector<int> extra(end - first, 0);
    std::vector<std::size_t> open;
    for (std::size_t i = first; i < end; ++i)
        if (!entries[i].item->isEmpty() && grows_sideways(entries[i].item))
            open.push_back(i);
    while (spare > 0 && !open.empty()) {
        int const share = std::max(1, spare / static_cast<int>(open.size()));
        std::vector<std::size_t> still;
        for (std::size_t i : open) {
            QLayoutItem const* item = entries[i].item;
            int const room = item->maximumSize().width() - hint_of(item).width() - extra[i - first];
            int const given = std::min({share, room, spare});
            extra[i - first] += given;
            spare -= given;
            if (given < room)
                still.push_back(i);
        }
        open = std::move(still);
    }
    return extra;
}

// The width an item keeps where its unit is wider than the line: one whose
// height does not follow its width (a box, an editor) gives up width down
// to its minimum; a wrapping label keeps its own.
int least_width(QLayoutItem const* item) {
    int const hint = hint_of(item).width();
    return item->hasHeightForWidth() ? hint : std::min(hint, item->minimumSize().width());
}

} // namespace

flow_layout::flow_layout(QWidget* parent) : QLayout(parent) {}

flow_layout::~flow_layout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void flow_layout::add(QWidget* widget, bool joined) {
    addChildWidget(widget);
    entries.push_back({new QWidgetItem(widget), joined && !entries.empty()});
    invalidate();
}

void flow_layout::set_unit_gap(int gap) {
    unit_gap = gap;
    invalidate();
}

void flow_layout::addItem(QLayoutItem* item) {
    entries.push_back({item, false});
    invalidate();
}

int flow_layout::count() const {
    return static_cast<int>(entries.size());
}

QLayoutItem* flow_layout::itemAt(int index) const {
    return index >= 0 && index < count() ? entries[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* flow_layout::takeAt(int index) {
    if (index < 0 || index >= count())
        return nullptr;
    auto const at = entries.begin() + index;
    QLayoutItem* item = at->item;
    bool const head = !at->joined;
    auto const next = entries.erase(at);
    // What joined a taken unit head heads the unit now.
    if (head && next != entries.end())
        next->joined = false;
    invalidate();
    return item;
}

Qt::Orientations flow_layout::expandingDirections() const {
    return {};
}

bool flow_layout::hasHeightForWidth() const {
    return true;
}

int flow_layout::heightForWidth(int width) const {
    if (width != cached_width) {
        cached_width = width;
        cached_height = arrange(QRect(0, 0, width, 0), false);
    }
    return cached_height;
}

int flow_layout::item_spacing() const {
    int const set = spacing();
    if (set >= 0)
        return set;
    QWidget const* owner = parentWidget();
    return owner ? owner->style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, owner)
                 : 0;
}

QSize flow_layout::minimumSize() const {
    // The widest unit, on a line of its own, its items as narrow as they go.
    int const gap = item_spacing();
    int widest = 0;
    int unit = 0;
    int tallest = 0;
    for (auto const& e : entries) {
        if (e.item->isEmpty())
            continue;
        QSize const hint = hint_of(e.item);
        int const least = least_width(e.item);
        unit = e.joined ? unit + gap + least : least;
        widest = std::max(widest, unit);
        tallest = std::max(tallest, hint.height());
    }
    QMargins const m = contentsMargins();
    return {widest + m.left() + m.right(), tallest + m.top() + m.bottom()};
}

QSize flow_layout::sizeHint() const {
    // Everything on one line.
    int const gap = item_spacing();
    int width = 0;
    int tallest = 0;
    bool first = true;
    for (auto const& e : entries) {
        if (e.item->isEmpty())
            continue;
        QSize const hint = hint_of(e.item);
        if (!first)
            width += e.joined ? gap : gap + unit_gap;
        first = false;
        width += hint.width();
        tallest = std::max(tallest, hint.height());
    }
    QMargins const m = contentsMargins();
    return {width + m.left() + m.right(), tallest + m.top() + m.bottom()};
}

void flow_layout::setGeometry(QRect const& rect) {
    QLayout::setGeometry(rect);
    int const needed = arrange(rect, true);
    // Layouts above need not ask a height for the width (a form layout caches
    // what it measured while the items were still unpolished): the owner's
    // minimum height holds the lines at its present width.
    if (QWidget* owner = parentWidget(); owner && owner->minimumHeight() != needed)
        owner->setMinimumHeight(needed);
}

void flow_layout::invalidate() {
    cached_width = -1;
    QLayout::invalidate();
}

int flow_layout::arrange(QRect const& rect, bool place) const {
    QRect const area = rect.marginsRemoved(contentsMargins());
    int const gap = item_spacing();
    int const line_gap = 4;
    // The units, as ranges of entries, with their widths.
    struct unit {
        std::size_t first;
        std::size_t end;
        int width;
        int height;
    };
    std::vector<unit> units;
    // Each item's width on its line: its hint, less where its unit is alone
    // on a line narrower than the unit.
    std::vector<int> widths(entries.size(), 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QLayoutItem* item = entries[i].item;
        if (item->isEmpty())
            continue;
        QSize const hint = hint_of(item);
        widths[i] = hint.width();
        if (entries[i].joined && !units.empty()) {
            units.back().end = i + 1;
            units.back().width += gap + hint.width();
            units.back().height = std::max(units.back().height, hint.height());
        } else {
            units.push_back({i, i + 1, hint.width(), hint.height()});
        }
    }
    for (auto& u : units) {
        int const over = u.width - area.width();
        if (over <= 0)
            continue;
        // Shared out by what each item can give up.
        int slack = 0;
        for (std::size_t i = u.first; i < u.end; ++i)
            if (!entries[i].item->isEmpty())
                slack += widths[i] - least_width(entries[i].item);
        if (slack <= 0)
            continue;
        int const taken = std::min(over, slack);
        int left = taken;
        for (std::size_t i = u.first; i < u.end && left > 0; ++i) {
            if (entries[i].item->isEmpty())
                continue;
            int const give = widths[i] - least_width(entries[i].item);
            int const share = std::min(left, (taken * give + slack - 1) / slack);
            widths[i] -= share;
            left -= share;
        }
        u.width -= taken;
    }
    int y = area.top();
    std::size_t u = 0;
    while (u < units.size()) {
        // As many units as the width holds, and at least one.
        std::size_t end = u + 1;
        int width = units[u].width;
        int height = units[u].height;
        while (end < units.size() && width + gap + unit_gap + units[end].width <= area.width()) {
            width += gap + unit_gap + units[end].width;
            height = std::max(height, units[end].height);
            ++end;
        }
        if (place) {
            std::vector<int> const extra =
                shares_of_spare(entries, units[u].first, units[end - 1].end, area.width() - width);
            int x = area.left();
            for (std::size_t k = u; k < end; ++k) {
                if (k != u)
                    x += gap + unit_gap;
                for (std::size_t i = units[k].first; i < units[k].end; ++i) {
                    QLayoutItem* item = entries[i].item;
                    if (item->isEmpty())
                        continue;
                    if (i != units[k].first)
                        x += gap;
                    int const w = widths[i] + extra[i - units[u].first];
                    int const h = std::min(height, item->maximumSize().height());
                    item->setGeometry(QRect(x, y + (height - h) / 2, w, h));
                    x += w;
                }
            }
        }
        y += height;
        u = end;
        if (u < units.size())
            y += line_gap;
    }
    QMargins const m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}

wrapping_line::wrapping_line(QWidget* parent) : QWidget(parent), line(new flow_layout(this)) {
    line->setContentsMargins(0, 0, 0, 0);
    line->set_unit_gap(QFontMetrics(QApplication::font()).height() / 2);
}

void wrapping_line::add(QWidget* widget, bool joined) {
    line->add(widget, joined);
}

} // namespace qor::pd
