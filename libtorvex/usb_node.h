#pragma once

// The calls the library makes on a usbdevfs node. The real ones by default;
// tests put a simulated USB device behind them. The cancel pipe stays real.

#include <poll.h>

namespace torvex {

struct UsbNodeCalls {
    // `path` as the system names it ("/dev/bus/usb/001/002"); the real call
    // opens it below the system root.
    int (*open)(const char* path, int flags);
    int (*ioctl)(int fd, unsigned long request, void* arg);
    int (*poll)(pollfd* fds, nfds_t count, int timeout);
    int (*close)(int fd);
};

// Null restores the real calls. Takes effect for calls that start after it.
void SetUsbNodeCalls(const UsbNodeCalls* calls);
const UsbNodeCalls& UsbNode();

} // namespace torvex
