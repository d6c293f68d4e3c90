/*
 * Gathers the information page as sections of label and text, each from a separate query to the
 * device. A query without an answer leaves out its lines or its whole section instead of failing
 * the call, so readers must not count on a label being there. The Hardware section is present in
 * every result, since the serial number and product name are added without a condition.
 */
#include "core/device/zentra/zentra_hardware_info.h"

#include "core/utils.h"
#include "qorzen/communication/communication.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/script_status_message.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace qor::core {

namespace {

using namespace std::chrono_literals;

std::string mac_text(std::array<std::uint8_t, 6> const& mac) {
    return fmt_hex(mac.data(), static_cast<int>(mac.size()));
}

// The parts are joined as whole numbers without padding: 1 and 10 give "1.10", which is not the
// same version as "1.1".
std::string dotted(int major, int minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

} // namespace

zentra_hardware_info::zentra_hardware_info(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

std::map<std::string, std::map<std::string, std::string>> zentra_hardware_info::get() {
    std::map<std::string, std::map<std::string, std::string>> result;
    std::map<std::string, std::string> hardware;

    auto const& com = device->getCommunication();
    // Without a communication object the result is null, just as when no reply comes, and both the
    // board serial and the Network/IO section are left out.
    if (auto const serial = com ? com->getSerialNumberSync(50ms) : nullptr) {
        // A board serial of nothing but zero bytes is treated as absent; one non-zero byte is
        // enough to show it.
        if (serial->boardSerial &&
            std::any_of(serial->boardSerial->begin(), serial->boardSerial->end(),
                        [](std::uint8_t b) { return b != 0; })) {
            // All 16 bytes, NULs included; the window trims the text.
            hardware.emplace("PCB Serial",
                             std::string(serial->boardSerial->begin(), serial->boardSerial->end()));
        }
        std::map<std::string, std::string> network;
        auto const macs = device->getMACAddresses();
        // The single address of the serial reply is only a fallback for a device that lists none;
        // otherwise each address is labelled with its network's name.
        if (macs.empty()) {
            if (serial->macAddress) {
                network.emplace("MAC Address", mac_text(*serial->macAddress));
            }
        } else {
            for (auto const& [id, mac] : macs) {
                network.emplace(std::string("MAC Address (") +
                                    qorzen::Network::NetIDDisplayName(id) + ")",
                                mac_text(mac));
            }
        }
        // Added even when no address was found, so an empty section means the device answered but
        // gave none.
        result.emplace("Network/IO", std::move(network));
    }

    hardware.emplace("Serial Number", device->getSerial());
    hardware.emplace("Hardware License", device->getProductName());

    if (auto const info = device->getHardwareInfo(100ms)) {
        // Month, day, year without leading zeros: month 3 and day 7 begin the text with "3/7/".
        hardware.emplace("Manufacture Date",
                         std::to_string(int{info->manufactureDate.month}) + "/" +
                             std::to_string(int{info->manufactureDate.day}) + "/" +
                             std::to_string(int{info->manufactureDate.year}));
        hardware.emplace("Hardware Revision",
                         dotted(info->hardwareRevision.major, info->hardwareRevision.minor));
        hardware.emplace("Bootloader Version",
                         dotted(info->bootloaderVersion.major, info->bootloaderVersion.minor));
    }
    // The local map is moved from here on, so hardware lines have to be added above.
    result.emplace("Hardware", std::move(hardware));

    if (auto const status = device->getScriptStatus()) {
        std::map<std::string, std::string> runelet;
        runelet.emplace("Runelet Status", status->isRuneletRunning ? "Active" : "Inactive");
        runelet.emplace("Runelet Version", std::to_string(int{status->recordHalf46}));
        runelet.emplace("Runelet Errors", std::to_string(int{status->recordByte58}));
        runelet.emplace("Runelet Max Size", std::to_string(int{status->recordHalf48}) + "KB");
        result.emplace("Runelet", std::move(runelet));
    }
    return result;
}

} // namespace qor::core
