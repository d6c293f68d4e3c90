#pragma once

#include "gui/settings/flow_layout.h"

#include <QString>
#include <QToolButton>
#include <QWidget>
#include <set>
#include <vector>

class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace qor::pd {

class generic_setting;

// A help button whose tool tip explains a setting.
class tool_tip : public QToolButton {
    Q_OBJECT
public:
    tool_tip(QString const& text, QWidget* parent);
};

// The strip at the top of a form: labelled editors left to right, wrapping
// onto more lines where the form is narrower than the strip; a label stays
// with its editor.
class form_header : public QWidget {
    Q_OBJECT
public:
    // The title is the form's; the header does not show it.
    form_header(QString const& title, QWidget* parent);

    QWidget* get_content() const { return content; }
    flow_layout* get_content_layout() const { return content_layout; }
    void add(QWidget* widget);
    QLabel* add(QString const& text, bool bold);
    // A check box goes before its label, any other editor after it.
    void add(QString const& text, QWidget* widget, bool bold, generic_setting* setting);
    // Builds the setting's editor in the header.
    void add(generic_setting* setting, bool bold);

private:
    QVBoxLayout* outer = nullptr;
    QWidget* content = nullptr;
    flow_layout* content_layout = nullptr;
};

// One row of a form: a setting's label, description, help button and editor
// laid out by its ui type, or an embedded block. A row is set once.
class form_row : public QWidget {
    Q_OBJECT
public:
    explicit form_row(QWidget* parent);

    // Settings side by side in one row, wrapping where it is narrow.
    virtual void add(generic_setting* setting);
    virtual void add(QWidget* widget);
    virtual void set(generic_setting* setting);
    virtual void set(QString const& label_text, QWidget* editor, generic_setting* setting);
    virtual void set(QWidget* widget);
    // A plain form of the settings, titled.
    virtual void set(QString const& title, std::vector<generic_setting*> const& settings);

    QWidget* get_content() const { return content; }
    bool is_field() const { return field; }
    bool is_form() const { return form_flag; }
    void set_form_flag(bool b) { form_flag = b; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The row's wrapping line of side-by-side settings, made on first use;
    // null when the row holds another layout.
    flow_layout* flow();

    QWidget* content = nullptr;
    bool field = false;
    bool form_flag = false;
};

// A titled group box with one row per setting and an optional header.
// card_styled_form and generic_form differ only in class, which the style
// sheet tells apart.
class form : public QWidget {
    Q_OBJECT
public:
    explicit form(QWidget* parent);

    void add(generic_setting* setting);
    void add(std::vector<generic_setting*> const& settings);
    // The fields of the children in child order, then their embedded blocks;
    // pages, independent children and those in `placed` are left out.
    void add_children_for(generic_setting* parent,
                          std::set<generic_setting const*> const& placed = {});
    form_row* prepend_row();
    std::vector<form_row*> const& get_rows() const { return rows; }
    form_header* get_header();
    void set_title(QString const& title);
    QString get_title() const;
    // Gives every field editor the width of the widest (or narrowest) one.
    void align_fields(bool widest);
    int get_max_field_width() const;
    int get_min_field_width() const;
    void set_field_width(int width);

    virtual form_row* add_row();
    virtual form_header* make_header(QString const& title);

protected:
    void build(QString const& title);

    QGroupBox* box = nullptr;
    form_header* header = nullptr;
    std::vector<form_row*> rows;
    QFormLayout* form_layout = nullptr;
};

// The outer form of a settings page.
class card_styled_form : public form {
    Q_OBJECT
public:
    explicit card_styled_form(QWidget* parent);
    card_styled_form(QString const& title, QWidget* parent);
    card_styled_form(QString const& title, std::vector<generic_setting*> const& settings,
                     QWidget* parent);
};

// A form inside another form.
class generic_form : public form {
    Q_OBJECT
public:
    explicit generic_form(QWidget* parent);
    generic_form(QString const& title, QWidget* parent);
    generic_form(QString const& title, std::vector<generic_setting*> const& settings,
                 QWidget* parent);
};

} // namespace qor::pd
