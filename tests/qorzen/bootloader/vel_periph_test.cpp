/*
 * Drives VELPeriphCommunication against a simulated peripheral chip and checks the exact sequence
 * of request codes for opening, closing, waiting for a connection and flashing. In those sequences
 * 173 asks for the mode, 2 and 1 switch to the bootloader and the application, 175 tests the
 * connection, 18 and 19 are the handshake, 32 begins the update, 20 carries data and 22 validates.
 * Start builds the model first and then the chip on the same simulated device, and tests that loop
 * over cases make a new device for each. A mode switch goes through the model's reconnect, which
 * the fixture replaces with one that works on the loopback link.
 */
#include "qorzen/bootloader/timing.h"
#include "qorzen/bootloader/vel_periph_communication.h"
#include "sim/memory_package.h"
#include "sim/simulated_periph_chip.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Bootloader::VELPeriphCommunication;
using ChipSetup = SimulatedPeriphChip::Setup;

// Requests for this chip carry target 123, and its images must name the same number: 124 is
// refused as another chip.
const ChipInfo Mchip{ChipID::VELTessel2_MCHIP, true, "MCHIP", "tessel2_sysmon_kxf", 1, 0, {}};

// The values wrap at 256 and repeat only after 256 bytes, since 31 is odd. With seed 1 they begin
// 1, 32, 63, and another seed shifts the whole sequence, so two sectors cannot be mistaken for
// each other.
Bytes Pattern(size_t length, uint8_t seed) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(i * 31 + seed);
    return out;
}

// A KXF image whose body is too short for a record.
Bytes NoSectors() {
    Bytes image = KXFImage(0x21, 123, {});
    image.resize(image.size() + 8, 0);
    return image;
}

// The loopback link finds no device: a reconnect reopens the same link,
// keeping the reads paused as a reconnect does.
class ReconnectingModel : public TestDevice {
public:
    using TestDevice::TestDevice;
    bool reconnect(std::chrono::milliseconds, std::chrono::milliseconds) override {
        // Counted before anything can fail, so an attempt whose close or open fails is included.
        ++reconnects;
        auto& com = *getCommunication();
        // Taken before the close and restored before the open, so the link comes back with its
        // reads already paused and no reply is taken from the protocol.
        const bool paused = com.readsArePaused();
        if (!com.close())
            return false;
        if (paused)
            com.pauseReads();
        return com.open();
    }
    int reconnects = 0;
};

class VELPeriphSession : public ::testing::Test {
protected:
    void SetUp() override { Bootloader::Timing::Set(0.01, 100ms); }
    void TearDown() override { Bootloader::Timing::Reset(); }

    // Called by the tests rather than by SetUp because the chip's setup differs per case. It uses
    // the current sim, so a loop must replace sim before calling it.
    void Start(ChipSetup setup = {}) {
        model = std::make_shared<ReconnectingModel>(DeviceType::VELTessel2, sim);
        ASSERT_TRUE(model->open());
        model->suppressDisconnects();
        chip = std::make_unique<SimulatedPeriphChip>(sim, setup);
    }

    // A report of another type than Progress fails the test, so the refused flashes below are also
    // expected to end without a Failure report.
    Device::OpenStatusHandler recorder() {
        return [this](Device::OpenStatusType type, const std::string& text,
                      std::optional<double> fraction) {
            EXPECT_EQ(type, Device::OpenStatusType::Progress);
            EXPECT_NE(text.find("MCHIP"), std::string::npos) << text;
            progress.push_back(fraction);
            return Device::OpenDirective::Continue;
        };
    }

    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<ReconnectingModel> model;
    std::unique_ptr<SimulatedPeriphChip> chip;
    std::vector<std::optional<double>> progress;
};

// A silent mode query is repeated once and then given up; a mode that is neither 0xFE nor 0xAF is
// asked for four times. From the application the sequence is 173 answering 0xAF, 2 to switch, 175
// once the link is back, and 173 again to confirm 0xFE.
TEST_F(VELPeriphSession, OpenBringsTheChipIntoItsBootloader) {
    const struct {
        const char* what;
        std::vector<uint8_t> modes; // the first mode answers; then the chip's own
        uint8_t mode;
        bool opens;
        std::vector<uint8_t> codes;
    } cases[] = {
        {"already in its bootloader", {}, 0xFE, true, {173}},
        {"silent once, then in its bootloader", {0}, 0xFE, true, {173, 173}},
        {"silent twice", {0, 0}, 0xFE, false, {173, 173}},
        {"in its application", {}, 0xAF, true, {173, 2, 175, 173}},
        {"another mode four times", {}, 0x11, false, {173, 173, 173, 173}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim = std::make_shared<SimulatedDevice>();
        ChipSetup setup;
        setup.modes = c.modes;
        setup.mode = c.mode;
        Start(setup);
        // Holds a reference to the model, so it lives inside the loop and is gone before the next
        // Start replaces the model.
        VELPeriphCommunication periph(*model, Mchip);
        EXPECT_FALSE(periph.isOpen());
        EXPECT_EQ(periph.open(), c.opens);
        EXPECT_EQ(chip->codes(), c.codes);
        // The read thread stays paused, open or not, until close or the end.
        EXPECT_TRUE(periph.isOpen());
        // The connection test is addressed to target 0, the other requests to the chip. The code
        // is printed as int because a uint8_t would be streamed as a character.
        for (const auto& r : chip->requests())
            EXPECT_EQ(r.target, r.code == 175 ? 0 : 123) << int(r.code);
        if (c.opens) {
            EXPECT_EQ(periph.mode(), 0xFE);
        }
        // The model is new in each case, so the count starts at zero; only the switch out of the
        // application needs a reconnect.
        EXPECT_EQ(model->reconnects, c.mode == 0xAF ? 1 : 0);
        chip.reset();
        model->close();
    }
}

TEST_F(VELPeriphSession, CloseStartsTheApplication) {
    ChipSetup setup;
    setup.mode = 0xFE;
    Start(setup);
    {
        VELPeriphCommunication periph(*model, Mchip);
        ASSERT_TRUE(periph.open());
        EXPECT_TRUE(periph.close());
        EXPECT_FALSE(periph.isOpen());
        // The first 173 comes from open. Close sends 1 to start the application, 175 to find the
        // link again and 173 to see that the mode is now 0xAF.
        EXPECT_EQ(chip->codes(), (std::vector<uint8_t>{173, 1, 175, 173}));
        EXPECT_EQ(chip->mode(), 0xAF);
        EXPECT_EQ(model->reconnects, 1);
    }
    // A failed open leaves the reads paused until the object goes.
    chip->configure([](ChipSetup& s) { s.mode = 0x11; });
    {
        VELPeriphCommunication periph(*model, Mchip);
        EXPECT_FALSE(periph.open());
        EXPECT_TRUE(model->getCommunication()->readsArePaused());
    }
    // The closing brace above is what resumes the reads: the destructor does it, without a call to
    // close.
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
}

TEST_F(VELPeriphSession, ConnectionWait) {
    Start();
    VELPeriphCommunication periph(*model, Mchip);
    // The test pauses the reads itself because it calls waitForConnect without open.
    model->getCommunication()->pauseReads();
    // With no time allowed, the wait fails before its first request.
    EXPECT_FALSE(periph.waitForConnect(0ms));
    EXPECT_TRUE(chip->requests().empty());
    EXPECT_TRUE(periph.waitForConnect(1000ms));
    ASSERT_EQ(chip->requests().size(), 1u);
    EXPECT_EQ(chip->requests()[0].target, 0);
    EXPECT_EQ(chip->requests()[0].payload, Bytes{0});
    // An answer other than 0xFF is no connection.
    chip->configure([](ChipSetup& s) { s.acknowledge[175] = 0x00; });
    EXPECT_FALSE(periph.waitForConnect(1000ms));
    // One request came from the successful wait, so at least two are from this one: a wrong answer
    // is asked for again until the time is up.
    EXPECT_GE(chip->requests().size(), 3u);
}

TEST_F(VELPeriphSession, FlashesSectorsEnciphered) {
    ChipSetup setup;
    setup.mode = 0xFE;
    Start(setup);
    // A sector goes out as a first request of up to 1024 bytes and a second with the rest. The
    // first sector leaves 0 bytes for its second request, the other 1030 - 1024 = 6.
    const Bytes exact = Pattern(1024, 1), longer = Pattern(1030, 2);
    MemoryPackage package(
        {{Mchip.imageName,
          {{1, 0}, KXFImage(0x21, 123, {{0x08000000, exact}, {0x08000400, longer}})}}});
    VELPeriphCommunication periph(*model, Mchip);
    ASSERT_TRUE(periph.open());
    ASSERT_TRUE(periph.flash(package, recorder()));
    EXPECT_EQ(periph.deviceWord(), 0x0BADC0DEu);
    // The word read from the device is also the first word of the image key.
    EXPECT_EQ(periph.imageKey()[0], 0x0BADC0DEu);
    const std::map<uint32_t, Bytes> sectors{{0x08000000, exact}, {0x08000400, longer}};
    // The simulator holds the plain sectors again, although the payloads checked below differ from
    // them.
    EXPECT_EQ(chip->sectors(), sectors);

    const auto requests = chip->requests();
    std::vector<SimulatedPeriphChip::Request> data;
    std::vector<uint8_t> codes;
    for (const auto& r : requests) {
        codes.push_back(r.code);
        if (r.code == 20)
            data.push_back(r);
    }
    // 173 belongs to open. The four 20s are two requests for each of the two sectors.
    EXPECT_EQ(codes, (std::vector<uint8_t>{173, 18, 19, 32, 20, 20, 20, 20, 22}));
    ASSERT_EQ(data.size(), 4u);
    // 7 bytes of prefix and 1024 of data. The prefix ends with the sector address, lowest byte
    // first, so 0x08000000 becomes 00 00 00 08.
    EXPECT_EQ(data[0].payload.size(), 1031u);
    EXPECT_EQ(Bytes(data[0].payload.begin(), data[0].payload.begin() + 7),
              (Bytes{0, 0, 0, 0x00, 0x00, 0x00, 0x08}));
    EXPECT_NE(Bytes(data[0].payload.begin() + 7, data[0].payload.end()), exact);
    EXPECT_TRUE(data[1].payload.empty()); // still acknowledged
    // Six bytes after the first 1024: no complete block, sent as they are.
    EXPECT_EQ(data[3].payload, Bytes(longer.begin() + 1024, longer.end()));
    // One report without a fraction at the start, then one per sector: 1024 of 2054 bytes, then
    // 2054 of 2054.
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_EQ(progress[0], std::nullopt);
    EXPECT_DOUBLE_EQ(*progress[1], 1024.0 / 2054.0);
    EXPECT_DOUBLE_EQ(*progress[2], 1.0);
}

// The image is judged only after the update request, so a wrong product, a wrong chip or a sector
// of 1023 bytes ends after 32 with no data sent. An image without sectors goes straight to
// validation and passes, unless the chip acknowledges that with 0x7F.
TEST_F(VELPeriphSession, FlashRefusals) {
    using Change = std::function<void(ChipSetup&)>;
    const struct {
        const char* what;
        Change change;
        Bytes image;
        std::vector<uint8_t> codes; // after the mode query
    } cases[] = {
        {"validation acknowledged 0x7F",
         [](ChipSetup& s) { s.acknowledge[22] = 0x7F; },
         NoSectors(),
         {18, 19, 32, 22}},
        {"an image without sectors", [](ChipSetup&) {}, NoSectors(), {18, 19, 32, 22}},
        {"a short sector",
         [](ChipSetup&) {},
         KXFImage(0x21, 123, {{0, Bytes(1023, 1)}}),
         {18, 19, 32}},
        {"another product",
         [](ChipSetup&) {},
         KXFImage(0x22, 123, {{0, Bytes(1024, 1)}}),
         {18, 19, 32}},
        {"another chip",
         [](ChipSetup&) {},
         KXFImage(0x21, 124, {{0, Bytes(1024, 1)}}),
         {18, 19, 32}},
        {"a wrong handshake",
         [](ChipSetup& s) { s.handshakeBitOff = true; },
         NoSectors(),
         {18, 19}},
        {"update refused", [](ChipSetup& s) { s.failing = {32}; }, NoSectors(), {18, 19, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sim = std::make_shared<SimulatedDevice>();
        ChipSetup setup;
        setup.mode = 0xFE;
        c.change(setup);
        Start(setup);
        MemoryPackage package({{Mchip.imageName, {{1, 0}, c.image}}});
        VELPeriphCommunication periph(*model, Mchip);
        ASSERT_TRUE(periph.open());
        // The one case that succeeds is found by its text, so renaming it in the table means
        // renaming it here.
        const bool valid = std::string(c.what) == "an image without sectors";
        EXPECT_EQ(periph.flash(package, recorder()), valid);
        auto codes = chip->codes();
        // Drops the mode query sent by open, so the lists in the table hold only what flash sends.
        codes.erase(codes.begin());
        EXPECT_EQ(codes, c.codes);
        chip.reset();
        model->close();
    }
}

} // namespace
