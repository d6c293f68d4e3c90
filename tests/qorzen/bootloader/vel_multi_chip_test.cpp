/*
 * Drives VELMultiChipCommunication against a simulated device on which two simulators listen at
 * once: one answers the application's update commands, the other the VEL bootloader protocol. A
 * test opens the protocol for a ChipInfo, flashes a package built in memory and compares the
 * commands and data the simulators recorded with what the image calls for. The simulators live as
 * long as the test and their records add up, so later checks use totals or a count taken
 * beforehand. The components are configured before the model opens, and the bootloader simulator
 * comes last.
 */
#include "qorzen/bootloader/timing.h"
#include "qorzen/bootloader/vel_multi_chip_communication.h"
#include "sim/memory_package.h"
#include "sim/simulated_update_responder.h"
#include "sim/simulated_vel_bootloader.h"
#include "sim/test_device.h"
#include "sim/zip_archive.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Bootloader::VELMultiChipCommunication;

// A KXF component and a zipped one, both among the device's components.
const ChipInfo Usb{ChipID::VELBrontal_USB_ZCHIP, true, "USB ZCHIP", "usb_kxf", 2, 0, {}};
// Two package entries make up this image, and their order here is the order in which the parts are
// joined.
const ChipInfo Zipped{ChipID::VELBrontal_ZCHIP, true, "ZCHIP", "zchip_p1", 1, 1,
                      {"zchip_p1", "zchip_p2"}};

class VELMultiChip : public ::testing::Test {
protected:
    void SetUp() override {
        // The timing is set through static calls and outlives the fixture, so TearDown has to
        // reset it.
        Bootloader::Timing::Set(0.01, 100ms);
        sim->configure([](DeviceState& s) {
            s.components = {{true, 3, 0, 88, 0x01020304, 0}, {true, 5, 0, 89, 0x01020304, 0}};
        });
        model->answers.componentVersions = true;
        ASSERT_TRUE(model->open());
        model->suppressDisconnects();
        responder =
            std::make_unique<SimulatedUpdateResponder>(sim, SimulatedUpdateResponder::Setup{});
        // Both simulators take their serial from the same device state, so the application and the
        // bootloader present one device.
        responder->configure([&](auto& s) { s.serial = sim->state().serial; });
        SimulatedVELBootloader::Setup vel;
        vel.passThrough = true;
        vel.serial = sim->state().serial;
        boot = std::make_unique<SimulatedVELBootloader>(sim, vel, true);
    }
    void TearDown() override { Bootloader::Timing::Reset(); }

    Device::OpenStatusHandler recorder() {
        // The fraction is dropped and the answer is Continue whatever is reported, so the handler
        // never stops a transfer. It captures this and must not outlive the fixture.
        return [this](Device::OpenStatusType type, const std::string& text, std::optional<double>) {
            reports.emplace_back(type, text);
            return Device::OpenDirective::Continue;
        };
    }
    std::vector<uint8_t> updateCodes() const {
        std::vector<uint8_t> codes;
        for (const auto& u : responder->updates())
            codes.push_back(u.code);
        return codes;
    }
    // Joins the block contents in the order the responder returns them, so a comparison does not
    // depend on how the transfer cuts the image into blocks.
    Bytes dataSent() const {
        Bytes all;
        for (const auto& [value, block] : responder->blocks())
            all.insert(all.end(), block.begin(), block.end());
        return all;
    }

    // The model's initializer uses sim, so sim is declared first. Destruction runs in reverse and
    // takes both simulators away before the model.
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::VELBrontal, sim);
    std::unique_ptr<SimulatedUpdateResponder> responder;
    std::unique_ptr<SimulatedVELBootloader> boot;
    std::vector<std::pair<Device::OpenStatusType, std::string>> reports;
};

TEST_F(VELMultiChip, OpenFindsTheComponent) {
    const ChipInfo absent{ChipID::VELBrontal_USB_ZCHIP_Z7010, false, "USB ZCHIP", "x", 2, 0, {}};
    // Opening for a component the device does not have must fail without a byte on the wire.
    const size_t before = sim->received().size();
    VELMultiChipCommunication missing(*model, absent, true);
    EXPECT_FALSE(missing.open());
    EXPECT_EQ(missing.application(), nullptr);
    EXPECT_EQ(sim->received().size(), before);

    VELMultiChipCommunication usb(*model, Usb, true);
    ASSERT_TRUE(usb.open());
    EXPECT_TRUE(usb.isOpen());
    ASSERT_NE(usb.application(), nullptr);
    // The failed open sent nothing, so this single probe belongs to usb.open().
    EXPECT_EQ(boot->probes(), 1);
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
    // The component's target byte addresses every update command.
    MemoryPackage package({{Usb.imageName, {{2, 5}, KXFImage(0x21, 88, {{0x100, Bytes(64, 7)}})}}});
    ASSERT_TRUE(usb.flash(package, recorder()));
    const auto updates = responder->updates();
    ASSERT_FALSE(updates.empty());
    // 3 is the second value of the first component in SetUp; the 88 in the image is its fourth.
    for (const auto& u : updates)
        EXPECT_EQ(u.target, 3);
    EXPECT_EQ(dataSent(), Bytes(64, 7));
    EXPECT_TRUE(usb.close());
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
}

TEST_F(VELMultiChip, HandshakeThroughTheApplicationOrTheBootloader) {
    const MemoryPackage package(
        {{Usb.imageName, {{2, 5}, KXFImage(0x21, 88, {{0x100, Bytes(16, 1)}})}}});
    // Not required: nothing is sent for it.
    {
        VELMultiChipCommunication usb(*model, Usb, false);
        ASSERT_TRUE(usb.open());
        EXPECT_TRUE(usb.authenticate());
        EXPECT_EQ(responder->handshakes(), 0u);
    }
    // The application answers.
    {
        VELMultiChipCommunication usb(*model, Usb, true);
        ASSERT_TRUE(usb.open());
        EXPECT_TRUE(usb.authenticate());
        EXPECT_EQ(responder->handshakes(), 1u);
        EXPECT_TRUE(boot->types().empty());
    }
    // It does not; the first link check times out, the second and the VEL
    // handshake succeed, and the reads run again for the transfer.
    responder->configure([](auto& s) { s.handshakeLength = 8; });
    boot->configure([](auto& s) { s.silentLinkChecks = 1; });
    VELMultiChipCommunication usb(*model, Usb, true);
    ASSERT_TRUE(usb.open());
    ASSERT_TRUE(usb.flash(package, recorder()));
    // The counter spans the whole test: one handshake from the block above and one from this
    // flash.
    EXPECT_EQ(responder->handshakes(), 2u);
    // A link check is two requests of type 10 with different patterns. The unanswered first one is
    // repeated, which makes three, and type 9 is the handshake.
    EXPECT_EQ(boot->types(), (std::vector<uint8_t>{10, 10, 10, 9}));
    EXPECT_FALSE(model->getCommunication()->readsArePaused());
    EXPECT_EQ(dataSent(), Bytes(16, 1));
    // Both fail: no transfer.
    boot->configure([](auto& s) { s.handshakeBitOff = true; });
    // The application's short handshake answer is still configured, so now both ways fail. The
    // updates of the earlier flash are counted first to show that none is added.
    const size_t updates = responder->updates().size();
    EXPECT_FALSE(usb.flash(package, recorder()));
    EXPECT_EQ(responder->updates().size(), updates);
}

// The version check, code 9, goes out before an image is refused, so a refusal still leaves
// exactly that one command. Product 0x21 or 41 passes together with chip 88; a wrong product, a
// wrong chip or a body without a sector does not.
TEST_F(VELMultiChip, ImageChecks) {
    const struct {
        const char* what;
        Bytes image;
        bool flashes;
    } cases[] = {
        {"an SFP module image of this chip", KXFImage(41, 88, {{0, Bytes(8, 2)}}), true},
        {"another product", KXFImage(0x22, 88, {{0, Bytes(8, 2)}}), false},
        {"another chip", KXFImage(0x21, 89, {{0, Bytes(8, 2)}}), false},
        {"no sector",
         [] {
             Bytes b = KXFImage(0x21, 88, {});
             // Four zero bytes give the image a body that is not empty yet holds no sector.
             b.resize(b.size() + 4, 0);
             return b;
         }(),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MemoryPackage package({{Usb.imageName, {{2, 5}, c.image}}});
        VELMultiChipCommunication usb(*model, Usb, false);
        ASSERT_TRUE(usb.open());
        // One responder serves the whole loop, so the commands of this case are those after this
        // index.
        const size_t before = responder->updates().size();
        EXPECT_EQ(usb.flash(package, recorder()), c.flashes);
        const auto codes = updateCodes();
        const std::vector<uint8_t> after(codes.begin() + static_cast<std::ptrdiff_t>(before),
                                         codes.end());
        if (c.flashes) {
            EXPECT_EQ(after.back(), 7); // finalized
        } else {
            EXPECT_EQ(after, std::vector<uint8_t>{9}); // only the version check
        }
    }
}

TEST_F(VELMultiChip, ARejectedVersionIsReported) {
    // A negative answer to the version check ends the flash with a single Failure report, no
    // Progress before it and no command after code 9.
    responder->configure([](auto& s) { s.answers[9] = -1; });
    const MemoryPackage package(
        {{Usb.imageName, {{2, 5}, KXFImage(0x21, 88, {{0x100, Bytes(16, 1)}})}}});
    VELMultiChipCommunication usb(*model, Usb, false);
    ASSERT_TRUE(usb.open());
    EXPECT_FALSE(usb.flash(package, recorder()));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, Device::OpenStatusType::Failure);
    EXPECT_EQ(updateCodes(), std::vector<uint8_t>{9});
}

TEST_F(VELMultiChip, ZipPartsGoAsOneImage) {
    // Different fill bytes make a swapped or missing part visible: 3000 bytes of 0x31, then 1500
    // of 0x32.
    const Bytes one(3000, 0x31), two(1500, 0x32);
    const MemoryPackage package(
        {{"zchip_p1", {{3, 1}, ZipOf(one)}}, {"zchip_p2", {{3, 1}, ZipOf(two)}}});
    VELMultiChipCommunication z(*model, Zipped, false);
    ASSERT_TRUE(z.open());
    ASSERT_TRUE(z.flash(package, recorder()));
    Bytes expected = one;
    expected.insert(expected.end(), two.begin(), two.end());
    EXPECT_EQ(dataSent(), expected);
    // 5 is the target byte of the second component in SetUp.
    for (const auto& u : responder->updates())
        EXPECT_EQ(u.target, 5);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().first, Device::OpenStatusType::Progress);
}

TEST_F(VELMultiChip, RebootThenPause) {
    VELMultiChipCommunication usb(*model, Usb, false);
    EXPECT_FALSE(usb.enterApplication()); // not opened
    ASSERT_TRUE(usb.open());
    const auto took = Timed([&] { EXPECT_TRUE(usb.enterApplication()); });
    // One reboot in total: the call refused before open must not have sent any.
    EXPECT_EQ(responder->reboots(), 1);
    // enterApplication itself blocks for the pause. The bound goes through Timing::Of so that it
    // follows the timing set in SetUp.
    EXPECT_GE(took, Bootloader::Timing::Of(5000ms));
}

} // namespace
