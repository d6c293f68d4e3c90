#include "gui/device/settings_file.h"

#include "core/settings/file_values.h"
#include "core/value_yaml.h"

#include <algorithm>
#include <fstream>
#include <sstream>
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

struct found_mismatch {
    std::string path;
    core::value const* given;
};

// The first entry of `file` that does not fit the tree's shape (objects,
// arrays of the tree's length, scalars), with `kinds` also a scalar of a
// kind its field does not accept.
std::optional<found_mismatch> mismatch(core::value const& tree, core::value const& file,
                                       std::string const& path, bool kinds) {
    if (tree.is_object()) {
        if (!file.is_object())
            return found_mismatch{path, &file};
        auto const& mine = tree.get_object();
        for (auto const& [key, member] : file.get_object()) {
            auto at = mine.find(key);
            if (at == mine.end())
                continue;
            auto found = mismatch(at->second, member, path.empty() ? key : path + "." + key, kinds);
            if (found)
                return found;
        }
        return std::nullopt;
    }
    if (tree.is_array()) {
        if (!file.is_array() || file.get_array().size() != tree.get_array().size())
            return found_mismatch{path, &file};
        auto const& mine = tree.get_array();
        auto const& theirs = file.get_array();
        for (std::size_t i = 0; i < mine.size(); ++i) {
            auto found = mismatch(mine[i], theirs[i], path + "[" + std::to_string(i) + "]", kinds);
            if (found)
                return found;
        }
        return std::nullopt;
    }
    if (file.is_object() || file.is_array() ||
        (kinds && !(is_scalar(file) && scalar_fits(tree, file))))
        return found_mismatch{path, &file};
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
        core::write_yaml(out, tree);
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
        std::ifstream in(path);
        if (!in.is_open())
            return std::nullopt;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            return std::nullopt;
        core::value read = core::read_yaml(text.str());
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
    auto found = mismatch(tree, file, "", true);
    return found ? std::optional(found->path) : std::nullopt;
}

std::optional<std::string> find_settings_shape_mismatch(core::value const& tree,
                                                        core::value const& file) {
    auto found = mismatch(tree, file, "", false);
    return found ? std::optional(found->path) : std::nullopt;
}

std::optional<core::settings_misfit>
fit_settings_file(core::settings_detail::member_type const* layout, core::value const& tree,
                  core::value& file) {
    if (layout)
        return core::fit_file_values(*layout, tree, file);
    auto found = mismatch(tree, file, "", true);
    if (!found)
        return std::nullopt;
    core::value const& given = *found->given;
    std::string text = given.is_array()                ? "a sequence"
                       : given.is_object()             ? "a mapping"
                       : given.can_conv<std::string>() ? given.conv<std::string>()
                                                       : "null";
    return core::settings_misfit{found->path, std::move(text)};
}

std::string misfit_message(core::settings_misfit const& misfit) {
    // A file may hold a value of any length: the message shows its start.
    constexpr std::size_t shown = 60;
    std::string text = misfit.text;
    if (text.size() > shown) {
        std::size_t cut = shown;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "...";
    }
    return "Failed to import settings: " + misfit.key + " cannot hold \"" + text + "\"";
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
