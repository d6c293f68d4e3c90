#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qor::core {

// Directories. The executable's directory is found at the first call (the
// program's start) and kept: the program's file may be replaced or removed
// while it runs. The root directory when /proc/self/exe cannot be read.
std::filesystem::path get_exe_dir();
// Beside the executable's directory, not normalised: <exe dir>/../res.
std::filesystem::path get_app_resource_dir();
// $HOME/.qor/pd/res, or the application resource directory when HOME is
// unset or empty.
std::filesystem::path get_resource_dir();

// Process rights
bool running_as_root();
bool has_capture_perms();
bool host_has_udev_rules();

// Files. The checks ask the kernel for the effective user's access.
bool is_readable(std::filesystem::path const& path);
bool is_writable(std::filesystem::path const& path);
bool read_file(std::filesystem::path const& path, std::vector<unsigned char>& out);
bool read_file(std::filesystem::path const& path, std::vector<char>& out);
bool delete_directory(std::filesystem::path const& path);

// Hashes
std::uint32_t hash_djb2(std::string_view const& text);
// CRC-32 of IEEE 802.3; pass a previous result as `crc` to continue it.
std::uint32_t crc32(unsigned crc, unsigned char const* data, unsigned len);

// Text. The views of split point into the given text.
std::vector<std::string_view> split(char const* text, char separator);
std::vector<std::string_view> split(std::string const& text, char separator);
bool is_int(std::string const& text);
bool is_uint(std::string const& text);
std::int64_t time_since_epoch();
char const* fmt_bool(bool value);
std::string fmt_table(std::vector<std::vector<std::string>> const& rows, int gap);
std::string fmt_hex(unsigned char const* data, int len);

} // namespace qor::core
