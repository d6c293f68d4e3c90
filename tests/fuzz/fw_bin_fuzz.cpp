// FW.bin bundles are named on the command line and read on the flash
// thread: no input may crash the reader or make it allocate beyond the
// file, and every lookup after a load stays inside it.
#include "qorzen/bootloader/fw_bin.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// The reader takes a path: one memory-backed file, rewritten for each input.
int input_fd() {
    static int const fd = [] {
        int const made = ::memfd_create("fw_bin_fuzz", 0);
        if (made < 0)
            std::abort();
        return made;
    }();
    return fd;
}

char const* const names[] = {
    "VELTessel2_SW_bin_p1",
    "VELTessel_SG2_FFG_SW_bin",
    "VELBrontal_USBz_Z7010_SW_bin",
    "tbus44_core_kxf",
    "onyx2_core",
    "tessel2_sysmon_kxf",
    "VELTessel2_SW_Version_Major",
    "a",
    "",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    int const fd = input_fd();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        std::abort();
    qorzen::Bootloader::FWBin bundle;
    if (!bundle.load("/proc/self/fd/" + std::to_string(fd)))
        return 0;
    if (size < 128)
        std::abort();
    for (char const* name : names) {
        std::vector<std::uint8_t> image;
        if (bundle.getFW(name, image) && image.size() > size)
            std::abort();
        (void)bundle.getChipVersion(name);
    }
    return 0;
}
