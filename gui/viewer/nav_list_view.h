#pragma once

#include <QListView>

namespace qor::pd {

class nav_list_delegate;
class nav_list_model;
class net_enable_setting;

// The navigation list: collapsible sections of pages; reports the page the
// user (or select_page) makes current.
class nav_list_view : public QListView {
    Q_OBJECT

public:
    explicit nav_list_view(QWidget* parent = nullptr);

    void clear();
    void add_section(QString const& label);
    void add_page(QString const& label, bool is_child, net_enable_setting* net_enable);
    void set_net_enable(QString const& label, net_enable_setting* net_enable);

    // The label of a page row; a null string for a section or an invalid index.
    QString page_label_at(QModelIndex const& index) const;
    // Makes the first page row with this label current, even inside a
    // collapsed section, and scrolls to it.
    void select_page(QString const& label);
    void expand_all();
    void collapse_all();

    nav_list_model* get_model() const { return model_; }

signals:
    void page_selected(QString const& label);

public slots:
    void on_clicked(QModelIndex const& index);
    void on_current_changed(QModelIndex const& current);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;

private:
    void set_children_hidden(int section_row, bool hidden);

    nav_list_model* model_;
    nav_list_delegate* delegate_;
};

} // namespace qor::pd
