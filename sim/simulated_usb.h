#pragma once

// A USB device behind the library's usbdevfs seam, answering as the kernel
// does for one node: interface claims, synchronous bulk and control
// transfers, URBs that signal POLLOUT on the node when they complete. A
// simulated device can sit behind its bulk endpoints.

#include "sim/simulated_device.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct usbdevfs_urb;
struct pollfd;

namespace qorzen::sim {

class SimulatedUsb {
public:
    struct Transfer {
        enum class Kind : uint8_t { Bulk, Control, Urb } kind;
        uint8_t endpoint = 0;                 // Bulk and Urb
        std::vector<uint8_t> bytes;           // what went out (Bulk OUT, Control OUT)
        size_t length = 0;                    // what was asked for
        uint8_t requestType = 0, request = 0; // Control
        uint16_t value = 0, index = 0;
        bool timedOut = false; // the device took nothing (stalled OUT, silent IN)
    };

    // Installs the seam for `path` (e.g. "/dev/bus/usb/001/007") until
    // destroyed. Nodes installed earlier and still alive keep serving their
    // own paths and descriptors; paths no node serves do not open.
    explicit SimulatedUsb(std::string path);
    ~SimulatedUsb();

    SimulatedUsb(const SimulatedUsb&) = delete;
    SimulatedUsb& operator=(const SimulatedUsb&) = delete;

    // Bytes the device sends on its IN endpoint. A D2XX bulk read takes one
    // packet's worth with two status bytes in front; with nothing queued it
    // gets the status bytes alone. A URB takes up to what it asks for.
    void queueIn(std::vector<uint8_t> bytes);
    // With nothing queued, a D2XX bulk read gets a full packet of filler
    // bytes, and a URB 512 of them, as long as `whileTrue` holds (a device
    // streaming data).
    void streamIn(std::function<bool()> whileTrue);
    // The next URB completes with this (negative errno) status, no data.
    void failNextUrb(int status);
    // OUT transfers (bulk and control; with `only`, that bulk endpoint's
    // alone) time out as a device that takes nothing; IN bulk transfers time
    // out instead of giving status bytes. A timed-out bulk transfer lasts its
    // whole timeout, a control transfer a moment.
    void stallOut(bool stalled, std::optional<uint8_t> only = std::nullopt);
    void silenceIn(bool silent);
    // Every call on an open node fails with ENODEV; a waiting URB ends.
    void unplug();
    void failOpen(int error);
    void failClaim(unsigned interface, int error);
    void featureReport(std::vector<uint8_t> report);
    // OUT bytes on 0x02 go to `device`, its replies are queued IN.
    void attach(std::shared_ptr<SimulatedDevice> device);
    // A device model behind the control endpoint and OUT pipe 0x02, in place
    // of the fixed feature report and an attached device. `control` fills an
    // IN transfer's data and runs under the node's lock (it must not call
    // back); `bulkOut` runs outside it and may queue IN bytes. Either returns
    // false to fail its transfer with EPIPE.
    // `inWait`, when set, is told each time the host is about to wait for a
    // submitted URB (with poll's timeout, 0 for a look that does not wait);
    // it runs outside the lock and may queue IN bytes.
    struct Endpoints {
        std::function<bool(const Transfer& setup, uint8_t* data)> control;
        std::function<bool(const std::vector<uint8_t>& bytes)> bulkOut;
        std::function<void(int timeoutMs)> inWait;
    };
    void serve(Endpoints endpoints);

    std::vector<Transfer> transfers() const;
    std::vector<unsigned> claimed() const;
    std::vector<unsigned> released() const;
    size_t openNodes() const;
    size_t statusPackets() const;

private:
    friend struct UsbSeam;
    int open(const char* path);
    int ioctl(int fd, unsigned long request, void* arg);
    int poll(::pollfd* fds, unsigned long count, int timeout);
    int close(int fd);
    bool owns(int fd) const;
    int bulk(void* arg, std::unique_lock<std::mutex>& lock);
    int control(void* arg);
    // Completes the submitted URB when it can; under the lock.
    void settle();

    const std::string node;
    SimulatedUsb* previous = nullptr;
    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<int> fds;
    std::deque<uint8_t> in;
    std::vector<Transfer> log;
    std::vector<unsigned> claims, releases;
    std::vector<uint8_t> report = std::vector<uint8_t>(64, 0);
    usbdevfs_urb* submitted = nullptr;
    usbdevfs_urb* completed = nullptr;
    int urbFailure = 0;
    int openFailure = 0;
    unsigned claimFailureAt = ~0u;
    int claimFailure = 0;
    std::function<bool()> streaming;
    bool stalled = false;
    std::optional<uint8_t> stalledEndpoint;
    bool silent = false;
    bool gone = false;
    size_t statusOnly = 0;
    std::shared_ptr<SimulatedDevice> device;
    Endpoints served;
};

} // namespace qorzen::sim
