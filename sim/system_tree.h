#pragma once

// A stand-in for the system's own trees (/sys, /dev) in a temporary folder,
// made the system root for as long as it lives.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace qorzen::sim {

class SystemTree {
public:
    SystemTree();
    ~SystemTree();

    SystemTree(const SystemTree&) = delete;
    SystemTree& operator=(const SystemTree&) = delete;

    // Paths are absolute as the system sees them; parents are made.
    void file(const std::string& path, const std::string& content);
    void folder(const std::string& path);
    // `target` is inside the tree unless `outside`.
    void link(const std::string& path, const std::string& target, bool outside = false);
    void remove(const std::string& path);

    // A USB interface bound to cdc_acm, as the kernel lays it out: the
    // driver's link to the interface, its tty folder with `ttys`, and for
    // each terminal its device's uevent; the USB device's serial file.
    struct AcmInterface {
        std::string name; // e.g. 1-1.2:1.0
        std::vector<std::string> ttys = {"ttyACM0"};
        std::optional<std::string> uevent = "PRODUCT=93c/1201/100\n";
        std::optional<std::string> serial = "ab1234\n";
    };
    void acmInterface(const AcmInterface& acm);
    // /dev/ttyACM<n> names `node` (a pty's terminal).
    void pointTTY(int n, const std::string& node);
    // A USB device's folder below /sys/bus/usb/devices; a file left out is
    // not made.
    struct UsbDevice {
        std::string name = "1-1";
        std::optional<std::string> descriptors = std::nullopt;
        std::optional<std::string> busnum = "1\n";
        std::optional<std::string> devnum = "7\n";
        std::optional<std::string> serial = "AB1234\n";
    };
    void usbDevice(const UsbDevice& usb);

    const std::string& root() const { return base; }

private:
    std::string base;
};

} // namespace qorzen::sim
