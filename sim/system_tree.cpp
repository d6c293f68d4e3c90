/*
 * Builds a throwaway tree in a fresh temporary folder and makes it the library's system root from
 * construction to destruction. Callers pass paths as the system would see them, and each is put
 * behind the folder's own path. The larger builders only compose file, folder and link, so they
 * follow the same path rules and make missing parents on the way.
 */
#include "sim/system_tree.h"

#include "libtorvex/system_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

namespace qorzen::sim {

namespace fs = std::filesystem;

SystemTree::SystemTree() {
    // mkdtemp writes the chosen name over the six X's in place, so the pattern has to be a mutable
    // string.
    std::string pattern = (fs::temp_directory_path() / "pd-system-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("no temporary folder for a system tree");
    base = pattern;
    torvex::SetSystemRoot(base);
}

SystemTree::~SystemTree() {
    // The root is let go before the folder is deleted, so the library is not left pointing at a
    // tree that is vanishing.
    torvex::SetSystemRoot("");
    std::error_code ignored;
    fs::remove_all(base, ignored);
}

void SystemTree::file(const std::string& path, const std::string& content) {
    // Joined as strings on purpose: the path operator / would drop the base when its right side is
    // absolute.
    const fs::path full = base + path;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
}

void SystemTree::folder(const std::string& path) {
    fs::create_directories(base + path);
}

void SystemTree::link(const std::string& path, const std::string& target, bool outside) {
    const fs::path full = base + path;
    fs::create_directories(full.parent_path());
    // Creating a symlink fails where an entry exists, so an old one goes first; remove takes the
    // link itself, not its target.
    std::error_code ignored;
    fs::remove(full, ignored);
    fs::create_symlink(outside ? target : base + target, full);
}

void SystemTree::remove(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(base + path, ignored);
}

void SystemTree::acmInterface(const AcmInterface& acm) {
    // For 1-1.2:1.0 this gives 1-1.2; a name without a colon is kept whole.
    const std::string usbDevice = acm.name.substr(0, acm.name.find(':'));
    const std::string interfaceFolder = "/sys/devices/usb1/" + usbDevice + "/" + acm.name;
    folder(interfaceFolder + "/tty");
    link("/sys/bus/usb/drivers/cdc_acm/" + acm.name, interfaceFolder);
    link("/sys/bus/usb/devices/" + acm.name, interfaceFolder);
    link("/sys/bus/usb/devices/" + usbDevice, "/sys/devices/usb1/" + usbDevice);
    for (const auto& tty : acm.ttys) {
        folder(interfaceFolder + "/tty/" + tty);
        link("/sys/class/tty/" + tty, interfaceFolder + "/tty/" + tty);
        link(interfaceFolder + "/tty/" + tty + "/device", interfaceFolder);
    }
    if (acm.uevent)
        file(interfaceFolder + "/uevent", *acm.uevent);
    if (acm.serial)
        file("/sys/devices/usb1/" + usbDevice + "/serial", *acm.serial);
}

void SystemTree::pointTTY(int n, const std::string& node) {
    link("/dev/ttyACM" + std::to_string(n), node, true);
}

void SystemTree::usbDevice(const UsbDevice& usb) {
    const std::string at = "/sys/bus/usb/devices/" + usb.name + "/";
    folder(at);
    const std::pair<const char*, const std::optional<std::string>*> files[] = {
        {"descriptors", &usb.descriptors},
        {"busnum", &usb.busnum},
        {"devnum", &usb.devnum},
        {"serial", &usb.serial}};
    // The first star reaches the optional, the second its text, so an empty string still makes a
    // file.
    for (const auto& [name, content] : files)
        if (*content)
            file(at + name, **content);
}

} // namespace qorzen::sim
