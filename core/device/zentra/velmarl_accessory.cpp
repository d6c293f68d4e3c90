/*
 * Serves version reads and flashing for the accessories of two related devices, whose tables
 * differ by one switch. The type in the device record picks the table, the table decides which
 * indices can be flashed, and the PHY test decides which ones report a version and which need a
 * wait after the write. The transfer itself is left to the owner's communication component, so
 * version reads and flashing fail without an owner.
 */
#include "core/device/zentra/velmarl_accessory.h"

#include "core/device/zentra/accessory_access.h"
#include "core/event_manager.h"
#include "qorzen/base/device_type.h"

namespace qor::core {

namespace {

using table_t = std::unordered_map<unsigned, accessory_flasher::accessory_info>;

// The largest 32-bit value, so the size check in flash does not limit images below 4 GiB.
constexpr std::uint32_t unbounded = 0xFFFFFFFF;

// Built on first use and kept for the whole run, which lets get_info return a reference.
table_t const& marl_table() {
    static table_t const table{
        {0, {unbounded, "Marl 10G Phy 1"}},
        {1, {unbounded, "Marl 10G Phy 2"}},
        {2, {unbounded, "Marl Switch A"}},
    };
    return table;
}

table_t const& marl_xl_table() {
    static table_t const table{
        {0, {unbounded, "Marl 10G Phy 1"}},
        {1, {unbounded, "Marl 10G Phy 2"}},
        {2, {unbounded, "Marl Switch A"}},
        {3, {unbounded, "Marl Switch B"}},
    };
    return table;
}

// The 10G PHYs; the rest are switches.
bool is_phy(unsigned index) {
    return index == 0 || index == 1;
}

} // namespace

velmarl_accessory::velmarl_accessory(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

std::unordered_map<unsigned, accessory_flasher::accessory_info> const&
velmarl_accessory::get_info() {
    return device->getRecord().type == qorzen::DeviceType::VELMarlXL ? marl_xl_table()
                                                                     : marl_table();
}

std::string velmarl_accessory::get_version(unsigned index) {
    if (!is_phy(index)) {
        return {};
    }
    std::uint8_t bytes[4] = {};
    auto* com = accessory_access::communication_of(owner);
    if (!com || !com->read_extended_data(accessory_access::read_version_opcode, index, bytes,
                                         sizeof bytes)) {
        return {};
    }
    // These PHYs send their version least significant part first.
    last_version.major = bytes[3];
    // Reply bytes 4, 3, 2, 1 give major 1, minor 2, patch 3, build 4.
    last_version.minor = bytes[2];
    last_version.patch = bytes[1];
    last_version.build = bytes[0];
    return last_version.to_string();
}

bool velmarl_accessory::flash(unsigned index, std::vector<std::uint8_t> const& image,
                              status_callback callback) {
    auto const& table = get_info();
    auto const found = table.find(index);
    if (found == table.end()) {
        accessory_access::report(owner, "Could not find accessory ID");
        return false;
    }
    if (found->second.size < image.size()) {
        accessory_access::report(owner, "Invalid accessory firmware binary size");
        return false;
    }
    auto* com = accessory_access::communication_of(owner);
    if (!com) {
        return false;
    }
    // No disconnect detection while the accessory is busy; it comes back on
    // every way out.
    struct restart_guard {
        std::function<void()> restart;
        ~restart_guard() {
            // Calling an empty std::function throws, so it is tested first.
            if (restart) {
                restart();
            }
        }
    } const guard{device->suppressDisconnects()};
    // The guard is destroyed only after this call has returned, so detection stays off for the
    // whole flash. PHY indices 0 and 1 also ask for the wait for programming.
    return com->flash_accessory_firmware(static_cast<std::uint8_t>(index), image,
                                         std::move(callback), is_phy(index));
}

} // namespace qor::core
