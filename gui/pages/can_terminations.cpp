/*
 * Shows and edits the CAN termination bits in three styles: independent check boxes, radio buttons
 * that allow one network per set, and check lists with a limit per set. Each style builds its
 * widgets in init_ui() and remembers them. User actions go through set_bit() into the shared
 * net_enables object, and update() reads the same bits back with bit() and shows them. Until
 * init_ui() has run, update() has no widgets to fill and changes nothing.
 */
#include "gui/pages/can_terminations.h"

#include "gui/settings/check_label.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qor::pd {

namespace {

QString name_of(core::cm_net net) {
    return QString::fromUtf8(core::network_to_string(net));
}

QGroupBox* titled_box(QString const& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setFont(theme::fonts::group_title_font());
    return box;
}

} // namespace

terminations_page::terminations_page(core::net_enables* enables_)
    : generic_setting("CAN Terminations", value_type::none, nullptr), enables(enables_) {}

// Returns the group box, which the caller fills with its own layout, and hands back the page
// around it through the reference. init_ui() returns that page, not the box.
QGroupBox* terminations_page::make_frame(QWidget* parent, QWidget*& page) {
    auto* p = new settings_page(this, parent);
    auto* section = p->make_section();
    auto* box = titled_box("CAN Terminations", section);
    // Drawn as a card like the forms of the other pages.
    box->setObjectName("SettingsCard");
    section->set(box);
    page = p;
    return box;
}

// With no termination words bound, a network reads as not terminated, and set_bit() drops the
// change.
bool terminations_page::bit(core::cm_net net) {
    return enables && enables->get(net);
}

void terminations_page::set_bit(core::cm_net net, bool on) {
    if (enables)
        enables->set(net, on);
}

can_terminations::can_terminations(core::net_enables* enables_, int count_)
    : terminations_page(enables_), count(count_) {
    // The list stops at 16 whatever the count: 8 gives DW CAN 1 to 8, and 20 gives 1 to 16.
    for (int i = 1; i <= count && i <= 16; ++i)
        networks.push_back(core::get_dwcan(i));
}

QWidget* can_terminations::init_ui(QWidget* parent) {
    QWidget* page = nullptr;
    auto* box = make_frame(parent, page);
    auto* column = new QVBoxLayout(box);
    for (auto const net : networks) {
        auto* row = new QWidget(box);
        row->setMinimumHeight(20);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        auto* check = new QCheckBox(row);
        line->addWidget(check);
        auto* label = new check_label(name_of(net), check, row);
        label->setFont(theme::fonts::label_font(false));
        line->addWidget(label);
        line->addStretch();
        column->addWidget(row);
        // Pushed in the order of networks, since update() pairs boxes and networks by index.
        boxes.push_back(check);
        QObject::connect(check, &QCheckBox::stateChanged, guard(), [this, net](int state) {
            guarded([&] { set_bit(net, state == Qt::Checked); });
        });
    }
    return page;
}

void can_terminations::update() {
    guarded([this] {
        for (std::size_t i = 0; i < boxes.size() && i < networks.size(); ++i)
            if (boxes[i])
                boxes[i]->setChecked(bit(networks[i]));
    });
}

dual_set_terminations::dual_set_terminations(core::net_enables* enables_,
                                             std::vector<core::cm_net> const& first,
                                             std::vector<core::cm_net> const& second)
    : terminations_page(enables_), set_1(first), set_2(second) {}

// The handler keeps a reference to nets, so a caller must pass a vector that lives as long as the
// buttons, as the members set_1 and set_2 do.
QButtonGroup* dual_set_terminations::make_set(QWidget* parent, QString const& title,
                                              std::vector<core::cm_net> const& nets,
                                              QGroupBox*& box) {
    box = titled_box(title, parent);
    auto* column = new QVBoxLayout(box);
    column->setSpacing(0);
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    auto add_button = [&](QString const& text, int id) {
        auto* button = new QRadioButton(text, box);
        button->setFont(theme::fonts::label_font(false));
        group->addButton(button, id);
        column->addWidget(button);
    };
    // The other buttons use their network's code as id, so no network in a set may have the code
    // 255 of this one.
    add_button("Disabled", disabled_id);
    for (auto const net : nets)
        add_button(name_of(net), static_cast<int>(net));
    column->addStretch();
    // idPressed comes from a press and not from setChecked(), so show() can select a button
    // without storing anything.
    QObject::connect(group, &QButtonGroup::idPressed, guard(),
                     [this, &nets](int id) { guarded([&] { press(nets, id); }); });
    return group;
}

QWidget* dual_set_terminations::init_ui(QWidget* parent) {
    QWidget* page = nullptr;
    auto* box = make_frame(parent, page);
    auto* line = new QHBoxLayout(box);
    QGroupBox* set_box = nullptr;
    if (!set_1.empty()) {
        group_1 = make_set(box, "Terminations Set 1", set_1, set_box);
        line->addWidget(set_box);
    }
    if (!set_2.empty()) {
        group_2 = make_set(box, "Terminations Set 2", set_2, set_box);
        line->addWidget(set_box);
    }
    return page;
}

// Leaves at most one bit of the set on. For codes 10, 11 and 12, id 11 sets bit 11 and clears 10
// and 12, while id 255 clears all three.
void dual_set_terminations::press(std::vector<core::cm_net> const& nets, int id) {
    if (id != disabled_id)
        set_bit(static_cast<core::cm_net>(id), true);
    for (auto const net : nets)
        if (id == disabled_id || static_cast<int>(net) != id)
            set_bit(net, false);
}

void dual_set_terminations::show(QButtonGroup* group, std::vector<core::cm_net> const& nets) {
    if (!group)
        return;
    // Disabled stands until a set bit is found. If several bits of the set are stored, the first
    // in list order is shown, and the others stay stored until a button is pressed.
    int id = disabled_id;
    for (auto const net : nets) {
        if (bit(net)) {
            id = static_cast<int>(net);
            break;
        }
    }
    if (auto* button = group->button(id))
        button->setChecked(true);
}

void dual_set_terminations::update() {
    guarded([this] {
        show(group_1, set_1);
        show(group_2, set_2);
    });
}

// The empty second set gets no box in init_ui(), so group_2 stays null and show() returns at once
// for it.
single_set_terminations::single_set_terminations(core::net_enables* enables_,
                                                 std::vector<core::cm_net> const& set)
    : dual_set_terminations(enables_, set, {}) {}

dual_multiset_terminations::dual_multiset_terminations(core::net_enables* enables_,
                                                       std::vector<core::cm_net> const& first,
                                                       std::vector<core::cm_net> const& second,
                                                       unsigned long const& max)
    : terminations_page(enables_), set_1(first), set_2(second), max_enabled(max) {}

QListWidget* dual_multiset_terminations::make_set(QWidget* parent, QString const& title,
                                                  std::vector<core::cm_net> const& nets) {
    auto* box = titled_box(title, parent);
    parent->layout()->addWidget(box);
    auto* column = new QVBoxLayout(box);
    auto* list = new QListWidget(box);
    list->setFont(theme::fonts::label_font(false));
    for (auto const net : nets) {
        // The item type carries the network's code on top of the base: code 5 becomes 1005, and
        // changed() subtracts 1000 to get 5 back.
        auto* item =
            new QListWidgetItem(name_of(net), list, item_type_base + static_cast<int>(net));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    column->addWidget(list);
    auto* note = new QLabel("Enable split termination on up to 2 networks", box);
    note->setFont(theme::fonts::label_font(false));
    // Wrapped, the two sets fit side by side in a narrow window.
    note->setWordWrap(true);
    column->addWidget(note);
    column->addStretch();
    QObject::connect(list, &QListWidget::itemChanged, guard(),
                     [this, list, &nets](QListWidgetItem* item) {
                         guarded([&] { changed(list, nets, item); });
                     });
    return list;
}

QWidget* dual_multiset_terminations::init_ui(QWidget* parent) {
    QWidget* page = nullptr;
    auto* box = make_frame(parent, page);
    // make_set() adds its box to parent->layout(), so the layout must exist before the first call.
    new QHBoxLayout(box);
    if (!set_1.empty())
        list_1 = make_set(box, "Terminations Set 1", set_1);
    if (!set_2.empty())
        list_2 = make_set(box, "Terminations Set 2", set_2);
    return page;
}

void dual_multiset_terminations::changed(QListWidget* list, std::vector<core::cm_net> const& nets,
                                         QListWidgetItem* item) {
    // setFlags() below makes the list emit itemChanged again; unblocked, a flag change would come
    // back here as if the user had ticked an item.
    QSignalBlocker const quiet(list);
    auto const net = static_cast<core::cm_net>(item->type() - item_type_base);
    // Stored first, so that the count below includes this change.
    set_bit(net, item->checkState() == Qt::Checked);
    unsigned long set_bits = 0;
    for (auto const n : nets)
        if (bit(n))
            ++set_bits;
    // The limit also holds when the stored bits already exceed it.
    if (set_bits >= max_enabled) {
        // At the limit the unticked items can no longer be ticked, while the ticked ones can still
        // be cleared. With a limit of 2, the second tick locks the rest; clearing one brings the
        // count to 1, and the other branch unlocks the whole list.
        for (auto const n : nets) {
            if (bit(n))
                continue;
            auto const found =
                list->findItems(name_of(n), Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (!found.isEmpty())
                found.front()->setFlags(found.front()->flags() & ~Qt::ItemIsUserCheckable);
        }
    } else {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setFlags(list->item(i)->flags() | Qt::ItemIsUserCheckable);
    }
}

void dual_multiset_terminations::show(QListWidget* list, std::vector<core::cm_net> const& nets) {
    if (!list)
        return;
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        for (auto const net : nets) {
            // Items are matched by the code in their type, so the result does not depend on the
            // order of the rows.
            if (item->type() != item_type_base + static_cast<int>(net))
                continue;
            item->setCheckState(bit(net) ? Qt::Checked : Qt::Unchecked);
        }
    }
}

void dual_multiset_terminations::update() {
    guarded([this] {
        show(list_1, set_1);
        show(list_2, set_2);
    });
}

} // namespace qor::pd
