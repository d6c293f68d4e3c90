// CDC-ACM discovery over a stand-in sysfs tree, and the driver over a
// pseudo-terminal with the simulated device on its master side.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/device/device.h"
#include "qorzen/drivers/cdcacm.h"
#include "qorzen/event/event_manager.h"
#include "sim/device_link.h"
#include "sim/pty_device.h"
#include "sim/system_tree.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::EventRecorder;
using sim::Eventually;
using sim::PtyDevice;
using sim::SimulatedDevice;
using sim::SystemTree;
using sim::Timed;

// The handle is 10 plus the number in the terminal's name: ttyACM3 gives 13 and ttyACM12 gives 22.
struct Expected {
    int handle;
    std::string serial;
    uint16_t productId;
};

TEST(CDCACMFind, ReportsOurInterfacesFromSysfs) {
    // Three of the linked entries are to be reported. The others each break one condition, so a
    // change that loosens a single check shows up as an extra device. The first entry's vendor,
    // 1093c, still counts as 93c because only its low 16 bits matter, and its serial "ab12345\n"
    // comes back upper-cased and cut to six characters, AB1234.
    SystemTree tree;
    using Acm = SystemTree::AcmInterface;
    // Listed in name order whatever order the folder gives.
    tree.acmInterface(Acm{.name = "1-1.4:1.0",
                          .ttys = {"ttyACM4"},
                          .uevent = "PRODUCT=1093c/1202/1\n",
                          .serial = "ab12345\n"});
    // Relies on the helper's defaults, which the expected list shows as serial AB1234 and product
    // 0x1201. It is added after 1-1.4 but expected before it.
    tree.acmInterface(Acm{.name = "1-1.2:1.0", .ttys = {"ttyACM3"}});
    // Well formed, but from another vendor.
    tree.acmInterface(
        Acm{.name = "1-1.3:1.0", .ttys = {"ttyACM5"}, .uevent = "PRODUCT=403/6001/600\n"});
    // PRODUCT may stand on a later line of the uevent, and a missing serial gives an empty string
    // rather than dropping the device.
    tree.acmInterface(Acm{.name = "1-1.5:1.2",
                          .ttys = {"ttyACM12"},
                          .uevent = "DEVTYPE=usb_interface\nPRODUCT=93c/1/0\nTYPE=2/2/1\n",
                          .serial = std::nullopt});
    // An interface must have exactly one terminal: two are as unusable as the none of the next
    // entry.
    tree.acmInterface(Acm{.name = "1-1.6:1.0", .ttys = {"ttyACM6", "ttyACM7"}});
    tree.acmInterface(Acm{.name = "1-1.7:1.0", .ttys = {}});
    // Left out although its second line alone would match: the text PRODUCT= already occurs inside
    // the first line.
    tree.acmInterface(Acm{
        .name = "1-1.8:1.0", .ttys = {"ttyACM8"}, .uevent = "XPRODUCT=93c/1/0\nPRODUCT=93c/1/0\n"});
    // The next four have a PRODUCT without its further fields, a vendor that is not hexadecimal,
    // no uevent at all, and a terminal name without an ACM number.
    tree.acmInterface(Acm{.name = "1-1.9:1.0", .ttys = {"ttyACM9"}, .uevent = "PRODUCT=93c\n"});
    tree.acmInterface(Acm{.name = "2-1:1.0", .ttys = {"ttyACM10"}, .uevent = "PRODUCT=9zc/1/0\n"});
    tree.acmInterface(Acm{.name = "2-2:1.0", .ttys = {"ttyACM11"}, .uevent = std::nullopt});
    tree.acmInterface(Acm{.name = "2-3:1.0", .ttys = {"ttyUSB"}});
    // A name without a colon is a USB device, not one of its interfaces.
    tree.acmInterface(Acm{.name = "2-4", .ttys = {"ttyACM13"}});
    // The driver's own entries: no leading digit, or not a link.
    tree.link("/sys/bus/usb/drivers/cdc_acm/module", "/sys/module/cdc_acm");
    // Its uevent below would match, so being a folder instead of a link is what keeps it out.
    tree.folder("/sys/bus/usb/drivers/cdc_acm/3-1:1.0/tty/ttyACM14");
    tree.file("/sys/class/tty/ttyACM14/device/uevent", "PRODUCT=93c/1/0\n");
    tree.file("/sys/bus/usb/drivers/cdc_acm/new_id", "");

    // The event manager is shared by the whole process, so it is emptied first; the count at the
    // end then covers this search alone and shows that skipped entries report nothing.
    EventManager::GetInstance().ResetInstance();
    std::vector<FoundDevice> found;
    CDCACM::Find(found);
    const std::vector<Expected> expected = {
        {13, "AB1234", 0x1201},
        {14, "AB1234", 0x1202},
        {22, "", 0x0001},
    };
    // Has to stop the test on a mismatch, as the loop indexes both lists by the same position.
    ASSERT_EQ(found.size(), expected.size());
    for (size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].handle, expected[i].handle);
        EXPECT_EQ(std::string(found[i].serial), expected[i].serial);
        EXPECT_EQ(found[i].productId, expected[i].productId);
        EXPECT_TRUE(found[i].makeDriver);
    }
    EXPECT_EQ(EventManager::GetInstance().count(), 0u);
}

TEST(CDCACMFind, NoDriverFolderFindsNothing) {
    SystemTree tree;
    std::vector<FoundDevice> found;
    CDCACM::Find(found);
    EXPECT_TRUE(found.empty());
}

TEST(CDCACMFind, HandlesNameTheirTerminal) {
    EXPECT_EQ(CDCACM::HandleToTTY(13), "/dev/ttyACM3");
    EXPECT_EQ(CDCACM::HandleToTTY(10), "/dev/ttyACM0");
}

// Runs a real Communication and CDCACM driver against a pseudo-terminal. The tree makes
// /dev/ttyACM3 lead to that terminal, and handle 13 makes the driver open it.
class CDCACMDriver : public testing::Test {
protected:
    void SetUp() override {
        CDCACM::Timing timing;
        // Twenty tries 10ms apart take about 200ms, which stays below the 300ms a mode change may
        // last. The tests' time limits are chosen around these values.
        timing.reopenInterval = 10ms;
        timing.reopenAttempts = 20;
        timing.modeChangeWait = 300ms;
        CDCACM::SetTiming(timing);
        record.handle = 13;
        tree.pointTTY(3, pty->terminal());
        auto report = recorder->reporter();
        com = std::make_unique<Communication>(
            report, std::make_unique<CDCACM>(report, record),
            [report] { return std::make_unique<Packetizer>(report); },
            std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
        com->packetizer = com->packetizerFactory();
    }

    void TearDown() override {
        // A lost device still needs its close, so both states are checked; this also cleans up
        // after a test that stopped at a failed assertion.
        if (com->isOpen() || com->isDisconnected())
            com->close();
        // The timing is static and would otherwise carry over into later tests.
        CDCACM::SetTiming({});
    }

    CDCACM& driver() { return static_cast<CDCACM&>(*com->driver); }
    size_t events(APIEvent::Type type) { return recorder->count(type, APIEvent::Severity::Error); }
    // A full round trip: the request has to reach the simulated device and its reply has to be
    // decoded within two seconds. No reply and a wrong serial both give false.
    bool answers() {
        const auto serial = com->getSerialNumberSync(2s);
        return serial && serial->serial == Device::SerialNumToString(simulated->state().serial);
    }

    // Members are destroyed in reverse order, so com, declared last, goes first, while the record,
    // the terminal and the tree its driver uses still exist.
    SystemTree tree;
    std::shared_ptr<SimulatedDevice> simulated = std::make_shared<SimulatedDevice>();
    std::unique_ptr<PtyDevice> pty = std::make_unique<PtyDevice>(simulated);
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    zendevice_t record;
    std::unique_ptr<Communication> com;
};

TEST_F(CDCACMDriver, OpensRawCarriesTheStreamAndRefusesRepeatedOpenAndClose) {
    ASSERT_TRUE(com->open());
    EXPECT_TRUE(driver().fdIsValid());
    EXPECT_FALSE(driver().open());
    EXPECT_EQ(events(APIEvent::Type::DeviceCurrentlyOpen), 1u);
    EXPECT_TRUE(answers());
    // A terminal left in its line-editing mode would translate or echo some bytes, which the
    // device would see as malformed frames.
    EXPECT_EQ(simulated->protocolErrors(), 0u);

    EXPECT_TRUE(com->close());
    EXPECT_FALSE(driver().close());
    EXPECT_EQ(events(APIEvent::Type::DeviceCurrentlyClosed), 1u);
    EXPECT_FALSE(driver().isEthernet());
}

TEST_F(CDCACMDriver, AMissingNodeFailsToOpen) {
    tree.remove("/dev/ttyACM3");
    EXPECT_FALSE(com->open());
    EXPECT_EQ(events(APIEvent::Type::DriverFailedToOpen), 1u);
    EXPECT_FALSE(com->isOpen());
}

TEST_F(CDCACMDriver, AnUnpluggedDeviceIsReportedOnceAndClosesCleanly) {
    ASSERT_TRUE(com->open());
    ASSERT_TRUE(answers());
    pty->unplug();
    // The loss is noticed on a driver thread, so the test polls for it instead of expecting it
    // right after the unplug.
    ASSERT_TRUE(Eventually([&] { return com->isDisconnected(); }));
    // Both threads have ended: nothing is reported twice, close joins at once.
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(events(APIEvent::Type::DeviceDisconnected), 1u);
    bool closed = false;
    EXPECT_LT(Timed([&] { closed = com->close(); }), 100ms);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(com->isDisconnected());
    EXPECT_FALSE(com->isOpen());
}

TEST_F(CDCACMDriver, AModeChangeReopensTheNewNode) {
    ASSERT_TRUE(com->open());
    ASSERT_TRUE(answers());
    // Made while the old one lives, so it cannot take over its number.
    auto next = std::make_unique<PtyDevice>(simulated, false);
    // Must come before the unplug: the announcement is what keeps the vanishing terminal from
    // being reported as a disconnect, which the zero count below checks.
    com->driver->modeChangeIncoming();
    pty->unplug();
    next->attach();
    tree.pointTTY(3, next->terminal());
    // Ending under 250ms shows that the wait saw the device leave and did not just run out its
    // 300ms.
    EXPECT_LT(Timed([&] { com->driver->awaitModeChangeComplete(); }), 250ms);
    com->joinThreads();
    // With a mode change under way this close succeeds and yet leaves the driver open, now on the
    // terminal the link was pointed to. The threads are joined before it and started again after
    // it.
    EXPECT_TRUE(driver().close()) << "reopened under the new node";
    ASSERT_TRUE(driver().isOpen());
    com->spawnThreads();
    EXPECT_TRUE(answers());
    EXPECT_EQ(events(APIEvent::Type::DeviceDisconnected), 0u);
    EXPECT_TRUE(com->close());
    // Hands the new terminal to the fixture, so it lives as long as the one it replaces would
    // have.
    pty = std::move(next);
}

TEST_F(CDCACMDriver, AwaitingAModeChangeWaitsOnlyWhenOneIsAnnounced) {
    ASSERT_TRUE(com->open());
    EXPECT_LT(Timed([&] { com->driver->awaitModeChangeComplete(); }), 50ms);

    // Whether the device keeps talking or falls silent for longer than a read
    // wait, it has not left: the wait runs its whole length.
    for (const bool chatty : {true, false}) {
        SCOPED_TRACE(chatty ? "talking" : "silent");
        // Shared between the test and the chatter thread; it has to be cleared before the join, or
        // the thread would never end.
        std::atomic<bool> talking{chatty};
        std::thread chatter([&] {
            while (talking) {
                simulated->sendBytes({0x00});
                std::this_thread::sleep_for(2ms);
            }
        });
        com->driver->modeChangeIncoming();
        const auto waited = Timed([&] { com->driver->awaitModeChangeComplete(); });
        talking = false;
        chatter.join();
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, 2000ms);
    }
}

// Close writes what was queued before it (a device's last frames).
TEST_F(CDCACMDriver, CloseWritesWhatWasQueuedBeforeIt) {
    ASSERT_TRUE(com->open());
    std::vector<uint8_t> queued;
    // Each frame is filled with its own index, so a lost or reordered frame among the 600 bytes
    // shows in the comparison.
    for (uint8_t i = 0; i < 20; ++i) {
        const std::vector<uint8_t> frame(30, i);
        ASSERT_TRUE(com->driver->write(frame));
        queued.insert(queued.end(), frame.begin(), frame.end());
    }
    EXPECT_TRUE(com->close());
    // The terminal hands on what it holds after the port closed.
    EXPECT_TRUE(Eventually([&] { return simulated->received().size() >= queued.size(); }));
    EXPECT_EQ(simulated->received(), queued);
}

TEST_F(CDCACMDriver, ATerminalThatStopsTakingBytesDoesNotHoldClose) {
    ASSERT_TRUE(com->open());
    pty->stopReading();
    const std::vector<uint8_t> chunk(64 * 1024, 0x41);
    // Queues 1.25 MiB, far more than a terminal buffers. The writes still succeed, since they only
    // queue.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(com->driver->write(chunk));
    // Long enough for the write thread to meet the full terminal.
    std::this_thread::sleep_for(100ms);
    bool closed = false;
    // Close has to give up on the unsent bytes, and still counts as successful.
    EXPECT_LT(Timed([&] { closed = com->close(); }), 300ms);
    EXPECT_TRUE(closed);
}

} // namespace
} // namespace qorzen
