// The remote side of the firmware store: the distribution server's manifest,
// package sizes and downloads.
#include "core/curl.h"
#include "core/event_manager.h"
#include "core/firmware/fw_source.h"
#include "core/firmware/partial_file.h"
#include "core/utils.h"

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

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

} // namespace

void fw_source::report(std::string const& text) const {
    if (events != nullptr) {
        events->add_event(text, event_level::info);
    }
}

std::string fw_source::package_url(std::string const& id, fw_version const& version) const {
    return base_url + "fw/" + layout + "/" + build_type_name(version.type) + "/" +
           version.to_string() + "/" + id;
}

fw_listing fw_source::read_manifest(char const* text, fw_listing const& local) {
    fw_listing remote;
    auto const document = nlohmann::json::parse(text);
    for (auto const& [type_key, versions] : document.items()) {
        auto const named = FW_STRING_BUILD_TYPE_MAP.find(type_key);
        fw_build_type const type =
            named == FW_STRING_BUILD_TYPE_MAP.end() ? fw_build_type::release : named->second;
        for (auto const& [version_key, ids] : versions.items()) {
            fw_version version;
            if (!version.load(version_key + (type == fw_build_type::beta ? " (beta)" : ""))) {
                continue;
            }
            auto const held = local.find(version);
            std::unordered_set<std::string> offered;
            for (auto const& element : ids) {
                auto id = element.get<std::string>();
                // Only ids of supported kinds ever become a path or a URL.
                if (!is_known_dist_id(id) || (held != local.end() && held->second.count(id))) {
                    continue;
                }
                offered.insert(std::move(id));
            }
            if (!offered.empty()) {
                remote.try_emplace(version, std::move(offered));
            }
        }
    }
    return remote;
}

fw_listing fw_source::get_remote_files(stop_function const& stop) const {
    if (client == nullptr) {
        report("Failed to retrieve manifest");
        report("Curl error: No HTTPS client is available");
        return {};
    }
    curl::result fetched;
    {
        std::lock_guard const one_request(client_use);
        fetched = client->get(base_url + "fw/" + layout + "/manifest.json", nullptr,
                              {manifest_limit, manifest_deadline, stop});
    }
    if (!fetched.success) {
        report("Failed to retrieve manifest");
        report("Curl error: " + fetched.error);
        return {};
    }
    fetched.data.push_back(0);
    try {
        return read_manifest(reinterpret_cast<char const*>(fetched.data.data()), get_local_files());
    } catch (nlohmann::json::exception const& e) {
        report(std::string("Malformed manifest JSON error: ") + e.what());
        return {};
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
    curl::result asked;
    {
        std::lock_guard const one_request(client_use);
        asked = client->get_size(package_url(dist_id, version), length,
                                 {curl::unlimited, std::chrono::milliseconds(0), stop});
    }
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
    std::error_code ec;
    if (!fs::is_directory(folder, ec) && !fs::create_directories(folder, ec)) {
        report("Unable to create firmware folder " + folder.string() + ": " + ec.message());
        return false;
    }
    // The package arrives under a hidden name whose stem is no id, so the
    // store never lists a package that is still arriving or was cut off; only
    // a checked package takes its real name.
    partial_file temporary(folder, id);
    if (!temporary.ok()) {
        report("Unable to write firmware file in " + folder.string() + ": " +
               temporary.error().message());
        return false;
    }
    std::string const written = temporary.path().string();
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    if (!out) {
        report("Unable to write firmware file " + written);
        return false;
    }
    // Nothing beyond what a package can hold reaches the disk.
    curl::result fetched;
    {
        std::lock_guard const one_request(client_use);
        fetched = client->get(package_url(id, version), out, progress,
                              {fw_extract::max_size, std::chrono::milliseconds(0), stop});
    }
    out.close();
    if (!fetched.success) {
        report("Curl error: " + fetched.error);
        return false;
    }
    if (!is_success_status(fetched.status)) {
        report("Curl error: HTTP status " + std::to_string(fetched.status));
        return false;
    }
    if (out.fail()) {
        report("Unable to write firmware file " + written);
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
