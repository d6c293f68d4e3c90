// Opening, reading, writing and interrupting a handle through the simulated
// usbdevfs node, for each device type the library drives.
#include "libtorvex/libtorvex.h"
#include "sim/simulated_usb.h"
#include "sim/system_tree.h"
#include "tests/support/waiting.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

using qorzen::sim::Eventually;
using qorzen::sim::SimulatedUsb;
using qorzen::sim::SystemTree;
using Transfer = SimulatedUsb::Transfer;

constexpr libtorvex_device_type D2XX = LIBTORVEX_DEVICE_TYPE_D2XX;
constexpr libtorvex_device_type D3XX = LIBTORVEX_DEVICE_TYPE_D3XX;
constexpr libtorvex_device_type FT260 = LIBTORVEX_DEVICE_TYPE_FT260;
constexpr libtorvex_endpoint IO = LIBTORVEX_ENDPOINT_IO;
constexpr libtorvex_endpoint FEATURE = LIBTORVEX_ENDPOINT_FEATURE;
// The simulated device answers at this path and the scan record carries it, so both must use the
// same constant for an open to succeed.
constexpr const char* Node = "/dev/bus/usb/001/007";

// A scan record as the scan makes it for a device with two interfaces.
libtorvex_found_device Found(libtorvex_device_type type, uint64_t inPacket = 64,
                             uint64_t outPacket = 64) {
    // Zeroed first, so the fields not set here, and the endpoints of an FT260 record, are 0.
    libtorvex_found_device found{};
    std::strcpy(found.path, Node);
    found.type = type;
    // Two interfaces let a test fail the second claim after the first has succeeded.
    found.interface_count = 2;
    // The scan keeps no endpoints for the bridge, so the library has to know its addresses itself:
    // the tests below see its reads on 0x81 and its writes on 0x02.
    if (type != FT260) {
        found.in_endpoint = {uint8_t(type == D2XX ? 0x81 : 0x82), inPacket};
        found.out_endpoint = {0x02, outPacket};
    }
    return found;
}

// An open handle on the simulated node, closed at the end of the test.
class UsbHandle : public testing::Test {
protected:
    // Tests pass a temporary record, which is gone once this returns, so the handle must not
    // depend on it afterwards.
    void open(const libtorvex_found_device& found) {
        ASSERT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_OK);
    }
    // Closes whatever the test left open. A test that closes the handle itself must set it to
    // null, or it would be closed twice here.
    void TearDown() override {
        if (handle) {
            EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);
        }
    }

    // Picks the bulk transfers that went to the device. Bit 0x80 of an endpoint address marks the
    // direction towards the host, so 0x02 is kept and 0x82 is not.
    std::vector<Transfer> outTransfers() const {
        std::vector<Transfer> out;
        for (const auto& transfer : usb.transfers())
            if (transfer.kind == Transfer::Kind::Bulk && !(transfer.endpoint & 0x80))
                out.push_back(transfer);
        return out;
    }

    // Interrupts the handle from another thread once `ready` holds.
    template <class Ready> std::thread interruptWhen(Ready ready) {
        // `ready` is copied into the thread, but the callers' lambdas refer to locals of the test,
        // so the thread must be joined before those go out of scope and before the handle is
        // closed.
        return std::thread([this, ready] {
            // Not a fatal check: if the condition never holds, the interrupt is still sent, so a
            // waiting read or write can return and the join can end.
            EXPECT_TRUE(Eventually(ready));
            EXPECT_EQ(libtorvex_interrupt(handle), LIBTORVEX_OK);
        });
    }

    SimulatedUsb usb{Node};
    libtorvex_device* handle = nullptr;
};

// Interfaces are claimed by number from 0 up to interface_count - 1, here 0 and 1, and released in
// the same order.
TEST_F(UsbHandle, OpenClaimsEveryInterfaceAndCloseReleasesThem) {
    open(Found(D3XX));
    EXPECT_EQ(usb.claimed(), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(usb.openNodes(), 1u);
    EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);
    // Keeps TearDown from closing the handle again.
    handle = nullptr;
    EXPECT_EQ(usb.released(), (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(usb.openNodes(), 0u);
}

// Walks through three ways for an open to fail, on one simulated device, and checks after each
// that the cause is still in errno or that no handle came out.
TEST_F(UsbHandle, FailedOpenLeavesNothingClaimedOrOpen) {
    usb.failOpen(EACCES);
    libtorvex_found_device found = Found(D2XX);
    EXPECT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, EACCES);

    // The second claim fails: the first is released and the node closed.
    usb.failOpen(0);
    // The open itself works again by now, so the failure comes from claiming interface 1.
    usb.failClaim(1, EBUSY);
    EXPECT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_ERROR_SYSTEM);
    // The cause must survive the cleanup: releasing interface 0 and closing the node come after
    // the failed claim and must not replace EBUSY in errno.
    EXPECT_EQ(errno, EBUSY);
    // Only claims that succeeded are listed, so interface 1 is missing here and must not be
    // released either.
    EXPECT_EQ(usb.claimed(), (std::vector<unsigned>{0}));
    EXPECT_EQ(usb.released(), (std::vector<unsigned>{0}));
    EXPECT_EQ(usb.openNodes(), 0u);

    // Another node is not the device's.
    std::strcpy(found.path, "/dev/bus/usb/001/008");
    EXPECT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_ERROR_SYSTEM);
    // Still null after every failed open, so TearDown has nothing to close.
    EXPECT_EQ(handle, nullptr);
}

// The test queues data bytes only; the two status bytes at the head of each packet come on top. A
// 64-byte packet therefore carries at most 62 bytes of data.
TEST_F(UsbHandle, D2xxReadGivesOnePacketWithoutItsStatusBytes) {
    open(Found(D2XX));
    uint8_t buffer[512];
    // Goes in as the room in the buffer and comes out as the number of bytes read, so it has to be
    // set before each read.
    size_t size = sizeof buffer;
    // A 3-byte transfer: two status bytes and one data byte.
    usb.queueIn({0x55});
    ASSERT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_OK);
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(buffer[0], 0x55);

    // 100 bytes at 64 per packet: 62 and then 38, one packet per read,
    // which a buffer of 62 holds.
    std::vector<uint8_t> sent(100);
    // The values 0 to 99 are all different, so a lost, repeated or leftover status byte shows up
    // in the comparison.
    for (size_t i = 0; i < sent.size(); ++i)
        sent[i] = uint8_t(i);
    usb.queueIn(sent);
    std::vector<uint8_t> got;
    for (size_t expected : {62u, 38u}) {
        size = 62;
        ASSERT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_OK);
        EXPECT_EQ(size, expected);
        got.insert(got.end(), buffer, buffer + size);
    }
    EXPECT_EQ(got, sent);
}

// A packet with nothing but status bytes and a transfer that times out both count as no data yet:
// the read tries again, and only the interrupt ends it. Each round opens a new handle on the same
// device.
TEST_F(UsbHandle, D2xxReadWaitsThroughStatusPacketsOrTimeoutsUntilInterrupted) {
    for (bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "no packets at all" : "status-only packets");
        open(Found(D2XX));
        usb.silenceIn(silent);
        // The device's log runs on across both rounds, so the second must count from here, not
        // from zero.
        const size_t before = usb.transfers().size();
        // Three more transfers show that the read went on after an empty one instead of returning.
        std::thread interrupter =
            interruptWhen([&] { return usb.transfers().size() >= before + 3; });
        uint8_t buffer[64];
        size_t size = sizeof buffer;
        EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_INTERRUPTED);
        // Joined before the close, because the other thread uses the handle, and before `before`
        // goes out of scope.
        interrupter.join();
        EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);
        handle = nullptr;
    }
    // The round with status-only packets accounts for these, as its interrupt waits for three
    // transfers.
    EXPECT_GE(usb.statusPackets(), 3u);
}

// Unlike a timeout, a missing device is not retried: the read returns at once with ENODEV instead
// of waiting for an interrupt.
TEST_F(UsbHandle, D2xxReadOfAnUnpluggedDeviceFails) {
    open(Found(D2XX));
    usb.unplug();
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, ENODEV);
}

// A write is cut into pieces of the out endpoint's packet size, and the rest goes last: 1030 bytes
// at 512 give 512, 512 and 6. A write of exactly one packet is not followed by an empty transfer,
// and a write of 0 bytes succeeds without sending any.
TEST(UsbTransfer, WritesGoOutOnePacketPerTransfer) {
    struct Case {
        libtorvex_device_type type;
        uint64_t packet;
        size_t size;
        std::vector<size_t> transfers;
    };
    // 15 full packets carry 960 bytes, which leaves 40 of the 1000.
    std::vector<size_t> d2xx(15, 64);
    d2xx.push_back(40);
    const std::vector<Case> cases = {
        {D2XX, 64, 1000, d2xx},
        {D2XX, 64, 64, {64}},
        {D3XX, 512, 1030, {512, 512, 6}},
        {D3XX, 512, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes at " << c.packet);
        // A device of its own for each case, so its log holds this case's transfers only.
        SimulatedUsb fresh{Node};
        libtorvex_found_device found = Found(c.type, 64, c.packet);
        libtorvex_device* h = nullptr;
        ASSERT_EQ(libtorvex_open_device(&found, &h), LIBTORVEX_OK);
        std::vector<uint8_t> bytes(c.size);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = uint8_t(i * 7);
        EXPECT_EQ(libtorvex_write(h, bytes.data(), bytes.size(), IO), LIBTORVEX_OK);
        std::vector<size_t> sizes;
        std::vector<uint8_t> joined;
        for (const auto& t : fresh.transfers()) {
            // Holds for D3XX too: a write sends no request block on 0x01 as a read does.
            EXPECT_EQ(t.endpoint, 0x02);
            sizes.push_back(t.bytes.size());
            joined.insert(joined.end(), t.bytes.begin(), t.bytes.end());
        }
        EXPECT_EQ(sizes, c.transfers);
        // Joined in the order sent, the pieces must give back the caller's bytes, with none
        // skipped or sent twice where two packets meet.
        EXPECT_EQ(joined, bytes);
        libtorvex_close_device(h);
    }
}

// A packet that times out is sent again from its first byte, and the write does not move on until
// it has gone through. With a device that never takes it, only the interrupt ends the write.
TEST_F(UsbHandle, StalledWriteRepeatsItsPacketUntilInterrupted) {
    open(Found(D3XX, 512, 64));
    usb.stallOut(true);
    std::thread interrupter = interruptWhen([&] { return outTransfers().size() >= 3; });
    std::vector<uint8_t> bytes(1000, 7);
    // Only the first byte of the 1000 differs, so a retry that started at any later offset would
    // send 7 first and fail the comparison.
    bytes[0] = 1;
    EXPECT_EQ(libtorvex_write(handle, bytes.data(), bytes.size(), IO), LIBTORVEX_ERROR_INTERRUPTED);
    interrupter.join();
    // The first packet, whole, every time; nothing after it.
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 64);
    for (const auto& t : outTransfers()) {
        EXPECT_TRUE(t.timedOut);
        EXPECT_EQ(t.bytes, first);
    }
}

// The record still has the address 0x02; the packet size of 0 is what says there is no endpoint.
// Refusing it comes before any transfer, since a write cut into pieces of 0 bytes could never
// finish.
TEST_F(UsbHandle, WriteWithoutAnOutEndpointIsRefused) {
    open(Found(D2XX, 64, 0));
    const uint8_t byte = 1;
    EXPECT_EQ(libtorvex_write(handle, &byte, 1, IO), LIBTORVEX_ERROR_INVALID_ARGUMENT);
    EXPECT_TRUE(usb.transfers().empty());
}

// Two transfers in a fixed order: a 20-byte request on 0x01 that announces the read, then the URB
// on 0x82 that collects the data.
TEST_F(UsbHandle, D3xxReadSendsItsRequestBlockThenOneUrb) {
    open(Found(D3XX, 512));
    usb.queueIn({1, 2, 3});
    uint8_t buffer[1024];
    // Smaller than the buffer and too big for one byte, so the log shows which size was asked for
    // and in what byte order.
    size_t size = 300;
    ASSERT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_OK);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 3), (std::vector<uint8_t>{1, 2, 3}));

    const auto transfers = usb.transfers();
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].kind, Transfer::Kind::Bulk);
    EXPECT_EQ(transfers[0].endpoint, 0x01);
    // Byte 4 names the endpoint to read, 0x82. Bytes 8 to 11 hold the size, low byte first: 0x2C
    // 0x01 is 0x012C, which is 300.
    const std::vector<uint8_t> request = {0, 0, 0, 0, 0x82, 0x01, 0, 0, 0x2C, 0x01,
                                          0, 0, 0, 0, 0,    0,    0, 0, 0,    0};
    EXPECT_EQ(transfers[0].bytes, request);
    EXPECT_EQ(transfers[1].kind, Transfer::Kind::Urb);
    EXPECT_EQ(transfers[1].endpoint, 0x82);
    // The URB asks for the caller's 300 bytes, neither rounded up to the 512-byte packet nor
    // widened to the whole buffer.
    EXPECT_EQ(transfers[1].length, 300u);
}

TEST_F(UsbHandle, UrbThatCompletesWithAnErrorFailsAndLeavesTheHandleUsable) {
    open(Found(D3XX, 512));
    // A URB reports its result as a negative errno value, and the library hands it on in errno as
    // the positive EPIPE.
    usb.failNextUrb(-EPIPE);
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, EPIPE);
    // A failed read leaves the caller's size as it was.
    EXPECT_EQ(size, sizeof buffer);

    // The same handle reads again, which works only if the failed URB was fully taken back.
    usb.queueIn({9});
    ASSERT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_OK);
    EXPECT_EQ(size, 1u);

    usb.unplug();
    // The read before set it to 1.
    size = sizeof buffer;
    EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, ENODEV);
}

// Each type is interrupted twice: while the URB is waiting, and before the read has begun.
TEST_F(UsbHandle, UrbReadEndsOnAnInterruptDuringOrBeforeIt) {
    for (libtorvex_device_type type : {D3XX, FT260}) {
        SCOPED_TRACE(type);
        open(Found(type, 512));
        const size_t before = usb.transfers().size();
        std::thread interrupter = interruptWhen([&] {
            // One copy of the log serves both checks, since the reading thread may add to it in
            // between.
            const auto transfers = usb.transfers();
            // A D3XX read first logs its bulk request, so waiting for a URB makes sure the
            // interrupt meets the read while it waits for data. The size check keeps a URB of the
            // round before from counting.
            return transfers.size() > before && transfers.back().kind == Transfer::Kind::Urb;
        });
        uint8_t buffer[64];
        size_t size = sizeof buffer;
        EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_INTERRUPTED);
        interrupter.join();
        EXPECT_EQ(usb.transfers().back().endpoint, type == D3XX ? 0x82 : 0x81);
        EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);

        // An interrupt that came before the read cleared the flag still ends it.
        open(Found(type, 512));
        // The interrupt is remembered by the handle, so the read that follows ends at once, though
        // nobody was waiting when it came.
        EXPECT_EQ(libtorvex_interrupt(handle), LIBTORVEX_OK);
        EXPECT_EQ(libtorvex_read(handle, buffer, &size, IO), LIBTORVEX_ERROR_INTERRUPTED);
        EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);
        handle = nullptr;
    }
}

// A bounded read has three ends, each with its own status: data, the bound running out, or an
// interrupt. All the bridge's reads here share one handle, so each also shows that the one before
// left nothing behind.
TEST_F(UsbHandle, BoundedBridgeReadGivesUpAndTakesItsTransferBack) {
    open(Found(FT260));
    uint8_t buffer[64];
    size_t size = sizeof buffer;
    EXPECT_EQ(libtorvex_read_within(handle, buffer, &size, 5), LIBTORVEX_ERROR_TIMEOUT);
    // The next read submits afresh: a transfer left submitted would refuse it.
    usb.queueIn({0xD0, 1, 0x42});
    size = sizeof buffer;
    ASSERT_EQ(libtorvex_read_within(handle, buffer, &size, 1000), LIBTORVEX_OK);
    // The bridge's reports arrive whole, with their first two bytes, unlike a D2XX read, which
    // strips two.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(buffer[2], 0x42);
    // A report already waiting is taken without any wait.
    usb.queueIn({0xD1, 1, 0x43});
    size = sizeof buffer;
    ASSERT_EQ(libtorvex_read_within(handle, buffer, &size, 0), LIBTORVEX_OK);
    EXPECT_EQ(buffer[2], 0x43);
    EXPECT_EQ(libtorvex_interrupt(handle), LIBTORVEX_OK);
    // The interrupt wins over the bound: the result is not a timeout, though no data is queued.
    EXPECT_EQ(libtorvex_read_within(handle, buffer, &size, 1000), LIBTORVEX_ERROR_INTERRUPTED);
    EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);

    // Opened again as another type; TearDown closes this one. Only the bridge takes bounded reads,
    // so D3XX refuses the call.
    open(Found(D3XX));
    EXPECT_EQ(libtorvex_read_within(handle, buffer, &size, 5), LIBTORVEX_ERROR_INVALID_ARGUMENT);
}

// The first byte of the buffer is the report ID in both directions: a read takes it from there to
// ask for the report, and a write sends it along with the rest.
TEST_F(UsbHandle, BridgeFeatureReportsAreHidControlTransfers) {
    open(Found(FT260));
    std::vector<uint8_t> report(64);
    // The bytes run from 0xA0 to 0xDF. The first differs from the 0xA1 asked for below, so the
    // comparison also shows that the read overwrites the ID in the buffer.
    for (size_t i = 0; i < report.size(); ++i)
        report[i] = uint8_t(0xA0 + i);
    usb.featureReport(report);

    uint8_t buffer[64] = {0xA1};
    size_t size = sizeof buffer;
    ASSERT_EQ(libtorvex_read(handle, buffer, &size, FEATURE), LIBTORVEX_OK);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 64), report);

    // Only the ID changes; the other 63 bytes are still those of the report just read.
    buffer[0] = 0xB0;
    ASSERT_EQ(libtorvex_write(handle, buffer, sizeof buffer, FEATURE), LIBTORVEX_OK);
    const auto transfers = usb.transfers();
    ASSERT_EQ(transfers.size(), 2u);
    struct Setup {
        uint8_t requestType, request;
        uint16_t value;
    };
    // HID's GET_REPORT (0x01) towards the host and SET_REPORT (0x09) towards the device. The high
    // byte of the value is the report type, 3 for feature, and the low byte the report ID: 0x0300
    // + 0xA1 is 0x03A1.
    const Setup expected[] = {{0xA1, 0x01, 0x03A1}, {0x21, 0x09, 0x03B0}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(transfers[i].kind, Transfer::Kind::Control);
        EXPECT_EQ(transfers[i].requestType, expected[i].requestType);
        EXPECT_EQ(transfers[i].request, expected[i].request);
        EXPECT_EQ(transfers[i].value, expected[i].value);
        // For HID class requests the index is the interface number, so both go to interface 0.
        EXPECT_EQ(transfers[i].index, 0);
        EXPECT_EQ(transfers[i].length, 64u);
    }
    EXPECT_EQ(transfers[1].bytes, std::vector<uint8_t>(buffer, buffer + 64));

    // An interrupt report goes out whole on 0x02.
    ASSERT_EQ(libtorvex_write(handle, buffer, 5, IO), LIBTORVEX_OK);
    EXPECT_EQ(usb.transfers().back().bytes, std::vector<uint8_t>(buffer, buffer + 5));
}

// Every combination must be turned down before anything is sent, so that a wrong call cannot leave
// the device halfway through an exchange.
TEST(UsbTransfer, UnsupportedCombinationsGiveFiveWithoutTouchingTheDevice) {
    struct Case {
        const char* what;
        libtorvex_device_type type;
        bool write;
        libtorvex_endpoint endpoint;
        size_t size;
        // Placed in the first byte of the buffer, where the bridge's feature reads look for it as
        // well as its writes.
        uint8_t reportId;
    };
    // A feature report is exactly 64 bytes, so 63 and 65 are both refused, and report ID 0 is
    // refused for the bridge. A D2XX read needs room for one packet's data, 64 - 2 = 62 bytes, so
    // 61 is one too few. Endpoint 7 is neither of the two the library names.
    const Case cases[] = {
        {"bridge feature read of 63", FT260, false, FEATURE, 63, 1},
        {"bridge feature read of report 0", FT260, false, FEATURE, 64, 0},
        {"bridge feature write of 65", FT260, true, FEATURE, 65, 1},
        {"bridge feature write of report 0", FT260, true, FEATURE, 64, 0},
        {"bridge write of report 0", FT260, true, IO, 5, 0},
        {"bridge write of nothing", FT260, true, IO, 0, 1},
        {"bridge write on no endpoint", FT260, true, libtorvex_endpoint(7), 64, 1},
        {"D2XX feature read", D2XX, false, FEATURE, 64, 1},
        {"D2XX feature write", D2XX, true, FEATURE, 64, 1},
        {"D3XX feature read", D3XX, false, FEATURE, 64, 1},
        {"D3XX feature write", D3XX, true, FEATURE, 64, 1},
        {"D3XX read on no endpoint", D3XX, false, libtorvex_endpoint(7), 64, 1},
        {"D2XX read into less than one packet's data", D2XX, false, IO, 61, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedUsb fresh{Node};
        libtorvex_found_device found = Found(c.type);
        libtorvex_device* h = nullptr;
        ASSERT_EQ(libtorvex_open_device(&found, &h), LIBTORVEX_OK);
        fresh.queueIn({0x11}); // so a read that went ahead would not wait
        // Larger than the largest size in the table, 65, so even a call that wrongly went ahead
        // would stay inside it.
        uint8_t buffer[80] = {c.reportId};
        size_t size = c.size;
        const libtorvex_status status = c.write ? libtorvex_write(h, buffer, c.size, c.endpoint)
                                                : libtorvex_read(h, buffer, &size, c.endpoint);
        EXPECT_EQ(status, LIBTORVEX_ERROR_INVALID_ARGUMENT);
        // Claiming the interfaces during the open is not logged as a transfer, so an empty log
        // means the refused call sent nothing.
        EXPECT_TRUE(fresh.transfers().empty());
        libtorvex_close_device(h);
    }
}

// Without a simulated device the library makes real system calls, with the node's path looked up
// inside the tree. The errno values are therefore the kernel's own.
TEST(UsbTransfer, RealCallsReachTheNodeBelowTheSystemRoot) {
    // No simulated node: a plain file stands where the node would be.
    SystemTree tree;
    tree.file(Node, "");
    libtorvex_found_device found = Found(D2XX);
    // With no interfaces there is nothing to claim, so even a plain file can be opened and closed.
    found.interface_count = 0;
    libtorvex_device* handle = nullptr;
    ASSERT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_OK);
    EXPECT_EQ(libtorvex_close_device(handle), LIBTORVEX_OK);
    // A file takes no usbdevfs claim.
    found.interface_count = 1;
    // The open of the file still succeeds; the claim is an ioctl that a plain file does not know,
    // hence ENOTTY.
    EXPECT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, ENOTTY);
    tree.remove(Node);
    // With the file gone the open itself fails, before any claim.
    EXPECT_EQ(libtorvex_open_device(&found, &handle), LIBTORVEX_ERROR_SYSTEM);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
