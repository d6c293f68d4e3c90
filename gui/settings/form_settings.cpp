/*
 * Turns a tree of settings into a Qt form, either a plain block for embedding or a full settings
 * page. init_ui calls declare_once first, because fill reads the children and the `shape` that
 * declare() sets up; fill then places the header editors, the remaining children and the columns,
 * in that order.
 */
#include "gui/settings/form_settings.h"

#include "gui/settings/form.h"
#include "gui/settings/settings_page.h"

#include <QHBoxLayout>
#include <set>

namespace qor::pd {

form_settings::form_settings(std::string const& name_, core::value* node, bool container_)
    : group_settings(name_, value_type::object, node), container(container_) {}

void form_settings::declare_once() {
    if (declared)
        return;
    // Set before the call, so a declare() that throws or comes back here is not run a second time
    // and adds no setting twice.
    declared = true;
    declare();
}

QWidget* form_settings::init_ui(QWidget* parent) {
    declare_once();
    if (container) {
        auto* f = new generic_form(parent);
        if (!name.empty())
            f->make_header(QString::fromStdString(name));
        fill(f);
        return f;
    }
    auto* p = new settings_page(this, parent);
    auto* section = p->make_section();
    auto* f = new card_styled_form(section);
    fill(f);
    section->set(f);
    return p;
}

void form_settings::fill(form* f) {
    std::set<generic_setting const*> placed;
    for (auto* s : shape.header) {
        if (!s)
            continue;
        f->get_header()->add(s, false);
        placed.insert(s);
    }
    // Collected before add_children_for, so that a setting with a place in a column is not laid
    // out as an ordinary row too.
    for (auto const& c : shape.columns)
        placed.insert(c.settings.begin(), c.settings.end());
    f->add_children_for(this, placed);
    if (shape.columns.empty())
        return;
    auto* row = f->add_row();
    auto* holder = new QWidget(row);
    auto* line = new QHBoxLayout(holder);
    line->setContentsMargins(0, 0, 0, 0);
    for (auto const& c : shape.columns) {
        std::vector<generic_setting*> present;
        for (auto* s : c.settings)
            if (s)
                present.push_back(s);
        line->addWidget(new generic_form(c.title, present, holder));
    }
    row->set(holder);
}

form_container_settings::form_container_settings(std::string const& name_, core::value* node)
    : form_settings(name_, node, true) {}

} // namespace qor::pd
