#pragma once

#include "core/enums/device_enums.h"
#include "gui/settings/generic_setting.h"

#include <functional>
#include <string>
#include <vector>

namespace qor::pd {

class collapsible_section;
class list_setting;
class network_settings;

// A channel that runs as one of several network types. The "Network
// Switch" combo chooses the type; the containers of every type are shown in
// collapsible sections, and only the chosen type's containers are editable.
// A choice made by the user enables the chosen type's networks and disables
// the others; a refresh shows the stored choice and changes nothing.
class selectable_network_switch : public group_settings {
    template <class P> class renamable : public P {
    public:
        using P::P;
        void rename(std::string n) { this->name = std::move(n); }
    };

public:
    struct container {
        network_settings* page;
        char const* type; // the combo text the page is editable under
        std::function<void(std::string)> rename;
    };

    value_type get_value_type() const override { return value_type::none; }
    ui_type get_ui_type() const override { return ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;

    // The model page names each container after the network it shows.
    void name_container(std::size_t i, std::string const& name);

    std::vector<container> containers;
    list_setting* combo = nullptr;
    std::vector<collapsible_section*> sections;

protected:
    selectable_network_switch(std::string const& name, core::value* choice);
    template <class P> void contain(char const* type, char const* name, core::value* node) {
        auto* page = emplace<renamable<P>>(name, node);
        containers.push_back({page, type, [page](std::string n) {
                                  page->rename(std::move(n));
                              }});
    }
    // The types with one section each holding their pages; empty gives one
    // section per page instead, titled with its name.
    std::vector<char const*> grouped;

private:
    void choose();
    // The section that holds a container page, or null.
    collapsible_section const* section_holding(generic_setting const* page) const;

    core::value* choice;
    std::string seen;
};

class onyx2_selectable_network_switch : public selectable_network_switch {
public:
    onyx2_selectable_network_switch(std::string const& name, core::value* choice,
                                    core::value* dwcan_6, core::value* dwcan_7,
                                    core::value* lsftcan_1, core::value* lsftcan_2,
                                    core::value* swcan_1, core::value* swcan_2);
};

class onyx3_selectable_network_switch : public selectable_network_switch {
public:
    onyx3_selectable_network_switch(std::string const& name, core::value* choice,
                                    core::value* dwcan, core::value* lsftcan, core::value* swcan,
                                    core::value* lin);
};

class veltessel_selectable_network_switch : public selectable_network_switch {
public:
    veltessel_selectable_network_switch(std::string const& name, core::value* choice,
                                        core::value* dwcan_6, core::value* dwcan_7,
                                        core::value* swcan_1, core::value* swcan_2);
};

// The Glimbus's "dwcan_1" has the layout of an LSFT CAN network, so an LSFT
// CAN container shows it.
class glimbus_selectable_network_switch : public selectable_network_switch {
public:
    glimbus_selectable_network_switch(std::string const& name, core::value* choice,
                                      core::value* dwcan_1, core::value* lsftcan_1,
                                      core::value* swcan_1);
};

} // namespace qor::pd
