#include "gui/device/settings_file.h"

#include "core/value_yaml.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace qor::pd {

namespace {

bool is_scalar(core::value const& v) {
    return !v.is_object() && !v.is_array() && v.valid();
}

// Whether a field holding `field` takes `given` when the tree is written:
// the writers of bool, unsigned, signed and enumeration/address members.
bool scalar_fits(core::value const& field, core::value const& given) {
    bool const number = given.is_uint() || given.is_int() || given.is_double();
    switch (field.get_type()) {
    case core::value_type::boolean:
        return number || given.is_bool();
    case core::value_type::unsigned_integer:
        if (given.is_int())
            return given.get_int() >= 0;
        if (given.is_double())
            return given.get_double() >= 0;
        return given.is_uint() || given.is_bool();
    case core::value_type::integer:
        return number;
    case core::value_type::f64:
        return number;
    case core::value_type::string:
        return number || given.is_bool() || given.is_string();
    default:
        return given.get_type() == field.get_type();
    }
}

std::optional<std::string> mismatch(core::value const& tree, core::value const& file,
                                    std::string const& path) {
    if (tree.is_object()) {
        if (!file.is_object())
            return path;
        auto const& mine = tree.get_object();
        for (auto const& [key, member] : file.get_object()) {
            auto at = mine.find(key);
            if (at == mine.end())
                continue;
            auto found = mismatch(at->second, member, path.empty() ? key : path + "." + key);
            if (found)
                return found;
        }
        return std::nullopt;
    }
    if (tree.is_array()) {
        if (!file.is_array() || file.get_array().size() != tree.get_array().size())
            return path;
        auto const& mine = tree.get_array();
        auto const& theirs = file.get_array();
        for (std::size_t i = 0; i < mine.size(); ++i) {
            auto found = mismatch(mine[i], theirs[i], path + "[" + std::to_string(i) + "]");
            if (found)
                return found;
        }
        return std::nullopt;
    }
    if (!is_scalar(file) || !scalar_fits(tree, file))
        return path;
    return std::nullopt;
}

} // namespace

std::string settings_file_name(std::string const& generic_name, std::string const& id) {
    std::string name = generic_name + " " + id;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

bool write_settings_file(std::string const& path, core::value const& tree) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open())
        return false;
    try {
        out << tree.to_yaml();
    } catch (std::exception const&) {
        return false;
    }
    out.flush();
    if (!out.good())
        return false;
    out.close();
    return !out.fail();
}

std::optional<core::value> read_settings_file(std::string const& path) {
    try {
        YAML::Node const root = YAML::LoadFile(path);
        if (!root.IsDefined())
            return std::nullopt;
        core::value read;
        read.from_yaml(root);
        if (!read.is_object())
            return std::nullopt;
        return read;
    } catch (std::exception const&) {
        // yaml-cpp's own errors and anything the reader throws: not a
        // settings file.
        return std::nullopt;
    }
}

std::optional<std::string> find_settings_mismatch(core::value const& tree,
                                                  core::value const& file) {
    return mismatch(tree, file, "");
}

void overlay_settings(core::value& tree, core::value&& file) {
    if (tree.is_object() && file.is_object()) {
        auto& mine = tree.get_object();
        for (auto& [key, member] : file.get_object()) {
            auto at = mine.find(key);
            if (at != mine.end())
                overlay_settings(at->second, std::move(member));
        }
        return;
    }
    if (tree.is_array() && file.is_array() && tree.get_array().size() == file.get_array().size()) {
        auto& mine = tree.get_array();
        auto& theirs = file.get_array();
        for (std::size_t i = 0; i < mine.size(); ++i)
            overlay_settings(mine[i], std::move(theirs[i]));
        return;
    }
    if (is_scalar(tree) && is_scalar(file))
        tree.set(std::move(file));
}

} // namespace qor::pd
