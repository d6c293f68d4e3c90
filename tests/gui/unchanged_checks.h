#pragma once

// What the "showing and refreshing changes nothing" tests compare: the leaves
// of two settings trees that differ, and how writable every editor of a page
// tree is.
#include "core/value.h"
#include "core/value_yaml.h"
#include "gui/settings/generic_setting.h"

#include <QWidget>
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
