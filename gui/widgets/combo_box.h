#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QPointer>
#include <functional>

class QListView;

namespace qor::pd {

// A combo box whose popup is a plain list, so the style sheet styles it alike
// on every platform style, and opens right below the box. It asks for the
// width of its widest item but gives it up down to a few characters where
// its row is narrow: a long name (one a device or a package store reports)
// then shows cut in the middle, whole in the popup and as a tool tip, and
// never widens its page.
class combo_box : public QComboBox {
    Q_OBJECT
public:
    explicit combo_box(QWidget* parent = nullptr);
    void showPopup() override;
    // The drop-down list, made on first use: a page holds hundreds of boxes
    // whose lists are never opened, and each list is a window of its own.
    QListView* list();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The current text as the box shows it: cut (in the middle, unless an
    // elider is set) when the box is narrower than the text.
    QString shown_text() const;

    // Cuts a text to `room` pixels where its words say least.
    using elider =
        std::function<QString(QString const& text, QFontMetrics const& metrics, int room)>;
    void set_elider(elider cut) { elide = std::move(cut); }

    // Counts the changes of the items (added, removed, changed, moved,
    // reset) while the box keeps its own model, so that a caller may learn
    // once what they are. A box given another model answers false to
    // items_followed() and is asked each time.
    unsigned items_revision() const { return revision; }
    bool items_followed() const { return model() == own_items; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The box's width less the room it gives its text.
    int frame_width() const;
    // The advance of the widest item or of the placeholder, measured once
    // for the font and texts it was measured in: a layout asks for the
    // minimum hint many times, and each measure shapes every item.
    int widest_text() const;

    QListView* list_ = nullptr;
    elider elide;
    // QComboBox answers a font change by making its popup to hand the font
    // on; while no popup and no size hint exist there is nothing to update,
    // and the popup inherits the box's font when it is made.
    mutable bool hinted = false;
    mutable int widest = -1; // -1: to be measured; the items changed
    mutable QFont widest_font;
    mutable QString widest_placeholder;
    // Its first model: QComboBox deletes it when given another.
    QPointer<QAbstractItemModel> own_items;
    unsigned revision = 0;
};

} // namespace qor::pd
