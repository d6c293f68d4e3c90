#include "sim/loopback_driver.h"

#include <chrono>
#include <utility>

namespace qorzen::sim {

LoopbackDriver::LoopbackDriver(ReportFunction reportFn, std::shared_ptr<SimulatedDevice> device)
    : Driver(std::move(reportFn)), sim(std::move(device)) {}

LoopbackDriver::~LoopbackDriver() {
    close();
}

bool LoopbackDriver::open() {
    if (opened)
        return false;
    if (refuseOpen) {
        report(APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error);
        return false;
    }
    sim->reconnect();
    sim->attach({
        [this](std::span<const uint8_t> bytes) {
            // A lost device delivers nothing, as a transport's read thread
            // ends on a disconnect.
            if (disconnected || closing)
                return;
            if (!toHost) {
                pushRx(bytes.data(), bytes.size());
                return;
            }
            const auto wired = toHost(bytes);
            pushRx(wired.data(), wired.size());
        },
        [this] { disconnected = true; },
        [this](std::span<const uint8_t> bytes) {
            if (!disconnected && !closing)
                pushRx(bytes.data(), bytes.size());
        },
    });
    opened = true;
    writer = std::thread(&LoopbackDriver::writeLoop, this);
    return true;
}

bool LoopbackDriver::isOpen() {
    return opened;
}

bool LoopbackDriver::close() {
    std::lock_guard hold(closeLock);
    if (!opened)
        return false;
    beginClose();
    if (writer.joinable())
        writer.join();
    sim->detach();
    opened = false;
    endClose();
    return true;
}

bool LoopbackDriver::writeInternal(const std::vector<uint8_t>& bytes) {
    if (refuseWrite && refuseWrite(bytes))
        return false;
    return Driver::writeInternal(bytes);
}

std::function<void(std::vector<FoundDevice>&)> LoopbackDriver::getFinder() {
    return [](std::vector<FoundDevice>&) {
    };
}

void LoopbackDriver::writeLoop() {
    WriteOperation op;
    const auto deliver = [this, &op] {
        if (disconnected)
            return;
        if (toDevice)
            sim->receive(toDevice(op.bytes));
        else
            sim->receive(op.bytes);
    };
    // A stalled link looks again every millisecond, as a transport retries.
    const auto stalled = [this] {
        if (takesNothing)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return takesNothing.load();
    };
    while (!closing) {
        // Bounded, so closing is noticed.
        if (!stalled() && writeQueue.wait_dequeue_timed(op, std::chrono::milliseconds(10)))
            deliver();
    }
    // As a transport's close does, what was queued before it still goes out
    // while the link takes it, until the close's deadline.
    while (mayWrite()) {
        if (stalled())
            continue;
        if (!writeQueue.try_dequeue(op))
            break;
        deliver();
    }
}

} // namespace qorzen::sim
