/*
 * Scans sysfs for devices that match a filter, opens their usbdevfs nodes and moves data with
 * bulk, control and URB requests. A scan turns descriptor bytes into records; opening copies one
 * record into a handle and claims its interfaces; reads and writes then choose a transport by the
 * record's device type. Node calls go through a replaceable table, while sysfs reads and the
 * cancel pipe use the system directly. An interrupt sets two flags and, for types that have a
 * cancel pipe, writes to it, so that a waiting transfer stops after its current slice or wakes
 * from poll.
 */
#include "libtorvex/libtorvex.h"
#include "libtorvex/system_root.h"
#include "libtorvex/usb_node.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace torvex {

namespace {

int RealOpen(const char* path, int flags) {
    // The root prefix is added here, so the paths in records keep the system's own naming.
    // O_CLOEXEC keeps the node out of programs the process starts.
    return ::open(SystemPath(path).c_str(), flags | O_CLOEXEC);
}
int RealIoctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
int RealPoll(pollfd* fds, nfds_t count, int timeout) {
    return ::poll(fds, count, timeout);
}
int RealClose(int fd) {
    return ::close(fd);
}

constexpr UsbNodeCalls realCalls{RealOpen, RealIoctl, RealPoll, RealClose};
// Holds an address and no copy, so a table given to SetUsbNodeCalls must stay alive while calls
// can go through it.
std::atomic<const UsbNodeCalls*> current{&realCalls};

} // namespace

void SetUsbNodeCalls(const UsbNodeCalls* calls) {
    current.store(calls ? calls : &realCalls);
}

// Loads the pointer afresh each time: after a swap, the next call on an open fd already goes to
// the new table.
const UsbNodeCalls& UsbNode() {
    return *current.load();
}

namespace {

constexpr uint8_t OutAddress = 0x02;
constexpr uint8_t D3xxRequestPipe = 0x01;
constexpr uint8_t Ft260InAddress = 0x81;
// A read that fills the buffer counts as cut short and the device is skipped, so the largest
// accepted file has 4095 bytes.
constexpr size_t BlobSize = 4096;
constexpr size_t FeatureSize = 64;
// Transfers the kernel runs for at most this long, repeated until they are
// done or the handle is interrupted: a device that stops taking data must not
// hold a thread in the kernel, nor a close for longer than this. A transfer
// of one packet loses nothing to the timeout.
constexpr unsigned TransferTimeoutMs = 50;

// FT260 also gets 0x82 here, without effect: ReadDescriptors passes over its endpoints and its
// reads use Ft260InAddress.
uint8_t InAddress(libtorvex_device_type type) {
    return type == LIBTORVEX_DEVICE_TYPE_D2XX ? 0x81 : 0x82;
}

// USB descriptors store numbers low byte first: the bytes 03 04 give 0x0403.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// One read of at most `capacity` bytes; -1 when the file cannot be opened or
// read.
ssize_t ReadOnce(const std::string& path, void* into, size_t capacity) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const ssize_t got = ::read(fd, into, capacity);
    ::close(fd);
    return got;
}

// busnum and devnum: a decimal number and its line end, in at most 4 bytes.
bool ReadNumber(const std::string& path, int& number) {
    char text[4];
    const ssize_t got = ReadOnce(path, text, sizeof text);
    // One byte cannot hold both a digit and the line end.
    if (got <= 1)
        return false;
    const char* end = text + got - 1;
    const auto [rest, error] = std::from_chars(text, end, number);
    // Both tests are needed: from_chars accepts "12a" as 12 and just stops early, which `rest ==
    // end` turns into a failure.
    return error == std::errc() && rest == end;
}

} // namespace

// Steps from descriptor to descriptor by their length bytes, in three stages: find the first
// configuration, find an interface after it, then collect endpoints. A malformed length ends the
// walk, yet what was found by then stays in `into` and the result is still true. When an address
// occurs twice, the later endpoint replaces the earlier one.
bool ReadDescriptors(const uint8_t* blob, size_t size, libtorvex_device_type type,
                     libtorvex_found_device& into) {
    if (size < 2 || blob[1] != 1 || blob[0] >= size)
        return false;
    const uint8_t inAddress = InAddress(type);
    bool configured = false;
    bool inInterface = false;
    size_t at = blob[0];
    // A descriptor is read only when all of it lies inside the blob.
    while (at + 2 <= size) {
        const uint8_t length = blob[at];
        const uint8_t kind = blob[at + 1];
        // A length of 0 would keep the walk at the same place for ever.
        if (length < 2 || at + length > size)
            break;
        const uint8_t* d = blob + at;
        if (!configured) {
            // Kind 2 is a configuration; its interface count is byte 4, hence at least 5 bytes.
            if (kind == 2 && length >= 5) {
                into.interface_count = d[4];
                configured = true;
            }
        } else if (!inInterface) {
            // Kind 4 is an interface. Whatever lies between the configuration and its first
            // interface is passed over.
            inInterface = kind == 4;
        } else if (kind == 5 && length >= 6 && type != LIBTORVEX_DEVICE_TYPE_FT260) {
            const libtorvex_endpoint_info endpoint{d[2], Le16(d + 4)};
            if (d[2] == OutAddress)
                into.out_endpoint = endpoint;
            else if (d[2] == inAddress)
                into.in_endpoint = endpoint;
        }
        at += length;
    }
    return true;
}

} // namespace torvex

using namespace torvex;

// Grows one block of records while it walks the folder and builds the pointer list at the end.
// Devices whose files are missing or unreadable are skipped without an error; a failed folder open
// or allocation fails the scan and leaves both outputs untouched.
libtorvex_status libtorvex_find_devices(const libtorvex_find_filter* filters, size_t filter_count,
                                        libtorvex_found_device*** devices, size_t* device_count) {
    const std::string base = SystemPath("/sys/bus/usb/devices");
    DIR* dir = ::opendir(base.c_str());
    if (!dir)
        return LIBTORVEX_ERROR_SYSTEM;
    libtorvex_found_device* records = nullptr;
    size_t count = 0;
    bool failed = false;
    uint8_t blob[BlobSize];
    while (const dirent* entry = ::readdir(dir)) {
        if (!std::strcmp(entry->d_name, ".") || !std::strcmp(entry->d_name, ".."))
            continue;
        const std::string folder = base + "/" + entry->d_name + "/";
        const ssize_t got = ReadOnce(folder + "descriptors", blob, sizeof blob);
        // The product id ends at byte 11, so 12 bytes are the least that can be matched. Interface
        // folders have no descriptors file and drop out here too, with -1.
        if (got < 12 || static_cast<size_t>(got) == sizeof blob)
            continue;
        const uint16_t vendor = Le16(blob + 8);
        const uint16_t product = Le16(blob + 10);
        const libtorvex_find_filter* match = nullptr;
        // The first matching filter wins: if two share the same ids, the earlier one decides the
        // device type.
        for (size_t i = 0; i < filter_count && !match; ++i)
            if (filters[i].vendor == vendor && filters[i].product == product)
                match = &filters[i];
        int bus = 0;
        int device = 0;
        if (!match || !ReadNumber(folder + "busnum", bus) || !ReadNumber(folder + "devnum", device))
            continue;
        auto* grown = static_cast<libtorvex_found_device*>(
            std::realloc(records, (count + 1) * sizeof *records));
        // When realloc fails the old block is still valid, so it stays in `records` and is freed
        // below.
        if (!grown) {
            failed = true;
            break;
        }
        records = grown;
        libtorvex_found_device& record = records[count++];
        // The zeros matter later: an OUT endpoint that was not found keeps packet size 0, which
        // libtorvex_write refuses.
        std::memset(&record, 0, sizeof record);
        // Node names have three digits: bus 1, device 12 gives /dev/bus/usb/001/012.
        std::snprintf(record.path, sizeof record.path, "/dev/bus/usb/%03d/%03d", bus, device);
        record.id = {match->vendor, match->product};
        record.type = match->type;
        const ssize_t serial = ReadOnce(folder + "serial", record.serial, sizeof record.serial);
        // The last byte read becomes the terminator, normally in place of the line end. A serial
        // longer than the field is cut to 15 characters.
        if (serial > 0)
            record.serial[serial - 1] = '\0';
        else
            std::memset(record.serial, 0, sizeof record.serial);
        // The result is ignored: a device with odd descriptors is still listed, with no interfaces
        // and zeroed endpoints.
        ReadDescriptors(blob, static_cast<size_t>(got), record.type, record);
    }
    ::closedir(dir);
    libtorvex_found_device** list = nullptr;
    if (!failed && count) {
        list = static_cast<libtorvex_found_device**>(std::malloc(count * sizeof *list));
        failed = !list;
    }
    if (failed) {
        std::free(records);
        errno = ENOMEM;
        return LIBTORVEX_ERROR_SYSTEM;
    }
    // The addresses are taken only now, because each realloc may have moved the records.
    for (size_t i = 0; i < count; ++i)
        list[i] = &records[i];
    *devices = list;
    *device_count = count;
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_free_found(libtorvex_found_device** devices) {
    // The first pointer is also the start of the block with all records, so the caller must leave
    // devices[0] as the scan set it. Null, the result of an empty scan, is accepted.
    if (devices)
        std::free(devices[0]);
    std::free(devices);
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_get_serial(const libtorvex_found_device* found, char serial[16]) {
    // Copies all 16 bytes; the scan has already put a terminator among them.
    std::memcpy(serial, found->serial, sizeof found->serial);
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_get_device_id(const libtorvex_found_device* found,
                                         libtorvex_device_id* id) {
    *id = found->id;
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_get_device_type(const libtorvex_found_device* found,
                                           libtorvex_device_type* type) {
    *type = found->type;
    return LIBTORVEX_OK;
}

namespace {

bool UsesCancelPipe(libtorvex_device_type type) {
    return type == LIBTORVEX_DEVICE_TYPE_D3XX || type == LIBTORVEX_DEVICE_TYPE_FT260;
}

// Releases the interfaces 0 to count - 1 and ignores failures, since it runs while the node is
// being given up anyway.
void ReleaseInterfaces(int fd, unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        unsigned number = i;
        UsbNode().ioctl(fd, USBDEVFS_RELEASEINTERFACE, &number);
    }
}

// The flag a transfer gives up on: writes keep every interrupt, reads only
// those since they began.
const std::atomic<bool>& StopFlag(libtorvex_device* handle, uint8_t endpoint) {
    // Bit 0x80 of an endpoint address marks the IN direction: 0x81 looks at the read flag, 0x02 at
    // the write flag.
    return (endpoint & 0x80) ? handle->interrupted : handle->writes_interrupted;
}

// One synchronous bulk transfer, repeated on a timeout until it is done or
// the handle is interrupted. The transferred count, or -1 (errno set, EINTR
// when interrupted).
int Bulk(libtorvex_device* handle, uint8_t endpoint, void* data, size_t length) {
    const std::atomic<bool>& stop = StopFlag(handle, endpoint);
    for (;;) {
        usbdevfs_bulktransfer transfer{};
        transfer.ep = endpoint;
        transfer.len = static_cast<unsigned>(length);
        transfer.timeout = TransferTimeoutMs;
        transfer.data = data;
        const int done = UsbNode().ioctl(handle->fd, USBDEVFS_BULK, &transfer);
        // Errors other than a time-out go straight to the caller, among them an EINTR that a
        // signal caused.
        if (done >= 0 || errno != ETIMEDOUT)
            return done;
        // Looked at only after a slice has timed out, so a transfer the device takes at once
        // succeeds even after an interrupt.
        if (stop.load()) {
            errno = EINTR;
            return -1;
        }
    }
}

libtorvex_status BulkStatus(libtorvex_device* handle, uint8_t endpoint, void* data, size_t length) {
    if (Bulk(handle, endpoint, data, length) >= 0)
        return LIBTORVEX_OK;
    // EINTR alone may come from a signal; together with the stop flag it counts as an interrupt.
    return errno == EINTR && StopFlag(handle, endpoint).load() ? LIBTORVEX_ERROR_INTERRUPTED
                                                               : LIBTORVEX_ERROR_SYSTEM;
}

// Moves a 64-byte report in the direction that the top bit of `requestType` gives, so `data` must
// have room for 64 bytes. A time-out repeats the whole request.
libtorvex_status Control(libtorvex_device* handle, uint8_t requestType, uint8_t request,
                         uint16_t value, uint8_t* data) {
    for (;;) {
        usbdevfs_ctrltransfer transfer{};
        transfer.bRequestType = requestType;
        transfer.bRequest = request;
        transfer.wValue = value;
        transfer.wIndex = 0;
        transfer.wLength = FeatureSize;
        transfer.timeout = TransferTimeoutMs;
        transfer.data = data;
        if (UsbNode().ioctl(handle->fd, USBDEVFS_CONTROL, &transfer) >= 0)
            return LIBTORVEX_OK;
        if (errno != ETIMEDOUT)
            return LIBTORVEX_ERROR_SYSTEM;
        if (handle->interrupted.load())
            return LIBTORVEX_ERROR_INTERRUPTED;
    }
}

// Takes back a URB that is still submitted: discarded, or completed in the
// meantime, it is reaped before its buffer goes out of scope. A URB that
// completed with data by then still counts when `late` is true.
libtorvex_status Withdraw(libtorvex_device* handle, usbdevfs_urb& urb, size_t* size,
                          libtorvex_status otherwise, bool late) {
    UsbNode().ioctl(handle->fd, USBDEVFS_DISCARDURB, &urb); // fails once it completed
    usbdevfs_urb* reaped = nullptr;
    // This call waits until a URB is done, which the discard above brings about. A handle has to
    // have one URB under way at a time, or another one could be reaped here.
    if (UsbNode().ioctl(handle->fd, USBDEVFS_REAPURB, &reaped) < 0)
        return LIBTORVEX_ERROR_SYSTEM;
    // Covers a report that arrived between the end of the poll and the discard. A discarded URB
    // has a non-zero status and gives `otherwise`.
    if (late && reaped->status == 0) {
        *size = static_cast<size_t>(reaped->actual_length);
        return LIBTORVEX_OK;
    }
    return otherwise;
}

// `timeoutMs` negative: wait until the URB completes or the handle is
// interrupted; the URB then stays submitted and closing the node discards it.
// A bounded read withdraws its URB on a time-out and on an interrupt.
libtorvex_status ReadUrbPoll(libtorvex_device* handle, uint8_t endpoint, uint8_t* buffer,
                             size_t* size, int timeoutMs = -1) {
    handle->interrupted.store(false);
    usbdevfs_urb urb{};
    // The kernel takes the bulk type for interrupt endpoints as well, which lets the FT260 share
    // this path with D3XX.
    urb.type = USBDEVFS_URB_TYPE_BULK;
    urb.endpoint = endpoint;
    urb.buffer = buffer;
    urb.buffer_length = static_cast<int>(static_cast<uint32_t>(*size));
    if (UsbNode().ioctl(handle->fd, USBDEVFS_SUBMITURB, &urb) < 0)
        return LIBTORVEX_ERROR_SYSTEM;
    const bool bounded = timeoutMs >= 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // usbdevfs reports a finished URB as POLLOUT, also when the transfer was a read.
    pollfd waits[2] = {{handle->fd, POLLOUT, 0}, {handle->cancel_read, POLLIN, 0}};
    int ready;
    for (;;) {
        int wait = -1;
        if (bounded) {
            // Worked out again after every signal, so signals cannot stretch the wait: with 100 ms
            // asked and a signal after 30, the next poll gets 70.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        ready = UsbNode().poll(waits, 2, wait);
        if (ready >= 0 || errno != EINTR)
            break;
    }
    if (ready < 0)
        return bounded ? Withdraw(handle, urb, size, LIBTORVEX_ERROR_SYSTEM, false)
                       : LIBTORVEX_ERROR_SYSTEM;
    // Only a bounded read gets here, as an unbounded one polls with -1.
    if (ready == 0)
        return Withdraw(handle, urb, size, LIBTORVEX_ERROR_TIMEOUT, true);
    // A cancel pipe that is readable means an interrupt, also one that came
    // before this read cleared the flag: reaping then would wait for ever.
    if (handle->interrupted.load() || (waits[1].revents & POLLIN))
        return bounded ? Withdraw(handle, urb, size, LIBTORVEX_ERROR_INTERRUPTED, false)
                       : LIBTORVEX_ERROR_INTERRUPTED;
    usbdevfs_urb* reaped = nullptr;
    if (UsbNode().ioctl(handle->fd, USBDEVFS_REAPURB, &reaped) < 0)
        return LIBTORVEX_ERROR_SYSTEM;
    // A URB that failed carries the negative errno in its status.
    if (reaped->status != 0) {
        // A status of -ENODEV, for example, reaches the caller as errno ENODEV.
        errno = -reaped->status;
        return LIBTORVEX_ERROR_SYSTEM;
    }
    *size = static_cast<size_t>(reaped->actual_length);
    return LIBTORVEX_OK;
}

// Reads packets into the bounce buffer until one carries data, and hands that on without its two
// leading bytes. Of a 10-byte packet the caller gets 8 bytes; one of 2 bytes is empty and the read
// goes on.
libtorvex_status ReadD2xx(libtorvex_device* handle, uint8_t* buffer, size_t* size) {
    // A packet's data is copied whole: a smaller buffer would be overrun.
    if (handle->bounce_size > 2 && *size < handle->bounce_size - 2)
        return LIBTORVEX_ERROR_INVALID_ARGUMENT;
    handle->interrupted.store(false);
    for (;;) {
        const int got =
            Bulk(handle, handle->found.in_endpoint.address, handle->bounce, handle->bounce_size);
        if (got < 0)
            return errno == EINTR && handle->interrupted.load() ? LIBTORVEX_ERROR_INTERRUPTED
                                                                : LIBTORVEX_ERROR_SYSTEM;
        if (got > 2) {
            std::memcpy(buffer, handle->bounce + 2, static_cast<size_t>(got) - 2);
            *size = static_cast<size_t>(got) - 2;
            return LIBTORVEX_OK;
        }
        // Bulk looks at the flag only on a time-out, so without this check a device that keeps
        // sending empty packets would hold an interrupted read for ever.
        if (handle->interrupted.load())
            return LIBTORVEX_ERROR_INTERRUPTED;
    }
}

// Announces the read to the device first, in a 20-byte request on its own pipe, and then fetches
// the data from the IN endpoint. If the request fails, no URB is submitted.
libtorvex_status ReadD3xx(libtorvex_device* handle, uint8_t* buffer, size_t* size) {
    uint8_t request[20] = {};
    request[4] = 0x82;
    request[5] = 0x01;
    const uint32_t asked = static_cast<uint32_t>(*size);
    // The capacity goes into bytes 8 to 11, low byte first: 4096 becomes 00 10 00 00.
    for (int i = 0; i < 4; ++i)
        request[8 + i] = static_cast<uint8_t>(asked >> (8 * i));
    const libtorvex_status sent = BulkStatus(handle, D3xxRequestPipe, request, sizeof request);
    if (sent != LIBTORVEX_OK)
        return sent;
    // This clears the read flag, but an interrupt that came while the request was sent still ends
    // the read, through the byte left in the cancel pipe.
    return ReadUrbPoll(handle, handle->found.in_endpoint.address, buffer, size);
}

} // namespace

// Opens the node, claims the interfaces and then builds the handle; each failure undoes the steps
// before it. `*handle` is written on success only.
libtorvex_status libtorvex_open_device(const libtorvex_found_device* found,
                                       libtorvex_device** handle) {
    const int fd = UsbNode().open(found->path, O_RDWR);
    if (fd < 0)
        return LIBTORVEX_ERROR_SYSTEM;
    // Releasing and closing may change errno, so the value that explains the failure is saved and
    // put back.
    auto fail = [fd](unsigned claimed) {
        const int saved = errno;
        ReleaseInterfaces(fd, claimed);
        UsbNode().close(fd);
        errno = saved;
        return LIBTORVEX_ERROR_SYSTEM;
    };
    for (unsigned i = 0; i < found->interface_count; ++i) {
        unsigned number = i;
        // Interface i was not claimed, those below it were: a refusal at 2 releases 0 and 1.
        if (UsbNode().ioctl(fd, USBDEVFS_CLAIMINTERFACE, &number) < 0)
            return fail(i);
    }
    auto* opened = static_cast<libtorvex_device*>(std::calloc(1, sizeof(libtorvex_device)));
    if (!opened) {
        errno = ENOMEM;
        return fail(found->interface_count);
    }
    // calloc gives zeroed bytes but no objects, so the atomics are constructed in place. The
    // zeroed `bounce` lets closing free it for every type.
    new (&opened->interrupted) std::atomic<bool>(false);
    new (&opened->writes_interrupted) std::atomic<bool>(false);
    // A full copy: the scan's records may be freed while the handle is open.
    opened->found = *found;
    opened->fd = fd;
    opened->cancel_read = opened->cancel_write = -1;
    if (UsesCancelPipe(found->type)) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) < 0) {
            std::free(opened);
            return fail(found->interface_count);
        }
        opened->cancel_read = ends[0];
        opened->cancel_write = ends[1];
    } else if (found->type == LIBTORVEX_DEVICE_TYPE_D2XX) {
        opened->bounce_size = found->in_endpoint.max_packet_size;
        opened->bounce =
            static_cast<uint8_t*>(std::malloc(opened->bounce_size ? opened->bounce_size : 1));
        if (!opened->bounce) {
            std::free(opened);
            errno = ENOMEM;
            return fail(found->interface_count);
        }
    }
    *handle = opened;
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_interrupt(libtorvex_device* handle) {
    // The flags are set before the pipe is written, so a reader that the pipe wakes already sees
    // them. D2XX has no pipe and notices the flag at the end of a slice or after an empty packet.
    handle->writes_interrupted.store(true);
    handle->interrupted.store(true);
    if (UsesCancelPipe(handle->found.type)) {
        const uint64_t one = 1;
        if (::write(handle->cancel_write, &one, sizeof one) != sizeof one)
            return LIBTORVEX_ERROR_SYSTEM;
        return LIBTORVEX_OK;
    }
    return handle->found.type == LIBTORVEX_DEVICE_TYPE_D2XX ? LIBTORVEX_OK
                                                            : LIBTORVEX_ERROR_INVALID_ARGUMENT;
}

libtorvex_status libtorvex_close_device(libtorvex_device* handle) {
    // Closing goes on whatever this returns. The handle is freed below without waiting for other
    // threads, so their calls on it must have ended.
    libtorvex_interrupt(handle);
    if (UsesCancelPipe(handle->found.type)) {
        ::close(handle->cancel_write);
        ::close(handle->cancel_read);
    }
    // Null for D3XX and FT260, which free accepts.
    std::free(handle->bounce);
    ReleaseInterfaces(handle->fd, handle->found.interface_count);
    UsbNode().close(handle->fd);
    std::free(handle);
    return LIBTORVEX_OK;
}

// Picks the transport by endpoint and device type; a pair that does not fit falls through to the
// invalid-argument status.
libtorvex_status libtorvex_read(libtorvex_device* handle, uint8_t* buffer, size_t* size,
                                libtorvex_endpoint endpoint) {
    const libtorvex_device_type type = handle->found.type;
    if (endpoint == LIBTORVEX_ENDPOINT_IO) {
        if (type == LIBTORVEX_DEVICE_TYPE_D2XX)
            return ReadD2xx(handle, buffer, size);
        if (type == LIBTORVEX_DEVICE_TYPE_D3XX)
            return ReadD3xx(handle, buffer, size);
        if (type == LIBTORVEX_DEVICE_TYPE_FT260)
            return ReadUrbPoll(handle, Ft260InAddress, buffer, size);
    } else if (endpoint == LIBTORVEX_ENDPOINT_FEATURE && type == LIBTORVEX_DEVICE_TYPE_FT260) {
        // The first byte is input as well: it names the report to fetch, and the answer then
        // overwrites the buffer.
        if (*size != FeatureSize || buffer[0] == 0)
            return LIBTORVEX_ERROR_INVALID_ARGUMENT;
        // A HID GET_REPORT: the high byte 3 of the value means a feature report, the low byte is
        // its number, so report 5 gives 0x0305.
        return Control(handle, 0xA1, 0x01, static_cast<uint16_t>(0x0300 | buffer[0]), buffer);
    }
    return LIBTORVEX_ERROR_INVALID_ARGUMENT;
}

libtorvex_status libtorvex_write(libtorvex_device* handle, const uint8_t* buffer, size_t size,
                                 libtorvex_endpoint endpoint) {
    const libtorvex_device_type type = handle->found.type;
    auto* data = const_cast<uint8_t*>(buffer); // usbdevfs takes one pointer both ways
    if (type == LIBTORVEX_DEVICE_TYPE_FT260) {
        // The first byte is the report number, and 0 is refused as in a feature read.
        if (size == 0 || buffer[0] == 0)
            return LIBTORVEX_ERROR_INVALID_ARGUMENT;
        if (endpoint == LIBTORVEX_ENDPOINT_IO)
            return BulkStatus(handle, OutAddress, data, size);
        if (endpoint != LIBTORVEX_ENDPOINT_FEATURE || size != FeatureSize)
            return LIBTORVEX_ERROR_INVALID_ARGUMENT;
        // The HID SET_REPORT that matches the feature read.
        return Control(handle, 0x21, 0x09, static_cast<uint16_t>(0x0300 | buffer[0]), data);
    }
    if (endpoint != LIBTORVEX_ENDPOINT_IO ||
        (type != LIBTORVEX_DEVICE_TYPE_D2XX && type != LIBTORVEX_DEVICE_TYPE_D3XX))
        return LIBTORVEX_ERROR_INVALID_ARGUMENT;
    const size_t packet = handle->found.out_endpoint.max_packet_size;
    if (packet == 0) // no OUT endpoint was found
        return LIBTORVEX_ERROR_INVALID_ARGUMENT;
    // One packet per transfer, so a transfer that timed out is repeated whole.
    for (size_t at = 0; at < size; at += packet) {
        const size_t chunk = size - at < packet ? size - at : packet;
        const libtorvex_status sent =
            BulkStatus(handle, handle->found.out_endpoint.address, data + at, chunk);
        if (sent != LIBTORVEX_OK)
            return sent;
    }
    return LIBTORVEX_OK;
}

libtorvex_status libtorvex_read_within(libtorvex_device* handle, uint8_t* buffer, size_t* size,
                                       unsigned timeout_ms) {
    if (handle->found.type != LIBTORVEX_DEVICE_TYPE_FT260)
        return LIBTORVEX_ERROR_INVALID_ARGUMENT;
    // Without the limit a huge value would turn negative, which ReadUrbPoll takes as waiting for
    // ever. 2^30 ms is about 12 days.
    const unsigned longest = 1u << 30; // poll takes an int
    return ReadUrbPoll(handle, Ft260InAddress, buffer, size,
                       static_cast<int>(timeout_ms < longest ? timeout_ms : longest));
}
