#pragma once
// Table-driven checks for settings layouts: a block and the tree it must read
// as (then written back, byte for byte), and a tree written into a block with
// the bytes it must leave.

#include "core/settings/recorder.h"
#include "core/settings/settings_serializer.h"
#include "core/value_yaml.h"
#include "support/settings_blocks.h"

#include <gtest/gtest.h>
#include <random>
#include <span>
#include <string>
#include <string_view>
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

} // namespace qor::testing
