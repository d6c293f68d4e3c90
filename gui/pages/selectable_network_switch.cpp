/*
 * Lets one channel be switched between network types. The derived constructors register containers
 * with contain(), set combo and may fill grouped; init_ui() then builds a collapsible section per
 * type or per container. A user's choice runs choose(), which opens the matching sections, closes
 * the others and sets the networks' enables to match. update() first records the stored choice in
 * seen, so that showing it does not count as a choice. The sections vector runs parallel to
 * grouped when that is filled and to containers when it is empty, and lookups by index rely on
 * this.
 */
#include "gui/pages/selectable_network_switch.h"

#include "core/value.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/lsftcan_settings.h"
#include "gui/pages/swcan_settings.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"

#include <QVBoxLayout>

namespace qor::pd {

namespace {

// A null node, or one that cannot become text, reads as an empty string.
std::string stored(core::value const* node) {
    return node && node->can_conv<std::string>() ? node->conv<std::string>() : std::string();
}

} // namespace

selectable_network_switch::selectable_network_switch(std::string const& name_, core::value* choice_)
    : group_settings(name_, value_type::none, nullptr), choice(choice_) {}

// at() throws for an index out of range. Only the name changes; the type, which choices are
// matched against, stays. An ungrouped section takes its title from the name in init_ui(), so
// rename before that.
void selectable_network_switch::name_container(std::size_t i, std::string const& name_) {
    containers.at(i).rename(name_);
}

QWidget* selectable_network_switch::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* card = new card_styled_form(page->make_section());
    card->add(combo);
    page->get_sections().front()->set(card);

    // Both callbacks capture pages by value, since they may run after this call's locals are gone.
    auto const section_of = [this](QWidget* parent_widget, QString const& title,
                                   std::vector<network_settings*> pages) {
        auto* section = new collapsible_section(
            title,
            [pages](QWidget* area) {
                auto* content = new QWidget(area);
                auto* column = new QVBoxLayout(content);
                column->setContentsMargins(0, 0, 0, 0);
                for (auto* p : pages)
                    column->addWidget(p->init(content));
                return content;
            },
            parent_widget);
        section->init();
        // Its pages show the tree each time it opens, as a page does each
        // time the viewer shows it: a closed section's pages wait for that.
        section->set_on_open([pages] {
            for (auto* p : pages)
                p->refresh();
        });
        sections.push_back(section);
        return section;
    };
    if (!grouped.empty()) {
        for (char const* type : grouped) {
            std::vector<network_settings*> pages;
            // Compares by content, so equal type texts need not be the same pointer. For onyx2 the
            // six containers fall into three sections of two pages.
            for (auto const& c : containers)
                if (std::string(c.type) == type)
                    pages.push_back(c.page);
            auto* row = card->add_row();
            row->set(section_of(row, type, pages));
        }
    } else {
        auto* row = card->add_row();
        auto* rows = new generic_form(row);
        for (auto const& c : containers) {
            auto* inner = rows->add_row();
            inner->set(section_of(inner, QString::fromStdString(c.page->get_name()), {c.page}));
        }
        row->set(rows);
    }

    combo->add_callback([this](core::value const&) { choose(); });
    for (auto const& c : containers) {
        auto* box = combo;
        std::string const type = c.type;
        c.page->add_write_condition(combo,
                                    [box, type] { return generic_setting::text_of(box) == type; });
    }
    return page;
}

void selectable_network_switch::update() {
    // What the tree holds is shown, not chosen: the handler runs only when
    // the user changes it.
    seen = stored(combo->get_value());
    for (auto const& child : children) {
        if (!child->get_widget())
            continue;
        if (child.get() == combo) {
            // If the reload reaches choose(), that finds its text equal to seen and returns.
            combo->reload();
            continue;
        }
        // A closed section shows nothing and takes no input: its pages wait
        // until it opens.
        collapsible_section const* section = section_holding(child.get());
        if (section && !section->is_expanded())
            child->refresh_when_shown();
        else
            child->update();
    }
}

collapsible_section const*
selectable_network_switch::section_holding(generic_setting const* page) const {
    for (std::size_t i = 0; i < containers.size(); ++i) {
        if (containers[i].page != page)
            continue;
        if (grouped.empty())
            return i < sections.size() ? sections[i] : nullptr;
        // Grouped pages are found through their type: in onyx2 containers[3] has type LSFT CAN,
        // the text at grouped[1], so sections[1] holds it.
        for (std::size_t g = 0; g < grouped.size() && g < sections.size(); ++g)
            if (std::string(containers[i].type) == grouped[g])
                return sections[g];
    }
    return nullptr;
}

void selectable_network_switch::choose() {
    std::string const text = stored(combo->get_value());
    // Only a new text goes on, so a callback without a real change does not rewrite the enables.
    if (text == seen)
        return;
    seen = text;
    bool known = false;
    for (auto const& c : containers)
        known |= text == c.type;
    // A text that matches no container type leaves the sections and the enables as they are; the
    // enable settings are still refreshed below.
    if (known) {
        // Choosing LSFT CAN on onyx2 opens sections[1] and closes 0 and 2; the loop below then
        // enables containers 2 and 3 and disables the other four.
        for (unsigned i = 0; i < sections.size(); ++i) {
            bool const open = grouped.empty() ? text == containers[i].type : text == grouped[i];
            if (open)
                sections[i]->expand();
            else
                sections[i]->close();
        }
        for (auto const& c : containers)
            if (c.page->net_enable)
                c.page->net_enable->set(text == c.type);
    }
    // A second pass, so that each enable setting is refreshed after all of them have been set.
    // Pages without one are skipped.
    for (auto const& c : containers)
        if (c.page->net_enable)
            c.page->net_enable->update();
}

// The type texts must equal the combo's texts exactly, as choose() and the write conditions
// compare them; the order of grouped sets the order of the sections.
onyx2_selectable_network_switch::onyx2_selectable_network_switch(
    std::string const& name_, core::value* choice_, core::value* dwcan_6, core::value* dwcan_7,
    core::value* lsftcan_1, core::value* lsftcan_2, core::value* swcan_1, core::value* swcan_2)
    : selectable_network_switch(name_, choice_) {
    contain<dwcan_container_settings>("DW CAN", "DW CAN 6", dwcan_6);
    contain<dwcan_container_settings>("DW CAN", "DW CAN 7", dwcan_7);
    contain<lsftcan_container_settings>("LSFT CAN", "LSFT CAN 1", lsftcan_1);
    contain<lsftcan_container_settings>("LSFT CAN", "LSFT CAN 2", lsftcan_2);
    contain<swcan_container_settings>("SW CAN", "SW CAN 1", swcan_1);
    contain<swcan_container_settings>("SW CAN", "SW CAN 2", swcan_2);
    combo = emplace<enum_setting<core::onyx2_selectable_network>>("Network Switch", choice_);
    grouped = {"DW CAN", "LSFT CAN", "SW CAN"};
}

// grouped stays empty, so each of the four containers gets its own section, titled with its page's
// name.
onyx3_selectable_network_switch::onyx3_selectable_network_switch(
    std::string const& name_, core::value* choice_, core::value* dwcan, core::value* lsftcan,
    core::value* swcan, core::value* lin)
    : selectable_network_switch(name_, choice_) {
    contain<dwcan_container_settings>("DW CAN", "DW CAN", dwcan);
    contain<lsftcan_container_settings>("LSFT CAN", "LSFT CAN", lsftcan);
    contain<swcan_container_settings>("SW CAN", "SW CAN", swcan);
    contain<lin_container_settings>("LIN", "LIN", lin);
    combo = emplace<enum_setting<core::onyx3_selectable_network>>("Network Switch", choice_);
}

// Two types with two networks each: choosing SW CAN opens sections[1] and enables containers 2 and
// 3.
veltessel_selectable_network_switch::veltessel_selectable_network_switch(
    std::string const& name_, core::value* choice_, core::value* dwcan_6, core::value* dwcan_7,
    core::value* swcan_1, core::value* swcan_2)
    : selectable_network_switch(name_, choice_) {
    contain<dwcan_container_settings>("DW CAN", "DW CAN 6", dwcan_6);
    contain<dwcan_container_settings>("DW CAN", "DW CAN 7", dwcan_7);
    contain<swcan_container_settings>("SW CAN", "SW CAN 1", swcan_1);
    contain<swcan_container_settings>("SW CAN", "SW CAN 2", swcan_2);
    combo = emplace<enum_setting<core::veltessel_selectable_network>>("Network Switch", choice_);
    grouped = {"DW CAN", "SW CAN"};
}

glimbus_selectable_network_switch::glimbus_selectable_network_switch(std::string const& name_,
                                                                     core::value* choice_,
                                                                     core::value* dwcan_1,
                                                                     core::value* lsftcan_1,
                                                                     core::value* swcan_1)
    : selectable_network_switch(name_, choice_) {
    // Registered under the type DW CAN although the page class is another, so the combo's DW CAN
    // choice is what opens and enables it.
    contain<lsftcan_container_settings>("DW CAN", "DW CAN", dwcan_1);
    contain<lsftcan_container_settings>("LSFT CAN", "LSFT CAN", lsftcan_1);
    contain<swcan_container_settings>("SW CAN", "SW CAN", swcan_1);
    combo = emplace<enum_setting<core::glimbus_selectable_network>>("Network Switch", choice_);
}

} // namespace qor::pd
