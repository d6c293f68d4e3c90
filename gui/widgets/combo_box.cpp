#include "gui/widgets/combo_box.h"

#include "gui/theme/plain_text.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFrame>
#include <QHelpEvent>
#include <QListView>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QWidget>
#include <algorithm>

namespace qor::pd {

namespace {

// How many characters a box keeps room for at its narrowest, so a name cut
// in the middle still shows its start and its end.
constexpr int shortest_shown = 12;

} // namespace

combo_box::combo_box(QWidget* parent) : QComboBox(parent) {
    // Sized to its widest item, again whenever the items change. Qt's policy
    // for that makes the popup with the first item added; a box takes it
    // only when its items change after it was sized, so the many boxes
    // filled before they are laid out make no popup.
    auto const follow_items = [this] {
        ++revision;
        widest = -1;
        if (hinted && sizeAdjustPolicy() != AdjustToContents)
            setSizeAdjustPolicy(AdjustToContents);
    };
    auto const moved = [this] {
        ++revision;
    };
    QAbstractItemModel* items = model();
    own_items = items;
    connect(items, &QAbstractItemModel::rowsInserted, this, follow_items);
    connect(items, &QAbstractItemModel::rowsRemoved, this, follow_items);
    connect(items, &QAbstractItemModel::dataChanged, this, follow_items);
    connect(items, &QAbstractItemModel::modelReset, this, follow_items);
    connect(items, &QAbstractItemModel::rowsMoved, this, moved);
    connect(items, &QAbstractItemModel::layoutChanged, this, moved);
}

QListView* combo_box::list() {
    if (!list_) {
        list_ = new QListView(this);
        setView(list_);
        // The style's menu-item delegate draws an icon column apart from the
        // selection; the styled delegate selects the whole row, dot included.
        setItemDelegate(new QStyledItemDelegate(this));
    }
    return list_;
}

void combo_box::showPopup() {
    list();
    QComboBox::showPopup();
    // Styles that centre the list on the current item would cover the box.
    if (QWidget* popup = view()->window())
        popup->move(mapToGlobal(QPoint(0, height())));
}

QSize combo_box::sizeHint() const {
    hinted = true;
    return QComboBox::sizeHint();
}

QSize combo_box::minimumSizeHint() const {
    QSize const whole = QComboBox::minimumSizeHint();
    int const shortest =
        frame_width() + fontMetrics().horizontalAdvance(QLatin1Char('x')) * shortest_shown;
    return {std::min(whole.width(), shortest), whole.height()};
}

int combo_box::frame_width() const {
    // What the width hint adds to the widest text, as the style measures
    // it: a box as wide as it asked shows every item whole (the style's edit
    // field may be a pixel narrower than the text it was sized for).
    return std::max(0, sizeHint().width() - widest_text());
}

int combo_box::widest_text() const {
    if (widest >= 0 && widest_font == font() && widest_placeholder == placeholderText())
        return widest;
    QFontMetrics const metrics = fontMetrics();
    widest_font = font();
    widest_placeholder = placeholderText();
    widest = metrics.horizontalAdvance(widest_placeholder);
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
    return widest;
}

QString combo_box::shown_text() const {
    QString const whole = currentText();
    if (isEditable() || whole.isEmpty())
        return whole;
    // Measured as the width hint measures it: the cut's own measure, in
    // fractions of a pixel, would cut a text as wide as its rounded room.
    QFontMetrics const metrics = fontMetrics();
    int const room = std::max(width() - frame_width(), 0);
    if (metrics.horizontalAdvance(whole) <= room)
        return whole;
    if (elide)
        return elide(whole, metrics, room);
    return metrics.elidedText(whole, Qt::ElideMiddle, room);
}

bool combo_box::event(QEvent* event) {
    // A cut name shows whole on hover, unless the box has a tip of its own.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        QString const whole = currentText();
        if (shown_text() != whole) {
            // A device's name, as the device gives it.
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plain_tip(whole),
                               this);
            return true;
        }
    }
    return QComboBox::event(event);
}

void combo_box::paintEvent(QPaintEvent* event) {
    QString const shown = shown_text();
    if (shown == currentText()) {
        QComboBox::paintEvent(event);
        return;
    }
    // The style only clips a label too long for the field: the box draws
    // its cut text itself.
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = shown;
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void combo_box::changeEvent(QEvent* event) {
    // The popup, once made, is a framed window among the box's children.
    auto const popup_made = [this] {
        return list_ || findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
    };
    if (event->type() == QEvent::FontChange && !hinted && !isEditable() && !popup_made()) {
        QWidget::changeEvent(event);
        return;
    }
    QComboBox::changeEvent(event);
}

} // namespace qor::pd
