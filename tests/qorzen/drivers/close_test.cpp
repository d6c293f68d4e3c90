// Every transport's close, whatever its far end does: the close ends by its
// deadline, the far end has what it read in order (the last write, network
// off, last where it could go), and the same driver, opened again, carries
// bytes both ways with nothing of the earlier session.

#include "qorzen/device/device.h"
#include "qorzen/drivers/cdcacm.h"
#include "qorzen/drivers/dxx.h"
#include "qorzen/drivers/pcap.h"
#include "qorzen/drivers/tetherd.h"
#include "support/loopback_driver.h"
#include "support/pty_device.h"
#include "support/raw_ethernet_device.h"
#include "support/simd/private_network.h"
#include "support/simd/served_simulation.h"
#include "support/simulated_usb.h"
#include "support/system_tree.h"
#include "support/usb_descriptors.h"
#include "support/waiting.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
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
        {"D3XX, takes all", Transport::D3xx, FarEnd::TakesAll},
        {"D3XX, data pipe takes nothing, queue full", Transport::D3xx,
         FarEnd::TakesNothingQueueFull},
        {"D3XX, data pipe stalls", Transport::D3xx, FarEnd::StopsReading},
        {"D3XX, lost", Transport::D3xx, FarEnd::Lost},
        {"CDC-ACM, takes all", Transport::CdcAcm, FarEnd::TakesAll},
        {"CDC-ACM, takes nothing, queue full", Transport::CdcAcm, FarEnd::TakesNothingQueueFull},
        {"CDC-ACM, stops reading", Transport::CdcAcm, FarEnd::StopsReading},
        {"CDC-ACM, lost", Transport::CdcAcm, FarEnd::Lost},
        {"PCAP, takes all", Transport::Pcap, FarEnd::TakesAll},
        {"PCAP, reads nothing", Transport::Pcap, FarEnd::TakesNothingQueueFull},
        {"PCAP, lost", Transport::Pcap, FarEnd::Lost},
        {"Tetherd, takes all", Transport::Tetherd, FarEnd::TakesAll},
        {"Tetherd, takes nothing, queue full", Transport::Tetherd, FarEnd::TakesNothingQueueFull},
        {"Tetherd, stops reading", Transport::Tetherd, FarEnd::StopsReading},
        {"Tetherd, ends the stream unread on close", Transport::Tetherd, FarEnd::EndsUnreadOnClose},
        {"Tetherd, lost", Transport::Tetherd, FarEnd::Lost},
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

        // As a device's close: its deadline holds from the start, and going
        // offline writes network off to a device that is not lost.
        const auto took = Timed([&] {
            driver.beginCloseDeadline();
            if (!driver.disconnected && driver.write(networkOff))
                written.insert(written.end(), networkOff.begin(), networkOff.end());
            EXPECT_TRUE(driver.close());
        });
        EXPECT_LT(took, CloseBound);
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

} // namespace
} // namespace qorzen
