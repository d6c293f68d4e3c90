#pragma once

#include "gui/settings/generic_setting.h"

#include <QString>
#include <vector>

namespace qor::pd {

class form;

// The setting whose children make up one form: a settings page of its own,
// or a block embedded in another form (container). A page derived from it
// states its settings in declare(), and their layout in `shape`; the form is
// built from them the first time the page is shown.
class form_settings : public group_settings {
public:
    // Settings side by side: titled plain forms in one row.
    struct column {
        QString title;
        std::vector<generic_setting*> settings;
    };
    struct form_shape {
        // Editors in the form's header, left to right.
        std::vector<generic_setting*> header;
        // One row of columns after the fields and blocks.
        std::vector<column> columns;
    };

    form_settings(std::string const& name, core::value* node, bool container);

    value_type get_value_type() const override { return value_type::object; }
    ui_type get_ui_type() const override { return container ? ui_type::embedded : ui_type::page; }
    QWidget* init_ui(QWidget* parent) override;
    bool is_container() const { return container; }

protected:
    // Adds the page's settings, conditions and callbacks; runs once, before
    // the form is built.
    virtual void declare() {}
    // Lays the children out: the header, the fields in child order, the
    // embedded blocks, then the columns. Settings named in `shape` appear
    // only where it puts them.
    virtual void fill(form* f);
    void declare_once();

    bool container;
    form_shape shape;

private:
    bool declared = false;
};

class form_container_settings : public form_settings {
public:
    form_container_settings(std::string const& name, core::value* node);
};

} // namespace qor::pd
