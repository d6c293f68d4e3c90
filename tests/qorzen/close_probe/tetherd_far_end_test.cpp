// Closes through the daemon transport against a daemon of our own that stops
// answering, answers late or wrongly, refuses, is stopped or killed at each
// step of a close.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/device/device.h"
#include "qorzen/device/liveness_timing.h"
#include "qorzen/drivers/tetherd.h"
#include "qorzen/models/model_factory.h"
#include "tests/qorzen/close_probe/far_daemon.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using probe::FarDaemon;
using Clock = std::chrono::steady_clock;
using qorzen::Tetherd;

void Ignore(qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

std::vector<uint8_t> Packet(size_t n, uint8_t fill) {
    return std::vector<uint8_t>(n, fill);
}

// Compares from the back. The size check must come first, since this form of std::equal takes no
// end for `all` and would run past its beginning.
bool EndsWith(const std::vector<uint8_t>& all, const std::vector<uint8_t>& tail) {
    return all.size() >= tail.size() && std::equal(tail.rbegin(), tail.rend(), all.rbegin());
}

// Shows at most the `last` final bytes: with 100 bytes and a `last` of 60 it starts at index 40.
// The comparison keeps the unsigned subtraction from wrapping when there are fewer. Each piece
// needs 4 characters: two digits, a space and the terminator.
std::string Hex(const std::vector<uint8_t>& bytes, size_t last) {
    std::string text;
    char b[4];
    for (size_t i = bytes.size() > last ? bytes.size() - last : 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof(b), "%02X ", bytes[i]);
        text += b;
    }
    return text;
}

// A whole close ends within this, whatever the far end does (going offline's
// requests 250 ms, the flush 100 ms, the close request 250 ms, and room for
// a loaded machine).
constexpr auto CloseBound = 1500ms;

// Drivers are locals of the test bodies, so they are destroyed before the daemon and the record
// they were made with.
class DaemonClose : public ::testing::Test {
protected:
    std::unique_ptr<qorzen::Driver> make() {
        record.setSerial("O31234");
        return std::make_unique<Tetherd>(Ignore, record,
                                         qorzen::Address("127.0.0.1", daemon.port()));
    }
    qorzen::zendevice_t record;
    FarDaemon daemon;
};

// One row of a table: requests with this verb get this reply, and `late` counts only for
// Reply::Late.
struct Misbehaviour {
    const char* name;
    const char* verb;
    FarDaemon::Reply reply;
    std::chrono::milliseconds late;
};

// The late rows sit on either side of a narrow miss: 270 ms is just 20 ms over the 250 ms allowed
// to the close request, while 900 ms lets the answer arrive well after the driver has moved on.
TEST_F(DaemonClose, EveryCloseEndsAndTheNextRequestGoesOut) {
    const Misbehaviour table[] = {
        {"answers", "close", FarDaemon::Reply::Answer, 0ms},
        {"silent close", "close", FarDaemon::Reply::Silent, 0ms},
        {"close just past the bound", "close", FarDaemon::Reply::Late, 270ms},
        {"close well past the bound", "close", FarDaemon::Reply::Late, 900ms},
        {"garbage to close", "close", FarDaemon::Reply::Garbage, 0ms},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto driver = make();
        ASSERT_TRUE(driver->open());
        ASSERT_TRUE(daemon.waitFor([&] { return daemon.streamsAccepted() > 0; }));
        // Ten packets of 100 bytes make the 1000 that the daemon must hold after the close, so
        // closing may not lose data that was already accepted. The count starts afresh with each
        // row's stream.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(driver->write(Packet(100, static_cast<uint8_t>(i))));
        daemon.reply(row.verb, row.reply, row.late);
        const auto start = Clock::now();
        driver->close();
        EXPECT_LT(Since(start), CloseBound);
        EXPECT_FALSE(driver->isOpen());
        EXPECT_TRUE(daemon.waitFor([&] { return daemon.received().size() == 1000; }))
            << daemon.received().size();
        // The daemon behaves again: a late answer still on its way must not
        // be taken for the next request's.
        daemon.reply(row.verb, FarDaemon::Reply::Answer);
        // Counted just before reopening, so the check below demands exactly one new open request.
        // A stale answer taken for its own, or a repeated request, would show up here or in the
        // result of open.
        const size_t opens = daemon.count("open");
        EXPECT_TRUE(driver->open());
        EXPECT_EQ(daemon.count("open"), opens + 1);
        EXPECT_TRUE(driver->close());
    }
}

TEST_F(DaemonClose, AStoppedOrKilledDaemonHoldsNoCloseAndTwoClosesBothReturn) {
    struct Row {
        const char* name;
        bool kill;
        int closers;
    };
    const Row table[] = {
        {"stopped, one close", false, 1},
        {"stopped, three closes", false, 3},
        {"killed, one close", true, 1},
        {"killed, two closes", true, 2},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto driver = make();
        ASSERT_TRUE(driver->open());
        ASSERT_TRUE(daemon.waitFor([&] { return daemon.streamsAccepted() > 0; }));
        // Set before the writes, so that the stream backs up and the close finds data it cannot
        // flush.
        daemon.stream(FarDaemon::Stream::Never);
        // A queue's worth that the stream never takes.
        for (int i = 0; i < 40; ++i)
            driver->write(Packet(64 * 1024, 1));
        // The two cases fail differently: a killed daemon resets the stream and its port refuses
        // requests, while a stopped one keeps its sockets and simply does not answer.
        if (row.kill)
            daemon.kill();
        else
            daemon.stop();
        std::vector<std::thread> closers;
        std::vector<std::chrono::milliseconds> took(static_cast<size_t>(row.closers));
        for (int i = 0; i < row.closers; ++i)
            closers.emplace_back([&, i] {
                const auto start = Clock::now();
                driver->close();
                took[static_cast<size_t>(i)] = Since(start);
            });
        for (auto& t : closers)
            t.join();
        for (auto t : took)
            EXPECT_LT(t, CloseBound);
        if (row.kill)
            daemon.revive();
        else
            daemon.resume();
        daemon.stream(FarDaemon::Stream::ReadAll);
        // A refused close left the driver open: a later close asks again and
        // is answered.
        if (driver->isOpen()) {
            // Taken before the second close, to show that it sends a request of its own rather
            // than returning at once.
            const size_t closes = daemon.count("close");
            EXPECT_TRUE(driver->close());
            EXPECT_EQ(daemon.count("close"), closes + 1);
        }
        // The message is built only if the check fails, and then lists every request the daemon
        // has seen, in order.
        EXPECT_TRUE(driver->open()) << [&] {
            std::string all;
            for (const auto& r : daemon.requests())
                all += "[" + r + "]";
            return all;
        }();
        EXPECT_TRUE(driver->close());
    }
}

// Each row spoils one of the requests sent on going offline and leaves the others answered as
// usual. The late rows, at 120 and 200 ms, stay below the 250 ms allowed to these requests
// together.
TEST_F(DaemonClose, GoingOfflineRequestsShareOneBoundInAClose) {
    const Misbehaviour table[] = {
        {"silent lock", "lock", FarDaemon::Reply::Silent, 0ms},
        {"late lock", "lock", FarDaemon::Reply::Late, 120ms},
        {"silent load", "load", FarDaemon::Reply::Silent, 0ms},
        {"late load", "load", FarDaemon::Reply::Late, 200ms},
        {"silent store", "store", FarDaemon::Reply::Silent, 0ms},
        {"silent unlock", "unlock", FarDaemon::Reply::Silent, 0ms},
        {"garbage load", "load", FarDaemon::Reply::Garbage, 0ms},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto driver = make();
        ASSERT_TRUE(driver->open());
        bool send = false;
        ASSERT_TRUE(driver->enableCommunication(true, send));
        // Set only after communication is on, so going online is not disturbed and just the way
        // offline meets the fault.
        daemon.reply(row.verb, row.reply, row.late);
        driver->announceClose();
        // The clock covers going offline as well as the close, because the bound is meant for both
        // together.
        const auto start = Clock::now();
        driver->enableCommunication(false, send);
        driver->close();
        EXPECT_LT(Since(start), CloseBound);
        daemon.reply(row.verb, FarDaemon::Reply::Answer);
        // Lets a late answer fall due before the driver is opened again. For the other rows this
        // is 0 ms and does not wait.
        std::this_thread::sleep_for(row.late);
        EXPECT_TRUE(driver->open());
        EXPECT_TRUE(driver->close());
    }
    // A lock held by another client.
    auto driver = make();
    ASSERT_TRUE(driver->open());
    // The lock request is answered promptly with "0", so this is a refusal and not a timeout.
    // Going offline must report failure, yet the close after it must still succeed.
    daemon.grantLock(false);
    driver->announceClose();
    bool send = false;
    const auto start = Clock::now();
    EXPECT_FALSE(driver->enableCommunication(false, send));
    EXPECT_TRUE(driver->close());
    EXPECT_LT(Since(start), CloseBound);
}

TEST_F(DaemonClose, AWriteRacingTheCloseReachesNoLaterSession) {
    auto driver = make();
    for (int round = 0; round < 40; ++round) {
        int streams = daemon.streamsAccepted();
        ASSERT_TRUE(driver->open());
        // The daemon empties its record when it accepts a stream, so only after this wait does
        // received() describe the new session. In the first round the count goes from 0 to 1 here,
        // and to 2 at the reopening below; without the second wait, old 0xEE bytes could be read
        // as the new session's.
        ASSERT_TRUE(daemon.waitFor([&] { return daemon.streamsAccepted() > streams; }));
        std::atomic<bool> go{true};
        std::thread writer([&] {
            while (go)
                driver->write(Packet(8, 0xEE));
        });
        std::this_thread::sleep_for(1ms);
        driver->close();
        go = false;
        writer.join();
        // The next session starts with its own bytes only.
        streams = daemon.streamsAccepted();
        ASSERT_TRUE(driver->open());
        ASSERT_TRUE(daemon.waitFor([&] { return daemon.streamsAccepted() > streams; }));
        driver->write(Packet(8, 0x11));
        ASSERT_TRUE(daemon.waitFor([&] { return !daemon.received().empty(); }));
        // The writer has been joined and the record belongs to the new stream, so 0xEE at the
        // front could only be data carried over from the closed session.
        ASSERT_EQ(daemon.received().front(), 0x11) << "round " << round;
        ASSERT_TRUE(driver->close());
    }
}

// A whole model over the daemon: online, then closed with its FlexRay
// controllers silent.
class ModelClose : public ::testing::Test {
protected:
    void SetUp() override {
        qorzen::LivenessTiming slow;
        slow.heartbeatWindow = 60s;
        // An offline watch checks the connection at once.
        slow.offlineCheck = 1ms;
        // The timing is shared by the whole process, so TearDown puts the defaults back for the
        // tests that follow.
        qorzen::SetLivenessTiming(slow);
    }
    void TearDown() override { qorzen::SetLivenessTiming({}); }

    // Copies exactly six characters, so `serial` must have at least that many. The port is
    // captured by value, which keeps the driver factory independent of the fixture.
    std::shared_ptr<qorzen::Device> make(const char* serial) {
        qorzen::FoundDevice found;
        std::memcpy(found.serial, serial, 6);
        const auto port = daemon.port();
        found.makeDriver = [port](const qorzen::ReportFunction& report,
                                  qorzen::zendevice_t& record) {
            return std::unique_ptr<qorzen::Driver>(
                std::make_unique<Tetherd>(report, record, qorzen::Address("127.0.0.1", port)));
        };
        return qorzen::ModelFactory::Make(found);
    }

    // Builds the expected bytes with the device's own encoder and packetizer, so the tests compare
    // against the framing that device really uses.
    std::vector<uint8_t> encoded(qorzen::Device& device, qorzen::Command command,
                                 std::vector<uint8_t> args) {
        auto& com = *device.getCommunication();
        std::vector<uint8_t> out;
        com.encoder->encode(*com.packetizer, out, command, std::move(args));
        return out;
    }

    FarDaemon daemon;
};

TEST_F(ModelClose, NetworkOffAndTheLEDGoLastAndTheCloseIsBounded) {
    struct Row {
        const char* name;
        const char* serial;
        bool requestPending; // another thread waits on a reply that never comes
    };
    const Row table[] = {
        {"ONYX 3", "O31234", false},
        {"ONYX 3 FlexRay", "OF1234", false},
        {"ONYX 3 FlexRay, a request pending", "OF1234", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        auto device = make(row.serial);
        ASSERT_TRUE(device);
        ASSERT_TRUE(device->getCommunication()->open());
        ASSERT_TRUE(device->goOnline());
        std::thread asking;
        if (row.requestPending) {
            // Closed once the request has gone out.
            const size_t before = daemon.received().size();
            // The daemon only reads the stream and never writes to it, so this request gets no
            // reply. Its 3 s timeout is twice CloseBound, so a close that waited it out would fail
            // the check.
            asking = std::thread([&] { device->getCommunication()->getSerialNumberSync(3s); });
            ASSERT_TRUE(daemon.waitFor([&] { return daemon.received().size() > before; }));
        }
        const auto start = Clock::now();
        device->close();
        const auto took = Since(start);
        EXPECT_LT(took, CloseBound);
        const auto off =
            encoded(*device, qorzen::Command::EnableNetworkCommunication, {0, 0, 0, 0, 0, 0, 0, 0});
        const auto led = encoded(*device, qorzen::Command::UpdateLEDState, {4});
        // Joined into one sequence, so the check fails if the order is reversed, or if anything
        // comes between the two messages or after them.
        auto tail = off;
        tail.insert(tail.end(), led.begin(), led.end());
        // The close may return before the daemon has read the last bytes, so the ending is polled
        // for rather than checked once.
        EXPECT_TRUE(daemon.waitFor([&] { return EndsWith(daemon.received(), tail); }, 2s))
            << "took " << took.count() << " ms, ends " << Hex(daemon.received(), 60) << " want "
            << Hex(tail, 60);
        // A closing device's watch has ended: no connection check among
        // what the close sends.
        const auto check = encoded(*device, qorzen::Command::RequestStatusUpdate, {});
        // One copy serves both ends of the search, since received() returns a new vector on each
        // call. The search spans the whole stream from its opening, not just the close.
        const auto all = daemon.received();
        EXPECT_EQ(std::search(all.begin(), all.end(), check.begin(), check.end()), all.end())
            << Hex(all, 60);
        // The thread uses `device` by reference, so it has to finish before this row's device goes
        // out of scope.
        if (asking.joinable())
            asking.join();
    }
}

} // namespace
