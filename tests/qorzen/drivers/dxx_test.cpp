// D2XX and D3XX discovery over a stand-in sysfs tree, and the driver's
// threads over the simulated usbdevfs node.

#include "qorzen/drivers/dxx.h"
#include "qorzen/event/event_manager.h"
#include "sim/simulated_usb.h"
#include "sim/system_tree.h"
#include "sim/usb_descriptors.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::BulkUsbDevice;
using sim::Eventually;
using sim::SimulatedUsb;
using sim::SystemTree;
using sim::Timed;

constexpr auto D2XX = LIBTORVEX_DEVICE_TYPE_D2XX;
constexpr auto D3XX = LIBTORVEX_DEVICE_TYPE_D3XX;

// Counts the logged events of one type and severity. Suited to warnings and to events raised on
// the driver's own threads, which LastError() on the test's thread would not show.
size_t Events(APIEvent::Type type, APIEvent::Severity severity) {
    return EventManager::GetInstance().count({.type = type, .severity = severity});
}

// Errors raised on the calling thread are kept as its last error.
APIEvent::Type LastError() {
    return EventManager::GetInstance().getLastError().getType();
}

// A listed device on bus 1 at `number`.
SystemTree::UsbDevice Usb(int number, uint16_t product, std::optional<std::string> serial,
                          uint16_t vendor = DXX::Vendor) {
    // A number of 7 gives the folder "1-7" and the devnum "7\n", ending in a newline as sysfs
    // attributes do. The node that goes with it is NodeOf(7), so both helpers must be given the
    // same number. A nullopt serial stands for a device that has none.
    return {.name = "1-" + std::to_string(number),
            .descriptors = BulkUsbDevice(vendor, product).bytes,
            .devnum = std::to_string(number) + "\n",
            .serial = std::move(serial)};
}

std::string NodeOf(int number) {
    char path[32];
    // usbdevfs pads the device number to three digits: 7 gives "/dev/bus/usb/001/007", which fits
    // the buffer with its terminator.
    std::snprintf(path, sizeof path, "/dev/bus/usb/001/%03d", number);
    return path;
}

class DXXFind : public testing::Test {
protected:
    void SetUp() override {
        // The manager is a singleton shared by all tests of the process, so counts and the last
        // error would otherwise carry over from an earlier test.
        EventManager::GetInstance().ResetInstance();
        tree.folder("/sys/bus/usb/devices");
    }
    SystemTree tree;
};

TEST_F(DXXFind, ListsEveryProductOfTheTableWithItsType) {
    const std::vector<std::pair<uint16_t, libtorvex_device_type>> listed = {
        {0x0005, D2XX}, {0x0006, D2XX}, {0x0601, D2XX}, {0x0701, D2XX}, {0x0801, D2XX},
        {0x0901, D2XX}, {0x1000, D2XX}, {0x1201, D3XX}, {0x1202, D3XX}, {0x1205, D3XX},
        {0x1203, D3XX}, {0x1204, D3XX}, {0x1206, D3XX}, {0x1207, D3XX}, {0x1208, D3XX},
        {0x1209, D3XX}, {0x1210, D3XX}};
    // Keyed by the serial as Find should report it. The serial is the link back from a found entry
    // to its row, so each row needs its own.
    std::map<std::string, std::pair<uint16_t, libtorvex_device_type>> expected;
    int number = 1;
    for (const auto& row : listed) {
        // Serials longer than six characters are cut to six.
        char serial[16];
        // Device 1 gets the key "D01XYZ", exactly six characters, while its folder holds
        // "D01XYZLONGER\n". The number is advanced only on the next line, so key and folder agree.
        std::snprintf(serial, sizeof serial, "D%02dXYZ", number);
        tree.usbDevice(Usb(number++, row.first, std::string(serial) + "LONGER\n"));
        expected[serial] = row;
    }
    // Not ours: another product, another vendor, an interface folder.
    tree.usbDevice(Usb(number++, 0x1211, "OTHER1\n"));
    // Product 0x1201 is in the table, so the vendor alone must rule this device out.
    tree.usbDevice(Usb(number++, 0x1201, "OTHER2\n", 0x0403));
    tree.folder("/sys/bus/usb/devices/1-1:1.0");

    std::vector<FoundDevice> found;
    DXX::Find(found);
    ASSERT_EQ(found.size(), listed.size());
    for (const FoundDevice& entry : found) {
        SCOPED_TRACE(entry.serial);
        ASSERT_TRUE(expected.count(entry.serial));
        // The pair is copied out of the map, so it stays valid when the entry is erased below.
        const auto [product, type] = expected[entry.serial];
        zendevice_t record;
        record.setSerial(entry.serial);
        // A found entry shows its product and type only through the driver it makes, so the driver
        // is built and cast back to DXX to read them.
        const auto driver = entry.makeDriver([](APIEvent::Type, APIEvent::Severity) {}, record);
        const auto* dxx = dynamic_cast<const DXX*>(driver.get());
        ASSERT_NE(dxx, nullptr);
        EXPECT_EQ(dxx->productId(), product);
        EXPECT_EQ(dxx->deviceType(), type);
        // With equal sizes checked first, erasing each match makes a serial found twice fail the
        // lookup, which proves a one-to-one match with the table.
        expected.erase(entry.serial);
    }
    EXPECT_EQ(LastError(), APIEvent::Type::NoErrorFound);
    EXPECT_EQ(EventManager::GetInstance().count(), 0u);
}

TEST_F(DXXFind, SkipsADeviceWithoutSerialAndFailsWithoutTheDevicesFolder) {
    tree.usbDevice(Usb(1, 0x1201, std::nullopt));
    tree.usbDevice(Usb(2, 0x1201, "AB1234\n"));
    std::vector<FoundDevice> found;
    DXX::Find(found);
    // The missing serial leaves an error behind but must not end the scan: the other device is
    // still listed.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].serial, "AB1234");
    EXPECT_EQ(LastError(), APIEvent::Type::DXXSystemError);

    // Both scans end in the same error type, so the first one has to be cleared or the last check
    // would pass without a new error.
    EventManager::GetInstance().ResetInstance();
    tree.remove("/sys/bus/usb/devices");
    found.clear();
    DXX::Find(found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(LastError(), APIEvent::Type::DXXSystemError);
}

class DXXDriver : public testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().ResetInstance();
        tree.folder("/sys/bus/usb/devices");
        record.setSerial("AB1234");
    }
    void TearDown() override {
        // Runs for drivers that never opened and for ones a test has closed already, so close()
        // has to accept both.
        if (driver)
            driver->close();
    }

    // The driver for the record's serial on a device of `product`.
    DXX& make(uint16_t product = 0x1201, libtorvex_device_type type = D3XX) {
        // The reference returned is good until the next make() or driver.reset(). On a second call
        // the new driver is built before the assignment destroys the old one.
        driver =
            std::make_unique<DXX>([](APIEvent::Type, APIEvent::Severity) {}, record, product, type);
        return *driver;
    }
    // A device whose node is the simulated one.
    DXX& opened(uint16_t product = 0x1201, libtorvex_device_type type = D3XX) {
        tree.usbDevice(Usb(7, product, "AB1234\n"));
        DXX& dxx = make(product, type);
        // An ASSERT cannot be used here, as it returns without a value and this function returns a
        // reference.
        EXPECT_TRUE(dxx.open());
        return dxx;
    }

    SystemTree tree;
    SimulatedUsb usb{NodeOf(7)};
    zendevice_t record;
    // Declared last so that it is destroyed first, while the simulated node and the tree still
    // exist.
    std::unique_ptr<DXX> driver;
};

TEST_F(DXXDriver, OpensTheFirstDeviceWhoseSerialBeginsWithTheRecords) {
    tree.usbDevice(Usb(3, 0x1201, "XY9999\n"));
    tree.usbDevice(Usb(4, 0x1201, "AB12345\n"));
    tree.usbDevice(Usb(5, 0x1201, "AB12346\n"));
    tree.usbDevice(Usb(6, 0x1201, std::nullopt));
    // Which of the two comes first is the scan's order.
    const libtorvex_find_filter filter{D3XX, DXX::Vendor, 0x1201};
    // The expected choice is worked out with the library's own scan of the same unchanged tree,
    // rather than by assuming a directory order.
    libtorvex_found_device** devices = nullptr;
    size_t count = 0;
    ASSERT_EQ(libtorvex_find_devices(&filter, 1, &devices, &count), LIBTORVEX_OK);
    std::string first;
    size_t serialless = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string serial = devices[i]->serial;
        if (first.empty() && serial.starts_with("AB1234"))
            first = devices[i]->path;
        // Counts devices without a serial only until the match is found. The driver stops looking
        // there, so it warns once if device 6 comes before the match and not at all if it comes
        // after.
        serialless += serial.empty() && first.empty();
    }
    libtorvex_free_found(devices);

    SimulatedUsb atFirst{first};
    DXX& dxx = make();
    ASSERT_TRUE(dxx.open());
    EXPECT_TRUE(dxx.isOpen());
    // The open node shows which of the two matching devices was picked.
    EXPECT_EQ(atFirst.openNodes(), 1u);
    EXPECT_EQ(Events(APIEvent::Type::DXXSystemError, APIEvent::Severity::Warning), serialless);
    EXPECT_TRUE(dxx.close());
    EXPECT_FALSE(dxx.isOpen());
    EXPECT_EQ(atFirst.openNodes(), 0u);
    EXPECT_EQ(atFirst.released(), (std::vector<unsigned>{0}));
}

TEST_F(DXXDriver, OpenFailuresReportWhy) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        APIEvent::Type event;
    };
    // DeviceDisconnected is expected when the scan works but no device has both the serial and the
    // product; DXXSystemError when the scan or the opening of the node fails.
    const Case cases[] = {
        {"no device", [] {}, APIEvent::Type::DeviceDisconnected},
        {"another serial", [&] { tree.usbDevice(Usb(7, 0x1201, "ZZ0000\n")); },
         APIEvent::Type::DeviceDisconnected},
        {"another product", [&] { tree.usbDevice(Usb(7, 0x1202, "AB1234\n")); },
         APIEvent::Type::DeviceDisconnected},
        {"the node does not open",
         [&] {
             tree.usbDevice(Usb(7, 0x1201, "AB1234\n"));
             usb.failOpen(EACCES);
         },
         APIEvent::Type::DXXSystemError},
        {"no scan", [&] { tree.remove("/sys/bus/usb/devices"); }, APIEvent::Type::DXXSystemError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventManager::GetInstance().ResetInstance();
        // Removing the whole folder drops the devices of the previous case, and failOpen(0) below
        // lifts its open failure. Both must come before arrange(), which may set them again.
        tree.remove("/sys/bus/usb/devices");
        tree.folder("/sys/bus/usb/devices");
        usb.failOpen(0);
        c.arrange();
        DXX& dxx = make();
        EXPECT_FALSE(dxx.open());
        EXPECT_FALSE(dxx.isOpen());
        EXPECT_EQ(LastError(), c.event);
        // A failed open is kept as the calling thread's last error and is not counted as an event
        // as well.
        EXPECT_EQ(EventManager::GetInstance().count(), 0u);
        EXPECT_EQ(usb.openNodes(), 0u);
    }
}

TEST_F(DXXDriver, CarriesTheByteStreamBothWays) {
    for (auto [product, type] : {std::pair{0x0601, D2XX}, std::pair{0x1201, D3XX}}) {
        SCOPED_TRACE(type);
        // A new simulated device for each round, so that its transfer list starts empty. The
        // driver is reset at the end of the body, before this object goes away.
        SimulatedUsb fresh{NodeOf(7)};
        tree.usbDevice(Usb(7, uint16_t(product), "AB1234\n"));
        DXX& dxx = make(uint16_t(product), type);
        ASSERT_TRUE(dxx.open());
        std::vector<uint8_t> in(200);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = uint8_t(i * 3);
        // As 3 and 256 share no factor, the 200 values all differ, and a lost, doubled or swapped
        // byte shows up. The exact size awaited below also means that nothing but these bytes may
        // enter the ring.
        fresh.queueIn(in);
        ASSERT_TRUE(Eventually([&] { return dxx.rxRing.size() == in.size(); }));
        std::vector<uint8_t> got(in.size());
        ASSERT_TRUE(dxx.rxRing.read(got.data(), 0, got.size()));
        EXPECT_EQ(got, in);

        const std::vector<uint8_t> out(130, 0x5A);
        ASSERT_TRUE(dxx.write(out));
        ASSERT_TRUE(Eventually([&] {
            size_t sent = 0;
            // The 130 bytes may go out in several transfers, so their sizes are summed. Only
            // endpoint 0x02 carries the data; transfers on other endpoints are left out.
            for (const auto& t : fresh.transfers())
                if (t.endpoint == 0x02)
                    sent += t.bytes.size();
            return sent == out.size();
        }));
        EXPECT_TRUE(dxx.close());
        driver.reset();
    }
}

TEST_F(DXXDriver, ReadThreadWaitsForRoomAndLosesNothing) {
    DXX& dxx = opened();
    // More than the ring holds, while nobody takes any out.
    std::vector<uint8_t> in(Driver::RxRingSize + 70000);
    // i * 7 alone repeats after 256 bytes. The slow term i / 251 breaks that: byte 0 is 0 but byte
    // 256 is 1792 + 1, stored as 1, so a lost block of 256 bytes is noticed.
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 7 + i / 251);
    usb.queueIn(in);
    // Draining starts only once the ring is full, so the read thread is sure to meet a full ring
    // with data still to come.
    ASSERT_TRUE(Eventually([&] { return dxx.rxRing.size() == dxx.rxRing.capacity(); }));
    std::vector<uint8_t> got;
    while (got.size() < in.size()) {
        ASSERT_TRUE(Eventually([&] { return dxx.rxRing.size() > 0; }));
        // The size is taken once and used for both calls. read() leaves the bytes in the ring and
        // the read thread goes on adding more, so popping a newly read size could drop bytes that
        // were never copied.
        const size_t size = dxx.rxRing.size();
        const size_t at = got.size();
        got.resize(at + size);
        ASSERT_TRUE(dxx.rxRing.read(got.data() + at, 0, size));
        dxx.rxRing.pop(size);
    }
    EXPECT_EQ(got, in);
    // Nothing was reported lost.
    EXPECT_EQ(EventManager::GetInstance().count(), 0u);
}

TEST_F(DXXDriver, UnpluggingEndsTheReadThreadWithAWarning) {
    for (auto [product, type] : {std::pair{0x0601, D2XX}, std::pair{0x1201, D3XX}}) {
        SCOPED_TRACE(type);
        EventManager::GetInstance().ResetInstance();
        SimulatedUsb fresh{NodeOf(7)};
        tree.usbDevice(Usb(7, uint16_t(product), "AB1234\n"));
        DXX& dxx = make(uint16_t(product), type);
        ASSERT_TRUE(dxx.open());
        fresh.unplug();
        ASSERT_TRUE(Eventually([&] { return dxx.disconnected.load(); }));
        // The flag and the event are not set in one step, so the warning is awaited separately. It
        // is raised on another thread and therefore counted, not read through LastError().
        EXPECT_TRUE(Eventually([] {
            return Events(APIEvent::Type::DXXSystemError, APIEvent::Severity::Warning) == 1;
        }));
        // Writes after the loss are not sent; close still ends both threads.
        dxx.write({1, 2, 3});
        EXPECT_TRUE(dxx.close());
        EXPECT_FALSE(dxx.isOpen());
        EXPECT_EQ(fresh.openNodes(), 0u);
        driver.reset();
    }
}

TEST_F(DXXDriver, CloseWritesWhatWasQueuedBeforeIt) {
    for (auto [product, type] : {std::pair{0x0601, D2XX}, std::pair{0x1201, D3XX}}) {
        SCOPED_TRACE(type);
        SimulatedUsb fresh{NodeOf(7)};
        tree.usbDevice(Usb(7, uint16_t(product), "AB1234\n"));
        DXX& dxx = make(uint16_t(product), type);
        ASSERT_TRUE(dxx.open());
        std::vector<uint8_t> queued;
        for (uint8_t i = 0; i < 20; ++i) {
            // Each frame is filled with its own index, so frames sent out of order or left out
            // change the result. Close follows at once, with no wait for the 600 bytes to leave.
            const std::vector<uint8_t> frame(30, i);
            ASSERT_TRUE(dxx.write(frame));
            queued.insert(queued.end(), frame.begin(), frame.end());
        }
        EXPECT_TRUE(dxx.close());
        // Gathered only after close() has returned, when no more transfers can follow. The bytes
        // are joined because transfer boundaries need not match the frames.
        std::vector<uint8_t> sent;
        for (const auto& t : fresh.transfers())
            if (t.endpoint == 0x02)
                sent.insert(sent.end(), t.bytes.begin(), t.bytes.end());
        EXPECT_EQ(sent, queued);
        driver.reset();
    }
}

// A close waits out what is queued for as long as the device takes it (100
// ms at most), then one transfer slice at most for a transfer under way.
TEST_F(DXXDriver, CloseReturnsWithinItsBoundWhateverTheEndpointsDo) {
    // TakesNothing stalls the device's OUT side as a whole; DataPipeTakesNothing stalls endpoint
    // 0x02 alone.
    enum class Out { Takes, TakesNothing, DataPipeTakesNothing };
    struct Case {
        const char* what;
        uint16_t product;
        libtorvex_device_type type;
        bool silent, streaming;
        Out out;
    };
    const Case cases[] = {
        {"D2XX device sending status packets only", 0x0601, D2XX, false, false, Out::Takes},
        {"D2XX device sending nothing", 0x0601, D2XX, true, false, Out::Takes},
        {"D3XX device sending nothing", 0x1201, D3XX, false, false, Out::Takes},
        {"D2XX device taking nothing", 0x0601, D2XX, false, false, Out::TakesNothing},
        {"D3XX device taking nothing", 0x1201, D3XX, false, false, Out::TakesNothing},
        // Each read clears the interrupt as it begins: the write must not
        // need it still set.
        {"D2XX device streaming, taking nothing", 0x0601, D2XX, false, true, Out::TakesNothing},
        {"D3XX device streaming, its data pipe taking nothing", 0x1201, D3XX, false, true,
         Out::DataPipeTakesNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedUsb fresh{NodeOf(7)};
        // The device's behaviour is set before open(), since the driver's threads begin their
        // transfers from then on.
        fresh.silenceIn(c.silent);
        if (c.streaming)
            fresh.streamIn([] { return true; });
        if (c.out == Out::TakesNothing)
            fresh.stallOut(true);
        else if (c.out == Out::DataPipeTakesNothing)
            fresh.stallOut(true, 0x02);
        tree.usbDevice(Usb(7, c.product, "AB1234\n"));
        DXX& dxx = make(c.product, c.type);
        ASSERT_TRUE(dxx.open());
        if (c.out != Out::Takes) {
            ASSERT_TRUE(dxx.write(std::vector<uint8_t>(1000, 1)));
            // Waits for a data transfer to time out, so close() is sure to meet a write that is
            // stuck rather than one not yet begun.
            ASSERT_TRUE(Eventually([&] {
                for (const auto& t : fresh.transfers())
                    if (t.endpoint == 0x02 && t.timedOut)
                        return true;
                return false;
            }));
        } else {
            ASSERT_TRUE(Eventually([&] { return fresh.transfers().size() >= 2; }));
        }
        // Someone takes the stream in, so the read thread keeps reading.
        std::atomic<bool> closed{false};
        // Until this thread is joined only EXPECT may be used: an ASSERT would return with the
        // thread still joinable, which ends the process. The join must also come before the driver
        // is reset, as the thread uses its ring.
        std::thread taker;
        if (c.streaming) {
            ASSERT_TRUE(Eventually([&] { return dxx.rxRing.size() > 0; }));
            taker = std::thread([&] {
                while (!closed)
                    dxx.rxRing.pop(dxx.rxRing.size());
            });
        }
        // 150 ms as shipped, with room for a loaded machine.
        EXPECT_LT(Timed([&] { EXPECT_TRUE(dxx.close()); }), 400ms);
        closed = true;
        if (taker.joinable())
            taker.join();
        // An endpoint that takes nothing only causes timeouts, which must not be mistaken for an
        // unplugged device.
        EXPECT_FALSE(dxx.disconnected.load());
        EXPECT_EQ(fresh.openNodes(), 0u);
        driver.reset();
    }
}

TEST_F(DXXDriver, CloseNeverLeavesAD2xxReadWaiting) {
    // A D2XX read clears the interrupt it starts with, so close's interrupt
    // can land just before the read thread's next read and be lost. The
    // device streams until close begins, then sends status packets only:
    // each round gives that moment a chance.
    tree.usbDevice(Usb(7, 0x0601, "AB1234\n"));
    for (int round = 0; round < 300; ++round) {
        SimulatedUsb fresh{NodeOf(7)};
        DXX& dxx = make(0x0601, D2XX);
        // Set before open() so the first reads already find data. The lambda refers to the driver,
        // so the driver has to exist first and must outlive the streaming.
        fresh.streamIn([&dxx] { return !dxx.closing; });
        ASSERT_TRUE(dxx.open());
        ASSERT_TRUE(Eventually([&] { return dxx.rxRing.size() > 0; }));
        // Close runs on another thread so that the test can give up waiting for it. Without the
        // unplug below, get() would block for as long as the read does.
        auto closed = std::async(std::launch::async, [&dxx] { return dxx.close(); });
        if (closed.wait_for(2s) != std::future_status::ready) {
            ADD_FAILURE() << "close waits for a read in round " << round;
            fresh.unplug(); // ends the read, so the test can go on
        }
        EXPECT_TRUE(closed.get());
        driver.reset();
    }
}

} // namespace
} // namespace qorzen
