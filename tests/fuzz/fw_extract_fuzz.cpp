// Firmware extract files come from outside (downloads, imports): no input may
// crash the three readers, and they must agree with each other.
#include "core/firmware/fw_extract.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The readers take paths: one memory-backed file, rewritten for each input.
std::string const& input_path() {
    static std::string const path = [] {
        int const fd = ::memfd_create("fw_extract_fuzz", 0);
        if (fd < 0)
            std::abort();
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

int input_fd() {
    return std::stoi(input_path().substr(std::string("/proc/self/fd/").size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    int const fd = input_fd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();

    using qor::core::fw_extract;
    qor::core::fw_extract_header header{};
    bool const recognised = fw_extract::is_fw_extract(input_path(), &header);
    auto const listed = fw_extract::get_chip_versions(input_path());
    fw_extract extract;
    bool const loaded = extract.load(input_path());

    if (recognised != (size > 12 && data[0] == 'F' && data[1] == 'W'))
        std::abort();
    if (loaded) {
        // A package that loads is recognised and lists chips exactly when it
        // serves images (the listing keeps a key's first version, loading its last).
        if (!recognised || static_cast<bool>(extract) != !listed.empty())
            std::abort();
        if (extract.get_version().major != data[11] || extract.get_version().build != data[8])
            std::abort();
    } else if (static_cast<bool>(extract)) {
        std::abort();
    }
    return 0;
}
