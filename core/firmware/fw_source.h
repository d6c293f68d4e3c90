#pragma once

#include "core/firmware/fw_extract.h"
#include "core/fw_version.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace qor::core {

class curl;
class event_manager;

// The firmware distribution server of this deployment, unless configured.
inline constexpr char const* DEFAULT_FW_DIST_REPO = "https://firmware.quorvane.invalid/pivotdesk/";

// Versions with the distribution ids held (or offered) for each, newest first.
using fw_listing = std::map<fw_version, std::unordered_set<std::string>, std::greater<fw_version>>;

// The firmware store: packages shipped with the program (the application
// resource directory's "firmware" folder) and those the user downloaded or
// imported (the per-user one), one folder per version, one package per
// distribution id. Nothing is cached: every call rescans the folders.
class fw_source {
public:
    // Bytes received of one package and its expected length.
    using progress_function = std::function<void(std::uint64_t, std::uint64_t)>;

    // Creates the per-user store folder when it is missing. The client and the
    // event manager serve the remote side only; both may be null.
    fw_source(curl* client, event_manager* events, std::string base_url);

    // Both stores; a version held in both lists the ids of either.
    fw_listing get_local_files() const;
    // Adds the packages of one store folder to `listing`.
    static void get_local_files(std::filesystem::path const& folder, fw_listing& listing);
    // The zero version when nothing matches.
    fw_version get_latest_local() const;
    fw_version get_latest_local(char const* dist_id) const;
    // The newest shipped version, fixed at construction.
    fw_version const& app_version() const { return app_version_; }

    // The package, or one without images when it is missing or does not
    // load (or `progress` stopped it). Every listed package is found,
    // whichever store or folder holds it. It reads every image: the window's
    // thread asks get_chip_versions instead.
    fw_extract get_firmware(char const* dist_id, fw_version const& version,
                            fw_extract::load_progress const& progress = {}) const;
    std::unordered_map<std::uint32_t, fw_version>
    get_chip_versions(char const* dist_id, fw_version const& version,
                      fw_extract::load_progress const& progress = {}) const;

    // Codes of import_firmware.
    enum import_result : int {
        imported = 0,
        not_a_package = 1,
        unknown_kind = 2,
        already_present = 3,
        copy_failed = 4,
    };
    // Copies a package file into the per-user store; the outs name the
    // package (also when it is refused as present) and the failure.
    int import_firmware(std::filesystem::path const& source, bool overwrite,
                        std::string* dist_id = nullptr, fw_version* version = nullptr,
                        std::string* error = nullptr) const;
    // Deletes the package the per-user store holds under its own name;
    // the user's other copies and the shipped packages stay.
    void remove_firmware(char const* dist_id, fw_version const& version) const;

    // The longest manifest read: it is held in memory.
    static constexpr std::uint64_t manifest_limit = 4u << 20;
    // The longest a manifest fetch may take, however steadily it trickles.
    static constexpr std::chrono::seconds manifest_deadline{30};
    // Asked during each transfer; true ends it as a failure.
    using stop_function = std::function<bool()>;

    // Of each package, the versions a manifest lists at most (the newest).
    static constexpr std::size_t versions_per_package = 2000;

    // The server's versions with the ids the local store lacks; empty (and
    // reported) when the manifest cannot be had or read (an HTTP error
    // among them), with the cause in `error` when given (cleared on
    // success). `left_out` counts the versions beyond versions_per_package
    // that were left out (reported too).
    fw_listing get_remote_files(stop_function const& stop = {}, std::string* error = nullptr,
                                std::size_t* left_out = nullptr) const;
    // The walk of a manifest's text against a local listing; throws the JSON
    // library's exceptions for text that is no manifest.
    static fw_listing read_manifest(char const* text, fw_listing const& local,
                                    std::size_t* left_out = nullptr);
    // What is said of versions left out of a manifest.
    static std::string left_out_text(std::size_t left_out);
    bool get_download_size(char const* dist_id, fw_version const& version, std::uint64_t& size,
                           stop_function const& stop = {}) const;
    // Into the application store when `app_store`, else the per-user one.
    // Only a package that loads and carries the asked version is kept.
    bool download_firmware(char const* dist_id, fw_version const& version,
                           progress_function const& progress, bool app_store,
                           stop_function const& stop = {}) const;

    // Is this the distribution id of a supported device kind?
    static bool is_known_dist_id(std::string const& id);

private:
    std::string package_url(std::string const& id, fw_version const& version) const;
    void report(std::string const& text) const;

    curl* client;
    // The client serves one request at a time, whichever thread asks.
    mutable std::mutex client_use;
    event_manager* events;
    fw_version app_version_;
    std::string base_url;
};

} // namespace qor::core
