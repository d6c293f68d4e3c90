// Raw-Ethernet discovery and the driver, over veth pairs in this program's
// own network namespace, with simulated devices behind raw sockets on the
// far ends. The remembered interfaces are process-wide: each test makes
// interfaces of its own and finds them by name.

#include "qorzen/communication/communication.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/device/device.h"
#include "qorzen/drivers/pcap.h"
#include "qorzen/event/event_manager.h"
#include "sim/device_link.h"
#include "sim/raw_ethernet_device.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::EventRecorder;
using sim::Eventually;
using sim::MAC;
using sim::RawEthernetDevice;
using sim::SimulatedDevice;
using sim::Timed;
using sim::VethPair;
using Bytes = std::vector<uint8_t>;

constexpr MAC DeviceMac = {0x00, 0xFC, 0x70, 0x12, 0x34, 0x56};

std::optional<size_t> IndexOf(const std::string& name) {
    const auto& known = PCAP::knownInterfaces;
    for (size_t i = 0; i < known.size(); ++i)
        if (known[i].name == name)
            return i;
    return std::nullopt;
}

std::shared_ptr<SimulatedDevice> DeviceWithSerial(uint32_t serial) {
    auto device = std::make_shared<SimulatedDevice>();
    device->configure([serial](sim::DeviceState& state) { state.serial = serial; });
    return device;
}

std::vector<FoundDevice> FindWithSerial(const std::string& serial) {
    std::vector<FoundDevice> all;
    PCAP::Find(all);
    std::vector<FoundDevice> matching;
    for (auto& f : all)
        if (f.serial == serial)
            matching.push_back(std::move(f));
    return matching;
}

// Frames the far end captured that were sent to `to`.
std::vector<Bytes> FramesTo(const RawEthernetDevice& far, const MAC& to) {
    std::vector<Bytes> frames;
    for (auto& frame : far.captured())
        if (std::equal(to.begin(), to.end(), frame.begin()))
            frames.push_back(frame);
    return frames;
}

// Times the threads of this program have gone to sleep and woken up: a
// thread that keeps retrying a dead capture wakes hundreds of times a second.
size_t Wakeups() {
    size_t total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("voluntary_ctxt_switches:"))
                total += std::stoul(line.substr(line.find(':') + 1));
    }
    return total;
}

// Discovery listens out its whole probe window; the shipped 50 ms is short
// for a simulated device's answer on a loaded machine.
class PCAPDiscovery : public testing::Test {
protected:
    void SetUp() override { PCAP::SetTiming({.probeWindow = 300ms}); }
    void TearDown() override { PCAP::SetTiming({}); }
};

// First, while this program has no threads of its own to lose in a fork.
TEST_F(PCAPDiscovery, WithoutCaptureRightsOneWarningAndNoDevices) {
    VethPair pair("norights0", "norights1", {0x02, 0, 0, 0, 0, 0x09});
    RawEthernetDevice far(DeviceWithSerial(Device::SerialStringToNum("NR1234")), pair.far,
                          DeviceMac);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Without root there are no capabilities, so no capture opens.
        if (::setresuid(65534, 65534, 65534) != 0)
            ::_exit(3);
        EventManager::GetInstance().ResetInstance();
        std::vector<FoundDevice> found;
        PCAP::Find(found);
        PCAP::Find(found);
        const size_t warnings = EventManager::GetInstance().count(
            {APIEvent::Type::PCAPCouldNotFindDevices, APIEvent::Severity::Warning});
        const size_t all = EventManager::GetInstance().count();
        ::_exit(found.empty() && warnings == 1 && all == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: not exactly one warning and no devices; 3: no setresuid";
}

TEST_F(PCAPDiscovery, TheProbeFindsTheDeviceAndItsHandleNamesInterfaceAndMac) {
    const MAC hostMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    VethPair pair("probe0", "probe1", hostMac);
    auto simulated = DeviceWithSerial(Device::SerialStringToNum("PR1234"));
    RawEthernetDevice far(simulated, pair.far, DeviceMac);

    const auto found = FindWithSerial("PR1234");
    const auto index = IndexOf(pair.host);
    ASSERT_TRUE(index);
    EXPECT_EQ(PCAP::knownInterfaces[*index].macAddress, hostMac);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(found[0].handle), *index << 24 | 0x123456u);
    EXPECT_EQ(found[0].productId, 0x70);
    EXPECT_TRUE(PCAP::IsHandleValid(found[0].handle));

    // The probe as it reached the wire.
    const Bytes probe = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00,
                         0x00, 0x01, 0xCA, 0xB1, 0xAA, 0xAA, 0x55, 0x55, 0x04, 0x00,
                         0x00, 0x00, 0x03, 0x01, 0xAA, 0x1B, 0xA1, 0x44};
    const auto probes = FramesTo(far, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0], probe);

    // The driver made for that handle talks to that address.
    auto recorder = std::make_shared<EventRecorder>();
    auto report = recorder->reporter();
    zendevice_t record;
    record.handle = found[0].handle;
    auto driver = found[0].makeDriver(report, record);
    EXPECT_TRUE(driver->isEthernet());
    EXPECT_EQ(static_cast<PCAP&>(*driver).deviceAddress(), DeviceMac);
    Communication com(
        report, std::move(driver), [report] { return std::make_unique<Packetizer>(report); },
        std::make_unique<Encoder>(report), std::make_unique<Decoder>(report));
    com.packetizer = com.packetizerFactory();
    far.clearCaptured();
    ASSERT_TRUE(com.open());
    EXPECT_FALSE(com.driver->open()) << "already open";
    const auto serial = com.getSerialNumberSync(2s);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->serial, "PR1234");
    EXPECT_FALSE(FramesTo(far, DeviceMac).empty());
    EXPECT_TRUE(com.close());
    EXPECT_FALSE(com.driver->close()) << "already closed";
    EXPECT_TRUE(recorder->events().empty());
}

TEST_F(PCAPDiscovery, RepliesAreKeptOnlyForSixCharacterSerialsAndOncePerDevice) {
    const struct {
        const char* name;
        uint32_t serial;
        int replies;
        size_t found;
    } cases[] = {
        {"six characters", Device::SerialStringToNum("SX1234"), 1, 1},
        {"twice in one probe", Device::SerialStringToNum("TW1234"), 2, 1},
        {"five characters", 12345, 1, 0},
        {"seven characters", 1234567, 1, 0},
    };
    VethPair pair("length0", "length1", {0x02, 0, 0, 0, 0, 0x02});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto simulated = DeviceWithSerial(c.serial);
        const auto reply = sim::reply::SerialNumber(c.serial);
        simulated->answer(Command::RequestSerialNumber,
                          std::vector<sim::DevicePacket>(c.replies, reply));
        RawEthernetDevice far(simulated, pair.far, DeviceMac);
        std::vector<FoundDevice> found;
        PCAP::Find(found);
        EXPECT_EQ(std::count_if(found.begin(), found.end(),
                                [&](const FoundDevice& f) {
                                    return f.serial == Device::SerialNumToString(c.serial);
                                }),
                  static_cast<long>(c.found));
    }
}

TEST_F(PCAPDiscovery, ADeviceBehindTwoInterfacesIsReportedOnceThroughTheFirst) {
    VethPair first("twice0", "twice1", {0x02, 0, 0, 0, 0, 0x03});
    VethPair second("twice2", "twice3", {0x02, 0, 0, 0, 0, 0x04});
    const uint32_t serial = Device::SerialStringToNum("TI1234");
    RawEthernetDevice farOne(DeviceWithSerial(serial), first.far, DeviceMac);
    RawEthernetDevice farTwo(DeviceWithSerial(serial), second.far, DeviceMac);
    const auto found = FindWithSerial("TI1234");
    const auto one = IndexOf(first.host);
    const auto two = IndexOf(second.host);
    ASSERT_TRUE(one && two);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(static_cast<uint32_t>(found[0].handle) >> 24, std::min(*one, *two));
}

TEST_F(PCAPDiscovery, OfTwoInterfacesWithOneMacOnlyTheFirstIsRemembered) {
    const MAC shared = {0x02, 0, 0, 0, 0, 0x05};
    VethPair first("samemac0", "samemac1", shared);
    VethPair second("samemac2", "samemac3", shared);
    std::vector<FoundDevice> found;
    PCAP::Find(found);
    const auto count = std::count_if(PCAP::knownInterfaces.begin(), PCAP::knownInterfaces.end(),
                                     [&](const auto& known) { return known.macAddress == shared; });
    EXPECT_EQ(count, 1);
    EXPECT_NE(IndexOf(first.host).has_value(), IndexOf(second.host).has_value());
}

class PCAPDriver : public PCAPDiscovery {
protected:
    void SetUp() override {
        PCAPDiscovery::SetUp();
        simulated = DeviceWithSerial(Device::SerialStringToNum("DR1234"));
        far = std::make_unique<RawEthernetDevice>(simulated, pair.far, DeviceMac);
        const auto found = FindWithSerial("DR1234");
        ASSERT_EQ(found.size(), 1u);
        record.handle = found[0].handle;
        driver = found[0].makeDriver(recorder->reporter(), record);
        far->clearCaptured();
    }
    void TearDown() override {
        if (driver && driver->isOpen())
            driver->close();
        far.reset();
        PCAPDiscovery::TearDown();
    }

    VethPair pair{"driver0", "driver1", {0x02, 0, 0, 0, 0, 0x06}};
    std::shared_ptr<SimulatedDevice> simulated;
    std::unique_ptr<RawEthernetDevice> far;
    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    zendevice_t record;
    std::unique_ptr<Driver> driver;
};

TEST_F(PCAPDriver, QueuedWritesShareFramesUpToTheirPayloadLimit) {
    // Queued in one go, so the write thread meets all of them at once (open
    // drops what was queued before it).
    Bytes sent;
    std::vector<Driver::WriteOperation> writes;
    for (int i = 0; i < 20; ++i) {
        Bytes write(100, static_cast<uint8_t>(i));
        sent.insert(sent.end(), write.begin(), write.end());
        writes.push_back({write});
    }
    ASSERT_TRUE(driver->open());
    driver->writeQueue.enqueue_bulk(std::make_move_iterator(writes.begin()), writes.size());
    ASSERT_TRUE(Eventually([&] {
        size_t total = 0;
        for (const auto& frame : FramesTo(*far, DeviceMac))
            total += frame.size() - EthernetPacketizer::HeaderLength;
        return total >= sent.size();
    }));
    Bytes received;
    std::vector<size_t> sizes;
    for (const auto& frame : FramesTo(*far, DeviceMac)) {
        const EthernetPacketizer::EthernetPacket packet(frame);
        sizes.push_back(packet.payload.size());
        received.insert(received.end(), packet.payload.begin(), packet.payload.end());
    }
    // A batch stops once another write of the average size might not fit.
    EXPECT_EQ(sizes, (std::vector<size_t>{1300, 700}));
    EXPECT_EQ(received, sent);
}

// Close writes what was queued before it (a device's last frames).
TEST_F(PCAPDriver, CloseWritesWhatWasQueuedBeforeIt) {
    ASSERT_TRUE(driver->open());
    Bytes queued;
    for (uint8_t i = 0; i < 20; ++i) {
        const Bytes write(100, i);
        ASSERT_TRUE(driver->write(write));
        queued.insert(queued.end(), write.begin(), write.end());
    }
    EXPECT_TRUE(driver->close());
    const auto payloads = [&] {
        Bytes received;
        for (const auto& frame : FramesTo(*far, DeviceMac)) {
            const EthernetPacketizer::EthernetPacket packet(frame);
            received.insert(received.end(), packet.payload.begin(), packet.payload.end());
        }
        return received;
    };
    EXPECT_TRUE(Eventually([&] { return payloads().size() >= queued.size(); }));
    EXPECT_EQ(payloads(), queued);
}

TEST_F(PCAPDriver, CloseOnAQuietInterfaceReturnsAtOnce) {
    // The read thread blocks until a frame comes; the write thread is made to
    // wait a minute for work. Close wakes both: it takes a small part of that
    // wait on however loaded a machine, and all of it if either sat it out.
    constexpr auto writeWait = 60s;
    PCAP::SetTiming({.probeWindow = 300ms, .writeQueueWait = writeWait});
    ASSERT_TRUE(driver->open());
    std::this_thread::sleep_for(50ms);
    bool closed = false;
    EXPECT_LT(Timed([&] { closed = driver->close(); }), writeWait / 4);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(driver->isOpen());
}

TEST_F(PCAPDriver, AVanishedInterfaceLeavesNoBusyThread) {
    ASSERT_TRUE(driver->open());
    far.reset();
    pair.remove();
    std::this_thread::sleep_for(50ms);
    const size_t before = Wakeups();
    std::this_thread::sleep_for(400ms);
    // The read thread retries every 50 ms, the write thread waits 100 ms.
    EXPECT_LT(Wakeups() - before, 60u);
    bool closed = false;
    EXPECT_LT(Timed([&] { closed = driver->close(); }), 200ms);
    EXPECT_TRUE(closed);
}

TEST(PCAPHandles, AHandleNamingNoRememberedInterfaceNeverOpens) {
    auto recorder = std::make_shared<EventRecorder>();
    zendevice_t record;
    record.handle = static_cast<int32_t>(0xFF123456u);
    EXPECT_FALSE(PCAP::IsHandleValid(record.handle));
    PCAP driver(recorder->reporter(), record);
    EXPECT_FALSE(driver.open());
    EXPECT_FALSE(driver.isOpen());
    EXPECT_TRUE(recorder->events().empty());
}

} // namespace
} // namespace qorzen
