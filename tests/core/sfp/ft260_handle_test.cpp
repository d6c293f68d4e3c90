// The FT260 bridge through the real USB library and a simulated carrier:
// the reports each operation sends, how input reports are assembled, and
// what each fault does.
#include "core/sfp/ft260_handle.h"
#include "sim/simulated_ft260.h"
#include "sim/system_tree.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using qor::core::ft260_gpio;
using qor::core::ft260_gpio_dir;
using qor::core::ft260_handle;
using qorzen::sim::SimulatedFt260;
using qorzen::sim::SystemTree;
using Kind = SimulatedFt260::Report::Kind;
using Bytes = std::vector<uint8_t>;

// Values rise by one from `from` and wrap past 0xFF, so a byte lost, repeated or moved in a
// transfer shows up when the buffers are compared.
Bytes Counting(size_t n, uint8_t from = 0) {
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<uint8_t>(from + i);
    return bytes;
}

// A module in slot 1 whose A0h table counts up from 0.
SimulatedFt260::Module CountingModule() {
    // Each table byte holds its own offset, so the first byte a read returns tells where in the
    // table the read began: a read from offset 8 must start with 8.
    SimulatedFt260::Module module;
    for (size_t i = 0; i < module.a0.size(); ++i)
        module.a0[i] = static_cast<uint8_t>(i);
    return module;
}

// The members are declared in the order they depend on each other: the simulated bridge is built
// on the tree, and the handle talks to that bridge. SetUp searches and opens as production code
// would, without sending a host transfer, so transfer indexes in the tests count from 0 at the
// first operation.
class Ft260Bridge : public testing::Test {
protected:
    void SetUp() override {
        // The time-out is a static setting shared by every handle, so TearDown has to put the
        // default back or later tests would run with 20 ms.
        ft260_handle::set_read_timeout(20ms);
        ASSERT_TRUE(ft260_handle::find_all(0x093C, 0x1300, &found, &count, nullptr));
        ASSERT_EQ(count, 1u);
        bridge = std::make_unique<ft260_handle>(found[0]);
        ASSERT_TRUE(bridge->ok());
    }
    void TearDown() override {
        // The handle was made from an entry of the found list, so it is destroyed before that list
        // is freed.
        bridge.reset();
        EXPECT_TRUE(ft260_handle::free_found(found));
        ft260_handle::set_read_timeout(ft260_handle::default_read_timeout);
    }

    // `from` is an index into the log of all kinds of report, not into the filtered result. A test
    // notes sim.reports().size() before an operation and passes it here to get just what that
    // operation added.
    std::vector<Bytes> reports(Kind kind, size_t from = 0) const {
        std::vector<Bytes> out;
        const auto all = sim.reports();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].kind == kind)
                out.push_back(all[i].bytes);
        return out;
    }

    // The module at 0x50 is reached after the byte 1 has been written to 0x70, so tests that read
    // a table call this first. An ASSERT failing in here leaves this helper alone; the calling
    // test goes on.
    void selectSlot1() {
        sim.setModule(1, CountingModule());
        const uint8_t slot = 1;
        ASSERT_TRUE(bridge->write(0x70, nullptr, 0, &slot, 1));
    }

    SystemTree tree;
    SimulatedFt260 sim{tree};
    libtorvex_found_device** found = nullptr;
    size_t count = 0;
    std::unique_ptr<ft260_handle> bridge;
};

// Register and data bytes are sent as one stream cut every 60 bytes, wherever the register ends.
// The flag 0x02 marks the first report and 0x04 the last, a lone report carries both as 0x06, and
// those between carry 0. For 1 + 128 bytes the stream of 129 becomes 60, 60 and 9.
TEST_F(Ft260Bridge, WritesAreChunkedIntoReportsOfSixtyBytes) {
    struct Case {
        const char* what;
        size_t reg, data;
        std::vector<std::pair<uint8_t, uint8_t>> lengthAndFlags;
    };
    const Case cases[] = {
        {"60 bytes fit one report", 4, 56, {{60, 0x06}}},
        {"61 bytes", 1, 60, {{60, 0x02}, {1, 0x04}}},
        {"121 bytes, a chunk ending inside the register",
         70,
         51,
         {{60, 0x02}, {60, 0x00}, {1, 0x04}}},
        {"a command and a 128-byte chunk", 1, 128, {{60, 0x02}, {60, 0x00}, {9, 0x04}}},
        {"a bare command", 1, 0, {{1, 0x06}}},
        {"data alone", 0, 3, {{3, 0x06}}},
        {"nothing", 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sim.reports().size();
        // Register bytes start at 0x80 and data bytes at 0x10, so swapping the two parts would
        // change the stream even where the lengths agree.
        const Bytes reg = Counting(c.reg, 0x80);
        const Bytes data = Counting(c.data, 0x10);
        // 0x9C: only the 7-bit address goes out.
        ASSERT_TRUE(bridge->write(0x9C, c.reg ? reg.data() : nullptr, uint32_t(c.reg),
                                  c.data ? data.data() : nullptr, uint32_t(c.data)));
        const auto sent = reports(Kind::InterruptOut, before);
        // For the case with neither register nor data this expects no report at all, while the
        // write still returns true.
        ASSERT_EQ(sent.size(), c.lengthAndFlags.size());
        Bytes stream;
        for (size_t i = 0; i < sent.size(); ++i) {
            const Bytes& r = sent[i];
            // Each report is full size whatever it carries: 4 header bytes and 60 bytes of
            // payload, with zeros after the r[3] bytes in use. The id 0xDE does not change with
            // the length either.
            ASSERT_EQ(r.size(), 64u);
            EXPECT_EQ(r[0], 0xDE);
            EXPECT_EQ(r[1], 0x1C);
            EXPECT_EQ(r[3], c.lengthAndFlags[i].first);
            EXPECT_EQ(r[2], c.lengthAndFlags[i].second);
            stream.insert(stream.end(), r.begin() + 4, r.begin() + 4 + r[3]);
            EXPECT_EQ(Bytes(r.begin() + 4 + r[3], r.end()), Bytes(60 - r[3], 0)) << "padding";
        }
        Bytes expected = reg;
        expected.insert(expected.end(), data.begin(), data.end());
        EXPECT_EQ(stream, expected);
    }
    // Without a register pointer the stream is the data alone, and the
    // reverse.
    const Bytes two = {1, 2};
    // The lengths 5 and 7 go with null pointers and must be ignored; counting them would give 7 or
    // 9 bytes instead of 2.
    ASSERT_TRUE(bridge->write(0x20, nullptr, 5, two.data(), 2));
    ASSERT_TRUE(bridge->write(0x20, two.data(), 2, nullptr, 7));
    const auto last = reports(Kind::InterruptOut);
    EXPECT_EQ(last[last.size() - 2][3], 2);
    EXPECT_EQ(last.back()[3], 2);
}

TEST_F(Ft260Bridge, AFailedReportEndsTheWriteWithoutStop) {
    // Transfer indexes start at 0, so this fails the second one. The 100-byte stream needs reports
    // of 60 and 40 bytes; the first goes out with the start flag alone, and the second is refused.
    sim.failTransfer(1);
    const Bytes data = Counting(100);
    EXPECT_FALSE(bridge->write(0x1C, data.data(), 1, data.data() + 1, 99));
    const auto sent = reports(Kind::InterruptOut);
    ASSERT_EQ(sent.size(), 1u); // the failed report is not taken
    EXPECT_EQ(sent[0][2], 0x02);
    // The failed attempt is counted too. A total of 2 shows that there is no retry and no further
    // report after the failure.
    EXPECT_EQ(sim.hostTransfers(), 2u);
}

TEST_F(Ft260Bridge, ReadsAssembleInputReportsAndSkipForeignOnes) {
    selectSlot1();
    // 0xDF and 0xCF lie one above 0xDE and one below 0xD0, so they test both edges of the range of
    // data report ids; 0x00 is far outside it.
    for (uint8_t junk : {uint8_t(0x00), uint8_t(0xDF), uint8_t(0xCF)}) {
        SCOPED_TRACE(int(junk));
        const size_t before = sim.reports().size();
        sim.foreignReportBeforeNextReply(junk);
        Bytes table(256, 0xEE);
        const uint8_t offset[4] = {};
        ASSERT_TRUE(bridge->read(0x50, offset, 4, table.data(), 256));
        EXPECT_EQ(table, Counting(256));
        const auto out = reports(Kind::InterruptOut, before);
        ASSERT_EQ(out.size(), 2u);
        // The register goes out as a transaction of its own, then the request.
        EXPECT_EQ(Bytes(out[0].begin(), out[0].begin() + 8),
                  (Bytes{0xDE, 0x50, 0x06, 4, 0, 0, 0, 0}));
        // The last two bytes are the requested length, low byte first: 0x00, 0x01 is 256.
        EXPECT_EQ(Bytes(out[1].begin(), out[1].begin() + 5), (Bytes{0xC2, 0x50, 0x06, 0x00, 0x01}));
        // 256 bytes arrive as four reports of 60 and one of 16, and the skipped junk report makes
        // six.
        EXPECT_EQ(reports(Kind::InterruptIn, before).size(), 6u); // junk and 5 data reports
    }
}

TEST_F(Ft260Bridge, ALengthBeyondTheReportOrWhatIsStillExpectedFailsTheRead) {
    selectSlot1();
    struct Case {
        uint16_t asked;
        uint8_t announced;
        bool ok;
    };
    // An input report has its id and length in front, which leaves 62 of its 64 bytes, so an
    // announced 63 cannot be true. 11 fits the report but exceeds the 10 bytes still expected, and
    // 0 would bring the read no further. The accepted case comes last and so also has to work
    // after four refused reads.
    const Case cases[] = {
        {256, 63, false}, {256, 255, false}, {10, 11, false}, {10, 0, false}, {10, 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.asked << " asked, " << int(c.announced) << " announced");
        sim.lengthOfNextReply(c.announced);
        // The buffer is exactly as long as asked: a copy past it is caught.
        auto buffer = std::make_unique<uint8_t[]>(c.asked);
        EXPECT_EQ(bridge->read(0x50, buffer.get(), c.asked), c.ok);
    }
}

TEST_F(Ft260Bridge, ReadFaultsFailTheReadWithinTheBound) {
    selectSlot1();
    struct Case {
        const char* what;
        void (*inject)(SimulatedFt260&);
    };
    const Case cases[] = {
        {"no input report",
         [](SimulatedFt260& s) {
             s.silence(0x50, true);
         }},
        {"the input transfer fails",
         [](SimulatedFt260& s) {
             s.failNextInputReport();
         }},
        {"the request fails",
         [](SimulatedFt260& s) {
             // The present count is the index of the next transfer. The read below passes no
             // register, so that next transfer is the read request itself.
             s.failTransfer(s.hostTransfers());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.inject(sim);
        uint8_t byte = 0;
        EXPECT_FALSE(bridge->read(0x50, &byte, 1));
        // Only the first case silenced the module; for the others this changes nothing.
        sim.silence(0x50, false);
        // The bridge is usable again afterwards.
        uint8_t table[8] = {};
        const uint8_t offset = 8;
        EXPECT_TRUE(bridge->read(0x50, &offset, 1, table, 8));
        EXPECT_EQ(table[0], 8);
    }
    // Length 0 or no buffer: nothing is sent.
    const size_t before = sim.hostTransfers();
    uint8_t byte = 0;
    EXPECT_TRUE(bridge->read(0x50, &byte, 0));
    EXPECT_TRUE(bridge->read(0x50, nullptr, 4));
    EXPECT_EQ(sim.hostTransfers(), before);
}

TEST_F(Ft260Bridge, AReplyThatComesAfterTheTimeOutIsNeverTakenByALaterRead) {
    selectSlot1();
    const uint8_t iodir = 0x00;
    // The late table bytes 0x40, 0x41 would fit the expander read whole.
    sim.replyLate();
    const uint8_t offset = 0x40;
    uint8_t first[2] = {};
    // The reply is two bytes long and the expander read also asks for two, so its length could not
    // give it away. It has to be discarded before the next request is sent.
    EXPECT_FALSE(bridge->read(0x50, &offset, 1, first, 2));
    uint8_t expander[2] = {};
    ASSERT_TRUE(bridge->read(0x20, &iodir, 1, expander, 2));
    EXPECT_EQ(expander[0], 0xFF); // IODIR
    EXPECT_EQ(expander[1], 0x00);

    // A bridge that does not fall silent fails the read before it asks, and
    // the next one drains on; nothing stale is ever returned.
    sim.silence(0x50, true);
    EXPECT_FALSE(bridge->read(0x50, &offset, 1, first, 2));
    sim.silence(0x50, false);
    // These look like valid two-byte data reports, and there are more of them than one read is
    // willing to discard. The next read therefore gives up after its register write, before the
    // request, and the read after it clears the rest and succeeds.
    for (int i = 0; i < 12; ++i) {
        Bytes stray(64, 0xEE);
        stray[0] = 0xD0;
        stray[1] = 2;
        sim.usb().queueIn(stray);
    }
    const size_t before = reports(Kind::InterruptOut).size();
    EXPECT_FALSE(bridge->read(0x20, &iodir, 1, expander, 2));
    EXPECT_EQ(reports(Kind::InterruptOut).size(), before + 1); // the register write alone
    uint8_t table[2] = {};
    ASSERT_TRUE(bridge->read(0x50, &offset, 1, table, 2));
    EXPECT_EQ(table[0], 0x40);
    EXPECT_EQ(table[1], 0x41);
}

TEST_F(Ft260Bridge, I2cClockIsSentOnlyInsideItsRange) {
    // Both limits are inclusive, and each is paired with its neighbour just outside, which must be
    // refused without a transfer.
    const std::pair<uint16_t, bool> cases[] = {
        {59, false}, {60, true}, {3400, true}, {3401, false}};
    for (const auto& [khz, sent] : cases) {
        SCOPED_TRACE(khz);
        const size_t before = sim.hostTransfers();
        EXPECT_EQ(bridge->set_i2c_speed(khz), sent);
        EXPECT_EQ(sim.hostTransfers() - before, sent ? 1u : 0u);
        if (sent) {
            // The clock follows the request byte with the low byte first: 3400 is 0x0D48 and goes
            // out as 0x48, 0x0D.
            const Bytes r = reports(Kind::FeatureOut).back();
            EXPECT_EQ(Bytes(r.begin(), r.begin() + 4),
                      (Bytes{0xA1, 0x22, uint8_t(khz & 0xFF), uint8_t(khz >> 8)}));
            EXPECT_EQ(sim.settings().clockKhz, khz);
        }
    }
}

// A pin change reads the whole GPIO report, sets one bit and writes it back. Bytes 1 and 2 hold
// the levels and directions of the numbered pins, bytes 3 and 4 those of the lettered ones: GPIOF
// as output is bit 5 of byte 4, mask 0x20.
TEST_F(Ft260Bridge, PinChangesRewriteTheGpioReportWithOneBitChanged) {
    struct Case {
        const char* what;
        bool (*change)(ft260_handle&);
        size_t byte;
        uint8_t mask;
    };
    const Case cases[] = {
        {"GPIOD high", [](ft260_handle& b) { return b.write_gpio(ft260_gpio::gpiod, true); }, 3,
         0x08},
        {"GPIO3 output",
         [](ft260_handle& b) { return b.set_gpio_dir(ft260_gpio::gpio3, ft260_gpio_dir::output); },
         2, 0x08},
        {"GPIOF output",
         [](ft260_handle& b) { return b.set_gpio_dir(ft260_gpio::gpiof, ft260_gpio_dir::output); },
         4, 0x20},
        {"GPIO0 high", [](ft260_handle& b) { return b.write_gpio(ft260_gpio::gpio0, true); }, 1,
         0x01},
        {"GPIOH high", [](ft260_handle& b) { return b.write_gpio(ft260_gpio::gpioh, true); }, 3,
         0x80},
    };
    sim.setPresent(1, false); // GPIOD reads high
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = sim.reports().size();
        ASSERT_TRUE(c.change(*bridge));
        const auto all = sim.reports();
        ASSERT_EQ(all.size() - before, 2u);
        ASSERT_EQ(all[before].kind, Kind::FeatureIn);
        ASSERT_EQ(all[before + 1].kind, Kind::FeatureOut);
        // The expectation is built from the report just read, so every other byte and bit must
        // come back unchanged, including the levels of input pins.
        Bytes expected = all[before].bytes;
        expected[c.byte] |= c.mask;
        EXPECT_EQ(all[before + 1].bytes, expected);
    }
    // A failed read writes nothing.
    sim.failTransfer(sim.hostTransfers());
    const size_t before = sim.hostTransfers();
    EXPECT_FALSE(bridge->write_gpio(ft260_gpio::gpioa, true));
    EXPECT_EQ(sim.hostTransfers(), before + 1);
    EXPECT_TRUE(reports(Kind::FeatureOut, sim.reports().size()).empty());
}

TEST_F(Ft260Bridge, InputPinsAndBusStatusAreRead) {
    SimulatedFt260::Module module;
    module.rxLos = true;
    sim.setModule(2, module);
    bool level = false;
    ASSERT_TRUE(bridge->read_gpio(ft260_gpio::gpiod, level));
    EXPECT_TRUE(level); // slot 1 empty
    ASSERT_TRUE(bridge->read_gpio(ft260_gpio::gpiog, level));
    EXPECT_FALSE(level);
    ASSERT_TRUE(bridge->read_gpio(ft260_gpio::gpio5, level));
    EXPECT_TRUE(level);

    // The flag starts as the opposite of the expected answer, so a call that returned true without
    // storing a result would be noticed.
    bool busy = true;
    ASSERT_TRUE(bridge->check_i2c_status(busy));
    EXPECT_FALSE(busy);
    sim.setBusy(true);
    ASSERT_TRUE(bridge->check_i2c_status(busy));
    EXPECT_TRUE(busy);
    sim.failAll(true);
    busy = false;
    EXPECT_FALSE(bridge->check_i2c_status(busy));
    EXPECT_FALSE(bridge->read_gpio(ft260_gpio::gpiod, level));
}

TEST_F(Ft260Bridge, ChipSettingsAreOneSystemSettingReport) {
    ASSERT_TRUE(bridge->set_gpioa_function(qor::core::ft260_gpioa_function::gpio));
    ASSERT_TRUE(bridge->set_gpiog_function(qor::core::ft260_gpiog_function::gpio));
    ASSERT_TRUE(bridge->set_interrupt_enable(false));
    const auto sent = reports(Kind::FeatureOut);
    ASSERT_EQ(sent.size(), 3u);
    // The request code is in byte 1 and the new value in byte 2, with 61 zero bytes to fill the
    // 64.
    const uint8_t requests[] = {0x08, 0x09, 0x05};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(Bytes(sent[i].begin(), sent[i].begin() + 3), (Bytes{0xA1, requests[i], 0}));
        EXPECT_EQ(Bytes(sent[i].begin() + 3, sent[i].end()), Bytes(61, 0));
    }
    const auto settings = sim.settings();
    EXPECT_EQ(settings.gpioaFunction, 0);
    EXPECT_EQ(settings.gpiogFunction, 0);
    EXPECT_EQ(settings.interruptEnable, 0);
}

TEST_F(Ft260Bridge, AnUnpluggedBridgeStaysOkButFailsEveryTransfer) {
    selectSlot1();
    sim.unplug();
    // ok() tells whether the bridge was opened, not whether it is still plugged in. A caller
    // learns of an unplugged bridge from the results of its transfers.
    EXPECT_TRUE(bridge->ok());
    uint8_t byte = 0;
    bool flag = false;
    EXPECT_FALSE(bridge->read(0x50, &byte, 1));
    EXPECT_FALSE(bridge->write(0x50, &byte, 1, nullptr, 0));
    EXPECT_FALSE(bridge->read_gpio(ft260_gpio::gpiod, flag));
    EXPECT_FALSE(bridge->set_i2c_speed(100));
}

// This test does without the fixture, whose SetUp insists on a bridge that opens. The search and
// the serial must work even though opening fails, and the handle reports the failure through ok()
// instead of throwing.
TEST(Ft260Discovery, ABridgeThatDoesNotOpenIsNotOk) {
    SystemTree tree;
    SimulatedFt260 sim(tree, "QK0009");
    sim.usb().failOpen(EACCES);
    libtorvex_found_device** found = nullptr;
    size_t count = 0;
    ASSERT_TRUE(ft260_handle::find_all(0x093C, 0x1300, &found, &count, nullptr));
    ASSERT_EQ(count, 1u);
    std::string serial;
    ASSERT_TRUE(ft260_handle::get_serial(found[0], serial));
    EXPECT_EQ(serial, "QK0009");
    {
        ft260_handle bridge(found[0]);
        EXPECT_FALSE(bridge.ok());
        bool busy = false;
        EXPECT_FALSE(bridge.check_i2c_status(busy));
    }
    EXPECT_TRUE(ft260_handle::free_found(found));
    EXPECT_TRUE(ft260_handle::free_found(nullptr));
    // Other products are not found.
    ASSERT_TRUE(ft260_handle::find_all(0x093C, 0x1301, &found, &count, nullptr));
    // Finding nothing is still a successful search; the count alone tells the two outcomes apart.
    EXPECT_EQ(count, 0u);
}

} // namespace
