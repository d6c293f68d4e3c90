// Closes through the serial transport against a terminal of our own whose
// far end stops reading, hangs up during the close, or is raced by writers
// and by other closers.

#include "libtorvex/system_root.h"
#include "qorzen/drivers/cdcacm.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qorzen::CDCACM;

void Ignore(qorzen::APIEvent::Type, qorzen::APIEvent::Severity) {}

std::chrono::milliseconds Since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Applies to each closer separately, timed inside its own thread, so time spent waiting for
// another closer counts too.
constexpr auto CloseBound = 1000ms;

// A terminal pair whose slave is the device node /dev/ttyACM0 of a private
// system root.
class TerminalClose : public ::testing::Test {
protected:
    // The root has to be set and its dev directory made before plug, which puts the link there.
    // `dir` is a writable array because mkdtemp fills in the X characters in place.
    void SetUp() override {
        char dir[] = "/tmp/close-probe-XXXXXX";
        root = ::mkdtemp(dir);
        std::filesystem::create_directories(root + "/dev");
        torvex::SetSystemRoot(root);
        plug();
        record.handle = CDCACM::HandleBase;
        record.setSerial("O31234");
    }
    void TearDown() override {
        unplug();
        torvex::SetSystemRoot("");
        std::filesystem::remove_all(root);
    }
    // Raw mode stops the terminal from echoing or translating bytes, so the master reads just what
    // the driver wrote. The slave is closed here and reached later through the link. An earlier
    // link is removed first because create_symlink fails on an existing name.
    void plug() {
        int slave = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        char name[64];
        ::ttyname_r(slave, name, sizeof(name));
        ::close(slave);
        std::filesystem::remove(root + "/dev/ttyACM0");
        std::filesystem::create_symlink(name, root + "/dev/ttyACM0");
    }
    // Closing the master is what hangs up the line for whoever has the slave open. Setting -1 lets
    // TearDown call this again after a test has already unplugged.
    void unplug() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // Everything the far end has been sent so far.
    // What the far end has, once it holds at least `atLeast` bytes (the
    // driver writes from a thread of its own) and 50 ms pass without more.
    std::vector<uint8_t> drain(size_t atLeast = 0) {
        std::vector<uint8_t> all;
        uint8_t chunk[4096];
        // Consulted only when a poll finds nothing, to end the wait for bytes that do not come.
        // With `atLeast` 0 the first quiet 50 ms ends the drain.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            pollfd ready{master, POLLIN, 0};
            const bool waiting =
                all.size() < atLeast && std::chrono::steady_clock::now() < deadline;
            if (::poll(&ready, 1, 50) <= 0) {
                if (waiting)
                    continue;
                return all;
            }
            const ssize_t n = ::read(master, chunk, sizeof(chunk));
            // A failed read ends the drain even below `atLeast`, as happens on Linux when no one
            // has the slave open.
            if (n <= 0)
                return all;
            all.insert(all.end(), chunk, chunk + n);
        }
    }

    std::string root;
    int master = -1;
    qorzen::zendevice_t record;
};

TEST_F(TerminalClose, AFarEndThatStopsReadingOrHangsUpHoldsNoClose) {
    struct Row {
        const char* name;
        bool hangUp;
        int closers;
    };
    const Row table[] = {
        {"never reads", false, 1},
        {"never reads, three closes", false, 3},
        {"hangs up", true, 1},
        {"hangs up, two closes", true, 2},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<qorzen::Driver> driver = std::make_unique<CDCACM>(Ignore, record);
        ASSERT_TRUE(driver->open());
        // Offers 40 times 4096, or 163840 bytes, while nothing reads the master. Results are
        // ignored because a full queue may refuse some of them.
        for (int i = 0; i < 40; ++i)
            driver->write(std::vector<uint8_t>(4096, 1));
        if (row.hangUp)
            unplug();
        std::vector<std::thread> closers;
        // Sized before the threads start, so each closer writes its own element and no lock is
        // needed.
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
        EXPECT_FALSE(driver->isOpen());
        if (row.hangUp)
            plug();
        // Clears out what the closed session had already put into the terminal, so the comparison
        // below sees only what comes after the reopening.
        drain();
        // The next session sends its own bytes only.
        ASSERT_TRUE(driver->open());
        ASSERT_TRUE(driver->write({0x11, 0x22}));
        const auto got = drain(2);
        EXPECT_EQ(got, (std::vector<uint8_t>{0x11, 0x22}));
        EXPECT_TRUE(driver->close());
    }
}

// The writer keeps going during the close and after it, and is joined before the terminal is
// drained and reopened. No 0xEE write call can then overlap the new session, so a leading 0xEE
// would have to be a byte held over from the old one.
TEST_F(TerminalClose, AWriteRacingTheCloseReachesNoLaterSession) {
    std::unique_ptr<qorzen::Driver> driver = std::make_unique<CDCACM>(Ignore, record);
    for (int round = 0; round < 20; ++round) {
        ASSERT_TRUE(driver->open());
        std::atomic<bool> go{true};
        std::thread writer([&] {
            while (go)
                driver->write({0xEE});
        });
        std::this_thread::sleep_for(1ms);
        driver->close();
        go = false;
        writer.join();
        drain();
        ASSERT_TRUE(driver->open());
        ASSERT_TRUE(driver->write({0x11}));
        const auto got = drain(1);
        ASSERT_FALSE(got.empty());
        ASSERT_EQ(got.front(), 0x11) << "round " << round;
        ASSERT_TRUE(driver->close());
    }
}

} // namespace
