/*
 * Shows network enable bits as check boxes and writes the user's clicks back to them. A click
 * enters on_box(), which may first ask to turn off a pin-sharing network, then writes the bit and
 * refreshes the setting registered for that network. In the other direction update() and
 * set_and_update() change the boxes with signals blocked, so on_box() does not run again. The
 * boxes exist only once init_ui() has run, and the code that looks them up copes with there being
 * none.
 */
#include "gui/pages/net_enables_settings.h"

#include "gui/dialogs/modal_call.h"
#include "gui/settings/check_label.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace qor::pd {

namespace {

// The question names the K-Line networks by their short name.
QString question_name(core::cm_net net) {
    return QString::fromUtf8(core::network_to_string(net))
        .replace("ISO9141/KeyWord 2000/K-Line", "ISO9141");
}

// A row of the page: a box without text, its label and a stretch.
QWidget* box_row(QWidget* parent, QCheckBox* box, QString const& text) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(20);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    box->setParent(row);
    line->addWidget(box);
    auto* label = new check_label(text, box, row);
    label->setFont(theme::fonts::label_font(false));
    line->addWidget(label);
    line->addStretch();
    return row;
}

} // namespace

// Without enables every network reads as off and writes are dropped; without on_boot the page
// leaves out that row and its rule.
net_enables_settings::net_enables_settings(std::vector<core::cm_net> const& networks_,
                                           core::net_enables* enables_, core::value* on_boot_)
    : generic_setting("Network Enables", value_type::none, nullptr), enables(enables_),
      networks(networks_), on_boot(on_boot_) {}

QWidget* net_enables_settings::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* group = new QGroupBox("Network Enables", section);
    group->setFont(theme::fonts::group_title_font());
    // Drawn as a card like the forms of the other pages.
    group->setObjectName("SettingsCard");
    auto* column = new QVBoxLayout(group);
    if (on_boot) {
        auto* boot = emplace<check_box_setting>("Enable On Boot", on_boot);
        on_boot_box = boot->init(group);
        column->addWidget(box_row(group, check_box_of(on_boot_box), "Enable On Boot"));
        auto* rule = new QFrame(group);
        rule->setFrameShape(QFrame::HLine);
        rule->setFrameShadow(QFrame::Plain);
        rule->setLineWidth(2);
        column->addWidget(rule);
    }
    for (auto const net : networks) {
        auto* box = new QCheckBox(group);
        column->addWidget(box_row(group, box, QString::fromUtf8(core::network_to_string(net))));
        // The entry's QPointer turns null when Qt deletes the box, which is why update() tests it
        // before use.
        boxes.push_back({box, net});
        // stateChanged also fires for setChecked(), not just for clicks, so code that sets a box
        // must block its signals or it lands in on_box().
        QObject::connect(box, &QCheckBox::stateChanged, guard(), [this, net, box, page](int state) {
            guarded([&] { on_box(net, box, page, state); });
        });
    }
    section->set(group);
    return page;
}

void net_enables_settings::on_box(core::cm_net net, QCheckBox* box, QWidget* page, int state) {
    bool const checked = state == Qt::Checked;
    if (!enables || !enables->find_enable(net)) {
        // No bound word holds the network: the box reads clear.
        QSignalBlocker const quiet(box);
        box->setChecked(false);
        return;
    }
    if (checked) {
        // The pairs count both ways: for a pair (a, b), ticking b makes a the partner. A partner
        // that is invalid or already off needs no question.
        for (auto const& [a, b] : exclusion_pairs) {
            if (a != net && b != net)
                continue;
            core::cm_net const partner = a == net ? b : a;
            if (partner == core::cm_net_invalid || !get(partner))
                continue;
            QString const title = "Enabling " + question_name(net);
            QString const text = title + " will disable " + question_name(partner) +
                                 "\n\nThese networks share a physical pin and cannot be active "
                                 "simultaneously. Do you want to continue?";
            auto answer = QMessageBox::No;
            // A false result from run() ends the handler at once, with the box and the bits left
            // alone.
            if (!modal_call::run(page, [&] {
                    answer =
                        QMessageBox::question(page, title, text, QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::NoButton);
                }))
                return;
            if (answer == QMessageBox::No) {
                // Unticking with signals live would run this handler again for a clear box.
                QSignalBlocker const quiet(box);
                box->setChecked(false);
                return;
            }
            // The partner goes off before this network goes on, so the two bits are not set
            // together on the way.
            set_and_update(partner, false);
            break;
        }
    }
    set(net, checked);
    if (auto it = registered.find(net); it != registered.end()) {
        // The page's own box shows the bit too.
        if (it->second->get_widget())
            it->second->reload();
        // Callbacks run even when the registered setting has no widget.
        it->second->update_callbacks();
    }
}

void net_enables_settings::update() {
    guarded([this] {
        for (auto const& entry : boxes) {
            if (!entry.box)
                continue;
            QSignalBlocker const quiet(entry.box);
            entry.box->setChecked(get(entry.net));
        }
        if (on_boot_box)
            if (auto* boot = get("Enable On Boot"))
                boot->reload();
    });
}

// The pointer is kept as given and used without a null test, so the setting must be non-null and
// outlive its entry.
void net_enables_settings::register_net_enable_setting(core::cm_net net,
                                                       net_enable_setting* setting) {
    registered[net] = setting;
}

void net_enables_settings::add_exclusion_pair(core::cm_net a, core::cm_net b) {
    exclusion_pairs.emplace_back(a, b);
}

bool net_enables_settings::get(core::cm_net net) {
    return enables && enables->get(net);
}

void net_enables_settings::set(core::cm_net net, bool enabled) {
    if (enables)
        enables->set(net, enabled);
}

// Asks no question about pin sharing; on_box() uses it for a partner the user has agreed to
// disable. An unchanged bit returns early, so no callbacks run.
void net_enables_settings::set_and_update(core::cm_net net, bool enabled) {
    if (get(net) == enabled)
        return;
    set(net, enabled);
    if (auto* box = box_of(net)) {
        QSignalBlocker const quiet(box);
        box->setChecked(enabled);
    }
    if (auto it = registered.find(net); it != registered.end()) {
        if (it->second->get_widget())
            it->second->update();
        it->second->update_callbacks();
    }
}

// Returns null both for an unlisted network and for one whose box has been deleted.
QCheckBox* net_enables_settings::box_of(core::cm_net net) const {
    for (auto const& entry : boxes)
        if (entry.net == net)
            return entry.box;
    return nullptr;
}

} // namespace qor::pd
