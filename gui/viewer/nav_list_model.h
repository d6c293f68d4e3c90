#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace qor::pd {

class net_enable_setting;

// The rows of the navigation list: section headers, top-level pages and the
// pages of a section, in the order appended. A section's pages are the
// consecutive child rows below it.
class nav_list_model : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int section_role = Qt::UserRole + 1;
    static constexpr int child_role = Qt::UserRole + 2;
    static constexpr int net_enable_role = Qt::UserRole + 3;
    static constexpr int collapsed_role = Qt::UserRole + 4;

    struct row {
        QString label;
        bool is_section = false;
        bool is_child = false;
        bool collapsed = false;
        net_enable_setting* net_enable = nullptr;
    };

    explicit nav_list_model(QObject* parent = nullptr);

    void clear();
    void add_section(QString const& label);
    void add_page(QString const& label, bool is_child, net_enable_setting* net_enable);
    void set_net_enable(QString const& label, net_enable_setting* net_enable);
    void toggle_section(int row);

    QString label_at(int row) const;
    bool is_section_at(int row) const;
    bool is_child_at(int row) const;
    bool is_collapsed_at(int row) const;

    int rowCount(QModelIndex const& parent = QModelIndex()) const override;
    QVariant data(QModelIndex const& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(QModelIndex const& index) const override;

private:
    bool has_row(int r) const { return r >= 0 && r < static_cast<int>(rows_.size()); }
    void bind(int r, net_enable_setting* net_enable);

    std::vector<row> rows_;
};

} // namespace qor::pd
