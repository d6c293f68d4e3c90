/*
 * Serves the two directions between a settings file and a device block. On import, fit_file_values
 * starts a fitter that walks the layout, the tree and the file side by side and tries each value
 * by writing it to scratch storage and reading it back into the file. On export, file_tree copies
 * the tree and lets record_codes, member_codes and pack_codes descend through the layout, fetching
 * raw codes from the block. Both directions match members by name, and both treat "N/A" specially
 * for enumerations only.
 */
#include "core/settings/file_values.h"

#include "core/isettings_serializer.h"
#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace qor::core {

namespace {

using settings_detail::field_entry;
using settings_detail::member_kind;
using settings_detail::member_type;
using settings_detail::record_table;
using settings_detail::scalar_class;

// Null is not a scalar, so a null in the file is refused by scalar() and bits() instead of being
// taken as zero.
bool is_scalar(value const& v) {
    return v.is_int() || v.is_uint() || v.is_double() || v.is_string() || v.is_bool();
}

// Callers check that the member is an enumeration first, since a plain string member may hold this
// same text as its value.
bool unnamed(value const& v) {
    return v.is_string() && v.get_string() == "N/A";
}

std::string text_of(value const& v) {
    if (v.is_array())
        return "a sequence";
    if (v.is_object())
        return "a mapping";
    // Sequences and mappings have been answered above, so whatever is left that is not a scalar is
    // reported as null.
    if (!is_scalar(v))
        return "null";
    if (v.is_string())
        return v.get_string();
    return v.to_yaml().Scalar();
}

// The first value of a file that does not fit, and the key path to the one
// being looked at.
class fitter {
public:
    std::optional<settings_misfit> misfit;

    // Returns false at the first misfit and stops there. Keys that only one side has are passed
    // over, so a file may hold just part of the settings.
    bool record(record_table const& table, value const& tree, value& file) {
        if (!tree.is_object())
            return true;
        if (!file.is_object())
            return refuse(file);
        for (auto const& f : table.fields) {
            if (f.type->kind == member_kind::reserved)
                continue;
            value const* mine = tree.getp(f.name);
            value* theirs = file.getp(f.name);
            if (mine == nullptr || theirs == nullptr)
                continue;
            // Remembering the length lets siblings share one prefix: "ports[2]" has 8 characters,
            // grows to "ports[2].speed" for the member and is cut back to 8 afterwards.
            std::size_t const at = path.size();
            if (!path.empty())
                path += '.';
            path += f.name;
            bool const fits = member(f, *mine, *theirs);
            path.resize(at);
            if (!fits)
                return false;
        }
        return true;
    }

private:
    // Copies the path while it still names the offending value, before the callers shorten it. The
    // false it returns ends every enclosing loop, so a later value cannot overwrite this misfit.
    bool refuse(value const& v) {
        misfit = settings_misfit{path, text_of(v)};
        return false;
    }

    bool member(field_entry const& f, value const& mine, value& theirs) {
        member_type const& type = *f.type;
        switch (type.kind) {
        case member_kind::scalar:
            return scalar(type, theirs);
        case member_kind::bits:
            return bits(type, f.width, theirs);
        case member_kind::array:
            return array(type, mine, theirs);
        case member_kind::record:
        // The fields of a bit pack have names and table entries like those of a record; each then
        // arrives here again as kind bits, with its width.
        case member_kind::bit_pack:
            return record(type.table(), mine, theirs);
        case member_kind::reserved:
            break;
        }
        return true;
    }

    bool array(member_type const& type, value const& mine, value& theirs) {
        if (!mine.is_array())
            return true;
        // A list of another length is refused whole, under the array's own path without an index.
        if (!theirs.is_array() || theirs.get_array().size() != type.count ||
            mine.get_array().size() != type.count)
            return refuse(theirs);
        // Elements have no table entry of their own, so member() gets a nameless one that carries
        // just the element type.
        field_entry const element{{}, 0, 0, type.element};
        for (std::size_t i = 0; i < type.count; ++i) {
            std::size_t const at = path.size();
            path += '[' + std::to_string(i) + ']';
            bool const fits = member(element, mine.get_array()[i], theirs.get_array()[i]);
            path.resize(at);
            if (!fits)
                return false;
        }
        return true;
    }

    // What the member reads back once `given` is stored: an enumeration
    // code without a name stays the number it was given as.
    static value stored(member_type const& type, value read, value const& given) {
        if (type.scalar == scalar_class::enumeration && unnamed(read))
            return given;
        return read;
    }

    bool scalar(member_type const& type, value& v) {
        if (!is_scalar(v))
            return refuse(v);
        if (type.scalar == scalar_class::enumeration && unnamed(v))
            return true;
        // The trial write goes to a zeroed buffer of the member's size, so set() itself decides
        // about ranges and names and no device data is touched.
        std::vector<unsigned char> bytes(type.size, 0);
        if (!type.set(v, bytes.data(), nullptr))
            return refuse(v);
        v = stored(type, type.get(bytes.data(), nullptr), v);
        return true;
    }

    bool bits(member_type const& type, unsigned width, value& v) {
        if (!is_scalar(v))
            return refuse(v);
        if (type.scalar == scalar_class::enumeration && unnamed(v))
            return true;
        std::uint64_t field = 0;
        // Only `failed` counts as a misfit; any other result of set_bits is accepted.
        if (type.set_bits(v, field, width, nullptr) == settings_detail::bits_write::failed)
            return refuse(v);
        v = stored(type, type.get_bits(field, nullptr), v);
        return true;
    }

    std::string path;
};

// The little-endian code of an enumeration member.
value code_at(member_type const& type, unsigned char const* at) {
    std::uint64_t code = 0;
    // Runs from the last byte down so that at[0] ends up lowest: the bytes 34 12 (hex) give 0x12,
    // then 0x1234.
    for (std::size_t i = type.size; i-- > 0;)
        code = code << 8 | at[i];
    return value(static_cast<unsigned long>(code));
}

bool is_enumeration(member_type const& type) {
    return type.scalar == scalar_class::enumeration;
}

void record_codes(record_table const& table, value& tree, unsigned char const* data,
                  std::uint64_t length);

void pack_codes(record_table const& table, value& tree, unsigned char const* data) {
    unsigned char bit = 0;
    unsigned long byte = 0;
    // read_bits reads only.
    auto* bytes = const_cast<unsigned char*>(data);
    for (auto const& f : table.fields) {
        // Must run before the skip below: bit and byte carry the position from field to field, so
        // reserved and plain fields have to be read too. In flexray_terminations, channel_2a is
        // found at bit 8 only after both four-bit fields before it were read.
        std::uint64_t const bits = read_bits(bytes, bit, byte, static_cast<unsigned char>(f.width));
        if (f.type->kind != member_kind::bits || !is_enumeration(*f.type))
            continue;
        if (value* leaf = tree.getp(f.name); leaf != nullptr && unnamed(*leaf))
            *leaf = static_cast<unsigned long>(bits);
    }
}

void member_codes(member_type const& type, value& leaf, unsigned char const* at) {
    switch (type.kind) {
    case member_kind::scalar:
        if (is_enumeration(type) && unnamed(leaf))
            leaf = code_at(type, at);
        return;
    case member_kind::array:
        if (leaf.is_array() && leaf.get_array().size() == type.count)
            for (std::size_t i = 0; i < type.count; ++i)
                member_codes(*type.element, leaf.get_array()[i], at + i * type.element->size);
        return;
    case member_kind::record:
        record_codes(type.table(), leaf, at, type.size);
        return;
    case member_kind::bit_pack:
        if (leaf.is_object())
            pack_codes(type.table(), leaf, at);
        return;
    case member_kind::reserved:
    case member_kind::bits:
        return;
    }
}

void record_codes(record_table const& table, value& tree, unsigned char const* data,
                  std::uint64_t length) {
    if (!tree.is_object() || length == 0)
        return;
    // A member that runs past a short block reads its missing bytes as zero,
    // as the tree did.
    std::vector<unsigned char> scratch;
    // `length` keeps its original value after the padding, because the loop below still needs to
    // know where the real data ends.
    if (length < table.size) {
        scratch.assign(table.size, 0);
        std::memcpy(scratch.data(), data, length);
        data = scratch.data();
    }
    for (auto const& f : table.fields) {
        // With 5 real bytes, a 4-byte member at offset 4 is read as one byte and three zeros,
        // while a member at offset 8 is skipped and keeps its "N/A".
        if (f.type->kind == member_kind::reserved || f.offset >= length)
            continue;
        if (value* leaf = tree.getp(f.name))
            member_codes(*f.type, *leaf, data + f.offset);
    }
}

} // namespace

std::optional<settings_misfit> fit_file_values(member_type const& layout, value const& tree,
                                               value& file) {
    if (layout.kind != member_kind::record)
        return std::nullopt;
    fitter walk;
    // The returned flag is not needed, as misfit is set exactly when the walk failed.
    walk.record(layout.table(), tree, file);
    return walk.misfit;
}

value file_tree(member_type const& layout, value const& tree, unsigned char const* block,
                std::uint64_t length) {
    value out = tree;
    // Without a block the copy goes out unchanged, "N/A" included.
    if (layout.kind == member_kind::record && block != nullptr)
        record_codes(layout.table(), out, block, length);
    return out;
}

} // namespace qor::core
