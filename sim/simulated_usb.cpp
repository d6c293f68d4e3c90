/*
 * Stands in for usbdevfs device nodes by replacing the open, ioctl, poll and close calls that the
 * torvex library uses. UsbSeam routes each call to a SimulatedUsb by path or descriptor. Bytes for
 * the host wait in a queue until a bulk read or a submitted URB takes them; settle() completes the
 * URB and makes the node's eventfd readable, which wakes poll. Bulk writes to endpoint 0x02 go to
 * a served model or else to the attached device. Each node's lock guards its state and is released
 * for sleeps and for calls into the bulk model or the device.
 */
#include "sim/simulated_usb.h"

#include "libtorvex/usb_node.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/usbdevice_fs.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace qorzen::sim {

namespace {

// Guards the chain of nodes. The search takes a node's own lock while holding this one, so code
// holding a node's lock must not take this.
std::mutex installed;
SimulatedUsb* current = nullptr;

// How long a transfer that would wait for its kernel timeout takes here.
constexpr auto Pause = std::chrono::milliseconds(1);
constexpr uint8_t StatusBytes[2] = {0x01, 0x60};
// What each URB of a streaming device brings.
constexpr size_t StreamedPacket = 512;

} // namespace

// A call goes to the node that serves its path or owns its descriptor, the
// newest one otherwise (which refuses it as the kernel would).
struct UsbSeam {
    // Needs at least one node in the chain. The chain is locked just for the search, so a call
    // that blocks in one node does not hold up the others.
    template <class Serves> static SimulatedUsb& usb(Serves serves) {
        std::lock_guard guard(installed);
        for (SimulatedUsb* node = current; node; node = node->previous)
            if (serves(*node))
                return *node;
        return *current;
    }
    static SimulatedUsb& owner(int fd) {
        return usb([fd](const SimulatedUsb& node) { return node.owns(fd); });
    }
    static int open(const char* path, int) {
        return usb([path](const SimulatedUsb& node) { return node.node == path; }).open(path);
    }
    static int ioctl(int fd, unsigned long request, void* arg) {
        return owner(fd).ioctl(fd, request, arg);
    }
    // The first node found to own one of the descriptors takes the whole call; descriptors that
    // are not its own are polled as they are.
    static int poll(pollfd* fds, nfds_t count, int timeout) {
        return usb([&](const SimulatedUsb& node) {
                   for (nfds_t i = 0; i < count; ++i)
                       if (node.owns(fds[i].fd))
                           return true;
                   return false;
               })
            .poll(fds, count, timeout);
    }
    static int close(int fd) { return owner(fd).close(fd); }
    // Initialised by position, so the order must match the members of UsbNodeCalls.
    static constexpr torvex::UsbNodeCalls calls{open, ioctl, poll, close};
};

SimulatedUsb::SimulatedUsb(std::string path) : node(std::move(path)) {
    {
        // The node joins the chain before the calls are redirected, so a redirected call finds
        // one.
        std::lock_guard guard(installed);
        previous = current;
        current = this;
    }
    torvex::SetUsbNodeCalls(&UsbSeam::calls);
}

SimulatedUsb::~SimulatedUsb() {
    // Detached first, because the device's callbacks point into this object.
    if (device)
        device->detach();
    {
        std::lock_guard guard(installed);
        // Out of the chain wherever it stands: nodes need not go in order.
        for (SimulatedUsb** link = &current; *link; link = &(*link)->previous)
            if (*link == this) {
                *link = previous;
                break;
            }
        // The seam stays installed while another node is left, and usb() relies on there being
        // one.
        if (!current)
            torvex::SetUsbNodeCalls(nullptr);
    }
    // Descriptors the host left open. This must be the system's close: the member of the same name
    // erases from fds, which would break this loop.
    for (int fd : fds)
        ::close(fd);
}

// An URB already waiting gets the bytes at once through settle(); otherwise they stay queued for
// the next read.
void SimulatedUsb::queueIn(std::vector<uint8_t> bytes) {
    std::lock_guard guard(lock);
    in.insert(in.end(), bytes.begin(), bytes.end());
    settle();
    changed.notify_all();
}

// Applies once, to the URB now waiting or else to the next one submitted. The value goes into the
// URB's status as given, so it should be a negative errno.
void SimulatedUsb::failNextUrb(int status) {
    std::lock_guard guard(lock);
    urbFailure = status;
    settle();
    changed.notify_all();
}

// The function is later called with the lock held, so it must not call back into this object.
void SimulatedUsb::streamIn(std::function<bool()> whileTrue) {
    std::lock_guard guard(lock);
    streaming = std::move(whileTrue);
}

// Without an endpoint, outgoing control transfers time out as well; with one, just bulk writes to
// that endpoint do.
void SimulatedUsb::stallOut(bool on, std::optional<uint8_t> only) {
    std::lock_guard guard(lock);
    stalled = on;
    stalledEndpoint = only;
}

// Affects bulk reads that find nothing queued: they time out instead of bringing the two status
// bytes.
void SimulatedUsb::silenceIn(bool on) {
    std::lock_guard guard(lock);
    silent = on;
}

// Cannot be undone. A waiting URB completes with -ENODEV, and a blocked reap wakes even if there
// is no URB.
void SimulatedUsb::unplug() {
    std::lock_guard guard(lock);
    gone = true;
    settle();
    changed.notify_all();
}

// Stays in force for later opens until it is set to 0.
void SimulatedUsb::failOpen(int error) {
    std::lock_guard guard(lock);
    openFailure = error;
}

void SimulatedUsb::failClaim(unsigned interface, int error) {
    std::lock_guard guard(lock);
    claimFailureAt = interface;
    claimFailure = error;
}

void SimulatedUsb::featureReport(std::vector<uint8_t> bytes) {
    std::lock_guard guard(lock);
    report = std::move(bytes);
    // Shorter reports are filled with zeros, longer ones cut.
    report.resize(64);
}

// From here on the device's output feeds queueIn() and its second callback unplugs the node. The
// destructor detaches it again.
void SimulatedUsb::attach(std::shared_ptr<SimulatedDevice> sim) {
    device = std::move(sim);
    device->attach({[this](std::span<const uint8_t> bytes) {
                        queueIn({bytes.begin(), bytes.end()});
                    },
                    [this] {
                        unplug();
                    }});
}

// A served bulk model takes the place of the attached device, and a served control model that of
// the feature report.
void SimulatedUsb::serve(Endpoints endpoints) {
    std::lock_guard guard(lock);
    served = std::move(endpoints);
}

std::vector<SimulatedUsb::Transfer> SimulatedUsb::transfers() const {
    std::lock_guard guard(lock);
    return log;
}

std::vector<unsigned> SimulatedUsb::claimed() const {
    std::lock_guard guard(lock);
    return claims;
}

std::vector<unsigned> SimulatedUsb::released() const {
    std::lock_guard guard(lock);
    return releases;
}

size_t SimulatedUsb::openNodes() const {
    std::lock_guard guard(lock);
    return fds.size();
}

size_t SimulatedUsb::statusPackets() const {
    std::lock_guard guard(lock);
    return statusOnly;
}

int SimulatedUsb::open(const char* path) {
    std::lock_guard guard(lock);
    // The seam falls back to the newest node for an unknown path, so the path is checked again
    // here.
    if (node != path) {
        errno = ENOENT;
        return -1;
    }
    if (openFailure) {
        errno = openFailure;
        return -1;
    }
    // The node is an eventfd: readable while a completed URB waits, which
    // poll turns into the POLLOUT usbdevfs gives.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    fds.push_back(fd);
    return fd;
}

bool SimulatedUsb::owns(int fd) const {
    std::lock_guard guard(lock);
    return std::find(fds.begin(), fds.end(), fd) != fds.end();
}

int SimulatedUsb::close(int fd) {
    std::lock_guard guard(lock);
    fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
    // Both pointers lead to the host's memory, so they are forgotten here and a later settle()
    // cannot write there.
    submitted = completed = nullptr;
    return ::close(fd);
}

// Works on a copy of the entries: a node's POLLOUT is waited for as POLLIN on its eventfd and
// translated back afterwards.
int SimulatedUsb::poll(pollfd* waits, unsigned long count, int timeout) {
    std::vector<pollfd> real(waits, waits + count);
    std::vector<bool> isNode(count);
    std::function<void(int)> told;
    {
        std::lock_guard guard(lock);
        for (size_t i = 0; i < count; ++i)
            if (std::find(fds.begin(), fds.end(), waits[i].fd) != fds.end()) {
                isNode[i] = true;
                real[i].events = (waits[i].events & POLLOUT) ? POLLIN : 0;
                // Just a wait with an URB under way is told to the model. The function is copied
                // out so that it runs without the lock and may queue bytes before the real poll
                // starts.
                if ((waits[i].events & POLLOUT) && submitted)
                    told = served.inWait;
            }
    }
    if (told)
        told(timeout);
    // Blocks without the lock, so another thread can queue bytes or unplug and thereby wake it.
    const int ready = ::poll(real.data(), count, timeout);
    for (size_t i = 0; i < count; ++i) {
        waits[i].revents = real[i].revents;
        if (isNode[i] && (real[i].revents & POLLIN))
            waits[i].revents = static_cast<short>((real[i].revents & ~POLLIN) | POLLOUT);
    }
    return ready;
}

// The caller must hold the lock. Unplugging comes before a set failure, that before queued bytes,
// and those before streaming; with none of them the URB goes on waiting.
void SimulatedUsb::settle() {
    if (!submitted || completed)
        return;
    usbdevfs_urb* urb = submitted;
    if (gone) {
        urb->status = -ENODEV;
        urb->actual_length = 0;
    } else if (urbFailure) {
        urb->status = urbFailure;
        urb->actual_length = 0;
        urbFailure = 0;
    } else if (!in.empty()) {
        // With 600 bytes queued and a buffer of 512, this URB takes 512 and the next one gets 88.
        const size_t take = std::min(in.size(), static_cast<size_t>(urb->buffer_length));
        auto* into = static_cast<uint8_t*>(urb->buffer);
        std::copy_n(in.begin(), take, into);
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
        urb->status = 0;
        urb->actual_length = static_cast<int>(take);
    } else if (streaming && streaming()) {
        const size_t take =
            std::min<size_t>(StreamedPacket, static_cast<size_t>(urb->buffer_length));
        std::fill_n(static_cast<uint8_t*>(urb->buffer), take, uint8_t(0xA5));
        urb->status = 0;
        urb->actual_length = static_cast<int>(take);
    } else {
        return;
    }
    submitted = nullptr;
    completed = urb;
    // An eventfd takes 8-byte writes, and a counter above zero makes it readable.
    const uint64_t one = 1;
    for (int fd : fds)
        (void)!::write(fd, &one, sizeof one);
}

int SimulatedUsb::ioctl(int fd, unsigned long request, void* arg) {
    std::unique_lock guard(lock);
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) {
        errno = EBADF;
        return -1;
    }
    // Reaping is still let through, so the host can collect the URB that the unplugging completed.
    if (gone && request != USBDEVFS_REAPURB) {
        errno = ENODEV;
        return -1;
    }
    switch (request) {
    case USBDEVFS_CLAIMINTERFACE: {
        const unsigned number = *static_cast<unsigned*>(arg);
        if (number == claimFailureAt) {
            errno = claimFailure;
            return -1;
        }
        claims.push_back(number);
        return 0;
    }
    case USBDEVFS_RELEASEINTERFACE:
        releases.push_back(*static_cast<unsigned*>(arg));
        return 0;
    case USBDEVFS_BULK:
        // bulk() may return with the lock released, so nothing here may touch shared state after
        // it.
        return bulk(arg, guard);
    case USBDEVFS_CONTROL: {
        const int done = control(arg);
        if (done < 0 && errno == ETIMEDOUT) { // as long as a kernel timeout, in short
            // The wait happens without the lock. errno is set again because the calls in between
            // may change it.
            guard.unlock();
            std::this_thread::sleep_for(Pause);
            errno = ETIMEDOUT;
        }
        return done;
    }
    case USBDEVFS_SUBMITURB: {
        auto* urb = static_cast<usbdevfs_urb*>(arg);
        // One URB at a time: a completed one blocks the next submission until it is reaped.
        if (submitted || completed) {
            errno = EBUSY;
            return -1;
        }
        log.push_back(
            {Transfer::Kind::Urb, urb->endpoint, {}, static_cast<size_t>(urb->buffer_length)});
        submitted = urb;
        // Bytes queued earlier complete the URB before the ioctl returns.
        settle();
        return 0;
    }
    case USBDEVFS_DISCARDURB: {
        // The kernel completes a discarded URB with -ENOENT; one that already
        // completed is not found.
        if (!submitted || submitted != arg) {
            errno = EINVAL;
            return -1;
        }
        submitted->status = -ENOENT;
        submitted->actual_length = 0;
        // A discarded URB still has to be reaped, so it becomes the completed one and the node
        // turns readable.
        completed = submitted;
        submitted = nullptr;
        const uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
        changed.notify_all();
        return 0;
    }
    case USBDEVFS_REAPURB: {
        // Gives up the lock while waiting. A completed URB is handed out even after unplugging;
        // ENODEV comes when there is none.
        changed.wait(guard, [this] { return completed != nullptr || gone; });
        if (!completed) {
            errno = ENODEV;
            return -1;
        }
        *static_cast<usbdevfs_urb**>(arg) = completed;
        completed = nullptr;
        // Reading sets the eventfd's counter back to zero, so poll stops reporting a completed
        // URB.
        uint64_t drained;
        (void)!::read(fd, &drained, sizeof drained);
        return 0;
    }
    default:
        errno = ENOTTY;
        return -1;
    }
}

int SimulatedUsb::bulk(void* arg, std::unique_lock<std::mutex>& guard) {
    auto* transfer = static_cast<usbdevfs_bulktransfer*>(arg);
    auto* data = static_cast<uint8_t*>(transfer->data);
    // Bit 0x80 of the endpoint marks a read, so this branch handles writes.
    if (!(transfer->ep & 0x80)) {
        // The attempt is logged with its bytes, but they reach neither the model nor the device.
        if (stalled && (!stalledEndpoint || *stalledEndpoint == transfer->ep)) {
            Transfer attempt{Transfer::Kind::Bulk, static_cast<uint8_t>(transfer->ep),
                             std::vector<uint8_t>(data, data + transfer->len), transfer->len};
            attempt.timedOut = true;
            log.push_back(std::move(attempt));
            guard.unlock();
            // A device that takes nothing holds the transfer its whole timeout.
            std::this_thread::sleep_for(std::chrono::milliseconds(transfer->timeout));
            errno = ETIMEDOUT;
            return -1;
        }
        log.push_back({Transfer::Kind::Bulk, static_cast<uint8_t>(transfer->ep),
                       std::vector<uint8_t>(data, data + transfer->len), transfer->len});
        if (transfer->ep == 0x02 && served.bulkOut) {
            // Both are copied before the lock goes: serve() could replace the model, and a growing
            // log could move the bytes.
            auto model = served.bulkOut;
            const std::vector<uint8_t> bytes = log.back().bytes;
            guard.unlock();
            if (!model(bytes)) {
                errno = EPIPE;
                return -1;
            }
            return static_cast<int>(transfer->len);
        }
        // Writes to other endpoints are logged and reported as sent in full.
        std::shared_ptr<SimulatedDevice> sim = transfer->ep == 0x02 ? device : nullptr;
        guard.unlock();
        // Called without the lock because the device's answer comes back through queueIn(), which
        // takes it.
        if (sim)
            sim->receive({data, transfer->len});
        return static_cast<int>(transfer->len);
    }
    log.push_back({Transfer::Kind::Bulk, static_cast<uint8_t>(transfer->ep), {}, transfer->len});
    // Queued bytes go before streaming. A streamed read fills the whole length, its first two
    // bytes being the status.
    if (in.empty() && streaming && streaming()) {
        std::fill_n(data, transfer->len, uint8_t(0xA5));
        std::copy_n(StatusBytes, 2, data);
        return static_cast<int>(transfer->len);
    }
    if (in.empty()) {
        // A device that is not silent answers an empty read after a short pause with the two
        // status bytes alone, and such reads are counted.
        const bool timesOut = silent;
        log.back().timedOut = timesOut;
        if (!timesOut)
            ++statusOnly;
        guard.unlock();
        // A silent device holds the transfer its whole timeout.
        std::this_thread::sleep_for(timesOut ? std::chrono::milliseconds(transfer->timeout)
                                             : Pause);
        if (timesOut) {
            errno = ETIMEDOUT;
            return -1;
        }
        std::copy_n(StatusBytes, 2, data);
        return 2;
    }
    // Two bytes of the transfer go to the status, so a read of 512 takes up to 510 queued bytes.
    // The length must be at least 2, or the subtraction wraps.
    const size_t take = std::min(in.size(), static_cast<size_t>(transfer->len) - 2);
    std::copy_n(StatusBytes, 2, data);
    std::copy_n(in.begin(), take, data + 2);
    in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(take));
    return static_cast<int>(take + 2);
}

// Runs with the lock held, and so does the served control model, which must not call back into
// this object.
int SimulatedUsb::control(void* arg) {
    auto* transfer = static_cast<usbdevfs_ctrltransfer*>(arg);
    auto* data = static_cast<uint8_t*>(transfer->data);
    Transfer record{Transfer::Kind::Control, 0, {}, 0};
    record.length = transfer->wLength;
    record.requestType = transfer->bRequestType;
    record.request = transfer->bRequest;
    record.value = transfer->wValue;
    record.index = transfer->wIndex;
    const bool toDevice = !(transfer->bRequestType & 0x80);
    if (toDevice) {
        record.bytes.assign(data, data + transfer->wLength);
        // Returns at once with ETIMEDOUT; the pause is made by ioctl(), which can release the
        // lock.
        if (stalled && !stalledEndpoint) {
            record.timedOut = true;
            log.push_back(std::move(record));
            errno = ETIMEDOUT;
            return -1;
        }
    } else if (!served.control) {
        std::copy_n(report.begin(), std::min<size_t>(report.size(), transfer->wLength), data);
    }
    // The model sees both directions and fills data itself for reads. A refusal becomes EPIPE, and
    // the transfer is logged either way.
    if (served.control && !served.control(record, data)) {
        log.push_back(std::move(record));
        errno = EPIPE;
        return -1;
    }
    log.push_back(std::move(record));
    return transfer->wLength;
}

} // namespace qorzen::sim
