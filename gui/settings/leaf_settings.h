#pragma once

#include "core/enums/bus_enums.h"
#include "core/enums/device_enums.h"
#include "core/enums/ethernet_enums.h"
#include "core/value.h"
#include "gui/settings/generic_setting.h"
#include "gui/settings/spin_box_model.h"
#include "gui/settings/validators.h"

#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace qor::pd {

class combo_box;

// The editors of the setting tree. Each is built as T(label, node, ...) (the
// form every page uses through generic_setting::bind), shows its node in one
// Qt editor and writes every change of the editor into the node at once, in
// the editor's own kind.

// A check box; writes a boolean (its negation when inverted).
class check_box_setting : public generic_setting {
public:
    check_box_setting(std::string name, core::value* node, bool inverted = false);

    value_type get_value_type() const override { return value_type::boolean; }
    ui_type get_ui_type() const override { return ui_type::check_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    // The node read as a truth value, without `inverted`.
    bool get() const;

    bool inverted;
    // The box carries the name as its own text.
    bool show_name = false;
};

// The texts of a leaf's combo box as last read, so that showing a text
// needs no search of the box's model: `select` shows `text`, its exact item
// or none.
class shown_items {
public:
    void select(QComboBox* combo, std::string_view text);

private:
    std::vector<std::string> texts;
    unsigned revision = 0;
    bool known = false;
};

// "Enabled" or "Disabled" over a boolean.
class binary_combo_setting : public generic_setting {
public:
    binary_combo_setting(std::string name, core::value* node);

    value_type get_value_type() const override { return value_type::boolean; }
    ui_type get_ui_type() const override { return ui_type::combo_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    bool get() const;

private:
    shown_items items;
};

// One of a list of texts, written as the chosen text.
class list_setting : public generic_setting {
public:
    list_setting(std::string name, core::value* node, std::vector<std::string> options);

    value_type get_value_type() const override { return value_type::string; }
    ui_type get_ui_type() const override { return ui_type::combo_box; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    std::string const& get() const;
    // Runs after each choice is written, with the chosen index.
    void set_on_index_change(std::function<void(int)> const& f) { on_index_change = f; }

    std::vector<std::string> options;
    std::function<void(int)> on_index_change;

private:
    shown_items items;
};

// The display names of a settings enumeration, in its table's order.
template <class E> class enum_setting : public list_setting {
public:
    enum_setting(std::string name, core::value* node)
        : list_setting(std::move(name), node, core::enum_map_for(E{}).names) {}
};

// An address typed as text: its validator refuses what can never become an
// address, and each edit is written joined into the full form.
class address_setting : public generic_setting {
public:
    value_type get_value_type() const override { return value_type::string; }
    ui_type get_ui_type() const override { return ui_type::line_edit; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    std::string const& get() const;

protected:
    address_setting(std::string name, core::value* node);
    virtual QValidator* make_validator(QObject* parent) const = 0;
    virtual std::string joined(QString const& text) const = 0;
};

// Dotted IPv4 text; parts left empty are written as 0.
class ipv4_address_setting : public address_setting {
public:
    ipv4_address_setting(std::string name, core::value* node);

protected:
    QValidator* make_validator(QObject* parent) const override;
    std::string joined(QString const& text) const override;
};

// Colon-separated MAC text, written as six two-digit parts.
class mac_address_setting : public address_setting {
public:
    mac_address_setting(std::string name, core::value* node);

protected:
    QValidator* make_validator(QObject* parent) const override;
    std::string joined(QString const& text) const override;
};

// The line edit of numbers and addresses. Their texts need no shaping, so
// they are laid out without it, and a changed one is shown at a fraction of
// the cost. The style sheet's polish sets the font again: the strategy is
// set again after it.
class unshaped_line_edit : public QLineEdit {
public:
    explicit unshaped_line_edit(QWidget* parent);

protected:
    bool event(QEvent* e) override;

private:
    void keep_unshaped();
};

// The text written for an edit of a line-edit leaf.
std::string joined_ipv4(QString const& text);
std::string joined_mac(QString const& text);

// The edit of a number leaf: an empty text writes the signed 0, a number of T
// its value, anything else (beyond T) nothing.
template <class T> std::optional<core::value> number_edit(QString const& text) {
    if (text.isEmpty())
        return core::value(0L);
    auto const parsed = numeric_validator<T>::parse(text);
    if (!parsed)
        return std::nullopt;
    if constexpr (std::is_floating_point_v<T>)
        return core::value(static_cast<double>(*parsed));
    else
        return core::value(static_cast<unsigned long>(*parsed));
}

// A number in a line edit whose validator holds [min, max]. Instances:
// unsigned char, unsigned short, unsigned int and double. The double's
// default range starts at the smallest positive number, so that 0 and
// negatives are refused unless a page widens it.
template <class T> class numeric_setting : public generic_setting {
public:
    numeric_setting(std::string name_, core::value* node)
        : generic_setting(std::move(name_), type(), node) {}

    value_type get_value_type() const override { return type(); }
    ui_type get_ui_type() const override { return ui_type::line_edit; }
    QWidget* init_ui(QWidget* parent) override {
        auto* edit = new unshaped_line_edit(parent);
        edit->setValidator(new numeric_validator<T>(edit, min, max));
        QObject::connect(edit, &QLineEdit::textChanged, guard(), [this](QString const& text) {
            if (is_reloading())
                return;
            guarded([&] {
                if (auto v = number_edit<T>(text))
                    set_value(*v);
            });
        });
        return edit;
    }
    void update() override {
        auto* edit = static_cast<QLineEdit*>(widget.data());
        if (!edit)
            return;
        showing const shown(*this);
        auto const text = read_node([this] { return stored_text(*value); });
        if (text) {
            // Text shown again is laid out again: only a change is set.
            if (edit->text() != *text)
                edit->setText(*text);
        } else {
            QSignalBlocker const quiet(edit);
            edit->clear();
        }
    }
    numeric_setting* range(T lowest, T highest) {
        min = lowest;
        max = highest;
        return this;
    }

    T min = std::is_floating_point_v<T> ? std::numeric_limits<T>::min() : T{0};
    T max = std::numeric_limits<T>::max();

private:
    static value_type type() {
        return std::is_floating_point_v<T> ? value_type::floating_point
                                           : value_type::unsigned_integer;
    }
    // A stored number wider than T shows as it is, so that showing the page
    // never writes back a cut value; typing it again is refused.
    static QString stored_text(core::value const& node) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!node.is_int() && !node.is_uint() && !node.is_double())
                throw core::value_conversion_exception();
            return QString::number(node.conv<double>(), 'g', 6);
        } else {
            return QString::number(node.conv<unsigned long>());
        }
    }
};

// A spin box over T held in `current`; steps stay inside [min, max].
// Instances: unsigned char, unsigned short, unsigned int and int.
template <class T> class spin_box : public QAbstractSpinBox {
public:
    explicit spin_box(QWidget* parent) : QAbstractSpinBox(parent), model(new spin_box_model(this)) {
        setButtonSymbols(UpDownArrows);
        lineEdit()->setText("0");
        QObject::connect(lineEdit(), &QLineEdit::textChanged, this, [this](QString const& text) {
            if (writing)
                return;
            if (auto const v = numeric_validator<T>::parse(text))
                set_value(*v);
        });
    }

    // Shows the value in decimal and reports it.
    void set_value(T v) {
        current = v;
        writing = true;
        if (QString const text = QString::number(v); lineEdit()->text() != text)
            lineEdit()->setText(text);
        writing = false;
        emit model->text_changed(lineEdit()->text());
    }
    void stepBy(int steps) override {
        // Page keys and Ctrl+wheel step ten at a time: a step past either
        // end stops there, and never wraps in T.
        long double next = static_cast<long double>(current) +
                           static_cast<long double>(steps) * static_cast<long double>(step);
        if (next < static_cast<long double>(min))
            next = static_cast<long double>(min);
        if (next > static_cast<long double>(max))
            next = static_cast<long double>(max);
        set_value(static_cast<T>(next));
    }
    QLineEdit* edit() const { return lineEdit(); }
    StepEnabled stepEnabled() const override {
        StepEnabled enabled = StepNone;
        if (current > min)
            enabled |= StepDownEnabled;
        if (current < max)
            enabled |= StepUpEnabled;
        return enabled;
    }

    spin_box_model* model;
    T min = 0;
    T max = std::numeric_limits<T>::max();
    T step = 1;
    T current = 0;

private:
    bool writing = false;
};

// An unsigned number in a spin box. Instances: unsigned char, unsigned short
// and unsigned int.
template <class T> class spin_box_setting : public generic_setting {
public:
    spin_box_setting(std::string name_, core::value* node)
        : generic_setting(std::move(name_), value_type::unsigned_integer, node) {}

    value_type get_value_type() const override { return value_type::unsigned_integer; }
    ui_type get_ui_type() const override { return ui_type::spin_box; }
    QWidget* init_ui(QWidget* parent) override {
        spin = new spin_box<T>(parent);
        spin->min = min;
        spin->max = max;
        spin->edit()->setValidator(new numeric_validator<T>(spin, min, max));
        spin->step = step;
        QObject::connect(spin->model, &spin_box_model::text_changed, guard(),
                         [this](QString const& text) {
                             if (is_reloading())
                                 return;
                             guarded([&] {
                                 if (auto v = number_edit<T>(text))
                                     set_value(*v);
                             });
                         });
        return spin;
    }
    void update() override {
        if (!widget)
            return;
        showing const shown(*this);
        auto const v = read_node([this] { return value->conv<unsigned long>(); });
        if (!v) {
            QSignalBlocker const quiet(spin->edit());
            spin->edit()->clear();
            return;
        }
        if (*v > static_cast<unsigned long>(std::numeric_limits<T>::max())) {
            // Shown as stored; not a value of T.
            QSignalBlocker const quiet(spin->edit());
            spin->edit()->setText(QString::number(*v));
            return;
        }
        spin->set_value(static_cast<T>(*v));
    }
    spin_box_setting* range(T lowest, T highest, T by = 1) {
        min = lowest;
        max = highest;
        step = by;
        return this;
    }

    T min = 0;
    T max = std::numeric_limits<T>::max();
    T step = 1;
    spin_box<T>* spin = nullptr;
};

} // namespace qor::pd
