#pragma once

#include <QLayout>
#include <QWidget>
#include <vector>

namespace qor::pd {

// Lays its items out left to right and wraps onto another line where the
// width runs out. An item joined to the one before it stays on that one's
// line (a label with its editor): the two wrap as one unit. Units stand
// `unit_gap` further apart than the items of a unit; each item keeps its size
// hint and is centred on its line's height, and the items that expand
// sideways share what width their line leaves over; a unit wider than the
// whole line narrows its items whose height does not follow their width (a
// combo box with a long name) towards their minimum.
class flow_layout : public QLayout {
public:
    explicit flow_layout(QWidget* parent);
    ~flow_layout() override;
    flow_layout(flow_layout const&) = delete;
    flow_layout& operator=(flow_layout const&) = delete;

    // The widget starts a unit, or joins the last one.
    void add(QWidget* widget, bool joined);
    void set_unit_gap(int gap);

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(QRect const& rect) override;
    void invalidate() override;

private:
    struct entry {
        QLayoutItem* item;
        bool joined;
    };
    int item_spacing() const;
    // Places the items in `rect` (or only measures, when `place` is false);
    // the height the lines take.
    int arrange(QRect const& rect, bool place) const;

    std::vector<entry> entries;
    int unit_gap = 0;
    mutable int cached_width = -1;
    mutable int cached_height = -1;
};

// A plain widget whose items stand side by side and wrap onto more lines
// where it is narrower than they are: forms one below the other, buttons onto
// a second line. Units stand half a text line apart.
class wrapping_line : public QWidget {
public:
    explicit wrapping_line(QWidget* parent = nullptr);

    // The widget starts a unit, or joins the last one (a label its editor).
    void add(QWidget* widget, bool joined = false);
    flow_layout* get_layout() const { return line; }

private:
    flow_layout* line;
};

} // namespace qor::pd
