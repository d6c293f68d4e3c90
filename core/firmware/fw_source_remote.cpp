// The remote side of the firmware store: the distribution server's manifest,
// package sizes and downloads.
#include "core/curl.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "core/firmware/partial_file.h"
#include "core/firmware/remote_limits.h"
#include "core/model_registry.h"
#include "core/utils.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <thread>

namespace qor::core {

namespace {

namespace fs = std::filesystem;

std::map<fw_build_type, std::string> const FW_BUILD_TYPE_STRING_MAP = {
    {fw_build_type::release, "release"},
    {fw_build_type::beta, "beta"},
};
std::map<std::string, fw_build_type> const FW_STRING_BUILD_TYPE_MAP = {
    {"release", fw_build_type::release},
    {"beta", fw_build_type::beta},
};

constexpr char const* layout = "2";

std::string build_type_name(fw_build_type type) {
    auto const found = FW_BUILD_TYPE_STRING_MAP.find(type);
    return found == FW_BUILD_TYPE_STRING_MAP.end() ? "release" : found->second;
}

bool is_success_status(long status) {
    return status >= 200 && status <= 299;
}

// The distribution ids of the supported kinds, each once: while a manifest
// is read, the ids of a version are a mask over them.
constexpr std::size_t max_known_ids = 64;
using id_mask = std::bitset<max_known_ids>;

constexpr std::size_t distinct_dist_ids() {
    std::size_t count = 0;
    for (std::size_t i = 0; i < std::size(model_rows); ++i) {
        bool seen = model_rows[i].fw_dist_id == nullptr;
        for (std::size_t j = 0; j < i && !seen; ++j) {
            seen = model_rows[j].fw_dist_id != nullptr &&
                   std::string_view(model_rows[j].fw_dist_id) == model_rows[i].fw_dist_id;
        }
        count += seen ? 0 : 1;
    }
    return count;
}
static_assert(distinct_dist_ids() <= max_known_ids, "a manifest's id mask holds every kind");

std::vector<std::string> const& known_ids() {
    static std::vector<std::string> const ids = [] {
        std::vector<std::string> found;
        for (auto const& row : model_rows) {
            if (row.fw_dist_id != nullptr &&
                std::find(found.begin(), found.end(), row.fw_dist_id) == found.end()) {
                found.emplace_back(row.fw_dist_id);
            }
        }
        return found;
    }();
    return ids;
}

// The id's place in known_ids(), or none when it names no supported kind.
std::optional<std::size_t> known_index(std::string const& id) {
    auto const& ids = known_ids();
    auto const found = std::find(ids.begin(), ids.end(), id);
    return found == ids.end()
               ? std::nullopt
               : std::optional<std::size_t>(static_cast<std::size_t>(found - ids.begin()));
}

// A manifest is three levels deep; text nested far deeper is refused before
// the parser builds a node for every level.
void check_depth(char const* text) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char const* at = text; *at != '\0'; ++at) {
        char const c = *at;
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > remote_limits::manifest_depth) {
                throw nlohmann::json::parse_error::create(
                    101, static_cast<std::size_t>(at - text) + 1,
                    "nested deeper than " + std::to_string(remote_limits::manifest_depth) +
                        " levels",
                    nullptr);
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
}

// The manifest read as it is parsed, keeping only what the listing takes:
// the ids of supported kinds under the version keys that read as versions.
// No document is built, so memory follows the listing, not the text. It
// gives what walking the parsed document would: members in key order (an
// array's by position), a later member of the same key in place of an
// earlier one, the first entry of a version listed, and a type error when
// an id of a version is no text. One difference: where a version's ids are
// an object, a member whose key repeats counts beside the earlier one, as
// keeping every key to drop it would cost what the walk saves. Each version
// read is a flat record of a few dozen bytes and its key's bytes, with no
// allocation of its own, so the walk holds less than the text it reads; of
// each package only the newest versions are listed.
class manifest_walk {
public:
    explicit manifest_walk(fw_listing const& local) : local(local) {}

    bool null() { return value("null", nullptr); }
    bool boolean(bool) { return value("boolean", nullptr); }
    bool number_integer(nlohmann::json::number_integer_t) { return value("number", nullptr); }
    bool number_unsigned(nlohmann::json::number_unsigned_t) { return value("number", nullptr); }
    bool number_float(nlohmann::json::number_float_t, std::string const&) {
        return value("number", nullptr);
    }
    bool string(std::string& text) { return value("string", &text); }
    bool binary(nlohmann::json::binary_t&) { return value("binary", nullptr); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(std::string& text) {
        if (depth <= levels) {
            frames[depth - 1].key = text;
        }
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, std::string const&, Exception const& e) {
        throw e;
    }

    // The listing, or the type error of the first id that is no text. Of
    // each id the newest `per_package` versions are kept; `left_out` counts
    // the versions that lost an id to that.
    fw_listing listing(std::size_t per_package, std::size_t& left_out) {
        settle();
        for (auto const& r : records) {
            if (r.error != 0) {
                throw nlohmann::json::type_error::create(
                    302, std::string("type must be string, but is ") + type_names[r.error],
                    nullptr);
            }
        }
        // Newest first; of one version, the first entry met.
        std::sort(records.begin(), records.end(), [this](record const& a, record const& b) {
            if (a.version != b.version) {
                return a.version > b.version;
            }
            return before(a, b);
        });
        auto const& ids = known_ids();
        std::array<std::size_t, max_known_ids> kept{};
        fw_listing remote;
        left_out = 0;
        for (std::size_t at = 0; at < records.size(); ++at) {
            if (at > 0 && records[at].version == records[at - 1].version) {
                continue;
            }
            std::unordered_set<std::string> listed;
            bool trimmed = false;
            for (std::size_t i = 0; i < ids.size(); ++i) {
                if (!records[at].ids[i]) {
                    continue;
                }
                if (kept[i] < per_package) {
                    ++kept[i];
                    listed.insert(ids[i]);
                } else {
                    trimmed = true;
                }
            }
            left_out += trimmed ? 1 : 0;
            if (!listed.empty()) {
                remote.emplace_hint(remote.end(), records[at].version, std::move(listed));
            }
        }
        return remote;
    }

private:
    // Top level, build types, versions, ids: deeper values are only ever
    // inside an id that is no text.
    static constexpr std::size_t levels = 3;
    static constexpr std::uint32_t dropped = UINT32_MAX;
    static constexpr char const* type_names[] = {"",       "null",   "boolean", "number",
                                                 "binary", "object", "array"};
    struct frame {
        bool object = false;
        std::size_t position = 0;
        std::string key;
    };
    // A version read: its top-level member (then its rank among them), its
    // key's place in `keys`, and the ids it lists.
    struct record {
        id_mask ids;
        std::uint32_t rank = 0;
        std::uint32_t key_at = 0;
        std::uint32_t key_size = 0;
        fw_version version;
        // The type of the first id that is no text, in type_names; 0 when
        // none is.
        std::uint8_t error = 0;
    };
    // A top-level member's key in `keys`.
    struct member {
        std::uint32_t key_at = 0;
        std::uint32_t key_size = 0;
    };

    std::string_view key_of(std::uint32_t at, std::uint32_t size) const {
        return std::string_view(keys).substr(at, size);
    }
    // In the order of the parsed document: by member, then by key.
    bool before(record const& a, record const& b) const {
        if (a.rank != b.rank) {
            return a.rank < b.rank;
        }
        return key_of(a.key_at, a.key_size) < key_of(b.key_at, b.key_size);
    }

    std::uint32_t append_key(std::string const& key) {
        // The fetch's cap keeps the text, so its keys, far below 4 GiB.
        auto const at = static_cast<std::uint32_t>(keys.size());
        keys += key;
        return at;
    }

    // Ranks the members, drops those a later member of the same key
    // replaced and the versions left with nothing to list, and puts the
    // rest in the document's order.
    void settle() {
        std::vector<std::uint32_t> rank_of(members_read, dropped);
        if (top_object) {
            std::vector<std::uint32_t> order(members_read);
            for (std::uint32_t i = 0; i < members_read; ++i) {
                order[i] = i;
            }
            auto const named = [this](std::uint32_t i) {
                return key_of(members[i].key_at, members[i].key_size);
            };
            std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
                auto const ka = named(a);
                auto const kb = named(b);
                return ka != kb ? ka < kb : a < b;
            });
            std::uint32_t rank = 0;
            for (std::size_t i = 0; i < order.size(); ++i) {
                if (i + 1 == order.size() || named(order[i]) != named(order[i + 1])) {
                    rank_of[order[i]] = rank++;
                }
            }
            members.clear();
            members.shrink_to_fit();
        } else {
            for (std::uint32_t i = 0; i < members_read; ++i) {
                rank_of[i] = i;
            }
        }
        for (auto& r : records) {
            r.rank = rank_of[r.rank];
        }
        rank_of.clear();
        rank_of.shrink_to_fit();
        std::size_t left = 0;
        for (auto const& r : records) {
            if (r.rank != dropped && (r.ids.any() || r.error != 0)) {
                records[left++] = r;
            }
        }
        records.resize(left);
        std::sort(records.begin(), records.end(),
                  [this](record const& a, record const& b) { return before(a, b); });
    }

    // The key of a version member; a versions array has none that reads
    // as a version.
    std::string version_key() {
        frame& f = frames[1];
        return f.object ? f.key : std::to_string(f.position++);
    }

    // A value begins at the current depth; `text` is the value of a text.
    void begin(char const* type, std::string const* text, bool container) {
        if (depth == 1) {
            // A member of the top level: a build type and its versions.
            bool const object = frames[0].object;
            top_object = object;
            std::string const& name = object ? frames[0].key : std::string();
            if (object) {
                members.push_back({append_key(name), static_cast<std::uint32_t>(name.size())});
            }
            member_at = members_read++;
            forget_keys();
            auto const named = FW_STRING_BUILD_TYPE_MAP.find(name);
            build_type = object && named != FW_STRING_BUILD_TYPE_MAP.end() ? named->second
                                                                           : fw_build_type::release;
        } else if (depth == 2) {
            // A version: its ids follow, or are this value itself.
            std::string const key = version_key();
            current.reset();
            if (!frames[1].object) {
                return;
            }
            fw_version version;
            if (!version.load(key + (build_type == fw_build_type::beta ? " (beta)" : ""))) {
                return;
            }
            current = record{};
            current->rank = member_at;
            current->version = version;
            current_key = key;
            if (!container && std::string_view(type) != "null") {
                id(type, text);
            }
            if (!container) {
                finish_version();
            }
        } else if (depth == 3 && current) {
            id(container ? (opening_object ? "object" : "array") : type, text);
        }
    }

    // `type` is one of type_names.
    void id(char const* type, std::string const* text) {
        if (text == nullptr) {
            if (current->error == 0) {
                for (std::size_t i = 1; i < std::size(type_names); ++i) {
                    if (std::string_view(type_names[i]) == type) {
                        current->error = static_cast<std::uint8_t>(i);
                    }
                }
            }
            return;
        }
        auto const held = local.find(current->version);
        // Only ids of supported kinds ever become a path or a URL.
        auto const index = known_index(*text);
        if (index && (held == local.end() || held->second.count(*text) == 0)) {
            current->ids.set(*index);
        }
    }

    // A later entry of the same key takes an earlier one's place; an empty
    // one leaves the key with nothing to list.
    void finish_version() {
        record& found = find_key(current_key);
        bool const listed = current->ids.any() || current->error != 0;
        if (&found != &missing) {
            found.ids = current->ids;
            found.error = current->error;
        } else if (listed) {
            current->key_size = static_cast<std::uint32_t>(current_key.size());
            current->key_at = append_key(current_key);
            records.push_back(*current);
            remember_key(records.size() - 1);
        }
        current.reset();
    }

    // The version keys of the member being read, as an open-addressed table
    // of their records' places (plus one; zero is a free slot).
    std::size_t slot_of(std::string_view key) const {
        return std::hash<std::string_view>{}(key) & (slots.size() - 1);
    }
    record& find_key(std::string const& key) {
        for (std::size_t at = slot_of(key); slots[at] != 0; at = (at + 1) & (slots.size() - 1)) {
            record& r = records[slots[at] - 1];
            if (key_of(r.key_at, r.key_size) == key) {
                return r;
            }
        }
        return missing;
    }
    void remember_key(std::size_t index) {
        if (2 * (slots_used + 1) > slots.size()) {
            std::vector<std::uint32_t> const old = std::exchange(slots, {});
            slots.assign(old.size() * 2, 0);
            for (std::uint32_t const held : old) {
                if (held != 0) {
                    place(held);
                }
            }
        }
        place(static_cast<std::uint32_t>(index + 1));
        ++slots_used;
    }
    void place(std::uint32_t held) {
        record const& r = records[held - 1];
        std::size_t at = slot_of(key_of(r.key_at, r.key_size));
        while (slots[at] != 0) {
            at = (at + 1) & (slots.size() - 1);
        }
        slots[at] = held;
    }
    void forget_keys() {
        if (slots_used > 0 || slots.size() != first_slots) {
            slots.assign(first_slots, 0);
        }
        slots_used = 0;
    }

    bool value(char const* type, std::string const* text) {
        begin(type, text, false);
        return true;
    }
    bool open(bool object) {
        opening_object = object;
        begin(nullptr, nullptr, true);
        if (depth < levels) {
            frames[depth] = frame{object, 0, {}};
        }
        ++depth;
        return true;
    }
    bool close() {
        --depth;
        if (depth == 2 && current) {
            finish_version();
        }
        return true;
    }

    fw_listing const& local;
    std::size_t depth = 0;
    frame frames[levels];
    bool opening_object = false;
    // The top-level members read, and the one being read, with the build
    // type it names.
    bool top_object = false;
    std::uint32_t members_read = 0;
    std::uint32_t member_at = 0;
    fw_build_type build_type = fw_build_type::release;
    // The keys of the members (when the top level is an object) and of the
    // versions, one after another; a deque grows without a copy.
    std::string keys;
    std::deque<member> members;
    std::deque<record> records;
    static constexpr std::size_t first_slots = 16;
    std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(first_slots, 0);
    std::size_t slots_used = 0;
    record missing;
    std::string current_key;
    std::optional<record> current;
};

std::atomic<long long> manifest_deadline_ms{0};

// Runs `request` once the client is free; a stop asked while another request
// holds it ends the wait, as a stopped transfer.
template <class Request>
curl::result with_client(std::mutex& use, fw_source::stop_function const& stop, Request request) {
    std::unique_lock turn(use, std::defer_lock);
    while (!turn.try_lock()) {
        if (stop && stop()) {
            curl::result stopped;
            stopped.error = "The transfer was stopped";
            return stopped;
        }
        std::this_thread::sleep_for(remote_limits::client_wait_poll);
    }
    return request();
}

} // namespace

std::chrono::milliseconds remote_limits::manifest_deadline() {
    long long const set = manifest_deadline_ms;
    return set > 0 ? std::chrono::milliseconds(set) : fw_source::manifest_deadline;
}

void remote_limits::set_manifest_deadline(std::chrono::milliseconds deadline) {
    manifest_deadline_ms = deadline.count();
}

void fw_source::report(std::string const& text) const {
    if (events != nullptr) {
        events->add_event(text, event_level::info);
    }
}

std::string fw_source::left_out_text(std::size_t left_out) {
    return "Only the newest " + std::to_string(versions_per_package) +
           " versions of each firmware are listed: " + std::to_string(left_out) +
           " older ones were left out";
}

std::string fw_source::package_url(std::string const& id, fw_version const& version) const {
    return base_url + "fw/" + layout + "/" + build_type_name(version.type) + "/" +
           version.to_string() + "/" + id;
}

fw_listing fw_source::read_manifest(char const* text, fw_listing const& local,
                                    std::size_t* left_out) {
    check_depth(text);
    manifest_walk walk(local);
    nlohmann::json::sax_parse(text, &walk);
    std::size_t trimmed = 0;
    auto listing = walk.listing(versions_per_package, trimmed);
    if (left_out != nullptr) {
        *left_out = trimmed;
    }
    return listing;
}

fw_listing fw_source::get_remote_files(stop_function const& stop, std::string* error,
                                       std::size_t* left_out) const {
    auto const failed = [error](std::string const& why) {
        if (error != nullptr) {
            *error = why;
        }
        return fw_listing{};
    };
    failed({});
    if (left_out != nullptr) {
        *left_out = 0;
    }
    if (client == nullptr) {
        report("Failed to retrieve manifest");
        report("Curl error: No HTTPS client is available");
        return failed("No HTTPS client is available");
    }
    curl::result fetched = with_client(client_use, stop, [&] {
        return client->get(base_url + "fw/" + layout + "/manifest.json", nullptr,
                           {manifest_limit, remote_limits::manifest_deadline(), stop});
    });
    if (!fetched.success) {
        report("Failed to retrieve manifest");
        report("Curl error: " + fetched.error);
        return failed(fetched.error);
    }
    // An error page is no manifest, whatever its body: the status says why.
    if (!is_success_status(fetched.status)) {
        std::string const why = "HTTP " + std::to_string(fetched.status);
        report("Failed to retrieve manifest");
        report("Server error: " + why);
        return failed(why);
    }
    fetched.data.push_back(0);
    try {
        std::size_t trimmed = 0;
        auto listing = read_manifest(reinterpret_cast<char const*>(fetched.data.data()),
                                     get_local_files(), &trimmed);
        if (trimmed > 0) {
            report(left_out_text(trimmed));
        }
        if (left_out != nullptr) {
            *left_out = trimmed;
        }
        return listing;
    } catch (nlohmann::json::exception const& e) {
        std::string const why = std::string("Malformed manifest JSON error: ") + e.what();
        report(why);
        return failed(why);
    }
}

bool fw_source::get_download_size(char const* dist_id, fw_version const& version,
                                  std::uint64_t& size, stop_function const& stop) const {
    if (!is_known_dist_id(dist_id)) {
        report(std::string("Unknown firmware distribution id: ") + dist_id);
        return false;
    }
    if (client == nullptr) {
        report("Curl error: No HTTPS client is available");
        return false;
    }
    std::uint64_t length = 0;
    curl::result const asked = with_client(client_use, stop, [&] {
        return client->get_size(package_url(dist_id, version), length,
                                {curl::unlimited, std::chrono::milliseconds(0), stop});
    });
    if (!asked.success) {
        report("Curl error: " + asked.error);
        return false;
    }
    // An error page has a length too; it is no package.
    if (!is_success_status(asked.status)) {
        report("Curl error: HTTP status " + std::to_string(asked.status));
        return false;
    }
    size = length;
    return true;
}

bool fw_source::download_firmware(char const* dist_id, fw_version const& version,
                                  progress_function const& progress, bool app_store,
                                  stop_function const& stop) const {
    std::string const id = dist_id;
    if (!is_known_dist_id(id)) {
        report("Unknown firmware distribution id: " + id);
        return false;
    }
    if (client == nullptr) {
        report("Curl error: No HTTPS client is available");
        return false;
    }
    fs::path const folder = (app_store ? get_app_resource_dir() : get_resource_dir()) / "firmware" /
                            version.to_string();
    std::string const named = id + " " + version.to_string();
    std::error_code ec;
    // Another download may make the folder meanwhile: only an error fails.
    fs::create_directories(folder, ec);
    if (!ec && !fs::is_directory(folder, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        report("Unable to create firmware folder " + folder.string() + " for " + named + ": " +
               ec.message());
        return false;
    }
    // The package arrives under a hidden name whose stem is no id, so the
    // store never lists a package that is still arriving or was cut off; only
    // a checked package takes its real name.
    partial_file temporary(folder, id);
    if (!temporary.ok()) {
        report("Unable to write firmware " + named + " into " + folder.string() + ": " +
               temporary.error().message());
        return false;
    }
    std::string const written = temporary.path().string();
    // Nothing beyond what a package can hold reaches the disk.
    curl::result const fetched = with_client(client_use, stop, [&] {
        return client->get(package_url(id, version), temporary.stream(), progress,
                           {fw_extract::max_size, std::chrono::milliseconds(0), stop});
    });
    if (!fetched.success) {
        report("Curl error: " + fetched.error);
        return false;
    }
    if (!is_success_status(fetched.status)) {
        report("Curl error: HTTP status " + std::to_string(fetched.status));
        return false;
    }
    if (temporary.write_error()) {
        report("Unable to write firmware " + named + " into " + folder.string() + ": " +
               temporary.write_error().message());
        return false;
    }
    fw_extract package;
    if (!package.load(written)) {
        report("Downloaded firmware " + id + " " + version.to_string() +
               " is not a valid firmware package");
        return false;
    }
    if (package.get_version() != version) {
        report("Downloaded firmware " + id + " has version " + package.get_version().to_string() +
               " instead of " + version.to_string());
        return false;
    }
    fs::path const target = folder / (id + ".bin");
    if (!temporary.keep_as(target, ec)) {
        report("Unable to store firmware file " + target.string() + ": " + ec.message());
        return false;
    }
    return true;
}

} // namespace qor::core
