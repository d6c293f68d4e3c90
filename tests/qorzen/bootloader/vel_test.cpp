/*
 * Drives VELCommunication against a simulated VEL bootloader through opening, transfer,
 * programming and the return to the application. Opening sends a probe whose answer selects framed
 * or unframed requests, then checks the link if framed, reads the version and performs the
 * handshake; flash then unzips the image, sends it in chunks and, on chips without a flash buffer,
 * starts the programming and polls it. The tests compare the recorded request types, their bytes
 * and the progress reports. Start must run before the protocol object is made, and since the
 * request record includes the opening, tests note its length before they flash.
 */
#include "qorzen/bootloader/timing.h"
#include "qorzen/bootloader/vel_communication.h"
#include "sim/memory_package.h"
#include "sim/simulated_vel_bootloader.h"
#include "sim/test_device.h"
#include "sim/zip_archive.h"
#include "tests/support/child_stderr.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Bootloader::VELCommunication;
using BootSetup = SimulatedVELBootloader::Setup;

// No image parts are listed, so the zip is looked up under the image name itself.
const ChipInfo Zchip{ChipID::VELTessel2_ZCHIP, true, "ZCHIP", "vel_zchip_bin", 0, 1, {}};
const Bytes FramedProbeAnswer{0xA0, 0x01, 0xAA, 0xAA, 0x55, 0x55};

// The values wrap at 256 and repeat every 256 bytes. A framed chunk of 1480 bytes is no multiple
// of that, so chunks that are swapped or lost change the result.
Bytes Pattern(size_t length) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(i * 13 + 5);
    return out;
}

// A package holding `image` zipped under the chip's image name, version 4.2.
MemoryPackage Zipped(const Bytes& image) {
    return MemoryPackage({{Zchip.imageName, {{4, 2}, ZipOf(image)}}});
}

class VELSession : public ::testing::Test {
protected:
    void SetUp() override { Bootloader::Timing::Set(0.01, 200ms); }
    void TearDown() override { Bootloader::Timing::Reset(); }

    // An opened model whose device waits in its VEL bootloader.
    void Start(BootSetup setup = {}) {
        model = std::make_shared<TestDevice>(DeviceType::VELTessel2, sim);
        ASSERT_TRUE(model->open());
        model->suppressDisconnects();
        // Overwrites whatever serial the caller's setup holds, so the bootloader and the device
        // state agree.
        setup.serial = sim->state().serial;
        boot = std::make_unique<SimulatedVELBootloader>(sim, setup, true);
    }

    // A report of another type than Progress fails the test. This holds for the failing transfers
    // too, which are expected to return false without a Failure report.
    Device::OpenStatusHandler recorder() {
        return [this](Device::OpenStatusType type, const std::string& text,
                      std::optional<double> fraction) {
            EXPECT_EQ(type, Device::OpenStatusType::Progress);
            EXPECT_NE(text.find("ZCHIP"), std::string::npos) << text;
            progress.push_back(fraction);
            return Device::OpenDirective::Continue;
        };
    }

    // The request types the bootloader saw after the ones of `open`.
    std::vector<uint8_t> typesSince(size_t first) const {
        // Both iterators must come from this one copy. The clamp turns an index past the end into
        // an empty list.
        const auto all = boot->types();
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end()};
    }

    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model;
    std::unique_ptr<SimulatedVELBootloader> boot;
    std::vector<std::optional<double>> progress;
};

// Only an answer of exactly the six known bytes selects framing. A seventh byte after them or a
// different last byte still opens, but unframed, and five bytes are too few to open at all.
TEST_F(VELSession, ProbeAnswerChoosesTheWireMode) {
    const struct {
        const char* what;
        BootSetup setup;
        bool opens;
        bool framed;
    } cases[] = {
        {"the six framed bytes", BootSetup{}, true, true},
        {"a seventh byte with them",
         [] {
             BootSetup s;
             s.framed = false;
             s.probeAnswer = Bytes{0xA0, 0x01, 0xAA, 0xAA, 0x55, 0x55, 0x00};
             return s;
         }(),
         true, false},
        {"other six bytes",
         [] {
             BootSetup s;
             s.framed = false;
             s.probeAnswer = Bytes{0xA0, 0x01, 0xAA, 0xAA, 0x55, 0x54};
             return s;
         }(),
         true, false},
        {"five bytes",
         [] {
             BootSetup s;
             s.probeAnswer = Bytes{0xA0, 0x01, 0xAA, 0xAA, 0x55};
             return s;
         }(),
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim = std::make_shared<SimulatedDevice>();
        Start(c.setup);
        VELCommunication vel(*model, Zchip);
        EXPECT_EQ(vel.open(), c.opens);
        EXPECT_EQ(vel.isOpen(), c.opens);
        // The link is the protocol's while it is open.
        EXPECT_EQ(model->getCommunication()->readsArePaused(), c.opens);
        const Bytes wire = sim->received();
        const Bytes probe{0xAA, 0x1B, 0xA0, 0xAF, 0x1B, 0xA0};
        ASSERT_GE(wire.size(), probe.size());
        // Searched for in the whole record, since bytes received earlier would shift its position.
        EXPECT_TRUE(std::search(wire.begin(), wire.end(), probe.begin(), probe.end()) !=
                    wire.end());
        if (c.opens) {
            EXPECT_EQ(vel.isFramed(), c.framed);
            // Link checks only when framed, then the version and the handshake.
            const std::vector<uint8_t> expected =
                c.framed ? std::vector<uint8_t>{10, 10, 1, 10, 10, 9} : std::vector<uint8_t>{1, 9};
            // Each pair of 10s is one link check with its two patterns: one check before the
            // version request, type 1, and one before the handshake, type 9.
            EXPECT_EQ(boot->types(), expected);
            EXPECT_TRUE(vel.close());
            EXPECT_FALSE(model->getCommunication()->readsArePaused());
        } else {
            EXPECT_TRUE(boot->types().empty());
        }
        // The simulator goes before the link closes and before the next case replaces the device.
        boot.reset();
        model->close();
    }
}

TEST_F(VELSession, LinkCheckPatternsAndASecondTry) {
    BootSetup setup;
    // The bootloader leaves one link check unanswered, which a single retry must cover.
    setup.silentLinkChecks = 1;
    Start(setup);
    VELCommunication vel(*model, Zchip);
    ASSERT_TRUE(vel.open());
    const auto requests = boot->requests();
    ASSERT_GE(requests.size(), 3u);
    // The first check timed out and was tried again, pattern 1 both times.
    const Bytes first{1, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0xAA, 0x55, 0x55};
    const Bytes second{2, 0x12, 0x21, 0x34, 0x43, 0x56, 0x65, 0x78, 0x87};
    EXPECT_EQ(requests[0].payload, first);
    EXPECT_EQ(requests[1].payload, first);
    EXPECT_EQ(requests[2].payload, second);
    // The frame is AA AA 55 55, then a length of two bytes, lowest first, then the type and the
    // payload. The length counts the type byte: 1 + 9 = 10, or 0A 00.
    EXPECT_EQ(requests[0].wire, (Bytes{0xAA, 0xAA, 0x55, 0x55, 0x0A, 0x00, 0x0A, 1, 0xAA, 0x55,
                                       0xAA, 0x55, 0xAA, 0xAA, 0x55, 0x55}));
}

TEST_F(VELSession, AFailedHandshakeClosesAgain) {
    BootSetup setup;
    setup.handshakeBitOff = true;
    Start(setup);
    VELCommunication vel(*model, Zchip);
    EXPECT_FALSE(vel.open());
    EXPECT_FALSE(vel.isOpen());
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
    // The handshake is the last request: the close after its failure sends nothing more to the
    // bootloader.
    EXPECT_EQ(boot->types().back(), 9);
}

TEST_F(VELSession, FramedTransferOfThreeChunks) {
    Start();
    const Bytes image = Pattern(3000);
    VELCommunication vel(*model, Zchip);
    ASSERT_TRUE(vel.open());
    // Index of the first request sent by flash; the positions below count from here.
    const size_t opened = boot->requests().size();
    ASSERT_TRUE(vel.flash(Zipped(image), recorder()));
    EXPECT_EQ(boot->image(), image);

    const auto requests = boot->requests();
    const std::vector<uint8_t> types = typesSince(opened);
    // Chip 102 has no flash buffer: the chunks go unacknowledged and the
    // programming is watched.
    EXPECT_EQ(types, (std::vector<uint8_t>{15, 3, 4, 4, 4, 5, 7, 11, 6, 8}));
    // The first request carries the package's version, 4.2.
    EXPECT_EQ(requests[opened].payload, (Bytes{4, 2}));
    const auto& chunk = requests[opened + 2];
    // 6 bytes of marker and length, 1 of type and 1480 of data. The length field counts 1481,
    // which is 0x05C9 and goes out as C9 05.
    ASSERT_EQ(chunk.wire.size(), 1487u);
    EXPECT_EQ(Bytes(chunk.wire.begin(), chunk.wire.begin() + 7),
              (Bytes{0xAA, 0xAA, 0x55, 0x55, 0xC9, 0x05, 0x04}));
    EXPECT_EQ(requests[opened + 3].payload.size(), 1480u);
    // What remains of 3000 after two chunks of 1480.
    EXPECT_EQ(requests[opened + 4].payload.size(), 40u);
    // The request of type 11 carries the last four bytes of the image.
    EXPECT_EQ(requests[opened + 7].payload, Bytes(image.end() - 4, image.end()));

    // Five reports for the transfer, of which the first has no fraction and the second is 0, and
    // three for the programming.
    ASSERT_EQ(progress.size(), 8u);
    EXPECT_EQ(progress[0], std::nullopt);
    EXPECT_DOUBLE_EQ(*progress[1], 0.0);
    EXPECT_DOUBLE_EQ(*progress[2], 1480.0 / 3000.0);
    EXPECT_DOUBLE_EQ(*progress[3], 2960.0 / 3000.0);
    EXPECT_DOUBLE_EQ(*progress[4], 1.0);
    // Programming: its start, the first poll at 0 and the end.
    EXPECT_EQ(progress[5], std::nullopt);
    EXPECT_DOUBLE_EQ(*progress[6], 0.0);
    EXPECT_DOUBLE_EQ(*progress[7], 1.0);
}

TEST_F(VELSession, UnframedTransfer) {
    BootSetup setup;
    setup.framed = false;
    // Unframed, only the type byte precedes the data, so a chunk holds 1486 bytes and a request is
    // again 1487 long. The second length therefore gives one full chunk and one of 10 bytes.
    for (const size_t length : {size_t{0}, size_t{1486 + 10}}) {
        SCOPED_TRACE(length);
        sim = std::make_shared<SimulatedDevice>();
        Start(setup);
        const Bytes image = Pattern(length);
        VELCommunication vel(*model, Zchip);
        ASSERT_TRUE(vel.open());
        const size_t opened = boot->requests().size();
        ASSERT_TRUE(vel.flash(Zipped(image), recorder()));
        EXPECT_EQ(boot->image(), image);
        const auto requests = boot->requests();
        if (length == 0) {
            // An empty image sends no chunk, and its programming is started but not polled, as
            // there is no size to wait for.
            EXPECT_EQ(typesSince(opened), (std::vector<uint8_t>{3, 5, 7, 6}));
        } else {
            EXPECT_EQ(typesSince(opened), (std::vector<uint8_t>{3, 4, 4, 5, 7, 6, 8}));
            EXPECT_EQ(requests[opened + 1].wire.size(), 1487u);
            EXPECT_EQ(requests[opened + 1].wire[0], 0x04);
        }
        EXPECT_TRUE(vel.close());
        boot.reset();
        model->close();
    }
}

// The faults are set up so that open still succeeds and only the transfer fails. The last case
// needs no fault: a framed transfer sends the final four bytes of the image, and this one has
// three.
TEST_F(VELSession, TransferChecksFail) {
    const struct {
        const char* what;
        std::function<void(BootSetup&)> change;
        size_t length;
    } cases[] = {
        {"a received count one short", [](BootSetup& s) { s.countOffset = -1; }, 3000},
        {"an image check answering 2", [](BootSetup& s) { s.imageCheckByte = 2; }, 3000},
        {"a refused chip version", [](BootSetup& s) { s.failing = {15}; }, 3000},
        {"a framed image of three bytes", [](BootSetup&) {}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim = std::make_shared<SimulatedDevice>();
        BootSetup setup;
        c.change(setup);
        Start(setup);
        VELCommunication vel(*model, Zchip);
        ASSERT_TRUE(vel.open());
        const size_t opened = boot->requests().size();
        EXPECT_FALSE(vel.flash(Zipped(Pattern(c.length)), recorder()));
        // Nothing is programmed after a failed transfer.
        const auto types = typesSince(opened);
        // Type 6 starts the programming.
        EXPECT_EQ(std::count(types.begin(), types.end(), 6), 0);
        boot.reset();
        model->close();
    }
}

// The chip named in the version reply replaces the one from the table: 102 has no flash buffer,
// 0x6C has one, so the answer of supportsFlashBuffer changes with open.
TEST_F(VELSession, FlashBufferFromTheVersionReply) {
    BootSetup setup;
    setup.chipId = 0x6C;
    Start(setup);
    VELCommunication vel(*model, Zchip); // chip 102 in the table
    EXPECT_FALSE(vel.supportsFlashBuffer());
    ASSERT_TRUE(vel.open());
    EXPECT_TRUE(vel.supportsFlashBuffer());
    EXPECT_EQ(vel.chipId(), static_cast<ChipID>(0x6C));
    const size_t opened = boot->requests().size();
    ASSERT_TRUE(vel.flash(Zipped(Pattern(2000)), recorder()));
    // Chunks acknowledged; the transfer is the end.
    EXPECT_EQ(typesSince(opened), (std::vector<uint8_t>{15, 3, 4, 4, 5, 7, 11}));
    // The start, 0, and one report after each of the two chunks.
    EXPECT_EQ(progress.size(), 4u);
}

TEST_F(VELSession, ProgrammingWaitEndsAfterItsLimit) {
    // The limit is 1.8 s here and each poll may take 600 ms. Answered after
    // 500 ms each, the fourth poll reaches the size past the limit and
    // still fails.
    for (const bool slow : {false, true}) {
        SCOPED_TRACE(slow);
        sim = std::make_shared<SimulatedDevice>();
        BootSetup setup;
        // Three polls report no progress; the fourth reports 1000, the full size of the image.
        setup.programmingCounts = {0, 0, 0, 1000};
        setup.pollDelay = slow ? 500ms : 0ms;
        Start(setup);
        VELCommunication vel(*model, Zchip);
        ASSERT_TRUE(vel.open());
        EXPECT_EQ(vel.flash(Zipped(Pattern(1000)), recorder()), !slow);
        const auto types = boot->types();
        // Four polls in both runs. In the slow one the third ends at 1.5 s, still within the
        // limit, so a fourth is sent and ends at 2 s.
        EXPECT_EQ(std::count(types.begin(), types.end(), 8), 4);
        boot.reset();
        model->close();
    }
}

TEST_F(VELSession, ImageFromZipParts) {
    Start();
    ChipInfo parted = Zchip;
    // With parts listed, the image is built from these entries in this order, and the one under
    // the image name supplies no data.
    parted.imageParts = {"part_1", "part_2"};
    const Bytes one = Pattern(2000), two(700, 0x42);
    MemoryPackage package({{"part_1", {{4, 2}, ZipOf(one)}},
                           {"part_2", {{4, 2}, ZipOf(two)}},
                           {Zchip.imageName, {{4, 2}, {}}}});
    VELCommunication vel(*model, parted);
    Bytes image;
    // Loading needs only the package, so it is called before open.
    ASSERT_TRUE(vel.loadZips(package, image));
    Bytes expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(image, expected);

    // A missing or damaged part fails the image.
    package.images.erase("part_2");
    EXPECT_FALSE(vel.loadZips(package, image));
    package.images["part_2"] = {{4, 2}, Bytes(50, 1)};
    EXPECT_FALSE(vel.loadZips(package, image));
    // A part that declares far more than it inflates costs what it inflates.
    for (const bool broken : {false, true}) {
        package.images["part_2"] = {{4, 2}, ZipDeclaring(0x7FFFFFFFu - 4000, broken)};
        // The function is true when the load fails as it must. The declared size is close to 2
        // GiB, and with the 2000 bytes of the first part it stays below 0x7FFFFFFF, so a buffer
        // reserved from it would far exceed the 64 MiB allowed below.
        const long grown = PeakGrowthMiB([&] { return !vel.loadZips(package, image); });
        EXPECT_GE(grown, 0) << broken;
        EXPECT_LT(grown, 64) << broken;
    }
    // Without a version nothing is sent.
    ASSERT_TRUE(vel.open());
    // Taken after open, so that the requests of the opening are not counted against flash.
    const size_t opened = boot->requests().size();
    EXPECT_FALSE(vel.flash(MemoryPackage{}, recorder()));
    EXPECT_EQ(boot->requests().size(), opened);
}

TEST_F(VELSession, EnterApplicationLeavesTheBootloader) {
    Start();
    VELCommunication vel(*model, Zchip);
    ASSERT_TRUE(vel.open());
    EXPECT_TRUE(vel.enterApplication());
    // The simulator may still be handling the request when enterApplication returns, so its state
    // is polled.
    ASSERT_TRUE(Eventually([&] { return !boot->active(); }));
    // A frame without payload: the length is 1, for the type byte 2 alone.
    EXPECT_EQ(boot->requests().back().wire, (Bytes{0xAA, 0xAA, 0x55, 0x55, 0x01, 0x00, 0x02}));
    // Close still succeeds although the bootloader no longer answers.
    EXPECT_TRUE(vel.close());
}

} // namespace
