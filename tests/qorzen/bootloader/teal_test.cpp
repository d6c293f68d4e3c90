/*
 * Runs the TEAL update protocols against a simulated bootloader and compares what went over the
 * wire with what was expected. The first test feeds the reply parser alone. The others use a
 * fixture that opens a model on a simulated device and puts the bootloader behind it; a protocol
 * object then opens, flashes and closes while the simulator records frames, commands and stored
 * data. The protocol pauses the model's normal reads for as long as it is open, and the fixture's
 * timing setting shortens its waits.
 */
#include "qorzen/bootloader/log_error.h"
#include "qorzen/bootloader/teal_communication.h"
#include "qorzen/bootloader/teal_core_communication.h"
#include "qorzen/bootloader/teal_packetizer.h"
#include "qorzen/bootloader/timing.h"
#include "sim/memory_package.h"
#include "sim/simulated_teal_bootloader.h"
#include "sim/test_device.h"
#include "tests/support/child_stderr.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Bootloader::TEALCommunication;
using Bootloader::TEALCoreCommunication;
using Bootloader::TEALPacketizer;

// KXF images for this chip must carry the number 39; a later case shows that 40 is refused.
const ChipInfo Main{ChipID::ONYX2_MCHIP, true, "MCHIP", "mchip_kxf"}; // 39
const ChipInfo Z{ChipID::ONYX2_ZCHIP, true, "ZCHIP", "zchip_kxf"};    // 0x2B
const ChipInfo Core{ChipID::ONYX2_Core, true, "Core", "core_bin"};

// The frames a packetizer yields for a stream fed in two pieces cut at `cut`.
std::vector<TEALPacketizer::RxFrame> Parse(const Bytes& stream, size_t cut) {
    RingBuffer ring(1024);
    TEALPacketizer packetizer;
    ring.write(stream.data(), cut);
    // With a cut at 0 the ring is still empty here, and with a cut at the end it is empty at the
    // second call; input has to cope with both.
    packetizer.input(ring);
    ring.write(stream.data() + cut, stream.size() - cut);
    packetizer.input(ring);
    // The ring must be drained even when a frame is unfinished, since the packetizer keeps the
    // partial frame itself.
    EXPECT_EQ(ring.size(), 0u);
    return packetizer.output();
}

TEST(TEALPacketizerStreams, FramesAtEveryCut) {
    // A reply is 0xAA, a status byte, a little-endian 16-bit length and the data. Bytes before the
    // sync byte are skipped, and after a bad status the search goes on at the next 0xAA.
    const struct {
        const char* what;
        Bytes stream;
        std::vector<std::pair<uint8_t, Bytes>> frames;
    } cases[] = {
        {"leading garbage",
         {0x00, 0x13, 0xAA, 0x77, 0x03, 0x00, 0x01, 0x02, 0x03},
         {{0x77, {1, 2, 3}}}},
        {"a failure without data", {0xAA, 0x7F, 0x00, 0x00}, {{0x7F, {}}}},
        {"a bad status byte is dropped", {0xAA, 0x12, 0xAA, 0x77, 0x00, 0x00}, {{0x77, {}}}},
        {"two frames back to back",
         {0xAA, 0x77, 0x01, 0x00, 0x09, 0xAA, 0x77, 0x02, 0x00, 0x05, 0x06},
         {{0x77, {9}}, {0x77, {5, 6}}}},
    };
    for (const auto& c : cases)
        for (size_t cut = 0; cut <= c.stream.size(); ++cut) {
            const auto frames = Parse(c.stream, cut);
            std::vector<std::pair<uint8_t, Bytes>> got;
            for (const auto& f : frames) {
                EXPECT_TRUE(f.complete);
                EXPECT_EQ(f.length, f.data.size());
                got.emplace_back(f.status, f.data);
            }
            EXPECT_EQ(got, c.frames) << c.what << ", cut at " << cut;
        }

    // A frame that has not completed stays for the next input.
    RingBuffer ring(64);
    TEALPacketizer packetizer;
    const Bytes first{0xAA, 0x77, 0x05, 0x00, 0x01, 0x02}, rest{0x03, 0x04, 0x05};
    ring.write(first);
    // The head announces 5 bytes and only 2 have come, so input reports no finished frame and
    // output stays empty.
    EXPECT_FALSE(packetizer.input(ring));
    EXPECT_TRUE(packetizer.output().empty());
    ring.write(rest);
    EXPECT_TRUE(packetizer.input(ring));
    const auto frames = packetizer.output();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].data, (Bytes{1, 2, 3, 4, 5}));
}

// A TEAL protocol whose transport is reachable from the tests.
template <class Protocol> class Exposed : public Protocol {
public:
    using Protocol::Protocol;
    using Protocol::sendCommand;
};

// Shared state for the protocol tests. Members are destroyed in reverse order of declaration:
// first the simulated bootloader, then the model, then the simulated device both were built on.
class TEALSession : public ::testing::Test {
protected:
    // The timing belongs to no object and would carry over into later tests, so TearDown has to
    // reset it. GoogleTest runs TearDown even after a fatal failure in the test body.
    void SetUp() override { Bootloader::Timing::Set(0.01, 200ms); }
    void TearDown() override { Bootloader::Timing::Reset(); }

    // An opened model of `type` whose device waits in its TEAL bootloader.
    void Start(SimulatedTEALBootloader::Setup setup = {},
               DeviceType::Enum type = DeviceType::ONYX3) {
        model = std::make_shared<TestDevice>(type, sim);
        // A fatal assertion in a helper leaves only the helper. The test goes on after a failed
        // open, without a new bootloader.
        ASSERT_TRUE(model->open());
        // As the update driver does: the liveness watch would take the
        // paused reads for a lost device.
        model->suppressDisconnects();
        // The bootloader takes its serial from the device, so the two agree unless a test sets
        // reportedSerial.
        setup.serial = sim->state().serial;
        setup.reversedPadding = type == DeviceType::ONYX2;
        boot = std::make_unique<SimulatedTEALBootloader>(sim, setup, true);
    }

    // Collects the fractions in the order they are reported; an empty one marks a step without a
    // measure. The handler holds the fixture's this pointer and appends, so tests that flash in a
    // loop clear progress first.
    Device::OpenStatusHandler recorder() {
        return [this](Device::OpenStatusType type, const std::string& text,
                      std::optional<double> fraction) {
            EXPECT_EQ(type, Device::OpenStatusType::Progress);
            EXPECT_FALSE(text.empty());
            progress.push_back(fraction);
            return Device::OpenDirective::Continue;
        };
    }

    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model;
    std::unique_ptr<SimulatedTEALBootloader> boot;
    std::vector<std::optional<double>> progress;
};

TEST_F(TEALSession, FrameWriterPadsByDeviceTypeAndTunnelsCoreCommands) {
    // The count covers command, data and padding. It is made odd for ONYX 3 and even for ONYX 2:
    // command 0x12 without data counts 1 and gets a pad byte only on ONYX 2, while 0x30 with one
    // byte counts 2 and gets one only on ONYX 3.
    for (auto type : {DeviceType::ONYX3, DeviceType::ONYX2}) {
        SCOPED_TRACE(type);
        Start({}, type);
        const bool onyx2 = type == DeviceType::ONYX2;
        TEALCommunication teal(*model, Z, false, false);
        EXPECT_TRUE(teal.sendCommandRaw(0x12, {}));
        EXPECT_TRUE(teal.sendCommandRaw(0x30, {1}));
        // The count field's limits: L = 0x10000 never fits; L = 0xFFFF fits
        // unless the ONYX 2's rule pads it.
        EXPECT_FALSE(teal.sendCommandRaw(0x14, Bytes(0xFFFF, 0)));
        EXPECT_EQ(teal.sendCommandRaw(0x14, Bytes(0xFFFE, 0)), !onyx2);
        TEALCoreCommunication core(*model, Z);
        EXPECT_TRUE(core.sendCommandRaw(0x20, {}));
        EXPECT_FALSE(core.sendCommandRaw(0x00, Bytes(0x10000, 0)));
        // The simulator's record is polled until the frames have arrived. Refused sends put
        // nothing on the wire, so ONYX 2 leaves three frames and ONYX 3, which also sends the long
        // one, leaves four.
        ASSERT_TRUE(Eventually([&] { return boot->frames().size() >= (onyx2 ? 3u : 4u); }));
        const auto frames = boot->frames();
        EXPECT_EQ(frames[0].wire, onyx2 ? (Bytes{0xAA, 0x2B, 0, 2, 0, 0x12, 0x55})
                                        : (Bytes{0xAA, 0x2B, 0, 1, 0, 0x12}));
        EXPECT_EQ(frames[1].wire, onyx2 ? (Bytes{0xAA, 0x2B, 0, 2, 0, 0x30, 1})
                                        : (Bytes{0xAA, 0x2B, 0, 3, 0, 0x30, 1, 0x55}));
        const auto& tunnel = frames.back();
        EXPECT_EQ(tunnel.command, 0xCD);
        // The inner frame is 0xEF, a 16-bit count of its data and the inner command: no data,
        // command 0x20.
        EXPECT_EQ(tunnel.data, (Bytes{0xEF, 0x00, 0x00, 0x20}));
        // The bootloader takes no record that long.
        EXPECT_EQ(boot->protocolErrors(), onyx2 ? 0u : 1u);
        // Dropped here because Start builds the new bootloader before the assignment destroys the
        // old one; otherwise two would be attached to the same device for a moment.
        boot.reset();
        model->close();
    }
}

TEST_F(TEALSession, OpenRunsHandshakeAndVersionQuery) {
    using Setup = SimulatedTEALBootloader::Setup;
    // The commands are the exact sequence expected: 0x13 is the handshake, 0x12 the version query,
    // and 0x21 ends each open that fails. A lost handshake is tried once more; a second loss is
    // final.
    const struct {
        const char* what;
        Setup setup;
        bool authenticate;
        bool opens;
        std::vector<uint8_t> commands;
    } cases[] = {
        {"accepted, block 1024",
         [] {
             Setup s;
             s.blockSize = 1024;
             return s;
         }(),
         true,
         true,
         {0x13, 0x12}},
        {"without the handshake", {}, false, true, {0x12}},
        {"a version reply of 23 bytes",
         [] {
             Setup s;
             s.versionLength = 23;
             return s;
         }(),
         false,
         false,
         {0x12, 0x21}},
        {"one bit off",
         [] {
             Setup s;
             s.answerBitOff = true;
             return s;
         }(),
         true,
         false,
         {0x13, 0x21}},
        {"a lost handshake, resynchronised",
         [] {
             Setup s;
             s.silentHandshakes = 1;
             return s;
         }(),
         true,
         true,
         {0x13, 0x13, 0x12}},
        {"lost twice",
         [] {
             Setup s;
             s.silentHandshakes = 2;
             return s;
         }(),
         true,
         false,
         {0x13, 0x13, 0x21}},
        {"the version query fails",
         [] {
             Setup s;
             s.failing = {0x12};
             return s;
         }(),
         false,
         false,
         {0x12, 0x21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.setup);
        TEALCommunication teal(*model, Main, c.authenticate, false);
        EXPECT_EQ(teal.open(), c.opens);
        // Reads are paused after a failed open too, for the protocol object still exists at this
        // point.
        EXPECT_TRUE(model->getCommunication()->readsArePaused());
        EXPECT_EQ(boot->commands(), c.commands);
        if (c.opens) {
            // The block size and the serial come from the bootloader's version reply, so they are
            // compared only after a successful open.
            EXPECT_EQ(teal.getBlockSize(), c.setup.blockSize);
            EXPECT_EQ(teal.getVersionRecord().serial, sim->state().serial);
        }
        if (c.setup.silentHandshakes) {
            // The total is the same for one lost handshake and for two: the pad bytes go out once,
            // before the second try.
            EXPECT_EQ(boot->resyncBytes(), 4096u) << "one block of pad bytes on the wire";
        }
        boot.reset();
        // The protocol object is destroyed after this line and still refers to the model, which
        // lives on until the next Start replaces it.
        model->close();
    }
}

TEST_F(TEALSession, ASerialOtherThanTheDevicesFailsAnAuthenticatedOpen) {
    SimulatedTEALBootloader::Setup setup;
    // Only the reported serial is off by one. The handshake therefore passes and the version query
    // is sent; the mismatch shows in its reply, and 0x21 follows.
    setup.reportedSerial = sim->state().serial + 1;
    Start(setup);
    TEALCommunication teal(*model, Main, true, false);
    EXPECT_FALSE(teal.open());
    EXPECT_EQ(boot->commands(), (Bytes{0x13, 0x12, 0x21}));
}

// A package with a single image, filed under the chip's image name, which is where flash has to
// find it. The four numbers are the package version.
MemoryPackage PackageOf(const ChipInfo& chip, Bytes image) {
    return MemoryPackage({{chip.imageName, {{1, 0}, std::move(image)}}}, {7, 8, 9, 10});
}

TEST_F(TEALSession, RecordsAreWrittenOneBlockEachWithAndWithoutEncryption) {
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        SimulatedTEALBootloader::Setup setup;
        // The second record fills a block of 1024 exactly, and the first, with 100 bytes, needs
        // filling up.
        setup.blockSize = 1024;
        setup.encrypted = encrypt;
        Start(setup);
        const Bytes first(100, 0x5A), second(1024, 0x33);
        const auto package =
            PackageOf(Main, KXFImage(0x21, 39, {{0x80001000, first}, {0x2000, second}}));
        TEALCommunication teal(*model, Main, true, encrypt);
        ASSERT_TRUE(teal.open());
        progress.clear();
        ASSERT_TRUE(teal.flash(package, recorder()));
        EXPECT_TRUE(teal.close());
        EXPECT_FALSE(model->getCommunication()->readsArePaused());
        // Opening sends 0x13 and 0x12. Then come 0x27 with the package version, 0x20, one 0x14 for
        // each of the two records, and 0x16. The runs without authentication further down show no
        // 0x27.
        EXPECT_EQ(boot->commands(), (Bytes{0x13, 0x12, 0x27, 0x20, 0x14, 0x14, 0x16}));
        const auto frames = boot->frames();
        EXPECT_EQ(frames[2].data, (Bytes{7, 8, 9, 10})); // the package version
        // The prefix before the record data is 8 bytes in plain form and 7 under encryption. Both
        // end in the address 0x80001000, lowest byte first.
        const Bytes head = encrypt ? Bytes{0, 0, 0, 0x00, 0x10, 0x00, 0x80}
                                   : Bytes{1, 0, 0, 0, 0x00, 0x10, 0x00, 0x80};
        EXPECT_EQ(Bytes(frames[4].data.begin(), frames[4].data.begin() + head.size()), head);
        EXPECT_EQ(frames[4].data.size(), head.size() + 1024);
        Bytes padded = first;
        padded.resize(1024, 0);
        // What the bootloader holds is the record, zero-filled to one block.
        EXPECT_EQ(boot->records().at(0x80001000), padded);
        EXPECT_EQ(boot->records().at(0x2000), second);
        // Two records make steps of one half: 0.0 before the first, 0.5 and 1.0 after each, with
        // an unmeasured step at either end.
        EXPECT_EQ(progress,
                  (std::vector<std::optional<double>>{std::nullopt, 0.0, 0.5, 1.0, std::nullopt}));
        boot.reset();
        model->close();
    }
}

TEST_F(TEALSession, ImagesRefusedBeforeTheUpdateStarts) {
    // Product, chip, format and cipher block size are checked before flash sends anything. The
    // size of a record shows only after 0x20, so that case has one command but no 0x14. The cipher
    // works on 8-byte blocks, and 1020 leaves 4 bytes over. An image without records is valid and
    // simply goes from 0x20 to 0x16.
    const struct {
        const char* what;
        Bytes image;
        uint16_t blockSize;
        bool encrypt;
        bool flashes;
        Bytes commands; // after the version query
    } cases[] = {
        {"another product", KXFImage(0x22, 39, {{0, {1}}}), 2048, false, false, {}},
        {"another chip", KXFImage(0x21, 40, {{0, {1}}}), 2048, false, false, {}},
        {"not a KXF image", Bytes{1, 2, 3}, 2048, false, false, {}},
        {"a record one byte over the block",
         KXFImage(0x21, 39, {{0, Bytes(1025, 1)}}),
         1024,
         false,
         false,
         {0x20}},
        {"a block size the cipher cannot take",
         KXFImage(0x21, 39, {{0, {1}}}),
         1020,
         true,
         false,
         {}},
        {"a block size of 0 under encryption", KXFImage(0x21, 39, {{0, {}}}), 0, true, false, {}},
        {"no records", Bytes{0xAA, 1, 0, 0x21, 39, 0, 0}, 2048, false, true, {0x20, 0x16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedTEALBootloader::Setup setup;
        setup.blockSize = c.blockSize;
        Start(setup);
        TEALCommunication teal(*model, Main, false, c.encrypt);
        ASSERT_TRUE(teal.open());
        progress.clear();
        EXPECT_EQ(teal.flash(PackageOf(Main, c.image), recorder()), c.flashes);
        const auto sent = boot->commands();
        // Skips the version query, the only command an open without authentication sends.
        EXPECT_EQ(Bytes(sent.begin() + 1, sent.end()), c.commands);
        boot.reset();
        model->close();
    }
    Start();
    TEALCommunication teal(*model, Main, false, false);
    ASSERT_TRUE(teal.open());
    // The empty package has no image under the chip's name, so flash must fail.
    EXPECT_FALSE(teal.flash(MemoryPackage{}, recorder()));
}

TEST_F(TEALSession, APartialReplyThatTimedOutDoesNotSwallowTheNext) {
    SimulatedTEALBootloader::Setup setup;
    // The reply to 0x16 stops after three bytes, in the middle of its length field.
    setup.truncated = {{0x16, 3}}; // AA 77 00, the length's high byte missing
    Start(setup);
    Exposed<TEALCommunication> teal(*model, Main, false, false);
    ASSERT_TRUE(teal.open());
    EXPECT_FALSE(teal.sendCommand(0x16, {}, 1s, true));
    // The partial reply has to be discarded first. If it were kept, the 0xAA that starts this
    // answer would become the high byte of the length, and the parser would wait for 0xAA00 =
    // 43520 bytes.
    EXPECT_TRUE(teal.getVersion());
    EXPECT_EQ(teal.getBlockSize(), 2048u);
}

TEST_F(TEALSession, CoreImageInBlocksThenTheProgrammedCount) {
    const Bytes image = [] {
        // 3073 is 2 * 1536 + 1: two full blocks and a last one of a single byte.
        Bytes b(3073);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 7);
        return b;
    }();
    const struct {
        const char* what;
        // The programmed counts the simulator reports in turn. Flashing succeeds only once the
        // count reaches the image size; a count equal to the last one adds no progress entry.
        std::vector<uint32_t> counts;
        // Positions in counts whose reply comes behind a failure frame. In the third case that
        // hides the 3073, so the full count is never seen.
        std::set<size_t> afterFailure;
        bool flashes;
        std::vector<std::optional<double>> tail; // after the program command
    } cases[] = {
        {"1000, then all", {1000, 3073}, {}, true, {1000.0 / 3073, 1.0}},
        {"stalls below the size", {1000}, {}, false, {1000.0 / 3073}},
        // A failure frame ends the scan of the frames read with it.
        {"all, behind a failure", {1000, 3073, 1000}, {1}, false, {1000.0 / 3073}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedTEALBootloader::Setup setup;
        setup.coreCounts = c.counts;
        setup.coreCountsAfterFailure = c.afterFailure;
        Start(setup);
        TEALCoreCommunication core(*model, Core);
        ASSERT_TRUE(core.open());
        progress.clear();
        EXPECT_EQ(core.flash(PackageOf(Core, image), recorder()), c.flashes);
        // Holds in the failing cases too: the whole image is transferred before programming is
        // polled.
        EXPECT_EQ(boot->coreImage(), image);
        // One entry before each of the three blocks, then one without a fraction for the program
        // command.
        std::vector<std::optional<double>> expected{0.0, 1.0 / 3, 2.0 / 3, std::nullopt};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(progress, expected);
        const auto frames = boot->frames();
        ASSERT_GE(frames.size(), 4u);
        // Four bytes of inner frame head come before the block's data.
        EXPECT_EQ(frames[0].data.size(), 4u + 1536);
        EXPECT_EQ(frames[2].data.size(), 4u + 1);
        // The inner count is 4 and the inner command 0x01; the image size follows as a
        // little-endian word, 0x0C01.
        EXPECT_EQ(frames[3].data, (Bytes{0xEF, 4, 0, 0x01, 0x01, 0x0C, 0, 0})); // 3073
        core.close();
        boot.reset();
        model->close();
    }
    // The core chip cannot be started from its bootloader.
    Start();
    TEALCoreCommunication core(*model, Core);
    EXPECT_FALSE(core.enterApplication());
    EXPECT_TRUE(boot->frames().empty());
}

// A progress poll that cannot be written is tried again after the poll's
// reply wait, not at once, until the deadline.
TEST_F(TEALSession, AnUnwrittenProgressPollWaitsBeforeTheNextTry) {
    SimulatedTEALBootloader::Setup setup;
    setup.coreCounts = {1000};
    Start(setup);
    int tries = 0;
    // The cast to a reference throws if the model runs on another driver, so the test cannot go on
    // without its hook.
    auto& driver = dynamic_cast<sim::LoopbackDriver&>(*model->getCommunication()->driver);
    // The tunnelled progress query: AA, address, 00, count16, CD, EF, 00 00, 02.
    driver.refuseWrite = [&tries](const std::vector<uint8_t>& bytes) {
        const bool poll = bytes.size() >= 10 && bytes[5] == TEALCoreCommunication::Tunnel &&
                          bytes[9] == TEALCoreCommunication::ProgressQuery;
        // Only progress polls are counted and refused. All other writes pass, which lets the open
        // and the image transfer succeed first.
        tries += poll ? 1 : 0;
        return poll;
    };
    TEALCoreCommunication core(*model, Core);
    ASSERT_TRUE(core.open());
    EXPECT_FALSE(core.flash(PackageOf(Core, Bytes(100, 1)), recorder()));
    // Scaled here: 600 ms to the deadline, a 200 ms reply wait.
    EXPECT_GE(tries, 2);
    // 600 ms at 200 ms a try is about three tries, and the bounds leave room for scheduling.
    // Retrying at once would give far more.
    EXPECT_LE(tries, 5);
    // The hook refers to the local tries, while the driver lives on in the fixture's model, so it
    // is removed before tries goes out of scope.
    driver.refuseWrite = nullptr;
}

TEST_F(TEALSession, DestroyingAnOpenProtocolResumesReads) {
    Start();
    {
        // The inner scope ends without a call to close, so it is the destructor alone that must
        // resume the reads.
        TEALCommunication teal(*model, Main, false, false);
        ASSERT_TRUE(teal.open());
        EXPECT_TRUE(model->getCommunication()->readsArePaused());
    }
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
}

TEST(TEALLog, NoModelKeyIsLoggedAndNothingIsSent) {
    const auto run = [] {
        auto sim = std::make_shared<SimulatedDevice>();
        // Reports a product that has no entry among the placeholder model keys, so the key lookup
        // in authenticate fails.
        struct Unkeyed : TestDevice {
            using TestDevice::TestDevice;
            ProductID getProductID() const override { return 0x42; }
        } model(DeviceType::ONYX3, sim);
        TEALCommunication teal(model, Main, true, false);
        // This runs in a child process, where a failed GoogleTest check would not reach the
        // parent; a wrong result ends the child with a status other than 0.
        if (teal.authenticate(true) || !sim->received().empty())
            std::_Exit(3);
    };
    EXPECT_EQ(StderrOf(run, Bootloader::LogErrorVariable, "1"),
              "Failed to get model key (not implemented)\n");
    // The cast gives all list elements the type const char*, without which the list would not
    // compile. A null pointer stands for the variable being unset.
    for (const char* off : {"0", "-1", static_cast<const char*>(nullptr)})
        EXPECT_EQ(StderrOf(run, Bootloader::LogErrorVariable, off), "") << (off ? off : "unset");
}

} // namespace
