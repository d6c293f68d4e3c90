#include "qorzen/communication/driver.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace qorzen {

Driver::Driver(ReportFunction reportFn) : report(std::move(reportFn)) {}

bool Driver::enableCommunication(bool, bool& sendMsg) {
    sendMsg = true;
    return true;
}

bool Driver::writeQueueFull() {
    return writeQueue.size_approx() > writeQueueLimit;
}

bool Driver::writeQueueAlmostFull() {
    return writeQueue.size_approx() > (writeQueueLimit * 3) >> 2;
}

bool Driver::writeInternal(const std::vector<uint8_t>& bytes) {
    return writeQueue.enqueue(WriteOperation{bytes});
}

bool Driver::write(const std::vector<uint8_t>& bytes) {
    if (!isOpen()) {
        report(APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error);
        return false;
    }
    if (writeQueueFull()) {
        if (!blockWhenFull) {
            report(APIEvent::Type::TransmitBufferFull, APIEvent::Severity::Error);
            return false;
        }
        // Poll until the write thread has drained the queue well below the
        // limit, so a steady sender is not woken for every packet.
        // Once a close is announced a write waits CloseFlush at most: the
        // transport may take nothing any more, and the close must end all
        // the same.
        const auto start = std::chrono::steady_clock::now();
        while (writeQueueAlmostFull()) {
            if (disconnected || closing ||
                (announced && std::chrono::steady_clock::now() - start >= CloseFlush))
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (!writeInternal(bytes)) {
        report(APIEvent::Type::Unknown, APIEvent::Severity::Error);
        return false;
    }
    return true;
}

bool Driver::pushRx(const uint8_t* bytes, size_t length) {
    const bool stored = rxRing.write(bytes, length);
    if (stored) {
        rxOverflowing = false;
    } else if (!rxOverflowing) {
        rxOverflowing = true;
        report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
    }
    wakeReaders();
    return stored;
}

void Driver::wakeReaders() {
    // Both sides modify rxWaiters, so one of the two modifications comes
    // first: either the reader's increment, and then we see it and go through
    // its mutex, which it releases only by sleeping; or ours, and then the
    // reader's increment synchronises with it and its first test sees the new
    // bytes. No wake-up is lost either way.
    if (rxWaiters.fetch_add(0, std::memory_order_acq_rel) > 0) {
        { std::lock_guard<std::mutex> sync(rxLock); }
        rxSignal.notify_all();
    }
}

bool Driver::waitForRx(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(rxLock);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    rxWaiters.fetch_add(1, std::memory_order_acq_rel);
    bool ready = predicate();
    while (!ready) {
        if (rxSignal.wait_until(lock, deadline) == std::cv_status::timeout) {
            ready = predicate();
            break;
        }
        ready = predicate();
    }
    rxWaiters.fetch_sub(1, std::memory_order_release);
    return ready;
}

bool Driver::waitForRx(size_t count, std::chrono::milliseconds timeout) {
    return waitForRx([this, count] { return rxRing.size() >= count; }, timeout);
}

bool Driver::readWait(std::vector<uint8_t>& out, std::chrono::milliseconds timeout, size_t count) {
    waitForRx(count, timeout);
    const size_t held = rxRing.size();
    out.resize(held);
    if (held == 0)
        return false;
    rxRing.read(out.data(), 0, held);
    rxRing.pop(held);
    return true;
}

void Driver::announceClose() {
    closer = std::this_thread::get_id();
    announced = true;
}

bool Driver::closedElsewhere() const {
    return announced && closer.load() != std::this_thread::get_id();
}

void Driver::beginClose() {
    // Fresh for every close: what went before (going offline, an earlier
    // close that failed) takes none of the flush's time.
    queuedAtClose = writeQueue.size_approx();
    takenInClose = 0;
    closeDeadline = std::chrono::steady_clock::now() + CloseFlush;
    closing = true;
}

bool Driver::closeDeadlinePassed() const {
    return std::chrono::steady_clock::now() >= closeDeadline.load();
}

bool Driver::mayWrite() const {
    return !disconnected && (!closing || !closeDeadlinePassed());
}

bool Driver::takeQueuedInClose(WriteOperation& op) {
    if (disconnected || (closeDeadlinePassed() && takenInClose >= queuedAtClose))
        return false;
    if (!writeQueue.try_dequeue(op))
        return false;
    ++takenInClose;
    return true;
}

std::chrono::milliseconds Driver::closeTimeLeft(std::chrono::milliseconds limit) const {
    const auto deadline = closeDeadline.load();
    const auto now = std::chrono::steady_clock::now();
    if (deadline == std::chrono::steady_clock::time_point::max())
        return limit;
    if (now >= deadline)
        return std::chrono::milliseconds(0);
    return std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
}

void Driver::endClose() {
    clearBuffers();
    closing = false;
    disconnected = false;
    announced = false;
    closeDeadline = std::chrono::steady_clock::time_point::max();
}

void Driver::clearBuffers() {
    rxRing.clear();
    { std::lock_guard<std::mutex> sync(rxLock); }
    rxSignal.notify_all();
    WriteOperation discarded;
    while (writeQueue.try_dequeue(discarded)) {
    }
}

} // namespace qorzen
