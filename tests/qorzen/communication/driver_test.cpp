/*
 * Exercises the driver's send queue and receive ring through a transport whose write thread the
 * test controls. A test writes packets, then grants the thread an allowance through drain, so the
 * queue level at a check is known rather than left to timing. One mutex and one condition variable
 * guard the allowance and the list of sent packets. Errors arrive through the report callback and
 * collect in a vector that is compared with the expected events. The receive tests push bytes
 * straight into the ring and need no open driver.
 */
#include "qorzen/communication/driver.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Report = std::pair<APIEvent::Type, APIEvent::Severity>;

// A transport whose write thread sends only as many packets as the test allows,
// so the queue can be held full and drained step by step.
class StalledTransport : public Driver {
public:
    explicit StalledTransport(std::vector<Report>& reports)
        : Driver(
              [&reports](APIEvent::Type t, APIEvent::Severity s) { reports.emplace_back(t, s); }) {}
    // The thread uses members of this class, so it is joined here, before they are destroyed;
    // destroying a joinable std::thread would end the process.
    ~StalledTransport() override { close(); }

    bool open() override {
        opened = true;
        writer = std::thread([this] {
            while (!closing) {
                {
                    std::unique_lock<std::mutex> lock(gate);
                    // The wait is bounded because a test may set closing directly, without a
                    // notification; the thread then notices it within about 10 ms.
                    gateSignal.wait_for(lock, 10ms, [this] { return allowance > 0 || closing; });
                    if (allowance == 0)
                        continue;
                }
                WriteOperation op;
                // The gate is free while the thread waits for a packet, so drain can take it. The
                // allowance drops only for a packet really dequeued; an empty queue does not use
                // it up.
                if (writeQueue.wait_dequeue_timed(op, 10ms)) {
                    std::lock_guard<std::mutex> lock(gate);
                    --allowance;
                    sent.push_back(std::move(op.bytes));
                    gateSignal.notify_all();
                }
            }
        });
        return true;
    }
    bool isOpen() override { return opened; }
    bool close() override {
        closing = true;
        gateSignal.notify_all();
        if (writer.joinable())
            writer.join();
        // Cleared only after the join: reset earlier, the thread could miss the flag and the join
        // would hang. With the flags false and the buffers empty, the same object can be opened
        // again, as the looping tests do.
        closing = false;
        disconnected = false;
        opened = false;
        clearBuffers();
        return true;
    }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override { return {}; }
    bool writeInternal(const Bytes& bytes) override {
        return failEnqueue ? false : Driver::writeInternal(bytes);
    }

    // Lets the write thread send `n` more packets and waits until it has.
    void drain(size_t n) {
        // The wait has no timeout, so at least n packets must be queued or on their way. A packet
        // enters sent under the same lock that lowers the allowance, so once this returns
        // sentPackets shows all n.
        std::unique_lock<std::mutex> lock(gate);
        allowance += n;
        gateSignal.notify_all();
        gateSignal.wait(lock, [this] { return allowance == 0; });
    }
    size_t queued() const { return writeQueue.size_approx(); }
    std::vector<Bytes> sentPackets() {
        std::lock_guard<std::mutex> lock(gate);
        return sent;
    }

    std::atomic<bool> failEnqueue{false};

private:
    std::atomic<bool> opened{false};
    std::thread writer;
    std::mutex gate;
    std::condition_variable gateSignal;
    size_t allowance = 0;
    std::vector<Bytes> sent;
};

// Low byte first, so packet 51 is {0x33, 0x00}.
Bytes Numbered(size_t i) {
    return {uint8_t(i), uint8_t(i >> 8)};
}

class DriverTest : public ::testing::Test {
protected:
    // Declared before driver, which keeps a reference to it: members are destroyed in reverse
    // order, so the vector outlives the write thread.
    std::vector<Report> reports;
    StalledTransport driver{reports};
};

// The 51st queued packet makes the queue full; the next writer then waits
// until the transport has drained it to 37, and nothing is lost.
TEST_F(DriverTest, FullQueueBlocksWriterUntilDrained) {
    ASSERT_TRUE(driver.open());
    for (size_t i = 0; i < 51; ++i)
        ASSERT_TRUE(driver.write(Numbered(i)));
    EXPECT_EQ(driver.queued(), 51u);
    EXPECT_TRUE(driver.writeQueueFull());

    auto blocked = std::async(std::launch::async, [&] { return driver.write(Numbered(51)); });
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    driver.drain(13); // 38 left: below the limit but not yet below the low mark
    EXPECT_EQ(blocked.wait_for(100ms), std::future_status::timeout);
    driver.drain(1);
    ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(blocked.get());
    // 37 left after 13 + 1 sends, plus the packet of the released writer.
    EXPECT_EQ(driver.queued(), 38u);

    driver.drain(38);
    const auto sent = driver.sentPackets();
    ASSERT_EQ(sent.size(), 52u);
    // The queue keeps each sender's order; the late packet came from another thread.
    std::vector<Bytes> mainThread;
    for (const auto& p : sent) {
        if (p != Numbered(51))
            mainThread.push_back(p);
    }
    ASSERT_EQ(mainThread.size(), 51u);
    for (size_t i = 0; i < mainThread.size(); ++i)
        EXPECT_EQ(mainThread[i], Numbered(i));
    EXPECT_TRUE(reports.empty());
}

TEST_F(DriverTest, BlockedWriterGivesUpWhenLinkGoes) {
    // Setting closing also stops the write thread, while disconnected leaves it running; the
    // blocked write must return false either way.
    for (auto flag : {&Driver::closing, &Driver::disconnected}) {
        ASSERT_TRUE(driver.open());
        for (size_t i = 0; i < 51; ++i)
            ASSERT_TRUE(driver.write(Numbered(i)));
        auto blocked = std::async(std::launch::async, [&] { return driver.write(Numbered(51)); });
        EXPECT_EQ(blocked.wait_for(50ms), std::future_status::timeout);
        (driver.*flag) = true;
        ASSERT_EQ(blocked.wait_for(2s), std::future_status::ready);
        EXPECT_FALSE(blocked.get());
        // The refused packet was not added, and without an allowance none was sent.
        EXPECT_EQ(driver.queued(), 51u);
        driver.close();
        EXPECT_EQ(driver.queued(), 0u) << "close clears the queue";
    }
    EXPECT_TRUE(reports.empty()) << "giving up is silent";
}

TEST_F(DriverTest, RefusedWritesAreReported) {
    struct Case {
        const char* name;
        bool open, blocking, failEnqueue;
        size_t queuedBefore;
        APIEvent::Type event;
    };
    const Case cases[] = {
        {"closed", false, true, false, 0, APIEvent::Type::DeviceCurrentlyClosed},
        {"full and non-blocking", true, false, false, 51, APIEvent::Type::TransmitBufferFull},
        {"enqueue fails", true, true, true, 0, APIEvent::Type::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.open) {
            ASSERT_TRUE(driver.open());
        }
        driver.blockWhenFull = c.blocking;
        for (size_t i = 0; i < c.queuedBefore; ++i)
            ASSERT_TRUE(driver.write(Numbered(i)));
        // Counting starts once the queue is filled, and failEnqueue is set after that too, so the
        // single report belongs to the last write.
        reports.clear();
        driver.failEnqueue = c.failEnqueue;
        EXPECT_FALSE(driver.write(Numbered(99)));
        EXPECT_EQ(driver.queued(), c.queuedBefore);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], Report(c.event, APIEvent::Severity::Error));
        driver.failEnqueue = false;
        driver.close();
    }
}

// A chunk that does not fit is dropped whole; the first drop of an overflow
// is reported, the rest of the same overflow is not.
TEST_F(DriverTest, RingOverflowDropsChunksAndReportsOncePerOverflow) {
    RingBuffer& ring = driver.rxRing;
    ASSERT_EQ(ring.capacity(), 524288u);
    const Bytes fill(ring.capacity() - 10, 0x11);
    const Bytes chunk(20, 0x22), fits(10, 0x33);
    // 524278 of 524288 bytes are used, so 10 are free: a chunk of 20 fails and the later one of 10
    // fits exactly.
    ASSERT_TRUE(driver.pushRx(fill.data(), fill.size()));
    EXPECT_FALSE(driver.pushRx(chunk.data(), chunk.size()));
    EXPECT_FALSE(driver.pushRx(chunk.data(), chunk.size()));
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(ring.size(), fill.size()) << "nothing of a dropped chunk is stored";
    EXPECT_TRUE(driver.pushRx(fits.data(), fits.size())); // the overflow ends
    EXPECT_EQ(ring[fill.size()], 0x33);
    // 15 free bytes are still too few for 20. The successful push ended the first overflow, so
    // this failure is reported again.
    ring.pop(15);
    EXPECT_FALSE(driver.pushRx(chunk.data(), chunk.size())); // a new overflow
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& r : reports)
        EXPECT_EQ(r, Report(APIEvent::Type::FailedToRead, APIEvent::Severity::Error));
    driver.clearBuffers();
    EXPECT_EQ(ring.size(), 0u);
}

TEST_F(DriverTest, ReadWaitReturnsWhatArrived) {
    Bytes out{9, 9, 9};
    EXPECT_FALSE(driver.readWait(out, 20ms, 1));
    EXPECT_TRUE(out.empty());

    std::thread producer([&] {
        std::this_thread::sleep_for(20ms);
        const Bytes two{1, 2};
        driver.pushRx(two.data(), two.size());
    });
    const auto start = std::chrono::steady_clock::now();
    // Four bytes are asked for and two arrive, so the wait runs to its end and still succeeds with
    // the two. The 250 ms bound leaves slack below the 300 ms timeout.
    EXPECT_TRUE(driver.readWait(out, 300ms, 4));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms) << "waited for the timeout";
    producer.join();
    EXPECT_EQ(out, (Bytes{1, 2}));
    EXPECT_EQ(driver.rxRing.size(), 0u);
}

// Bytes pushed just as the reader goes to sleep must still wake it: every
// round trip has to finish well before the wait's timeout.
TEST_F(DriverTest, ReaderNeverSleepsThroughArrivingBytes) {
    constexpr int rounds = 3000;
    std::atomic<int> consumed{0};
    std::thread producer([&] {
        const uint8_t byte = 0x5A;
        for (int i = 0; i < rounds; ++i) {
            while (consumed.load() < i)
                std::this_thread::yield();
            driver.pushRx(&byte, 1);
        }
    });
    auto slowest = std::chrono::steady_clock::duration::zero();
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        // A missed wake-up might still return true once the 5 s run out and the byte is found, so
        // the time is measured as well as the result.
        ASSERT_TRUE(driver.waitForRx(1, 5s));
        slowest = std::max(slowest, std::chrono::steady_clock::now() - start);
        driver.rxRing.pop(1);
        // Published after the pop, so the producer pushes its next byte into an empty ring.
        consumed.store(i + 1);
    }
    producer.join();
    EXPECT_LT(slowest, 2s);
}

} // namespace
} // namespace qorzen
