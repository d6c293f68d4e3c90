#include "core/firmware/fw_extract.h"

#include "core/utils.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace qor::core {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t header_size = sizeof(fw_extract_header);
constexpr std::uint64_t record_header_size = 12;

// Build, patch, minor, major: the byte order of every stored version.
fw_version stored_version(std::uint8_t const* bytes) {
    return {bytes[3], bytes[2], bytes[1], bytes[0]};
}

std::uint32_t little_endian(std::uint8_t const* bytes) {
    return std::uint32_t{bytes[0]} | (std::uint32_t{bytes[1]} << 8) |
           (std::uint32_t{bytes[2]} << 16) | (std::uint32_t{bytes[3]} << 24);
}

// The file's size when it can hold a header and lies inside the format
// (under 4 GiB); 0 otherwise. Refusals of the file system are no error.
std::uint64_t usable_size(fs::path const& path) {
    if (!is_readable(path)) {
        return 0;
    }
    std::error_code ec;
    auto const size = fs::file_size(path, ec);
    if (ec || size <= header_size - 1 || size > fw_extract::max_size) {
        return 0;
    }
    return size;
}

bool read_exactly(std::ifstream& in, void* into, std::uint64_t count) {
    return count == 0 ||
           in.read(static_cast<char*>(into), static_cast<std::streamsize>(count)).good();
}

// What a load reads between two calls of its progress.
constexpr std::uint64_t load_piece = 4u << 20;
// The records the chip table's walk reads between two calls of its progress.
constexpr std::uint64_t records_between_progress = 1024;
// Images shorter than this are read past rather than sought over.
constexpr std::uint64_t short_skip = 4096;

std::uint32_t crc_of(std::uint32_t crc, void const* data, std::uint64_t count) {
    return core::crc32(crc, static_cast<unsigned char const*>(data), static_cast<unsigned>(count));
}

} // namespace

fw_version fw_extract_header::version() const {
    fw_version v{major, minor, patch, build};
    v.type = type == 1 ? fw_build_type::beta : fw_build_type::release;
    return v;
}

// The file is read once: each image straight into its own buffer, the CRC
// following along, so a package costs no more than reading it.
bool fw_extract::load(fs::path const& path, load_progress const& progress) {
    chips.clear();
    auto const size = usable_size(path);
    if (size == 0) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    fw_extract_header header{};
    if (!in || !read_exactly(in, &header, header_size) || header.magic[0] != 'F' ||
        header.magic[1] != 'W') {
        return false;
    }
    std::uint32_t const stored_crc = little_endian(header.crc);
    version = stored_version(&header.build);
    std::memset(header.crc, 0, sizeof header.crc);
    std::uint32_t crc = crc_of(0, &header, header_size);
    auto const told = [&](std::uint64_t position) {
        return !progress || progress(position, size);
    };

    decltype(chips) read;
    for (std::uint64_t position = header_size; position < size;) {
        std::uint64_t const left = size - position;
        std::uint8_t record[record_header_size];
        if (left < record_header_size || !read_exactly(in, record, record_header_size)) {
            return false;
        }
        std::uint64_t const length = little_endian(record + 8);
        if (length > left - record_header_size) {
            return false;
        }
        crc = crc_of(crc, record, record_header_size);
        position += record_header_size;
        chip_binary chip{std::vector<std::uint8_t>(length), stored_version(record + 4)};
        for (std::uint64_t done = 0; done < length;) {
            std::uint64_t const piece = std::min(load_piece, length - done);
            if (!told(position) || !read_exactly(in, chip.image.data() + done, piece)) {
                return false;
            }
            crc = crc_of(crc, chip.image.data() + done, piece);
            done += piece;
            position += piece;
        }
        read.insert_or_assign(little_endian(record), std::move(chip));
    }
    if (crc != stored_crc || !told(size)) {
        return false;
    }
    chips = std::move(read);
    return true;
}

bool fw_extract::get_fw(std::string const& image_name, std::vector<std::uint8_t>& image) const {
    auto const found = chips.find(hash_djb2(image_name));
    if (found == chips.end()) {
        return false;
    }
    image = found->second.image;
    return true;
}

bool fw_extract::get_chip_version(std::string const& image_name, fw_version& version) const {
    auto const found = chips.find(hash_djb2(image_name));
    if (found == chips.end()) {
        return false;
    }
    version = found->second.version;
    return true;
}

bool fw_extract::is_fw_extract(fs::path const& path, fw_extract_header* header) {
    if (usable_size(path) == 0) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    fw_extract_header read{};
    if (!in || !read_exactly(in, &read, header_size)) {
        return false;
    }
    if (header != nullptr) {
        *header = read;
    }
    return read.magic[0] == 'F' && read.magic[1] == 'W';
}

std::unordered_map<std::uint32_t, fw_version>
fw_extract::get_chip_versions(fs::path const& path, load_progress const& progress) {
    std::unordered_map<std::uint32_t, fw_version> versions;
    auto const size = usable_size(path);
    if (size == 0) {
        return versions;
    }
    std::ifstream in(path, std::ios::binary);
    fw_extract_header header{};
    if (!in || !read_exactly(in, &header, header_size)) {
        return versions;
    }
    auto const type = header.version().type;
    std::uint64_t records = 0;
    for (std::uint64_t position = header_size; position < size;) {
        if (progress && ++records % records_between_progress == 0 && !progress(position, size)) {
            return {};
        }
        std::uint64_t const left = size - position;
        std::uint8_t record[record_header_size];
        if (left < record_header_size || !read_exactly(in, record, record_header_size)) {
            return {};
        }
        std::uint64_t const length = little_endian(record + 8);
        if (length > left - record_header_size) {
            return {};
        }
        fw_version chip = stored_version(record + 4);
        chip.type = type;
        versions.emplace(little_endian(record), chip);
        // A seek drops what the stream has buffered: short images are read
        // past instead, so that records of tiny images cost no system call.
        if (length < short_skip ? !in.ignore(static_cast<std::streamsize>(length))
                                : !in.seekg(static_cast<std::streamoff>(length), std::ios::cur)) {
            return {};
        }
        position += record_header_size + length;
    }
    return versions;
}

} // namespace qor::core
