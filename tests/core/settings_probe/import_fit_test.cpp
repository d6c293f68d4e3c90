// Every value a settings file can give a leaf of every layout is either
// refused, naming that leaf, or stored so that the device write takes it
// without an event and reads back as what the import put in the tree.
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/settings/file_values.h"
#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace {

using qor::core::event_level;
using qor::core::event_manager;
using qor::core::value;
using qor::core::settings_detail::member_kind;
using qor::core::settings_detail::member_type;
using qor::core::settings_detail::record_table;
using qor::core::settings_detail::scalar_class;

// A leaf of the tree: the keys and indices to it, its member type and width
// in bits (0 for a whole member).
struct leaf {
    // A string step is a key of a mapping, a number step an index into a sequence, from the root
    // down.
    std::vector<std::variant<std::string, std::size_t>> path;
    // Not owned: it points into the layout's own type description.
    member_type const* type;
    unsigned width;

    // Spells the path as a misfit names its key: a dot before each key but the first, indices in
    // brackets. The steps a, 2, b give a[2].b. The test compares this text with the refusal, so
    // both must keep the same form.
    std::string text() const {
        std::string out;
        for (auto const& step : path) {
            if (auto const* key = std::get_if<std::string>(&step))
                out += (out.empty() ? "" : ".") + *key;
            else
                out += "[" + std::to_string(std::get<std::size_t>(step)) + "]";
        }
        return out;
    }
    // Follows the path through a tree and returns a pointer into it, or null where the tree has no
    // such key, a shorter sequence or another kind of value. The pointer holds just as long as the
    // containers on the way are not changed. An empty path gives the root.
    value* in(value& tree) const {
        value* at = &tree;
        for (auto const& step : path) {
            if (auto const* key = std::get_if<std::string>(&step))
                at = at->is_object() ? at->getp(*key) : nullptr;
            else if (at->is_array() && std::get<std::size_t>(step) < at->get_array().size())
                at = &at->get_array()[std::get<std::size_t>(step)];
            else
                at = nullptr;
            // Checked after each step, since the next one calls a method on the result.
            if (at == nullptr)
                return nullptr;
        }
        return at;
    }
};

// Declared ahead because the two functions call each other: a record hands its fields to collect,
// and collect hands nested records and packs back.
void collect(member_type const& type, unsigned width, leaf const& at, std::vector<leaf>& out);

// Adds the leaves below each field of a record or bit pack, in the order of the table.
void collect_record(record_table const& table, leaf const& at, std::vector<leaf>& out) {
    for (auto const& f : table.fields) {
        // A reserved field has no key in the tree, so no file can give it a value.
        if (f.type->kind == member_kind::reserved)
            continue;
        // A copy for each field, so that one field's key does not end up in the path of the next.
        leaf next = at;
        next.path.emplace_back(std::string(f.name));
        // The field's width matters just for a bit field; for the others 0 stands for the whole
        // member.
        collect(*f.type, f.type->kind == member_kind::bits ? f.width : 0, next, out);
    }
}

// Walks the type description depth first and appends a leaf for each scalar and bit field. Arrays,
// records and packs add a step to the path and go on down.
void collect(member_type const& type, unsigned width, leaf const& at, std::vector<leaf>& out) {
    switch (type.kind) {
    case member_kind::scalar:
    case member_kind::bits: {
        leaf l = at;
        l.type = &type;
        l.width = width;
        out.push_back(std::move(l));
        return;
    }
    case member_kind::array:
        // Each element becomes a leaf or subtree of its own, so ten elements with three scalars
        // each give thirty leaves with the paths [0] to [9].
        for (std::size_t i = 0; i < type.count; ++i) {
            leaf next = at;
            next.path.emplace_back(i);
            collect(*type.element, 0, next, out);
        }
        return;
    case member_kind::record:
    case member_kind::bit_pack:
        // A bit pack has a table of fields like a record does; its fields come back here as kind
        // bits, with their width.
        collect_record(type.table(), at, out);
        return;
    case member_kind::reserved:
        return;
    }
}

// Sets the object kind at once, because skeleton goes on to index into the mapping it gets.
value empty_object() {
    value v;
    v.set_object(value::object_t{});
    return v;
}

// A file holding only what leads to the leaf: each mapping with the one
// key, each sequence whole (a file's sequence has the tree's length), the
// leaf given `v`.
value skeleton(value const& tree, leaf const& l, value const& v) {
    // Two pointers go down together: one in the tree, which shows what kind of value each step
    // leads to, and one in the new file, where that value is made. The path must exist in the
    // tree, as its steps are not checked here.
    value file = empty_object();
    value* out = &file;
    value const* in = &tree;
    for (std::size_t i = 0; i < l.path.size(); ++i) {
        auto const& step = l.path[i];
        bool const last = i + 1 == l.path.size();
        if (auto const* key = std::get_if<std::string>(&step)) {
            in = in->getp(*key);
            // Indexing the mapping creates the key; it stays the one key at this level.
            value& next = out->get_object()[*key];
            if (last) {
                next = v;
                return file;
            }
            // A sequence is copied with its contents, which keeps its length and lets the next
            // step index it in the file as in the tree.
            if (in->is_array()) {
                next = *in;
            } else {
                next = empty_object();
            }
            out = &next;
        } else {
            std::size_t const at = std::get<std::size_t>(step);
            in = &in->get_array()[at];
            // The element exists already, since the whole sequence was copied one step earlier.
            value& next = out->get_array()[at];
            if (last) {
                next = v;
                return file;
            }
            // The element on the way to the leaf is emptied, so that it holds just the key that
            // leads on. The other elements keep the tree's values. A nested sequence is left whole
            // for the same reason as above.
            if (!in->is_array() && next.is_object())
                next = empty_object();
            out = &next;
        }
    }
    // Reached just with an empty path, which gives an empty file without the value; any other path
    // returns at its last step.
    return file;
}

// Goes through the YAML parser and not the value constructors, so that quotes, tags and other
// spellings arrive here as they would from a settings file.
value from_yaml_text(std::string const& text) {
    value v;
    v.from_yaml(YAML::Load(text));
    return v;
}

// What a file may hold at any leaf: numbers at and past the ends of every
// width, numbers spelt in YAML's other ways, wrong kinds and text oddities.
std::vector<value> common_candidates() {
    // Integers come in pairs around the limits, such as 255 and 256 for 8 bits, -128 and -129 for
    // the signed byte, and 18446744073709551615 with its successor, which no 64-bit number holds.
    // Behind them stand fractions, other number spellings, booleans, nulls, containers, tagged and
    // quoted text, and well-formed and malformed addresses.
    static char const* const texts[] = {"0",
                                        "1",
                                        "2",
                                        "-1",
                                        "15",
                                        "16",
                                        "127",
                                        "128",
                                        "-128",
                                        "-129",
                                        "255",
                                        "256",
                                        "300",
                                        "32767",
                                        "32768",
                                        "-32768",
                                        "-32769",
                                        "65535",
                                        "65536",
                                        "70000",
                                        "2147483647",
                                        "4294967295",
                                        "4294967296",
                                        "9223372036854775807",
                                        "9223372036854775808",
                                        "18446744073709551615",
                                        "18446744073709551616",
                                        "1e30",
                                        "-1e30",
                                        ".inf",
                                        "-.inf",
                                        ".nan",
                                        "3.9",
                                        "-0.5",
                                        "0.0",
                                        "255.9",
                                        "256.0",
                                        "0x10",
                                        "0xff",
                                        "0x100",
                                        "0o17",
                                        "017",
                                        "+5",
                                        "1_000",
                                        "true",
                                        "false",
                                        "yes",
                                        "No",
                                        "on",
                                        "'true'",
                                        "abc",
                                        "''",
                                        "' '",
                                        "'N/A'",
                                        "N/A",
                                        "n/a",
                                        "~",
                                        "null",
                                        "[]",
                                        "{}",
                                        "[1, 2]",
                                        "{a: 1}",
                                        "!str 19200",
                                        "'19200'",
                                        "19200",
                                        "!!str 5",
                                        "!!int 5",
                                        "'0x10'",
                                        "1.2.3.4",
                                        "'10.0.0.1'",
                                        "1.2.3.256",
                                        "1.2.3",
                                        "01.2.3.4",
                                        "1.2.3.4.5",
                                        "'1.2.3.4 '",
                                        "00:1a:2b:3c:4d:5e",
                                        "00:1A:2B:3C:4D:5E",
                                        "00-1a-2b-3c-4d-5e",
                                        "'00:1a:2b:3c:4d:5'"};
    std::vector<value> out;
    for (char const* t : texts)
        out.push_back(from_yaml_text(t));
    // Bytes that are not valid UTF-8, put in directly and not through the YAML parser.
    out.emplace_back(std::string("\xff\xfe"));
    // The length is given because the constructor would otherwise stop at the zero byte and keep
    // just the a.
    out.emplace_back(std::string("a\0b", 3));
    return out;
}

// For an enumeration: each name as it is, in other letter cases and with a
// blank, and each code (and each code's neighbours) as a number.
std::vector<value> enumeration_candidates(member_type const& type) {
    std::vector<value> out;
    std::vector<std::uint64_t> codes;
    type.codes(codes);
    // A whole member is read from its bytes, so each code needs a buffer of the member's size; it
    // is never shorter than 8 bytes.
    std::vector<unsigned char> bytes(std::max<std::size_t>(type.size, 8), 0);
    for (std::uint64_t code : codes) {
        out.emplace_back(static_cast<unsigned long>(code));
        // Neighbours of a code may be nameless, named or too wide for the field, so they probe all
        // three cases. With codes 0, 1 and 5, the numbers 2, 4 and 6 have no name. Duplicates do
        // no harm, as equal results are written once.
        out.emplace_back(static_cast<unsigned long>(code + 1));
        // Below code 0 the unsigned subtraction would wrap to the largest number.
        if (code > 0)
            out.emplace_back(static_cast<unsigned long>(code - 1));
        value name;
        // A bit field gets its name from the code itself, a whole member from the code laid out as
        // bytes, lowest first: 0x0201 in two bytes becomes 01 02. No event manager is passed, so
        // nameless codes are not reported.
        if (type.kind == member_kind::bits) {
            name = type.get_bits(code, nullptr);
        } else {
            std::fill(bytes.begin(), bytes.end(), 0);
            for (std::size_t i = 0; i < type.size; ++i)
                bytes[i] = static_cast<unsigned char>(code >> (8 * i));
            name = type.get(bytes.data(), nullptr);
        }
        // Without a text there is no name to respell; the numbers for this code are in the list
        // already.
        if (!name.is_string())
            continue;
        std::string const text = name.get_string();
        out.emplace_back(text);
        std::string lower = text, upper = text;
        // The characters go through unsigned char because tolower and toupper are undefined for
        // negative values, which a plain char can hold.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        out.emplace_back(lower);
        out.emplace_back(upper);
        // A blank after or before the name makes another text; whether the fit takes or refuses
        // it, the test holds it to the same rules.
        out.emplace_back(text + " ");
        out.emplace_back(" " + text);
        // The name as a settings file may spell it: plain, quoted, tagged.
        out.push_back(from_yaml_text(text));
        out.push_back(from_yaml_text("'" + text + "'"));
        out.push_back(from_yaml_text("!str " + text));
    }
    return out;
}

// The device number for one run of the test; the serializer and its layout are made from it.
struct layout_case {
    unsigned type;
};

class import_fit : public ::testing::TestWithParam<layout_case> {};

// The value the tree holds once a fitted value has been written and read
// back: an enumeration given as a number or as "N/A" reads as "N/A" when
// the code has no name, so it is compared by the code the block holds.
void expect_stored(leaf const& l, value const& fitted, value const& before, value& read_back) {
    // A failed ASSERT leaves just this helper, not the test that called it, so the remaining
    // candidates are still tried.
    value* got = l.in(read_back);
    ASSERT_NE(got, nullptr) << l.text();
    bool const enumeration = l.type->scalar == scalar_class::enumeration;
    // N/A writes nothing, so the field must read as it did from the untouched block, whatever code
    // that held.
    if (enumeration && fitted.is_string() && fitted.get_string() == "N/A") {
        EXPECT_EQ(*got, before) << l.text() << ": N/A keeps the device's code";
        return;
    }
    // An enumeration that is still a number after the fit must be a code without a name, which
    // reads as N/A. If the fit left a named code as a number, the field would read back as that
    // name and fail here.
    if (enumeration && (fitted.is_uint() || fitted.is_int())) {
        EXPECT_EQ(*got, value("N/A")) << l.text() << " given " << fitted.conv<std::string>();
        return;
    }
    EXPECT_EQ(*got, fitted) << l.text() << " holds " << got->conv<std::string>() << ", imported "
                            << fitted.conv<std::string>();
}

// For one layout: reads a random block into a tree, exports and imports that tree, then puts each
// candidate into a file with a single leaf. fit_file_values either refuses it or leaves the value
// to store in the file; the file is written to a copy of the block, and the copy is read back and
// compared.
TEST_P(import_fit, every_value_is_refused_or_written_as_imported) {
    event_manager events;
    std::vector<std::string> errors;
    // Keeps errors alone; events of other levels do not count against a write.
    events.add_event_callback([&](std::string text, event_level level) {
        if (level == event_level::error)
            errors.push_back(std::move(text));
    });
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{GetParam().type}, &events);
    ASSERT_TRUE(serializer);
    member_type const* layout = serializer->layout();
    ASSERT_NE(layout, nullptr);

    // The seed depends on the device number, so each layout has its own block and a failure can be
    // repeated: type 2 gives 2 * 7919 + 1 = 15839.
    std::mt19937_64 rng(GetParam().type * 7919u + 1);
    std::vector<unsigned char> block(serializer->get_size());
    for (auto& b : block)
        b = static_cast<unsigned char>(rng());
    value tree = serializer->get(block.data(), static_cast<unsigned>(block.size()));
    // Random bytes may hold codes without a name or other values that raise events when read;
    // those say nothing about the writes to come.
    errors.clear();

    // The export of the tree, read back as a file, fits as it is.
    value const exported_node = qor::core::file_tree(*layout, tree, block.data(), block.size());
    value exported;
    // Dumped to text and parsed again, so the check covers what survives in a file and not just
    // the tree in memory.
    exported.from_yaml(YAML::Load(YAML::Dump(exported_node.to_yaml())));
    {
        value file = exported;
        // The fit can change the file it is given, which is why it works on a copy of the export.
        // Its result is empty when everything fits; otherwise it carries the key and the text of
        // the value that does not.
        auto const misfit = qor::core::fit_file_values(*layout, tree, file);
        ASSERT_FALSE(misfit) << misfit->key << " cannot hold " << misfit->text;
        value restored = tree;
        restored.move_underlying(std::move(file));
        // Each write works on a copy, so the random block remains the common starting point for
        // the leaves below.
        std::vector<unsigned char> written = block;
        ASSERT_TRUE(
            serializer->set(restored, written.data(), static_cast<unsigned>(written.size())));
        // A bool byte other than 0 and 1 is written as 1: compare what is read.
        EXPECT_EQ(serializer->get(written.data(), static_cast<unsigned>(written.size())), tree)
            << "an export imported over its own device";
    }

    std::vector<leaf> leaves;
    // The start has an empty path and no type; collect fills in the type at each leaf.
    collect(*layout, 0, leaf{{}, nullptr, 0}, leaves);
    // With no leaves the loop below would pass without checking anything.
    ASSERT_FALSE(leaves.empty());
    // One leaf of each kind and width, over all layouts: the checks are the
    // same for the rest.
    static std::set<std::pair<member_type const*, unsigned>> seen;
    std::vector<value> const common = common_candidates();
    value const unchanged = tree;
    for (leaf const& l : leaves) {
        // The set is static and so lasts from one layout to the next: a type and width checked in
        // an earlier layout are skipped here. A layout run on its own therefore checks leaves that
        // a full run has already covered under another device.
        if (!seen.insert({l.type, l.width}).second)
            continue;
        // Points into the tree, which must stay unchanged while the candidates run, as
        // expect_stored reads through it later.
        value const* before = l.in(tree);
        if (before == nullptr)
            continue;
        std::vector<value> candidates = common;
        // The common values know no names, so an enumeration gets its own names and codes on top.
        if (l.type->scalar == scalar_class::enumeration) {
            auto more = enumeration_candidates(*l.type);
            candidates.insert(candidates.end(), more.begin(), more.end());
        }
        // Each value the field ends up holding is written and read once.
        std::vector<value> written_values;
        for (value const& candidate : candidates) {
            // Mappings and sequences may have no text form, so the trace names them in words.
            SCOPED_TRACE(l.text() + " given " +
                         (candidate.can_conv<std::string>() ? candidate.conv<std::string>()
                                                            : std::string("a container")));
            value file = skeleton(tree, l, candidate);
            auto const misfit = qor::core::fit_file_values(*layout, tree, file);
            // A refusal is a valid outcome for any candidate; what is checked is that it names
            // this leaf and not a parent or a neighbour.
            if (misfit) {
                EXPECT_EQ(misfit->key, l.text()) << "the refusal names the value's own key";
                continue;
            }
            // Read after the fit, because the fit may have replaced the candidate by the form to
            // be stored. The path exists, since skeleton built it.
            value const fitted = *l.in(file);
            // Different spellings can end as the same value, as 16 and 0x10 may, and a second
            // write of it would show nothing new.
            if (std::find(written_values.begin(), written_values.end(), fitted) !=
                written_values.end())
                continue;
            written_values.push_back(fitted);
            // What the file holds of the tree is what the write of the whole
            // tree writes there; the rest the write leaves alone.
            std::vector<unsigned char> written = block;
            // Leaves just the errors of the next write in the list.
            errors.clear();
            // The file holds just the way to this leaf and goes to set as it is, without being
            // merged into the tree. Members it does not name keep the bytes of the block.
            ASSERT_TRUE(
                serializer->set(file, written.data(), static_cast<unsigned>(written.size())));
            // errors.front() is evaluated just when the check fails, that is, when the list is not
            // empty.
            EXPECT_TRUE(errors.empty()) << errors.front();
            // The whole block is read, so the same path leads to the leaf in this tree as in the
            // file.
            value read_back =
                serializer->get(written.data(), static_cast<unsigned>(written.size()));
            expect_stored(l, fitted, *before, read_back);
        }
    }
    EXPECT_EQ(tree, unchanged) << "checking a file changed the tree";
}

// Tries each device number from 0 to 32 and keeps those for which create returns a serializer, so
// a newly supported number in that range is tested without a change here. A number above 32 needs
// a higher bound.
std::vector<layout_case> every_layout() {
    std::vector<layout_case> out;
    for (unsigned type = 0; type <= 32; ++type)
        if (qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr))
            out.push_back({type});
    return out;
}

INSTANTIATE_TEST_SUITE_P(layouts, import_fit, ::testing::ValuesIn(every_layout()),
                         [](auto const& info) {
                             // GoogleTest allows letters, digits and underscores in these names.
                             // Device 13 appears as type_13, so a failure or a filter shows the
                             // device number and not the position in the list.
                             return "type_" + std::to_string(info.param.type);
                         });

} // namespace
