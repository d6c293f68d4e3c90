#include "core/firmware/fw_source.h"

#include "core/device/device.h"
#include "core/firmware/partial_file.h"
#include "core/utils.h"

#include <fstream>
#include <vector>

namespace qor::core {

namespace {

namespace fs = std::filesystem;

fs::path user_store() {
    return get_resource_dir() / "firmware";
}

fs::path app_store() {
    return get_app_resource_dir() / "firmware";
}

// The entries of a folder; none when it is missing or cannot be listed.
std::vector<fs::path> entries_of(fs::path const& folder) {
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        entries.push_back(it->path());
    }
    return entries;
}

bool is_folder(fs::path const& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool present(fs::path const& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A package a version folder holds: recognised by its header, of the
// folder's version, named after a supported kind. Gives the header's version.
bool accepted(fs::path const& file, fw_version const& folder_version, fw_version& version) {
    fw_extract_header header{};
    if (!fw_extract::is_fw_extract(file, &header) || header.version() != folder_version ||
        !fw_source::is_known_dist_id(file.stem().string())) {
        return false;
    }
    version = header.version();
    return true;
}

// Every file that may hold the package of that id and version, in the order
// they are tried: the store the version belongs to before the other, the
// folder named as the store names it before others of the same numbers,
// "<id>.bin" before other endings. Only files the listing accepts.
std::vector<fs::path> package_candidates(std::vector<fs::path> const& roots, std::string const& id,
                                         fw_version const& version) {
    std::vector<fs::path> found;
    for (auto const& root : roots) {
        std::vector<fs::path> folders{root / version.to_string()};
        for (auto const& entry : entries_of(root)) {
            fw_version named;
            if (entry.filename() != version.to_string() && named.load(entry.filename().string()) &&
                named == version) {
                folders.push_back(entry);
            }
        }
        for (auto const& folder : folders) {
            std::vector<fs::path> files{folder / (id + ".bin")};
            for (auto const& entry : entries_of(folder)) {
                if (entry.stem() == id && entry.filename() != id + ".bin") {
                    files.push_back(entry);
                }
            }
            for (auto const& file : files) {
                fw_version held;
                if (accepted(file, version, held)) {
                    found.push_back(file);
                }
            }
        }
    }
    return found;
}

} // namespace

bool fw_source::is_known_dist_id(std::string const& id) {
    return device::is_known_dist_id(id);
}

fw_source::fw_source(curl* client, event_manager* events, std::string base_url)
    : client(client), events(events), base_url(std::move(base_url)) {
    std::error_code ec;
    if (!present(user_store())) {
        // A store that cannot be made lists nothing; imports say why.
        fs::create_directories(user_store(), ec);
    }
    // Copies and downloads cut off by an ended program.
    partial_file::remove_abandoned(user_store());
    fw_listing shipped;
    get_local_files(app_store(), shipped);
    if (!shipped.empty()) {
        app_version_ = shipped.begin()->first;
    }
}

void fw_source::get_local_files(fs::path const& folder, fw_listing& listing) {
    for (auto const& entry : entries_of(folder)) {
        fw_version version;
        if (!version.load(entry.filename().string()) || !is_folder(entry)) {
            continue;
        }
        version.type = fw_build_type::release;
        std::unordered_set<std::string> ids;
        for (auto const& file : entries_of(entry)) {
            fw_version held;
            if (accepted(file, version, held)) {
                version.type = held.type;
                ids.insert(file.stem().string());
            }
        }
        if (!ids.empty()) {
            // Folders of the same numbers, in either store, add up: each id
            // listed is one get_firmware finds.
            listing.try_emplace(version).first->second.merge(ids);
        }
    }
}

fw_listing fw_source::get_local_files() const {
    fw_listing listing;
    get_local_files(user_store(), listing);
    get_local_files(app_store(), listing);
    return listing;
}

fw_version fw_source::get_latest_local() const {
    auto const listing = get_local_files();
    return listing.empty() ? fw_version{} : listing.begin()->first;
}

fw_version fw_source::get_latest_local(char const* dist_id) const {
    for (auto const& [version, ids] : get_local_files()) {
        if (ids.count(dist_id) != 0) {
            return version;
        }
    }
    return {};
}

fw_extract fw_source::get_firmware(char const* dist_id, fw_version const& version,
                                   fw_extract::load_progress const& progress) const {
    auto const roots = version == app_version_ ? std::vector{app_store(), user_store()}
                                               : std::vector{user_store(), app_store()};
    for (auto const& file : package_candidates(roots, dist_id, version)) {
        fw_extract package;
        if (package.load(file, progress)) {
            return package;
        }
    }
    return {};
}

std::unordered_map<std::uint32_t, fw_version>
fw_source::get_chip_versions(char const* dist_id, fw_version const& version,
                             fw_extract::load_progress const& progress) const {
    auto const roots = version == app_version_ ? std::vector{app_store(), user_store()}
                                               : std::vector{user_store(), app_store()};
    auto const files = package_candidates(roots, dist_id, version);
    return files.empty() ? std::unordered_map<std::uint32_t, fw_version>{}
                         : fw_extract::get_chip_versions(files.front(), progress);
}

int fw_source::import_firmware(fs::path const& source, bool overwrite, std::string* dist_id,
                               fw_version* version, std::string* error) const {
    fw_extract_header header{};
    fw_extract package;
    if (!fw_extract::is_fw_extract(source, &header) || !package.load(source)) {
        return not_a_package;
    }
    std::string const stem = source.stem().string();
    if (!is_known_dist_id(stem)) {
        return unknown_kind;
    }
    fw_version const held = header.version();
    fs::path const folder = user_store() / held.to_string();
    fs::path const target = folder / (stem + ".bin");
    if (dist_id != nullptr) {
        *dist_id = stem;
    }
    if (version != nullptr) {
        *version = held;
    }
    if (!overwrite && present(target)) {
        return already_present;
    }
    auto fail = [error](std::error_code const& ec) {
        if (error != nullptr) {
            *error = ec.message();
        }
        return copy_failed;
    };
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        return fail(ec);
    }
    // Copied beside the target under a name the store never lists, then
    // renamed over it: a failed copy leaves any earlier package whole.
    partial_file temporary(folder, stem);
    if (!temporary.ok()) {
        return fail(temporary.error());
    }
    // Copied by the partial file's own writes, so a failure keeps its cause
    // (no space left, say) rather than a generic one.
    std::ifstream in(source, std::ios::binary);
    std::vector<char> piece(1 << 16);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        if (in.gcount() > 0 &&
            !temporary.write(piece.data(), static_cast<std::size_t>(in.gcount()))) {
            return fail(temporary.write_error());
        }
    }
    if (!in.eof()) {
        return fail(std::make_error_code(std::errc::io_error));
    }
    if (!temporary.keep_as(target, ec)) {
        return fail(ec);
    }
    return imported;
}

void fw_source::remove_firmware(char const* dist_id, fw_version const& version) const {
    // Only the file the store writes for that package and version: copies
    // the user keeps beside it (another ending, a folder of another name)
    // and the shipped store stay.
    std::error_code ec;
    fs::path const named = user_store() / version.to_string() / (std::string(dist_id) + ".bin");
    if (fs::is_regular_file(named, ec)) {
        fs::remove(named, ec);
    }
}

} // namespace qor::core
