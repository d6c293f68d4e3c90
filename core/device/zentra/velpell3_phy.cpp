/*
 * Lists the two PHYs of a device, reads their versions and flashes them through the owner's
 * communication component. The table starts empty and is filled by the first successful hardware
 * query, so get_info or ok must have succeeded before flash can find an index. Once filled, it is
 * kept and the device is not asked again.
 */
#include "core/device/zentra/velpell3_phy.h"

#include "core/device/zentra/accessory_access.h"
#include "core/event_manager.h"

#include <chrono>

namespace qor::core {

namespace {

using namespace std::chrono_literals;

// Hardware revisions above 2.1 carry the 88Q3244.
constexpr unsigned revision_2_1 = 0x0201;

} // namespace

velpell3_phy::velpell3_phy(std::shared_ptr<qorzen::Device> const& device) : device(device) {}

velpell3_phy::~velpell3_phy() {
    table.clear();
}

std::unordered_map<unsigned, accessory_flasher::accessory_info> const& velpell3_phy::get_info() {
    if (!table.empty()) {
        return table;
    }
    auto const info = device->getHardwareInfo(100ms);
    if (!info) {
        // The second PHY's name depends on the revision: without it nothing
        // is listed, and the next call asks the device again.
        return table;
    }
    // Major goes in the high byte so that revisions compare as numbers: 2.2 gives 0x0202 and lies
    // above 0x0201, while 1.9 gives 0x0109 and lies below.
    unsigned const revision =
        (unsigned{info->hardwareRevision.major} << 8) | info->hardwareRevision.minor;
    // The first value is the largest image flash accepts for that PHY: 0x80000 is 512 KiB,
    // 0x100000 is 1 MiB.
    table.emplace(0, accessory_info{0x80000, "Marvell 88Q3310P (10GBASE-T PHY)"});
    table.emplace(1, accessory_info{0x100000, revision > revision_2_1
                                                  ? "Marvell 88Q3244 (10GBASE-T1 PHY)"
                                                  : "Marvell 88Q4364 (10GBASE-T1 PHY)"});
    return table;
}

bool velpell3_phy::ok() {
    return !get_info().empty();
}

std::string velpell3_phy::get_version(unsigned index) {
    std::uint8_t bytes[4] = {};
    auto* com = accessory_access::communication_of(owner);
    if (com && com->read_extended_data(accessory_access::read_version_opcode, index, bytes,
                                       sizeof bytes)) {
        // Most significant part first, the reverse of velmarl_accessory.
        last_version.major = bytes[0];
        last_version.minor = bytes[1];
        last_version.patch = bytes[2];
        last_version.build = bytes[3];
    }
    return last_version.to_string();
}

bool velpell3_phy::flash(unsigned index, std::vector<std::uint8_t> const& image,
                         status_callback callback) {
    auto const found = table.find(index);
    if (found == table.end()) {
        accessory_access::report(owner, "Could not find PHY ID");
        return false;
    }
    // An image of exactly the listed size still passes.
    if (found->second.size < image.size()) {
        accessory_access::report(owner, "Invalid PHY firmware binary size");
        return false;
    }
    auto* com = accessory_access::communication_of(owner);
    // The final false means the write is not followed by polling for the end of programming.
    return com && com->flash_accessory_firmware(static_cast<std::uint8_t>(index), image,
                                                std::move(callback), false);
}

} // namespace qor::core
