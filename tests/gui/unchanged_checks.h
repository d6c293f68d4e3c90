#pragma once

// What the "showing and refreshing changes nothing" tests compare: the leaves
// of two settings trees that differ, and how writable every editor of a page
// tree is.
#include "core/value.h"
#include "core/value_yaml.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/pages/velmarl_switch.h"
#include "gui/settings/generic_setting.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/widgets/combo_box.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

namespace unchanged {

// The leaves that differ, "path: read -> written", for a failure message.
inline void diff(qor::core::value const& a, qor::core::value const& b, std::string const& path,
                 std::string& out) {
    if (a.is_object() && b.is_object()) {
        for (auto const& [key, node] : a.get_object())
            if (b.has(key))
                diff(node, b.get(key), path + "." + key, out);
        return;
    }
    if (a.is_array() && b.is_array() && a.get_array().size() == b.get_array().size()) {
        for (std::size_t i = 0; i < a.get_array().size(); ++i)
            diff(a.get_array()[i], b.get_array()[i], path + "[" + std::to_string(i) + "]", out);
        return;
    }
    if (a != b)
        out += path + ": " + YAML::Dump(a.to_yaml()) + " -> " + YAML::Dump(b.to_yaml()) + "\n";
}

inline std::string differences(qor::core::value const& a, qor::core::value const& b) {
    std::string out;
    diff(a, b, "", out);
    return out;
}

namespace detail {

inline void walk(qor::pd::generic_setting const& s, std::string const& path,
                 std::vector<std::string>& out) {
    int i = 0;
    for (auto const& child : s.get_children()) {
        std::string const at = path + "/" + std::to_string(i++) + ":" + child->get_name();
        if (auto const* widget = child->get_widget()) {
            std::string state = child->is_writable() ? "writable" : "locked";
            // Locked by a box around it, which the page enables or disables.
            if (child->is_writable() && !widget->isEnabled())
                state += " in a disabled box";
            out.push_back(at + ": " + state);
        }
        walk(*child, at, out);
    }
}

} // namespace detail

namespace detail {

// The node's text as an editor shows it, for a node of a kind the editor
// reads; none for anything else.
inline std::optional<QString> number_text(qor::core::value const& node) {
    if (node.is_uint())
        return QString::number(node.get_uint());
    if (node.is_int())
        return QString::number(node.get_int());
    return std::nullopt;
}

inline std::optional<bool> truth(qor::core::value const& node) {
    if (node.is_bool())
        return node.get_bool();
    if (node.is_uint() || node.is_int() || node.is_double())
        return node.conv<double>() != 0.0;
    return std::nullopt;
}

// The combo shows the text, or no choice.
inline bool combo_shows(QComboBox const* combo, std::optional<std::string> const& text) {
    return combo->currentIndex() < 0 ||
           (text && combo->currentText() == QString::fromStdString(*text));
}

inline std::optional<std::string> text(qor::core::value const& node) {
    if (node.is_string())
        return node.get_string();
    return std::nullopt;
}

// What an editor shows against its node; empty when they agree.
inline std::string shown_against_stored(qor::pd::generic_setting const& s, QWidget* widget) {
    using namespace qor::pd;
    qor::core::value const* node = s.get_value();
    if (auto const* nets = dynamic_cast<net_enable_setting const*>(&s)) {
        auto const* box = qobject_cast<QCheckBox const*>(widget);
        return box && box->isChecked() != nets->get() ? "enable box" : "";
    }
    if (!node)
        return "";
    if (dynamic_cast<list_setting const*>(&s)) {
        auto const* combo = qobject_cast<QComboBox const*>(widget);
        if (!combo || combo_shows(combo, text(*node)))
            return "";
        return "shows " + combo->currentText().toStdString();
    }
    if (auto const* check = dynamic_cast<check_box_setting const*>(&s)) {
        auto const* box = qobject_cast<QCheckBox const*>(widget);
        auto const on = truth(*node);
        if (!box || !on || box->isChecked() == (*on != check->inverted))
            return "";
        return box->isChecked() ? "ticked" : "clear";
    }
    // A number in a line edit or a spin box (also inside a field of its own):
    // the stored number whole, or nothing.
    QLineEdit const* edit = qobject_cast<QLineEdit const*>(widget);
    if (!edit)
        if (auto const* spin = widget->findChild<QAbstractSpinBox*>())
            edit = spin->findChild<QLineEdit*>();
    if (!edit)
        return "";
    std::optional<QString> expected = number_text(*node);
    if (!expected && node->is_string())
        expected = QString::fromStdString(node->get_string());
    if (!expected || edit->text().isEmpty() || edit->text() == *expected)
        return "";
    return "shows " + edit->text().toStdString();
}

inline void shown_walk(qor::pd::generic_setting const& s, std::string const& path,
                       std::vector<std::string>& out) {
    using namespace qor::pd;
    if (auto const* page = dynamic_cast<net_enables_settings const*>(&s)) {
        // get() reads the bits only.
        auto& enables = const_cast<net_enables_settings&>(*page);
        for (int n = 0; n < 256; ++n) {
            auto const net = qor::core::cm_net{static_cast<std::uint8_t>(n)};
            if (auto* box = page->box_of(net); box && box->isChecked() != enables.get(net))
                out.push_back(path + ": " + qor::core::network_to_string(net));
        }
    }
    if (auto const* marl = dynamic_cast<velmarl_switch const*>(&s)) {
        auto const& tree = *s.get_value();
        auto const element = [&](char const* key, int i) {
            return text(tree.get(key).get_array().at(static_cast<std::size_t>(i)));
        };
        for (auto const& [name, ports] : marl->ports)
            for (auto const& port : ports) {
                if (!port.enable)
                    continue;
                std::string const at = path + "/" + port.name.toStdString();
                if (!combo_shows(port.phy_mode, element("phy_mode", port.index)))
                    out.push_back(at + " phy_mode");
                if (!combo_shows(port.speed, element("phy_speed", port.index)))
                    out.push_back(at + " phy_speed");
                if (port.q2112_mode &&
                    !combo_shows(port.q2112_mode, element("legacy_mode", port.index)))
                    out.push_back(at + " legacy_mode");
            }
    }
    int i = 0;
    for (auto const& child : s.get_children()) {
        std::string const at = path + "/" + std::to_string(i++) + ":" + child->get_name();
        // What waits to be shown (a closed section) shows nothing yet.
        if (child->waits_for_show())
            continue;
        if (QWidget* widget = child->get_widget())
            if (auto const wrong = shown_against_stored(*child, widget); !wrong.empty())
                out.push_back(at + ": " + wrong);
        shown_walk(*child, at, out);
    }
}

} // namespace detail

// Every editor below `root` that shows something other than its node: a
// choice, a tick or a number not stored. None shown is no mismatch.
inline std::vector<std::string> shown_unlike_stored(qor::pd::generic_setting const& root) {
    std::vector<std::string> out;
    detail::shown_walk(root, "", out);
    return out;
}

// "<page>/<setting>...: writable|locked" for every setting below `root` that
// has an editor.
inline std::vector<std::string> writability(qor::pd::generic_setting const& root) {
    std::vector<std::string> out;
    detail::walk(root, "", out);
    return out;
}

// Builds every page below the root as a user who opens them all does, and
// shows each once.
inline void show_every_page(qor::pd::generic_setting& root, QWidget& stack) {
    for (auto const& child : root.get_children()) {
        if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
            continue;
        if (child->init(&stack))
            child->refresh();
    }
}

} // namespace unchanged
