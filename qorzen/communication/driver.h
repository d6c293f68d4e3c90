#pragma once

#include "qorzen/base/ring_buffer.h"
#include "qorzen/event/api_event.h"

#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qorzen {

struct FoundDevice;

// Base of every transport carrying the device byte stream. It owns the
// receive ring that the transport's read thread fills and the write queue
// that the transport's write thread drains; it starts no thread itself.
class Driver {
public:
    struct WriteOperation {
        std::vector<uint8_t> bytes; // one framed packet, or any run asked to be sent
    };

    static constexpr size_t RxRingSize = 512 * 1024;
    // How long a closing transport keeps writing what was queued before the
    // close (a device's last frames, network off among them).
    static constexpr std::chrono::milliseconds CloseFlush{100};

    explicit Driver(ReportFunction report);
    virtual ~Driver() = default;

    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // Opens the channel and starts the transport's read and write threads.
    virtual bool open() = 0;
    virtual bool isOpen() = 0;
    virtual void modeChangeIncoming() {}
    virtual void awaitModeChangeComplete() {}
    virtual bool close() = 0;
    virtual std::function<void(std::vector<FoundDevice>&)> getFinder() = 0;
    virtual bool isEthernet() const { return false; }
    // The base leaves sending the device's enable command to the caller.
    virtual bool enableCommunication(bool enable, bool& sendMsg);
    virtual bool writeQueueFull();
    virtual bool writeQueueAlmostFull();
    virtual bool writeInternal(const std::vector<uint8_t>& bytes);

    // The one way the protocol layer sends; applies the queue limit.
    bool write(const std::vector<uint8_t>& bytes);
    // Called by the transport's read thread (one thread only) per received chunk.
    bool pushRx(const uint8_t* bytes, size_t length);
    bool waitForRx(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);
    bool waitForRx(size_t count, std::chrono::milliseconds timeout);
    // Waits for `count` bytes, then moves whatever has arrived into `out`.
    bool readWait(std::vector<uint8_t>& out, std::chrono::milliseconds timeout, size_t count);
    // Makes waiters re-test their predicates now, e.g. one that also watches a
    // stop flag.
    void wakeRxWaiters() { wakeReaders(); }
    void clearBuffers();
    // A close is under way (a device says so before it goes offline): from
    // now on a write blocked on a full queue waits CloseFlush at most, and a
    // transport bounds its control requests. Time spent going offline is not
    // the flush's: that starts with beginClose.
    // The announcing thread is the closing one: from then on a synchronous
    // request of any other thread ends (see closedElsewhere).
    void announceClose();
    bool closeAnnounced() const { return announced; }
    // A close announced by another thread is under way: that thread's own
    // requests (going offline's) must not wait behind this one's.
    bool closedElsewhere() const;
    // What a transport's close does first, under closeLock: starts the
    // close's time, CloseFlush from now, sets `closing`, and from then on its
    // write thread still writes what was queued until the close's deadline.
    void beginClose();
    // While this holds, a write thread writes on (also one that saw `closing`:
    // the close's flush has time left).
    bool mayWrite() const;
    // For a closing write thread: the next queued write to send. Until the
    // close's deadline any is; after it, still those queued before the close
    // began, since a write thread the machine kept waiting must not drop them
    // (network off among them). The deadline bounds every wait on a far end
    // that takes nothing: past it a write that would wait is given up.
    bool takeQueuedInClose(WriteOperation& op);
    // Time left before the close's deadline, rounded up; zero once it has
    // passed, `limit` at most (and while no close has begun).
    std::chrono::milliseconds closeTimeLeft(std::chrono::milliseconds limit) const;
    // What a transport's close does once its threads are joined: drops what
    // was neither sent nor read, so nothing reaches the next session, and
    // clears `closing`, `disconnected`, the announcement and the deadline.
    void endClose();

    size_t writeQueueLimit = 50;
    bool blockWhenFull = true;
    moodycamel::BlockingConcurrentQueue<WriteOperation> writeQueue;
    RingBuffer rxRing{RxRingSize};
    std::atomic<bool> closing{false};
    std::atomic<bool> disconnected{false};

protected:
    ReportFunction report;
    // Held by a transport's close for its whole run: a second close from
    // another thread waits for the first and then finds the driver closed.
    std::mutex closeLock;

private:
    void wakeReaders();

    std::condition_variable rxSignal;
    std::mutex rxLock;
    // Readers inside waitForRx; pushRx touches rxLock only when one is there.
    std::atomic<int> rxWaiters{0};
    // Set from the first dropped chunk until a chunk fits again, so one
    // overflow is reported once. Touched by the read thread only.
    bool rxOverflowing = false;
    bool closeDeadlinePassed() const;

    std::atomic<bool> announced{false};
    std::atomic<std::thread::id> closer{};
    // How many writes were queued when the close began, and how many the
    // write thread has taken since.
    std::atomic<size_t> queuedAtClose{0};
    std::atomic<size_t> takenInClose{0};
    // Set before `closing`; the largest time point while no close has begun.
    std::atomic<std::chrono::steady_clock::time_point> closeDeadline{
        std::chrono::steady_clock::time_point::max()};
};

} // namespace qorzen
