/*
 * Writes a settings tree to a YAML file, reads one back, checks it against the device's tree and
 * lays its values over that tree. The checks share one recursive walk, mismatch, which stops at
 * the first entry that does not fit and names it by path. overlay_settings skips whatever does not
 * fit without a word, so the checks have to run before it if the user is to hear of a problem.
 */
#include "gui/device/settings_file.h"

#include "core/settings/file_values.h"
#include "core/value_yaml.h"
#include "gui/settings/replace_file.h"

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
    // Any number counts, whichever of the three types the file's value was read as.
    bool const number = given.is_uint() || given.is_int() || given.is_double();
    switch (field.get_type()) {
    case core::value_type::boolean:
        return number || given.is_bool();
    case core::value_type::unsigned_integer:
        // The sign decides for an unsigned field: 0 and 7 fit, -1 does not.
        if (given.is_int())
            return given.get_int() >= 0;
        if (given.is_double())
            return given.get_double() >= 0;
        return given.is_uint() || given.is_bool();
    // Signed fields take any number but, unlike unsigned ones, no bool.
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

// `given` points into the file's tree, so a result is usable only while that tree lives and is not
// changed.
struct found_mismatch {
    std::string path;
    core::value const* given;
    // Why the entry does not fit the tree's shape; empty for a scalar whose
    // kind its field does not accept.
    std::string reason;
};

char const* kind_of(core::value const& v) {
    return v.is_object() ? "a mapping" : v.is_array() ? "a sequence" : "a value";
}

std::string entries(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " entry" : " entries");
}

// What the tree has where the file has something else.
std::string wanted(core::value const& tree) {
    return tree.is_array() ? "a sequence of " + entries(tree.get_array().size()) : kind_of(tree);
}

// The first entry of `file` that does not fit the tree's shape (objects,
// arrays of the tree's length, scalars), with `kinds` also a scalar of a
// kind its field does not accept.
std::optional<found_mismatch> mismatch(core::value const& tree, core::value const& file,
                                       std::string const& path, bool kinds) {
    // Gives, for example, "is a value where the device has a sequence of 4 entries"; the path is
    // put in front when the message is made.
    auto const misplaced = [&] {
        return found_mismatch{path, &file,
                              std::string("is ") + kind_of(file) + " where the device has " +
                                  wanted(tree)};
    };
    if (tree.is_object()) {
        if (!file.is_object())
            return misplaced();
        auto const& mine = tree.get_object();
        // Walks the file's keys, not the tree's. A key the device lacks is passed over and one the
        // file leaves out is never missed, so a partial file fits.
        for (auto const& [key, member] : file.get_object()) {
            auto at = mine.find(key);
            if (at == mine.end())
                continue;
            // Paths grow as "a", "a.b", "a.b[2]"; the root's is empty, so its keys get no leading
            // dot.
            auto found = mismatch(at->second, member, path.empty() ? key : path + "." + key, kinds);
            if (found)
                return found;
        }
        return std::nullopt;
    }
    if (tree.is_array()) {
        if (!file.is_array())
            return misplaced();
        auto const& mine = tree.get_array();
        auto const& theirs = file.get_array();
        // Has to come before the loop, which indexes the file's array by the tree's length.
        if (theirs.size() != mine.size())
            return found_mismatch{path, &file,
                                  "holds " + entries(theirs.size()) + " where the device has " +
                                      std::to_string(mine.size())};
        for (std::size_t i = 0; i < mine.size(); ++i) {
            auto found = mismatch(mine[i], theirs[i], path + "[" + std::to_string(i) + "]", kinds);
            if (found)
                return found;
        }
        return std::nullopt;
    }
    // The tree has a scalar here, so a mapping or sequence in the file is out of shape whatever
    // `kinds` says.
    if (file.is_object() || file.is_array())
        return misplaced();
    // The empty reason marks a wrong kind rather than a wrong shape. It can come up only with
    // `kinds` set.
    if (kinds && !(is_scalar(file) && scalar_fits(tree, file)))
        return found_mismatch{path, &file, ""};
    return std::nullopt;
}

} // namespace

// "My Board" with id "A 1" gives "My_Board_A_1". Only spaces are replaced.
std::string settings_file_name(std::string const& generic_name, std::string const& id) {
    std::string name = generic_name + " " + id;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// The whole text is made in memory first, so a tree that cannot be written as YAML fails before
// the file is touched.
bool write_settings_file(std::string const& path, core::value const& tree) {
    std::ostringstream text;
    try {
        core::write_yaml(text, tree);
    } catch (std::exception const&) {
        return false;
    }
    std::string const bytes = text.str();
    return replace_file(path, bytes);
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
        // The top level has to be a mapping, since settings are matched by key; a lone value or a
        // sequence is refused like an unreadable file.
        if (!read.is_object())
            return std::nullopt;
        return read;
    } catch (std::exception const&) {
        // yaml-cpp's own errors and anything the reader throws: not a
        // settings file.
        return std::nullopt;
    }
}

// An empty string in the result means the mismatch is at the root; nullopt means there is none.
std::optional<std::string> find_settings_mismatch(core::value const& tree,
                                                  core::value const& file) {
    auto found = mismatch(tree, file, "", true);
    return found ? std::optional(found->path) : std::nullopt;
}

// Leaves scalar kinds unchecked, so every mismatch it returns carries a reason for
// shape_mismatch_message to print.
std::optional<settings_shape_mismatch> find_settings_shape_mismatch(core::value const& tree,
                                                                    core::value const& file) {
    auto found = mismatch(tree, file, "", false);
    if (!found)
        return std::nullopt;
    return settings_shape_mismatch{found->path, found->reason};
}

// Key "leds" with three values against four gives "Failed to import settings: leds holds 3 entries
// where the device has 4".
std::string shape_mismatch_message(settings_shape_mismatch const& mismatch) {
    return "Failed to import settings: " + (mismatch.key.empty() ? "the file" : mismatch.key) +
           " " + mismatch.reason;
}

// With a layout, the member types decide through fit_file_values. Without one, the kinds of the
// tree's current values stand in for them, and `file` is left unchanged.
std::optional<core::settings_misfit>
fit_settings_file(core::settings_detail::member_type const* layout, core::value const& tree,
                  core::value& file) {
    if (layout)
        return core::fit_file_values(*layout, tree, file);
    auto found = mismatch(tree, file, "", true);
    if (!found)
        return std::nullopt;
    core::value const& given = *found->given;
    // Containers are named rather than printed, and can_conv is asked before conv, so a value with
    // no text form ends up as "null".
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
        // Steps back over UTF-8 continuation bytes so that no character is split. With a
        // three-byte character in bytes 59 to 61, byte 60 is a continuation, so the cut moves to
        // 59 and drops the whole character.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "...";
    }
    return "Failed to import settings: " + misfit.key + " cannot hold \"" + text + "\"";
}

// Changes only what both sides have: a tree of a=1, b=2 under a file of b=5, c=9 becomes a=1, b=5.
// Members are moved out of `file`, which must not be used for its values afterwards.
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
    // Arrays are taken entry by entry and only at equal length; otherwise the device's array stays
    // whole.
    if (tree.is_array() && file.is_array() && tree.get_array().size() == file.get_array().size()) {
        auto& mine = tree.get_array();
        auto& theirs = file.get_array();
        for (std::size_t i = 0; i < mine.size(); ++i)
            overlay_settings(mine[i], std::move(theirs[i]));
        return;
    }
    // Kinds are not compared here; that is left to the checks made beforehand. A scalar against a
    // mapping or sequence leaves the tree's value in place.
    if (is_scalar(tree) && is_scalar(file))
        tree.set(std::move(file));
}

} // namespace qor::pd
