/*
 * Carries bytes between a simulated device and the master side of a pseudo-terminal. A reader
 * thread polls the master and hands what arrives to the device, while a callback given to the
 * device writes its replies to the same descriptor. Attaching starts the thread; unplugging
 * detaches the device, joins the thread and closes the master, in that order.
 */
#include "sim/pty_device.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace qorzen::sim {

PtyDevice::PtyDevice(std::shared_ptr<SimulatedDevice> device, bool attached)
    : sim(std::move(device)) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(master, name, sizeof(name)) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    node = name;
    if (attached)
        attach();
}

void PtyDevice::attach() {
    const int fd = master;
    sim->reconnect();
    sim->attach({
        [fd](std::span<const uint8_t> bytes) {
            size_t done = 0;
            while (done < bytes.size()) {
                const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    return;
                // A write may take only part of a reply: if 4 of 10 bytes go out, the next pass
                // sends the 6 from offset 4.
                done += static_cast<size_t>(n);
            }
        },
        [] {},
    });
    linked = true;
    reader = std::thread(&PtyDevice::readLoop, this);
}

PtyDevice::~PtyDevice() {
    unplug();
}

void PtyDevice::stopReading() {
    stopping = true;
    if (reader.joinable())
        reader.join();
}

void PtyDevice::resumeReading() {
    if (master < 0 || reader.joinable())
        return;
    // Cleared before the thread starts, or its loop would end at once.
    stopping = false;
    reader = std::thread(&PtyDevice::readLoop, this);
}

void PtyDevice::unplug() {
    if (master < 0)
        return;
    // No reply is on its way to the master once detach returns.
    if (linked)
        sim->detach();
    linked = false;
    // Joined before the close, so the reader never polls a closed or reused descriptor.
    stopReading();
    ::close(master);
    master = -1;
}

void PtyDevice::readLoop() {
    uint8_t buffer[4096];
    while (!stopping) {
        pollfd wait{master, POLLIN, 0};
        // The 20 ms limit lets an idle reader notice `stopping`; without it the join could wait
        // forever.
        if (::poll(&wait, 1, 20) <= 0)
            continue;
        const ssize_t n = ::read(master, buffer, sizeof(buffer));
        if (n > 0) {
            sim->receive({buffer, static_cast<size_t>(n)});
            continue;
        }
        // No terminal side open yet (EIO), or between two opens.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace qorzen::sim
