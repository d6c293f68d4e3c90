#pragma once
// Table-driven checks for settings layouts: a block and the tree it must read
// as (then written back, byte for byte), and a tree written into a block with
// the bytes it must leave.

#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"
#include "qorzen/models/settings/settings_layout.h"
#include "sim/settings_blocks.h"
#include "tests/core/settings/recorder.h"

#include <algorithm>
#include <cstddef>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qor::testing {

using bytes = std::vector<unsigned char>;

// Hex bytes separated by blanks; "XX*N" stands for N bytes XX.
inline bytes hex(std::string_view text) {
    bytes out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ' || text[pos] == '\n') {
            ++pos;
            continue;
        }
        std::size_t end = text.find_first_of(" \n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string const token(text.substr(pos, end - pos));
        std::size_t const star = token.find('*');
        auto const byte =
            static_cast<unsigned char>(std::stoul(token.substr(0, star), nullptr, 16));
        std::size_t const count =
            star == std::string::npos ? 1 : std::stoul(token.substr(star + 1));
        out.insert(out.end(), count, byte);
        pos = end;
    }
    return out;
}

inline core::value yaml(std::string_view text) {
    return core::value(YAML::Load(std::string(text)));
}

// The bits of T that its serializer reads and writes.
template <class T> bytes owned_bits() {
    std::mt19937_64 rng(1);
    return make_random_block<T>(rng).owned;
}

struct read_case {
    char const* name;
    char const* block; // at least `length` bytes
    unsigned length;
    char const* tree; // YAML
    std::vector<std::string> events{};
    // A tree holding "N/A" leaves those codes as the block has them, so it
    // cannot restore a block whose bits were changed.
    bool names_every_code = true;
};

// Reads each block from a heap copy of exactly `length` bytes, compares the
// tree, then writes the tree into a copy of the block and into a copy whose
// serialized bits are all inverted: both must come back as the block.
template <class T> void check_reads(std::span<read_case const> cases) {
    bytes const owned = owned_bits<T>();
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        core::settings_serializer<T> ser(&r.events);
        bytes const src = hex(c.block);
        ASSERT_GE(src.size(), c.length);
        ASSERT_LE(c.length, sizeof(T));
        bytes block(src.begin(), src.begin() + c.length);

        core::value const tree = ser.get(block.data(), c.length);
        EXPECT_EQ(tree, yaml(c.tree)) << tree.encode_yaml();
        EXPECT_EQ(r.take(), c.events);

        bytes same = block;
        EXPECT_TRUE(ser.set(tree, same.data(), c.length));
        EXPECT_EQ(same, block);
        if (c.names_every_code) {
            bytes inverted = block;
            for (std::size_t i = 0; i < inverted.size(); ++i)
                inverted[i] ^= owned[i];
            EXPECT_TRUE(ser.set(tree, inverted.data(), c.length));
            EXPECT_EQ(inverted, block);
        }
        EXPECT_EQ(r.take(), std::vector<std::string>{});
        r.expect_clean();
    }
}

struct write_case {
    char const* name;
    char const* before; // the whole buffer
    unsigned length;    // what the serializer is told
    char const* tree;   // YAML
    bool result;
    char const* after;
    std::vector<std::string> events{};
};

template <class T> void check_writes(std::span<write_case const> cases) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        recorder r;
        core::settings_serializer<T> ser(&r.events);
        bytes block = hex(c.before);
        ASSERT_GE(block.size(), c.length);
        EXPECT_EQ(ser.set(yaml(c.tree), block.data(), c.length), c.result);
        EXPECT_EQ(block, hex(c.after));
        EXPECT_EQ(r.take(), c.events);
        r.expect_clean();
    }
}

// A tree written over a whole block: the result, the bytes it changes (at
// their offsets; all others stay) and the one event it raises, if any.
struct change_case {
    char const* name;
    char const* tree; // YAML
    bool result;
    std::vector<std::pair<std::size_t, char const*>> changed{};
    std::string event{};
};

// Writes each case into an exact-size heap copy of `base`.
template <class T> void check_changes(bytes const& base, std::span<change_case const> cases) {
    recorder r;
    core::settings_serializer<T> ser(&r.events);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = std::make_unique<unsigned char[]>(sizeof(T));
        std::copy(base.begin(), base.begin() + static_cast<long>(sizeof(T)), target.get());
        EXPECT_EQ(ser.set(yaml(c.tree), target.get(), sizeof(T)), c.result);
        bytes expected(base.begin(), base.begin() + static_cast<long>(sizeof(T)));
        for (auto const& [offset, text] : c.changed) {
            bytes const b = hex(text);
            std::copy(b.begin(), b.end(), expected.begin() + static_cast<long>(offset));
        }
        EXPECT_EQ(bytes(target.get(), target.get() + sizeof(T)), expected);
        EXPECT_EQ(r.take(),
                  c.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.event});
    }
    r.expect_clean();
}

// Key and offset of every keyed member of T, in declaration order.
inline std::vector<std::pair<std::string, std::size_t>>
keyed_offsets(core::settings_detail::record_table const& table) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (auto const& f : table.fields)
        if (f.type->kind != core::settings_detail::member_kind::reserved)
            out.emplace_back(std::string(f.name), f.offset);
    return out;
}

template <class T> std::vector<std::pair<std::string, std::size_t>> keyed_offsets() {
    return keyed_offsets(core::settings_serializer<T>::table());
}

// Offsets of T's reserved members.
inline std::vector<std::size_t> reserved_offsets(core::settings_detail::record_table const& table) {
    std::vector<std::size_t> out;
    for (auto const& f : table.fields)
        if (f.type->kind == core::settings_detail::member_kind::reserved)
            out.push_back(f.offset);
    return out;
}

template <class T> std::vector<std::size_t> reserved_offsets() {
    return reserved_offsets(core::settings_serializer<T>::table());
}

// A heap block of exactly `n` bytes, so that any access past it is caught.
inline std::unique_ptr<unsigned char[]> exact_copy(bytes const& from, std::size_t n) {
    auto out = std::make_unique<unsigned char[]>(n);
    std::copy(from.begin(), from.begin() + static_cast<long>(n), out.get());
    return out;
}

inline bytes bytes_of(std::unique_ptr<unsigned char[]> const& block, std::size_t n) {
    return bytes(block.get(), block.get() + n);
}

// The records the device library reaches into T's block at, for its settings
// class `class_name` (which declares `library_size` bytes): each must begin a
// top-level member of the record's size. A CAN record with its CAN FD record
// 12 bytes on is one 22-byte channel; a CAN record alone is 12 bytes.
inline void expect_library_records_on_members(core::settings_detail::record_table const& table,
                                              char const* class_name, std::size_t library_size) {
    SCOPED_TRACE(class_name);
    using qorzen::SettingsLayout;
    SettingsLayout const* lib = SettingsLayout::Find(class_name);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->structureSize, library_size);
    std::map<std::size_t, std::size_t> members; // offset -> size
    for (auto const& f : table.fields)
        members[f.offset] = f.type->size;
    auto const reserved_list = reserved_offsets(table);
    std::set<std::size_t> const reserved(reserved_list.begin(), reserved_list.end());
    auto expect_member = [&](char const* what, std::size_t offset, std::size_t size) {
        auto const it = members.find(offset);
        if (it == members.end())
            ADD_FAILURE() << what << " record at " << offset << " starts no member";
        else
            EXPECT_EQ(it->second, size) << what << " record at " << offset;
    };
    std::set<std::size_t> fd_channels;
    for (auto const& place : lib->canfd) {
        expect_member("CAN FD", place.offset - 12, 22);
        fd_channels.insert(place.offset - 12);
    }
    for (auto const& place : lib->can)
        expect_member("CAN", place.offset, fd_channels.count(place.offset) ? 22 : 12);
    for (auto const& place : lib->lsftcan)
        expect_member("LSFT CAN", place.offset, 12);
    for (auto const& place : lib->swcan)
        expect_member("SW CAN", place.offset, 14);
    for (auto const& place : lib->lin)
        expect_member("LIN", place.offset, 10);
    for (auto const& place : lib->ethernet)
        expect_member("Ethernet", place.offset, 16);
    for (auto const& place : lib->ae)
        expect_member("AE", place.offset, 16);
    if (lib->perfTest) {
        // A 16-bit word over the flag and the reserved byte after it, or the flag alone.
        std::size_t const at = *lib->perfTest;
        expect_member("performance test", at, 1);
        if (lib->perfTestWidth == 2) {
            EXPECT_TRUE(reserved.count(at + 1)) << "performance test word at " << at;
        }
    }
    if (lib->gptp)
        expect_member("gPTP", *lib->gptp, 36);
    if (lib->linuxSettings)
        expect_member("Linux", *lib->linuxSettings, 8);
    if (lib->terminationWord)
        expect_member("termination word", *lib->terminationWord, 8);
    if (lib->terminationWord16)
        expect_member("termination word", *lib->terminationWord16, 2);
    for (auto const& port : lib->t1sPorts) {
        expect_member("T1S", port.record, SettingsLayout::T1SRecordSize);
        if (port.multiId)
            expect_member("multi-ID", *port.multiId, SettingsLayout::MultiIDRecordSize);
    }
    for (auto const& word : lib->phyEnable)
        expect_member("PHY enable word", word.offset, word.width / 8);
}

template <class T>
void expect_library_records_on_members(char const* class_name,
                                       std::size_t library_size = sizeof(T)) {
    expect_library_records_on_members(core::settings_serializer<T>::table(), class_name,
                                      library_size);
}

// Number of keys a block of `length` bytes reads as.
struct key_count {
    unsigned length;
    std::size_t keys;
};

// Every length from 0 to two bytes past T's size, each from a heap block of
// exactly that length: the keys are those of the members that begin below
// it, and writing the tree back stores every byte as it was. `rows` pin the
// key counts at chosen lengths.
template <class T> void check_length_sweep(std::span<key_count const> rows) {
    std::mt19937_64 rng(7);
    bytes full = make_random_block<T>(rng).bytes;
    full.push_back(0xA5);
    full.push_back(0x5A);
    auto const members = keyed_offsets<T>();
    std::map<unsigned, std::size_t> counts;
    core::event_manager quiet;
    core::settings_serializer<T> ser(&quiet);
    for (unsigned len = 0; len <= sizeof(T) + 2; ++len) {
        SCOPED_TRACE(len);
        auto block = exact_copy(full, len);
        core::value const tree = ser.get(block.get(), len);
        std::set<std::string> keys, expected;
        for (auto const& [key, member] : tree.get_object())
            keys.insert(key);
        for (auto const& [key, offset] : members)
            if (offset < len)
                expected.insert(key);
        ASSERT_EQ(keys, expected);
        counts[len] = keys.size();
        ASSERT_TRUE(ser.set(tree, block.get(), len));
        ASSERT_EQ(bytes_of(block, len), bytes(full.begin(), full.begin() + len));
    }
    for (auto const& row : rows)
        EXPECT_EQ(counts[row.length], row.keys) << "length " << row.length;
}

// Random blocks of T, whole and cut at `cuts` (lengths that end inside a
// member), read from heap copies of exactly that length and written back
// into copies of the same length: as they are, and with every bit the
// serializer owns inverted. Both must come back as the block.
template <class T> void check_random_round_trips(std::initializer_list<unsigned> cuts) {
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937_64 rng(seed);
        random_block const b = make_random_block<T>(rng);
        std::vector<unsigned> lengths{sizeof(T)};
        lengths.insert(lengths.end(), cuts.begin(), cuts.end());
        for (unsigned len : lengths) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", length " << len);
            recorder r;
            core::settings_serializer<T> ser(&r.events);
            auto block = exact_copy(b.bytes, len);
            core::value const tree = ser.get(block.get(), len);
            if (len == sizeof(T)) {
                EXPECT_EQ(r.take(), std::vector<std::string>{});
            }
            EXPECT_TRUE(ser.set(tree, block.get(), len));
            EXPECT_EQ(bytes_of(block, len), bytes(b.bytes.begin(), b.bytes.begin() + len));
            bytes inverted = b.bytes;
            for (std::size_t i = 0; i < inverted.size(); ++i)
                inverted[i] ^= b.owned[i];
            auto target = exact_copy(inverted, len);
            EXPECT_TRUE(ser.set(tree, target.get(), len));
            EXPECT_EQ(bytes_of(target, len), bytes(b.bytes.begin(), b.bytes.begin() + len));
            r.expect_clean();
        }
    }
}

} // namespace qor::testing
