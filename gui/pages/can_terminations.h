#pragma once

#include "core/device/net_enables.h"
#include "gui/settings/generic_setting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QListWidget>
#include <QPointer>
#include <vector>

class QGroupBox;

namespace qor::pd {

// The "CAN Terminations" pages: the termination resistor bit of each DW CAN
// network, held in termination words read like enable words (the bit at the
// network's code). One page class per hardware grouping; each binds no node
// of its own and is a page of its own.
class terminations_page : public generic_setting {
public:
    explicit terminations_page(core::net_enables* enables);

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }

protected:
    // The settings page with its one "CAN Terminations" group box.
    QGroupBox* make_frame(QWidget* parent, QWidget*& page);
    bool bit(core::cm_net net);
    void set_bit(core::cm_net net, bool on);

    core::net_enables* enables;
};

// One independent check box per network, for the first `count` DW CAN
// networks.
class can_terminations : public terminations_page {
public:
    can_terminations(core::net_enables* enables, int count);

    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    std::vector<core::cm_net> const& get_networks() const { return networks; }
    std::vector<QPointer<QCheckBox>> const& get_boxes() const { return boxes; }

private:
    int count;
    std::vector<core::cm_net> networks;
    std::vector<QPointer<QCheckBox>> boxes;
};

// One or two sets of networks, at most one terminated per set, chosen with
// radio buttons ("Disabled" for none).
class dual_set_terminations : public terminations_page {
public:
    dual_set_terminations(core::net_enables* enables, std::vector<core::cm_net> const& set_1,
                          std::vector<core::cm_net> const& set_2);

    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    QButtonGroup* get_group(int set) const { return set == 1 ? group_1 : group_2; }

    // The id of the "Disabled" button.
    static constexpr int disabled_id = 255;

private:
    QButtonGroup* make_set(QWidget* parent, QString const& title,
                           std::vector<core::cm_net> const& nets, QGroupBox*& box);
    void press(std::vector<core::cm_net> const& nets, int id);
    void show(QButtonGroup* group, std::vector<core::cm_net> const& nets);

    std::vector<core::cm_net> set_1;
    std::vector<core::cm_net> set_2;
    QPointer<QButtonGroup> group_1;
    QPointer<QButtonGroup> group_2;
};

class single_set_terminations : public dual_set_terminations {
public:
    single_set_terminations(core::net_enables* enables, std::vector<core::cm_net> const& set);
};

// Two sets in which up to `max_enabled` networks each may be terminated,
// ticked in lists.
class dual_multiset_terminations : public terminations_page {
public:
    dual_multiset_terminations(core::net_enables* enables, std::vector<core::cm_net> const& set_1,
                               std::vector<core::cm_net> const& set_2,
                               unsigned long const& max_enabled);

    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    QListWidget* get_list(int set) const { return set == 1 ? list_1 : list_2; }

    // A network's list item has this type plus the network's code.
    static constexpr int item_type_base = 1000;

private:
    QListWidget* make_set(QWidget* parent, QString const& title,
                          std::vector<core::cm_net> const& nets);
    void changed(QListWidget* list, std::vector<core::cm_net> const& nets, QListWidgetItem* item);
    void show(QListWidget* list, std::vector<core::cm_net> const& nets);

    std::vector<core::cm_net> set_1;
    std::vector<core::cm_net> set_2;
    QPointer<QListWidget> list_1;
    QPointer<QListWidget> list_2;
    unsigned long max_enabled;
};

} // namespace qor::pd
