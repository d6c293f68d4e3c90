#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>

namespace qor::core {

// A package being written into a version folder under a hidden name of the
// store's own (".<id>.bin.pivotdesk-partial-" and six characters), which the
// store never lists and no name a person gives a file is taken for. Its writer holds a lock on it,
// so a store opening meanwhile (each discovery opens one) tells it from one that an ended program
// left behind.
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
    // Appends the bytes; false once a write failed, the reason in
    // write_error() (no space left on the disk, say).
    bool write(char const* data, std::size_t length);
    // The same as a stream, for writers that take one.
    std::ostream& stream();
    std::error_code const& write_error() const { return write_failure; }
    // Renames it over `target`; it is no longer removed.
    bool keep_as(std::filesystem::path const& target, std::error_code& ec);

    // Is this a name partial_file gives, for a supported kind's id?
    static bool is_partial_name(std::string const& file_name);
    // Removes the partial files in the version folders of `store` that no
    // writer holds; nothing else is touched.
    static void remove_abandoned(std::filesystem::path const& store);

private:
    class buffer;

    std::filesystem::path name;
    std::error_code failure;
    std::error_code write_failure;
    std::unique_ptr<buffer> out_buffer;
    std::unique_ptr<std::ostream> out;
    int fd = -1;
    bool kept = false;
};

} // namespace qor::core
