// Every transport's close, whatever its far end does: the close ends by its
// deadline, the far end has what it read in order (the last write, network
// off, last where it could go), and the same driver, opened again, carries
// bytes both ways with nothing of the earlier session.

#include "qorzen/device/device.h"
#include "qorzen/device_finder.h"
#include "qorzen/drivers/cdcacm.h"
#include "qorzen/drivers/dxx.h"
#include "qorzen/drivers/pcap.h"
#include "qorzen/drivers/tetherd.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/loopback_driver.h"
#include "sim/pty_device.h"
#include "sim/raw_ethernet_device.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_usb.h"
#include "sim/system_tree.h"
#include "sim/usb_descriptors.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using namespace qorzen::sim;
using Bytes = std::vector<uint8_t>;

void Ignore(APIEvent::Type, APIEvent::Severity) {}

zendevice_t Record(const char* serial, int32_t handle = 0) {
    zendevice_t record;
    record.setSerial(serial);
    record.handle = handle;
    return record;
}

// A transport with a simulated device at its far end.
class TransportLink {
public:
    virtual ~TransportLink() = default;
    virtual Driver& driver() = 0;
    // From now on the far end takes none of the host's bytes, or takes them again.
    virtual void take(bool taking) = 0;
    // Whether a far end that takes nothing holds the host's writes back; a
    // raw Ethernet segment drops what nobody reads.
    virtual bool holdsBack() const { return true; }
    // A write of a size that thirty of them are more than the transport's
    // buffers hold.
    virtual size_t bulk() const = 0;

    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
};

class LoopbackLink : public TransportLink {
public:
    Driver& driver() override { return loop; }
    void take(bool taking) override { loop.takesNothing = !taking; }
    size_t bulk() const override { return 64; }

private:
    LoopbackDriver loop{Ignore, device};
};

class D3xxLink : public TransportLink {
public:
    D3xxLink() {
        tree.folder("/sys/bus/usb/devices");
        tree.usbDevice({.descriptors = BulkUsbDevice(DXX::Vendor, 0x1201).bytes});
        usb.attach(device);
    }
    Driver& driver() override { return dxx; }
    void take(bool taking) override { usb.stallOut(!taking, 0x02); }
    size_t bulk() const override { return 1024; }

private:
    SystemTree tree;
    SimulatedUsb usb{"/dev/bus/usb/001/007"};
    zendevice_t record = Record("AB1234");
    DXX dxx{Ignore, record, 0x1201, LIBTORVEX_DEVICE_TYPE_D3XX};
};

class CdcAcmLink : public TransportLink {
public:
    CdcAcmLink() { tree.pointTTY(3, pty.terminal()); }
    Driver& driver() override { return acm; }
    void take(bool taking) override {
        if (taking)
            pty.resumeReading();
        else
            pty.stopReading();
    }
    size_t bulk() const override { return 64 * 1024; }

private:
    SystemTree tree;
    PtyDevice pty{device};
    zendevice_t record = Record("", 13);
    CDCACM acm{Ignore, record};
};

class PcapLink : public TransportLink {
public:
    PcapLink() {
        PCAP::SetTiming({.probeWindow = 300ms});
        device->configure(
            [](DeviceState& state) { state.serial = Device::SerialStringToNum("CL1234"); });
        std::vector<FoundDevice> found;
        PCAP::Find(found);
        for (auto& entry : found) {
            if (std::string(entry.serial) != "CL1234")
                continue;
            record.handle = entry.handle;
            made = entry.makeDriver(Ignore, record);
        }
        device->clearRecords();
    }
    ~PcapLink() override {
        made.reset();
        PCAP::SetTiming({});
    }
    Driver& driver() override { return *made; }
    void take(bool taking) override {
        if (taking)
            device->reconnect();
        else
            device->disconnect();
    }
    bool holdsBack() const override { return false; }
    size_t bulk() const override { return 1000; }
    bool found() const { return made != nullptr; }

private:
    VethPair pair{"close0", "close1", {0x02, 0, 0, 0, 0, 0x0C}};
    RawEthernetDevice far{device, pair.far, {0x00, 0xFC, 0x70, 0x0C, 0x0D, 0x0E}};
    zendevice_t record;
    std::unique_ptr<Driver> made;
};

class TetherdLink : public TransportLink {
public:
    explicit TetherdLink(StandInDaemon::Options options) : daemon(std::move(options)) {
        Tetherd::SetTiming({300ms, 300ms});
        daemon.addDevice(Serve(device, "AB1234"));
        if (!daemon.start())
            return;
        std::vector<FoundDevice> found;
        Tetherd::Find(found);
        if (found.size() == 1)
            made = found[0].makeDriver(Ignore, record);
    }
    ~TetherdLink() override {
        made.reset();
        Tetherd::SetTiming({});
    }
    Driver& driver() override { return *made; }
    StandInDaemon& standIn() { return daemon; }
    void take(bool taking) override { daemon.stopReading("AB1234", !taking); }
    size_t bulk() const override { return 512 * 1024; }
    bool found() const { return made != nullptr; }

private:
    StandInDaemon daemon;
    zendevice_t record;
    std::unique_ptr<Driver> made;
};

enum class Transport { Loopback, D3xx, CdcAcm, Pcap, Tetherd };
enum class FarEnd {
    TakesAll,
    TakesNothingQueueFull,
    StopsReading,
    EndsUnreadOnClose, // only a daemon hears of the close
    Lost,              // the liveness watch gave the device up
    ClosedTwiceAtOnce, // takes all; two threads close at once
};

std::unique_ptr<TransportLink> Make(Transport transport, FarEnd far) {
    switch (transport) {
    case Transport::Loopback:
        return std::make_unique<LoopbackLink>();
    case Transport::D3xx:
        return std::make_unique<D3xxLink>();
    case Transport::CdcAcm:
        return std::make_unique<CdcAcmLink>();
    case Transport::Pcap: {
        auto link = std::make_unique<PcapLink>();
        return link->found() ? std::move(link) : nullptr;
    }
    case Transport::Tetherd: {
        StandInDaemon::Options options;
        if (far == FarEnd::EndsUnreadOnClose)
            options.stream = StandInDaemon::Options::Stream::EndedUnread;
        auto link = std::make_unique<TetherdLink>(options);
        return link->found() ? std::move(link) : nullptr;
    }
    }
    return nullptr;
}

// Bytes no simulated device answers, each write's its own, so that order shows.
Bytes Numbered(size_t size, size_t number) {
    return Bytes(size, static_cast<uint8_t>(0x30 + number % 64));
}

bool EndsWith(const Bytes& all, const Bytes& tail) {
    return all.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), all.end() - tail.size());
}

bool IsPrefix(const Bytes& part, const Bytes& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The close's flush plus room for a loaded machine; a close that waits on
// its far end waits seconds or for ever.
constexpr auto CloseBound = Driver::CloseFlush + 400ms;

TEST(CloseOfEveryTransport, EndsByItsDeadlineKeepsOrderAndLeavesNothingForTheNextSession) {
    const Bytes networkOff{0x4E, 0x45, 0x54, 0x4F, 0x46, 0x46};
    const struct {
        const char* name;
        Transport transport;
        FarEnd far;
    } rows[] = {
        {"loopback, takes all", Transport::Loopback, FarEnd::TakesAll},
        {"loopback, takes nothing, queue full", Transport::Loopback, FarEnd::TakesNothingQueueFull},
        {"loopback, stops reading", Transport::Loopback, FarEnd::StopsReading},
        {"loopback, lost", Transport::Loopback, FarEnd::Lost},
        {"loopback, two closes at once", Transport::Loopback, FarEnd::ClosedTwiceAtOnce},
        {"D3XX, takes all", Transport::D3xx, FarEnd::TakesAll},
        {"D3XX, data pipe takes nothing, queue full", Transport::D3xx,
         FarEnd::TakesNothingQueueFull},
        {"D3XX, data pipe stalls", Transport::D3xx, FarEnd::StopsReading},
        {"D3XX, lost", Transport::D3xx, FarEnd::Lost},
        {"D3XX, two closes at once", Transport::D3xx, FarEnd::ClosedTwiceAtOnce},
        {"CDC-ACM, takes all", Transport::CdcAcm, FarEnd::TakesAll},
        {"CDC-ACM, takes nothing, queue full", Transport::CdcAcm, FarEnd::TakesNothingQueueFull},
        {"CDC-ACM, stops reading", Transport::CdcAcm, FarEnd::StopsReading},
        {"CDC-ACM, lost", Transport::CdcAcm, FarEnd::Lost},
        {"CDC-ACM, two closes at once", Transport::CdcAcm, FarEnd::ClosedTwiceAtOnce},
        {"PCAP, takes all", Transport::Pcap, FarEnd::TakesAll},
        {"PCAP, reads nothing", Transport::Pcap, FarEnd::TakesNothingQueueFull},
        {"PCAP, lost", Transport::Pcap, FarEnd::Lost},
        {"PCAP, two closes at once", Transport::Pcap, FarEnd::ClosedTwiceAtOnce},
        {"Tetherd, takes all", Transport::Tetherd, FarEnd::TakesAll},
        {"Tetherd, takes nothing, queue full", Transport::Tetherd, FarEnd::TakesNothingQueueFull},
        {"Tetherd, stops reading", Transport::Tetherd, FarEnd::StopsReading},
        {"Tetherd, ends the stream unread on close", Transport::Tetherd, FarEnd::EndsUnreadOnClose},
        {"Tetherd, lost", Transport::Tetherd, FarEnd::Lost},
        {"Tetherd, two closes at once", Transport::Tetherd, FarEnd::ClosedTwiceAtOnce},
    };
    // The rows of one transport share its link, each closing and opening
    // the same driver again; a lagging daemon gets a link of its own.
    std::unique_ptr<TransportLink> link;
    std::optional<std::pair<Transport, FarEnd>> linked;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto kind = std::pair{row.transport, row.far == FarEnd::EndsUnreadOnClose
                                                       ? FarEnd::EndsUnreadOnClose
                                                       : FarEnd::TakesAll};
        if (!link || linked != kind) {
            link.reset();
            link = Make(row.transport, row.far);
            linked = kind;
        }
        ASSERT_TRUE(link);
        Driver& driver = link->driver();
        SimulatedDevice& device = *link->device;
        device.clearRecords();
        ASSERT_TRUE(driver.open());

        Bytes written;
        size_t number = 0;
        const auto put = [&](size_t size) {
            const Bytes bytes = Numbered(size, number++);
            if (!driver.write(bytes))
                return false;
            written.insert(written.end(), bytes.begin(), bytes.end());
            return true;
        };
        // The link works before the far end turns.
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(put(100));
        ASSERT_TRUE(Eventually([&] { return device.received().size() == written.size(); }));

        bool takesAll = true;
        switch (row.far) {
        case FarEnd::TakesAll:
        case FarEnd::EndsUnreadOnClose:
        case FarEnd::ClosedTwiceAtOnce:
            for (int i = 0; i < 20; ++i)
                ASSERT_TRUE(put(100));
            break;
        case FarEnd::TakesNothingQueueFull:
            takesAll = false;
            link->take(false);
            if (link->holdsBack()) {
                for (int i = 0; i < 1000 && !driver.writeQueueFull(); ++i)
                    ASSERT_TRUE(put(link->bulk() / 4));
                ASSERT_TRUE(driver.writeQueueFull());
            } else {
                for (int i = 0; i < 30; ++i)
                    ASSERT_TRUE(put(link->bulk()));
            }
            break;
        case FarEnd::StopsReading:
            // More than the transport's buffers hold, less than its queue.
            takesAll = false;
            link->take(false);
            for (int i = 0; i < 30; ++i)
                ASSERT_TRUE(put(link->bulk()));
            break;
        case FarEnd::Lost:
            takesAll = false;
            driver.disconnected = true;
            // Queued after the loss: it may go out before the close, never after.
            ASSERT_TRUE(put(100));
            break;
        }

        // As a device's close: it announces the close, and going offline
        // writes network off to a device that is not lost. What counts is
        // how long the closing thread waited, not how long a loaded machine
        // kept it from running.
        std::chrono::milliseconds second{0};
        const auto blocked = Blocked([&] {
            driver.announceClose();
            if (!driver.disconnected && driver.write(networkOff))
                written.insert(written.end(), networkOff.begin(), networkOff.end());
            if (row.far != FarEnd::ClosedTwiceAtOnce) {
                EXPECT_TRUE(driver.close());
                return;
            }
            // Whichever comes second finds the driver closed or closing.
            std::thread other([&] { second = Blocked([&] { driver.close(); }); });
            driver.close();
            other.join();
        });
        EXPECT_LT(blocked, CloseBound);
        EXPECT_LT(second, CloseBound) << "the second close";
        EXPECT_FALSE(driver.isOpen());
        EXPECT_FALSE(driver.closing);
        EXPECT_FALSE(driver.disconnected);
        EXPECT_EQ(driver.writeQueue.size_approx(), 0u) << "queued for the next session";
        EXPECT_EQ(driver.rxRing.size(), 0u);

        if (takesAll) {
            ASSERT_TRUE(EndsWith(written, networkOff));
            // A terminal or a segment may still hold the last bytes.
            EXPECT_TRUE(Eventually([&] { return device.received().size() >= written.size(); }));
            EXPECT_TRUE(device.received() == written) << "network off last, nothing lost";
        } else {
            EXPECT_TRUE(IsPrefix(device.received(), written)) << "read in order";
        }

        // Opened again, the same driver carries bytes both ways (the device
        // answering once it has heard from the host) and then flushes on its
        // close like the first time.
        link->take(true);
        device.clearRecords();
        ASSERT_TRUE(driver.open());
        const Bytes probe = Numbered(60, 11);
        ASSERT_TRUE(driver.write(probe));
        ASSERT_TRUE(Eventually([&] { return EndsWith(device.received(), probe); }));
        const Bytes back = Numbered(40, 7);
        device.sendBytes(back);
        ASSERT_TRUE(Eventually([&] { return driver.rxRing.size() >= back.size(); }));
        Bytes got(driver.rxRing.size());
        ASSERT_TRUE(driver.rxRing.read(got.data(), 0, got.size()));
        EXPECT_EQ(got, back) << "only what the device sent since";
        const Bytes last = Numbered(60, 13);
        ASSERT_TRUE(driver.write(last));
        EXPECT_TRUE(driver.close());
        EXPECT_TRUE(Eventually([&] { return EndsWith(device.received(), last); }))
            << "the reopened driver's close flushes";
    }
}

// Whatever the daemon's control endpoint does during a close, the close
// waits a bounded time on it; a daemon that does not answer is asked once; a
// refused request spoils nothing after it; and the driver opens again once
// the daemon answers.
TEST(CloseThroughTheDaemon, EndsWithinItsBoundWhateverTheControlEndpointDoes) {
    enum class Fault { Silent, KilledDuringFlush, RefusedThenBack };
    const struct {
        const char* name;
        Fault fault;
    } rows[] = {
        {"the daemon stops answering its control socket", Fault::Silent},
        {"the daemon is killed during the flush", Fault::KilledDuringFlush},
        {"the close request is refused, then the daemon comes back", Fault::RefusedThenBack},
    };
    constexpr const char* Serial = "AB1234";
    // The flush and the close request's own bounds, and room for a loaded machine.
    const auto bound = Driver::CloseFlush + Tetherd::Timing{}.closing + 400ms;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TetherdLink link({});
        ASSERT_TRUE(link.found());
        // The shipped waits: a close must not sit out the five seconds an
        // ordinary request may wait for its reply.
        Tetherd::SetTiming({});
        StandInDaemon& daemon = link.standIn();
        Driver& driver = link.driver();
        SimulatedDevice& device = *link.device;
        const auto closeRequests = [&] {
            const auto all = daemon.requests(Serial);
            return std::count_if(all.begin(), all.end(), [](const std::string& request) {
                return request.rfind("2 close ", 0) == 0;
            });
        };
        ASSERT_TRUE(driver.open());
        const Bytes first = Numbered(100, 1);
        ASSERT_TRUE(driver.write(first));
        ASSERT_TRUE(Eventually([&] { return device.received() == first; }));

        std::thread killer;
        switch (row.fault) {
        case Fault::Silent:
            daemon.ignore(Serial, "");
            break;
        case Fault::KilledDuringFlush:
            // Not read: the flush waits for the daemon, which goes meanwhile.
            link.take(false);
            ASSERT_TRUE(driver.write(Numbered(100, 2)));
            killer = std::thread([&] {
                std::this_thread::sleep_for(20ms);
                daemon.stop();
            });
            break;
        case Fault::RefusedThenBack:
            daemon.controlEndpoint(Serial, false);
            break;
        }
        bool closed = true;
        const auto blocked = Blocked([&] {
            driver.announceClose();
            closed = driver.close();
        });
        if (killer.joinable())
            killer.join();
        EXPECT_LT(blocked, bound);
        EXPECT_FALSE(closed) << "no daemon said it closed";

        switch (row.fault) {
        case Fault::Silent:
            EXPECT_EQ(closeRequests(), 1);
            EXPECT_FALSE(driver.isOpen()) << "given up, not left for a later close to wait on";
            EXPECT_TRUE(driver.close());
            EXPECT_EQ(closeRequests(), 1) << "asked once";
            daemon.answerAll(Serial);
            break;
        case Fault::KilledDuringFlush:
            ASSERT_TRUE(daemon.start(true));
            link.take(true);
            // Refused, it asks again; unanswered, it had given up.
            EXPECT_TRUE(driver.close());
            break;
        case Fault::RefusedThenBack:
            EXPECT_TRUE(driver.isOpen()) << "left for a later close to ask again";
            daemon.controlEndpoint(Serial, true);
            EXPECT_FALSE(driver.open()) << "opened over the stream its close left";
            EXPECT_TRUE(driver.close()) << "the next request was sent and answered";
            EXPECT_EQ(closeRequests(), 1) << "the refused one never reached the daemon";
            break;
        }
        EXPECT_FALSE(driver.isOpen());

        // The next session carries bytes, and closes as any does.
        device.clearRecords();
        ASSERT_TRUE(driver.open());
        const Bytes probe = Numbered(60, 11);
        ASSERT_TRUE(driver.write(probe));
        ASSERT_TRUE(Eventually([&] { return device.received() == probe; }));
        EXPECT_TRUE(driver.close());
    }
}

// The LED state, sent as a device-network message (00 06 state).
std::optional<uint8_t> LedState(const HostFrame& frame) {
    const auto& p = frame.payload;
    if (frame.netId != Network::NetID::Device || p.size() != 3 || p[0] != 0x00 || p[1] != 0x06)
        return std::nullopt;
    return p[2];
}

// What the device heard last: network off, then an LED state other than
// online's, and after them at most the liveness watch's status requests.
testing::AssertionResult LeftOffline(const std::vector<HostFrame>& frames) {
    std::optional<size_t> off;
    std::optional<size_t> led;
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto command = frames[i].command();
        if (command == Command::RequestStatusUpdate)
            continue;
        const auto arguments = frames[i].arguments();
        if (command == Command::EnableNetworkCommunication && !arguments.empty() &&
            arguments[0] == 0) {
            off = i;
            led.reset();
            continue;
        }
        if (const auto state = LedState(frames[i]); state && off && !led && *state != 0x10) {
            led = i;
            continue;
        }
        if (off && led)
            return testing::AssertionFailure() << "frame " << i << " after the offline LED";
        off.reset();
        led.reset();
    }
    if (!off)
        return testing::AssertionFailure() << "network off was not the last";
    if (!led)
        return testing::AssertionFailure() << "no offline LED after network off";
    return testing::AssertionSuccess();
}

// A model's close as a whole, going offline with work of its own (FlexRay
// controllers whose register reads go unanswered, a daemon whose lock
// another client holds for a while): it ends within one bound, and network
// off and the offline LED are the last the device heard.
TEST(CloseOfAModel, EndsWithinOneBoundWithNetworkOffAndTheLedLast) {
    enum class Way { Loopback, Daemon, BusyDaemon };
    const struct {
        const char* name;
        const char* model;
        Way way;
        std::chrono::milliseconds lockHeld;
        bool twice;
        bool silentControl = false; // the daemon answers no control request
    } rows[] = {
        {"ONYX 3 FlexRay, loopback", "ZentraONYX3FlexRay", Way::Loopback, 0ms, false},
        {"ONYX 3 FlexRay, daemon", "ZentraONYX3FlexRay", Way::Daemon, 0ms, false},
        {"ONYX 3 FlexRay, busy daemon", "ZentraONYX3FlexRay", Way::BusyDaemon, 0ms, false},
        {"ONYX 3 FlexRay, daemon holding the lock", "ZentraONYX3FlexRay", Way::Daemon, 150ms,
         false},
        {"ONYX 3, daemon holding the lock", "ZentraONYX3", Way::Daemon, 150ms, false},
        {"ONYX 3, loopback, two closes at once", "ZentraONYX3", Way::Loopback, 0ms, true},
        {"ONYX 3 FlexRay, daemon, two closes at once", "ZentraONYX3FlexRay", Way::Daemon, 0ms,
         true},
        {"ONYX 3 FlexRay, daemon silent on its control socket", "ZentraONYX3FlexRay", Way::Daemon,
         0ms, false, true},
    };
    const OpenReplyWait patient{PatientReply};
    const SettingsReadWait patientRead{PatientReply};
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    // The shipped waits, which a close must not sit out. Two controllers' halts, the lock's bound
    // within a close, the flush, the close request, and room for a loaded machine.
    const auto closing = Tetherd::GetTiming().closing;
    const auto bound = 2 * 50ms + closing + Driver::CloseFlush + closing + 400ms;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ModelRule* rule = ModelFactory::FindRuleFor(row.model);
        const ModelInfo* info = ModelInfo::Find(row.model);
        ASSERT_TRUE(rule && info);
        const std::string serial = ModelFactory::ExampleSerial(*rule);
        std::shared_ptr<SimulatedDevice> simulated;
        try {
            simulated = SimulateModel(*info, Device::SerialStringToNum(serial));
        } catch (const std::runtime_error&) {
            // A build without the settings layouts: any block of its size does.
            simulated = SimulateModel(*info, Device::SerialStringToNum(serial),
                                      std::vector<uint8_t>(info->structureSize));
        }
        StandInDaemon::Options options;
        if (row.way == Way::BusyDaemon)
            options.stream = StandInDaemon::Options::Stream::EndedUnread;
        StandInDaemon daemon(options);
        std::shared_ptr<Device> device;
        if (row.way == Way::Loopback) {
            FoundDevice found;
            serial.copy(found.serial, sizeof(found.serial) - 1);
            found.makeDriver = [simulated](const ReportFunction& report, zendevice_t&) {
                return std::unique_ptr<Driver>(std::make_unique<LoopbackDriver>(report, simulated));
            };
            device = ModelFactory::Make(found);
        } else {
            daemon.addDevice(Serve(simulated, serial));
            ASSERT_TRUE(daemon.start());
            const auto found = DeviceFinder::FindAll();
            ASSERT_EQ(found.size(), 1u);
            device = found[0];
        }
        ASSERT_TRUE(device);

        for (int session = 0; session < 2; ++session) {
            SCOPED_TRACE(session == 0 ? "first session" : "the next session");
            ASSERT_TRUE(device->open());
            ASSERT_TRUE(device->goOnline());
            if (row.lockHeld > 0ms)
                daemon.holdLock(serial, row.lockHeld);
            // Silent once only: the next session opens as usual.
            if (row.silentControl && session == 0)
                daemon.ignore(serial, "");
            std::chrono::milliseconds second{0};
            const auto blocked = Blocked([&] {
                if (!row.twice) {
                    // Nobody said it closed to the silent daemon's client.
                    EXPECT_EQ(device->close(), !row.silentControl || session > 0);
                    return;
                }
                std::thread other([&] { second = Blocked([&] { device->close(); }); });
                device->close();
                other.join();
            });
            EXPECT_LT(blocked, bound);
            EXPECT_LT(second, bound) << "the second close";
            EXPECT_FALSE(device->isOpen());
            EXPECT_TRUE(Eventually([&] { return !simulated->framesAtDetach().empty(); }));
            // Without the daemon's count nothing may turn the networks off.
            if (!row.silentControl || session > 0) {
                EXPECT_TRUE(LeftOffline(simulated->frames()));
            }
            if (row.silentControl)
                daemon.answerAll(serial);
            simulated->clearRecords();
        }
    }
}

} // namespace
} // namespace qorzen
