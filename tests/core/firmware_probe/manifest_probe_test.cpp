// Manifests of every shape inside the fetch's cap: what reading one costs,
// and that the listing read as the text is parsed is the one a walk of the
// whole parsed document gives.
#include "core/firmware/fw_source.h"
#include "tests/core/firmware_probe/alloc_meter.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace {

using namespace qor;
using namespace qor::testing;

std::string repeated(std::string const& head, std::string const& item, std::string const& tail,
                     std::size_t size) {
    std::string text = head;
    while (text.size() + item.size() + tail.size() < size)
        text += item;
    if (text.back() == ',')
        text.pop_back();
    return text + tail;
}

std::string unique_keys(std::string const& head, std::string const& tail, std::size_t size) {
    std::string text = head;
    for (std::size_t i = 0; text.size() + 16 + tail.size() < size; ++i)
        text += "\"" + std::to_string(i) + ".1\":[],";
    text.pop_back();
    return text + tail;
}

TEST(ManifestProbe, MemoryFollowsTheListingNotTheText) {
    // An eighth of what a fetch takes: the cost is by the byte, and the
    // reads stay short under the sanitizers.
    std::size_t const cap = core::fw_source::manifest_limit / 8;
    struct shape {
        char const* name;
        std::string text;
        bool lists;
        // The most held, in bytes per byte of text: the parser holds one
        // token (and a number's error quotes it).
        std::size_t ratio;
    };
    std::vector<shape> const shapes = {
        {"flat arrays", repeated("[", "[],", "]", cap), true, 2},
        {"flat objects", repeated("[", "{},", "]", cap), true, 2},
        {"empty strings", repeated("[", "\"\",", "]", cap), true, 2},
        {"zeros", repeated("[", "0,", "]", cap), true, 2},
        {"versions of empty arrays", repeated("{\"release\":[", "[],", "]}", cap), true, 2},
        {"one id many times", repeated("{\"release\":{\"3.1\":[", "\"onyx3\",", "]}}", cap), true,
         2},
        {"ids that are arrays", repeated("{\"release\":{\"3.1\":[", "[],", "]}}", cap), false, 2},
        {"version keys", unique_keys("{\"release\":{", "}}", cap), true, 2},
        {"one string", "[\"" + std::string(cap - 8, 'a') + "\"]", true, 5},
        {"one number", "[" + std::string(cap - 8, '7') + "]", false, 12},
    };
    for (auto const& s : shapes) {
        SCOPED_TRACE(s.name);
        meter::reset();
        std::size_t const base = meter::live;
        bool listed = true;
        try {
            core::fw_source::read_manifest(s.text.c_str(), {});
        } catch (nlohmann::json::exception const&) {
            listed = false;
        }
        EXPECT_EQ(listed, s.lists);
        std::size_t const held = meter::peak_above(base);
        EXPECT_LE(held, s.ratio * s.text.size() + (256 << 10))
            << s.text.size() << " bytes held " << held;
    }
}

// A manifest of as many versions as a fetch holds, each with an id: of each
// package the newest versions are listed, the rest counted as left out, and
// reading it holds a small multiple of its text.
TEST(ManifestProbe, ManyVersionsKeepTheNewestOfEachPackage) {
    std::size_t const per_package = core::fw_source::versions_per_package;
    char const* const ids[] = {"onyx3", "span", "velpell3"};
    auto const version_of = [](std::size_t n) {
        return core::fw_version{static_cast<std::uint8_t>(n >> 16),
                                static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n), 0};
    };
    std::string text = "{\"release\":{";
    std::size_t versions = 0;
    for (; text.size() + 40 < core::fw_source::manifest_limit; ++versions)
        text += "\"" + version_of(versions).to_string() + "\":[\"" + ids[versions % 3] + "\"],";
    text.pop_back();
    text += "}}";
    ASSERT_GT(versions, 150000u);

    meter::reset();
    std::size_t const base = meter::live;
    std::size_t left_out = 0;
    auto const listing = core::fw_source::read_manifest(text.c_str(), {}, &left_out);
    std::size_t const held = meter::peak_above(base);
    ASSERT_EQ(listing.size(), 3 * per_package);
    EXPECT_EQ(left_out, versions - 3 * per_package);
    EXPECT_EQ(listing.begin()->first, version_of(versions - 1)) << "the newest first";
    EXPECT_EQ(listing.rbegin()->first, version_of(versions - 3 * per_package));
    std::map<std::string, std::size_t> per_id;
    for (auto const& [version, listed] : listing)
        for (auto const& id : listed)
            ++per_id[id];
    for (char const* id : ids)
        EXPECT_EQ(per_id[id], per_package) << id;
    EXPECT_LE(held, 5 * text.size()) << text.size() << " bytes held " << held;

    // Within the bound, nothing is left out.
    std::size_t none = 7;
    EXPECT_EQ(core::fw_source::read_manifest(R"({"release": {"3.1": ["span"]}})", {}, &none).size(),
              1u);
    EXPECT_EQ(none, 0u);
}

// Manifests of as many short version entries as a fetch holds, in the
// shapes a server can send: each costs a small multiple of its text.
TEST(ManifestProbe, ShortEntriesCostASmallMultipleOfTheirText) {
    std::size_t const cap = core::fw_source::manifest_limit;
    auto const many = [cap](std::string const& head, auto item, std::string const& tail) {
        std::string text = head;
        for (std::size_t i = 0; text.size() + 64 < cap; ++i)
            text += item(i) + ",";
        text.pop_back();
        return text + tail;
    };
    auto const short_version = [](std::size_t i) {
        return std::to_string(i / 256) + "." + std::to_string(i % 256);
    };
    struct {
        char const* name;
        std::string text;
    } const shapes[] = {
        {"one version in each of many top-level members",
         many(
             "[", [](std::size_t) { return std::string(R"({"1.2":["span"]})"); }, "]")},
        {"a short version in each of many top-level members",
         many(
             "[", [&](std::size_t i) { return "{\"" + short_version(i) + "\":[\"span\"]}"; }, "]")},
        {"short versions of one build type",
         many(
             "{\"release\":{",
             [&](std::size_t i) { return "\"" + short_version(i) + "\":[\"span\"]"; }, "}}")},
        {"short versions with an id given alone",
         many(
             "{\"release\":{",
             [&](std::size_t i) { return "\"" + short_version(i) + "\":\"span\""; }, "}}")},
    };
    for (auto const& s : shapes) {
        SCOPED_TRACE(s.name);
        meter::reset();
        std::size_t const base = meter::live;
        std::size_t left_out = 0;
        core::fw_source::read_manifest(s.text.c_str(), {}, &left_out);
        std::size_t const held = meter::peak_above(base);
        EXPECT_LE(held, 5 * s.text.size()) << s.text.size() << " bytes held " << held;
    }
}

// What a walk of the parsed document gives, as the listing was read before
// it was read while parsing.
core::fw_listing walked(char const* text, core::fw_listing const& local) {
    core::fw_listing remote;
    auto const document = nlohmann::json::parse(text);
    for (auto const& [type_key, versions] : document.items()) {
        bool const beta = type_key == "beta";
        for (auto const& [version_key, ids] : versions.items()) {
            core::fw_version version;
            if (!version.load(version_key + (beta ? " (beta)" : "")))
                continue;
            auto const held = local.find(version);
            std::unordered_set<std::string> offered;
            for (auto const& element : ids) {
                auto id = element.get<std::string>();
                if (!core::fw_source::is_known_dist_id(id) ||
                    (held != local.end() && held->second.count(id)))
                    continue;
                offered.insert(std::move(id));
            }
            if (!offered.empty())
                remote.try_emplace(version, std::move(offered));
        }
    }
    return remote;
}

// Small manifests of every shape the levels can take: objects, arrays and
// single values at each, repeated keys, unknown build types, keys that are
// no version, ids of every type.
class manifest_maker {
public:
    explicit manifest_maker(unsigned seed) : random(seed) {}

    std::string top() {
        switch (pick(6)) {
        case 0:
            return list([&] { return versions(); });
        case 1:
            return scalar();
        default:
            return object({"release", "beta", "nightly", "release", "beta"},
                          [&] { return versions(); });
        }
    }

private:
    std::string versions() {
        switch (pick(6)) {
        case 0:
            return list([&] { return ids(); });
        case 1:
            return scalar();
        default:
            return object({"3.1", "3.1.0.0", "3.2", "2.0.1.7", "word", "1.2.3", "3.1", "3.2"},
                          [&] { return ids(); });
        }
    }
    std::string ids() {
        switch (pick(8)) {
        case 0:
            return scalar();
        case 1:
            return "null";
        case 2:
            return "\"onyx3\"";
        case 3: {
            // Keys of their own: a repeated key among ids is not made.
            std::string text = "{";
            int const n = pick(4);
            for (int i = 0; i < n; ++i)
                text += (i ? "," : "") + ("\"k" + std::to_string(i) + "\":") + element();
            return text + "}";
        }
        default:
            return list([&] { return element(); });
        }
    }
    std::string element() {
        static char const* const elements[] = {"\"onyx3\"", "\"span\"",  "\"vela2b\"", "\"nokind\"",
                                               "\"onyx3\"", "\"span\"",  "1",          "null",
                                               "[]",        "{\"a\":1}", "true"};
        // Mostly texts: a manifest with a wrong id lists nothing.
        return pick(10) < 8 ? elements[pick(6)] : elements[6 + pick(5)];
    }
    std::string scalar() {
        static char const* const scalars[] = {"1", "\"3.1\"", "null", "false", "\"onyx3\""};
        return scalars[pick(5)];
    }
    template <class Value> std::string list(Value value) {
        std::string text = "[";
        int const n = pick(4);
        for (int i = 0; i < n; ++i)
            text += (i ? "," : "") + value();
        return text + "]";
    }
    template <class Value> std::string object(std::vector<char const*> const& keys, Value value) {
        std::string text = "{";
        int const n = pick(5);
        for (int i = 0; i < n; ++i)
            text += (i ? ",\"" : "\"") + std::string(keys[pick(static_cast<int>(keys.size()))]) +
                    "\":" + value();
        return text + "}";
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }

    std::mt19937 random;
};

TEST(ManifestProbe, ReadWhileParsedAsTheDocumentWalked) {
    core::fw_listing local;
    core::fw_version held;
    ASSERT_TRUE(held.load("3.1.0.0"));
    local[held] = {"span"};
    manifest_maker make(79);
    int listed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::string const text = make.top();
        SCOPED_TRACE(text);
        std::optional<core::fw_listing> expected;
        std::optional<core::fw_listing> seen;
        try {
            expected = walked(text.c_str(), local);
        } catch (nlohmann::json::exception const&) {
        }
        try {
            seen = core::fw_source::read_manifest(text.c_str(), local);
        } catch (nlohmann::json::exception const&) {
        }
        ASSERT_EQ(seen.has_value(), expected.has_value());
        if (!expected)
            continue;
        ASSERT_EQ(seen->size(), expected->size());
        for (auto s = seen->begin(), e = expected->begin(); e != expected->end(); ++s, ++e) {
            ASSERT_EQ(s->first, e->first);
            ASSERT_EQ(s->first.type, e->first.type);
            ASSERT_EQ(s->second, e->second);
        }
        listed += expected->empty() ? 0 : 1;
    }
    // The shapes reach listings, not only refusals.
    EXPECT_GT(listed, 400);
}

} // namespace
