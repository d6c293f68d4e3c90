/*
 * Finds USB devices by serial number through libtorvex and runs a session with one of them on two
 * threads. Discovery keeps only a product id and a type per device, so opening scans again and
 * picks the record whose serial matches. The read thread moves received blocks into the receive
 * ring and the write thread empties the write queue; either marks the device disconnected when a
 * transfer fails. Closing wakes the writer, gives it a bounded time to finish, interrupts the
 * handle until the reader ends, and gives the handle back only after both threads are joined.
 */
#include "qorzen/drivers/dxx.h"

#include "qorzen/event/event_manager.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>

namespace qorzen {

namespace {

// 524288 bytes, the most that one read can hand to keep().
constexpr size_t ReadSize = 0x80000;
// How often close repeats its interrupt while the read thread runs, and how
// long the read thread sleeps while the ring has no room.
constexpr auto InterruptRepeat = std::chrono::milliseconds(5);
constexpr auto RoomWait = std::chrono::milliseconds(1);

void SystemError(APIEvent::Severity severity = APIEvent::Severity::Error) {
    EventManager::GetInstance().add(APIEvent::Type::DXXSystemError, severity);
}

// One scan's records, freed with the library when they go.
class FoundList {
public:
    // False when the scan failed.
    bool scan(const libtorvex_find_filter* filters, size_t count) {
        // Meant for one call per object: a second scan would overwrite the pointer without freeing
        // the first list.
        return libtorvex_find_devices(filters, count, &devices, &size) == LIBTORVEX_OK;
    }
    ~FoundList() {
        if (devices)
            libtorvex_free_found(devices);
    }

    size_t count() const { return size; }
    const libtorvex_found_device* operator[](size_t i) const { return devices[i]; }

private:
    libtorvex_found_device** devices = nullptr;
    size_t size = 0;
};

// The first six characters of a found device's serial; none when the
// library cannot give it, or the device has none to match by.
bool SerialOf(const libtorvex_found_device* found, char (&six)[7]) {
    char serial[16] = {};
    if (libtorvex_get_serial(found, serial) != LIBTORVEX_OK || serial[0] == '\0')
        return false;
    std::memset(six, 0, sizeof six);
    // All seven bytes were cleared first, so the copy ends in a terminator whatever its length:
    // "AB12345" becomes "AB1234", and "AB1" is followed by four zeros.
    std::memcpy(six, serial, strnlen(serial, 6));
    return true;
}

} // namespace

void DXX::Find(std::vector<FoundDevice>& found) {
    // The type listed beside each product matters later too: open() builds its own single filter
    // from the type and product recorded here.
    static constexpr libtorvex_find_filter filters[] = {
        {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0005}, {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0006},
        {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0601}, {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0701},
        {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0801}, {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x0901},
        {LIBTORVEX_DEVICE_TYPE_D2XX, Vendor, 0x1000}, {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1201},
        {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1202}, {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1205},
        {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1203}, {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1204},
        {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1206}, {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1207},
        {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1208}, {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1209},
        {LIBTORVEX_DEVICE_TYPE_D3XX, Vendor, 0x1210},
    };
    FoundList devices;
    if (!devices.scan(filters, std::size(filters))) {
        SystemError();
        return;
    }
    for (size_t i = 0; i < devices.count(); ++i) {
        FoundDevice entry;
        libtorvex_device_id id{};
        libtorvex_device_type kind{};
        // A device that fails any of these queries is reported and skipped, so the others are
        // still listed.
        if (!SerialOf(devices[i], entry.serial) ||
            libtorvex_get_device_id(devices[i], &id) != LIBTORVEX_OK ||
            libtorvex_get_device_type(devices[i], &kind) != LIBTORVEX_OK) {
            SystemError();
            continue;
        }
        // Product and type are captured by value because the library's records are freed when this
        // function returns.
        entry.makeDriver = [product = id.product, kind](const ReportFunction& report,
                                                        zendevice_t& record) {
            return std::unique_ptr<Driver>(std::make_unique<DXX>(report, record, product, kind));
        };
        found.push_back(std::move(entry));
    }
}

DXX::DXX(const ReportFunction& reportFn, zendevice_t& record, uint16_t productId,
         libtorvex_device_type deviceType)
    : Driver(reportFn), device(record), product(productId), type(deviceType) {}

DXX::~DXX() {
    if (readThread.joinable() || writeThread.joinable() || handle)
        close();
}

std::function<void(std::vector<FoundDevice>&)> DXX::getFinder() {
    return &DXX::Find;
}

bool DXX::isOpen() {
    // A device that was lost still counts as open, since the threads only set disconnected;
    // close() has to run before open() accepts it again.
    return handle != nullptr;
}

bool DXX::open() {
    if (isOpen()) {
        report(APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error);
        return false;
    }
    const libtorvex_find_filter filter{type, Vendor, product};
    FoundList devices;
    if (!devices.scan(&filter, 1)) {
        SystemError();
        return false;
    }
    const std::string_view wanted = device.getSerial();
    for (size_t i = 0; i < devices.count(); ++i) {
        char serial[7];
        if (!SerialOf(devices[i], serial)) {
            SystemError(APIEvent::Severity::Warning);
            continue;
        }
        if (std::string_view(serial) != wanted)
            continue;
        libtorvex_device* opened = nullptr;
        // The first record with the wanted serial decides: if it cannot be opened, the search ends
        // here.
        if (libtorvex_open_device(devices[i], &opened) != LIBTORVEX_OK) {
            SystemError();
            return false;
        }
        // A write that raced the last close may have been queued after it
        // cleared: it belongs to no later session.
        clearBuffers();
        // Both threads pass the handle to the library and stop on disconnected, so the two are set
        // before either thread starts; a flag left over from a lost device would end them at once.
        handle = opened;
        disconnected = false;
        // A thread's join has no time limit. The promise kept at the end of the body lets close()
        // and stopReading() wait for the thread in bounded steps instead.
        std::promise<void> ended;
        readEnded = ended.get_future();
        readThread = std::thread([this, ended = std::move(ended)]() mutable {
            read();
            ended.set_value();
        });
        std::promise<void> written;
        writeEnded = written.get_future();
        writeThread = std::thread([this, written = std::move(written)]() mutable {
            write();
            written.set_value();
        });
        return true;
    }
    EventManager::GetInstance().add(APIEvent::Type::DeviceDisconnected, APIEvent::Severity::Error);
    return false;
}

void DXX::stopReading() {
    if (!readThread.joinable())
        return;
    // The wait comes before each interrupt, so a reader that needs 12 ms to end is interrupted
    // after about 5 and 10 ms, and one that has already ended is not interrupted again.
    while (readEnded.wait_for(InterruptRepeat) != std::future_status::ready)
        libtorvex_interrupt(handle);
    readThread.join();
}

bool DXX::close() {
    std::lock_guard hold(closeLock);
    beginClose();
    // The writer waits on the queue without a timeout, so an empty operation wakes it. The close
    // is begun first, because a writer that woke without seeing it would go back to waiting.
    writeQueue.enqueue(WriteOperation{});
    // What was queued before the close goes out while the device takes it,
    // until the close's deadline; then the interrupt ends a write it does
    // not take, and the reads.
    if (writeThread.joinable())
        writeEnded.wait_for(closeTimeLeft(CloseFlush));
    if (handle)
        libtorvex_interrupt(handle);
    stopReading();
    if (writeThread.joinable())
        writeThread.join();
    // Taken only after both joins, as the threads use the handle for every transfer. A repeated
    // close finds null here and still returns true.
    if (libtorvex_device* held = handle.exchange(nullptr))
        libtorvex_close_device(held);
    endClose();
    return true;
}

void DXX::read() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    std::vector<uint8_t> buffer(ReadSize);
    while (!closing && !disconnected) {
        // In and out value: the buffer's capacity goes in and the received length comes back, so
        // it is set anew each round.
        size_t size = buffer.size();
        const libtorvex_status status =
            libtorvex_read(handle, buffer.data(), &size, LIBTORVEX_ENDPOINT_IO);
        // Looked at again because the read blocks: one that ended through close's interrupt must
        // not be reported as a lost device.
        if (closing || disconnected)
            return;
        if (status != LIBTORVEX_OK) {
            SystemError();
            disconnected = true;
            return;
        }
        keep(buffer.data(), size);
    }
}

void DXX::keep(const uint8_t* bytes, size_t size) {
    while (size > 0) {
        const size_t room = rxRing.capacity() - rxRing.size();
        if (room == 0) {
            // Without this exit a full ring that nobody empties would hold the thread forever, and
            // close() could not join it. The rest of the block is dropped.
            if (closing || disconnected)
                return;
            std::this_thread::sleep_for(RoomWait);
            continue;
        }
        // With 100 bytes free and 250 to store, 100 go in now and the other 150 in later rounds,
        // in order.
        const size_t part = std::min(room, size);
        pushRx(bytes, part);
        bytes += part;
        size -= part;
    }
}

void DXX::write() {
    EventManager::GetInstance().downgradeErrorsOnCurrentThread();
    WriteOperation op;
    while (!disconnected) {
        // Closing, the queue is written out and the thread ends.
        if (closing) {
            // Does not block, unlike the wait below: an empty queue during a close ends the
            // thread.
            if (!mayWrite() || !writeQueue.try_dequeue(op))
                return;
        } else {
            writeQueue.wait_dequeue(op);
        }
        if (disconnected)
            return;
        // The wake from close() carries no bytes; going round again lets the loop see closing.
        if (op.bytes.empty())
            continue;
        const libtorvex_status status =
            libtorvex_write(handle, op.bytes.data(), op.bytes.size(), LIBTORVEX_ENDPOINT_IO);
        // An interrupted write, or one that fails during a close, ends the thread without marking
        // the device as lost.
        if (status == LIBTORVEX_ERROR_INTERRUPTED || (status != LIBTORVEX_OK && closing))
            return;
        if (status != LIBTORVEX_OK) {
            SystemError();
            disconnected = true;
            return;
        }
    }
}

} // namespace qorzen
