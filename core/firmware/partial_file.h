#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace qor::core {

// A package being written into a version folder under a hidden name of the
// store's own (".<id>.bin." and six characters), which the store never
// lists. Its writer holds a lock on it, so a store opening meanwhile (each
// discovery opens one) tells it from one that an ended program left behind.
class partial_file {
public:
    partial_file(std::filesystem::path const& folder, std::string const& id);
    // Removes the file unless it was kept.
    ~partial_file();
    partial_file(partial_file const&) = delete;
    partial_file& operator=(partial_file const&) = delete;

    // False, with the reason in error(), when it could not be made.
    bool ok() const { return fd >= 0; }
    std::error_code const& error() const { return failure; }
    std::filesystem::path const& path() const { return name; }
    // Renames it over `target`; it is no longer removed.
    bool keep_as(std::filesystem::path const& target, std::error_code& ec);

    // Is this a name partial_file gives, for a supported kind's id?
    static bool is_partial_name(std::string const& file_name);
    // Removes the partial files in the version folders of `store` that no
    // writer holds; nothing else is touched.
    static void remove_abandoned(std::filesystem::path const& store);

private:
    std::filesystem::path name;
    std::error_code failure;
    int fd = -1;
    bool kept = false;
};

} // namespace qor::core
