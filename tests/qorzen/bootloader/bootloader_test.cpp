/*
 * Drives the update logic of the Bootloader namespace, and the Extension that starts it, against a
 * scripted model and a simulated device. The fixture installs a factory that gives the driver a
 * RecordingProtocol for Application phases; the protocol and the model's reconnect write to one
 * shared list, so a single comparison checks both which steps ran and their order. Commands that
 * go to the device itself are looked up in the simulator's frames instead. Factory, timing scale
 * and wait observer are process-wide, so each is taken back when its test or case ends.
 */
#include "qorzen/bootloader/bootloader.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/bootloader/kxf.h"
#include "qorzen/bootloader/timing.h"
#include "sim/memory_package.h"
#include "sim/simulated_update_responder.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <mutex>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Calls = std::vector<std::string>;

constexpr auto A = ChipID::ONYX3_ZCHIP;   // 82
constexpr auto B = ChipID::ONYX3_SCHIP;   // 91
constexpr auto C = ChipID::VELHolm_MCHIP; // 84, flashed with a VEL protocol

// The decimal form of the chip identifier, as it appears in recorded calls such as "flash 82".
std::string Id(ChipID id) {
    return std::to_string(static_cast<int>(id));
}

// A model whose version reports and reconnects are scripted.
class ScriptedModel : public TestDevice {
public:
    // This table ties each chip to the name of its image in a package. The order matters:
    // RequiresUpdateComparesMajorAndMinorOfReportedChips changes the third entry by its index.
    explicit ScriptedModel(std::shared_ptr<SimulatedDevice> sim)
        : TestDevice(DeviceType::ONYX3, sim) {
        answers.chips = {ChipInfo{A, true, "ZCHIP", "a_image"},
                         ChipInfo{B, true, "SCHIP", "b_image"},
                         ChipInfo{C, true, "MCHIP", "c_image"}};
    }
    std::vector<VersionReport> getChipVersions(bool) override { return reports; }
    // Records the timeout as received, which is already scaled, so expected lists have to build
    // the text with Timing::Of. The second duration is not recorded.
    bool reconnect(std::chrono::milliseconds timeout, std::chrono::milliseconds) override {
        calls->push_back("reconnect " + std::to_string(timeout.count()));
        return reconnectResult;
    }

    std::vector<VersionReport> reports;
    bool reconnectResult = true;
    // Shared with the protocols the factory makes, which puts reconnects and protocol steps into
    // one sequence. Tests clear the list in place and must not replace the pointer while a
    // protocol holds it.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

// Records what the driver asks of a protocol and answers as scripted: a
// step named in `failing` ("flash 82") gives false.
class RecordingProtocol : public Bootloader::Communication {
public:
    // `failing` is copied when the protocol is made, so a change to the fixture's set affects only
    // protocols created later. The parameters hide the members of the same name in the
    // initializers.
    RecordingProtocol(Device& device, ChipID chip, std::shared_ptr<Calls> calls,
                      std::set<std::string> failing, bool finalization)
        : Communication(device), chip(Id(chip)), calls(std::move(calls)),
          failing(std::move(failing)), finalization(finalization) {}

    bool enterApplication() override { return step("enterApplication"); }
    bool hasFinalizationStep() const override { return finalization; }
    bool finalize() override { return step("finalize"); }
    // Ignores the package and the callback: with this protocol a flash step reports no progress,
    // which the check for exactly one report in the recipe test relies on.
    bool flash(const Bootloader::FWRepo&, const Bootloader::StatusCallback&) override {
        return step("flash");
    }
    bool open() override { return step("open"); }
    bool close() override { return step("close"); }
    bool isOpen() override { return true; }

private:
    // The call is recorded before its result is decided, so a failing step still shows up in the
    // list. The step "flash" on chip 82 becomes "flash 82", the form used in `failing`.
    bool step(const std::string& what) {
        const std::string call = what + " " + chip;
        calls->push_back(call);
        return !failing.count(call);
    }

    std::string chip;
    std::shared_ptr<Calls> calls;
    std::set<std::string> failing;
    bool finalization;
};

class UpdateDriver : public ::testing::Test {
protected:
    void SetUp() override {
        Bootloader::Timing::Set(0.01, 20ms);
        model = std::make_shared<ScriptedModel>(sim);
        // After the model, whose own status answers it replaces.
        responder =
            std::make_unique<SimulatedUpdateResponder>(sim, SimulatedUpdateResponder::Setup{});
        ASSERT_TRUE(model->open());
        // The lambda reads `failing` and `finalization` when a protocol is requested, so a test
        // can change them between updates without installing the factory again.
        Bootloader::setCommunicationFactory(
            [this](Device& device, const FlashPhase& phase,
                   const ChipInfo& info) -> std::unique_ptr<Bootloader::Communication> {
                // Other protocol kinds go to the real lookup. RecipesThatCannotRun needs this to
                // see an unknown kind turned down.
                if (phase.communication != BootloaderCommunication::Application)
                    return Bootloader::getCommunication(device, phase, info);
                return std::make_unique<RecordingProtocol>(device, info.id, model->calls, failing,
                                                           finalization);
            });
    }
    void TearDown() override {
        // The installed factory captures the fixture and would be left with a dangling pointer
        // once the test object is gone.
        Bootloader::setCommunicationFactory({});
        Bootloader::Timing::Reset();
        // The driver's thread stops before the responder it calls goes.
        if (model)
            model->close();
    }

    // Drops the text and keeps type and fraction. It answers Continue to questions as well, so an
    // update run with it is not stopped by the handler.
    Device::OpenStatusHandler handler() {
        return [this](Device::OpenStatusType type, const std::string&, std::optional<double> p) {
            reports.emplace_back(type, p);
            return Device::OpenDirective::Continue;
        };
    }
    // Frames reach the device on the driver's write thread: a while.
    bool sent(Command cmd) const {
        return Eventually(
            [&] {
                // One snapshot supplies both iterators, so frames added meanwhile by the write
                // thread cannot upset the search. A command that is never sent is reported as
                // missing only when the 500 ms are over.
                const auto frames = sim->frames();
                return std::any_of(frames.begin(), frames.end(),
                                   [cmd](const HostFrame& f) { return f.command() == cmd; });
            },
            500ms);
    }

    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    // Created in SetUp and not here, because the responder has to be attached after it.
    std::shared_ptr<ScriptedModel> model;
    std::unique_ptr<SimulatedUpdateResponder> responder;
    std::set<std::string> failing;
    bool finalization = true;
    std::vector<std::pair<Device::OpenStatusType, std::optional<double>>> reports;
};

// Finalize is given for A only and the return to the application for B only, so the recorded calls
// show to which chip a phase belongs. The waits of 0 and -5 ms have to pass without failing or
// stopping the recipe.
BootloaderPipeline TwoChips() {
    BootloaderPipeline recipe;
    recipe.add<EnterBootloaderPhase>()
        .add<FlashPhase>(A, BootloaderCommunication::Application)
        .add<FlashPhase>(B, BootloaderCommunication::Application)
        .add<FinalizePhase>(A)
        .add<EnterApplicationPhase>(B)
        .add<WaitPhase>(0ms)
        .add<WaitPhase>(-5ms)
        .add<ReconnectPhase>();
    return recipe;
}

TEST_F(UpdateDriver, WalksTheRecipeAsPackageVersionsAndFlagsDecide) {
    const MemoryPackage both({{"a_image", {{2, 1}, {}}}, {"b_image", {{3, 0}, {}}}});
    const MemoryPackage onlyB({{"b_image", {{3, 0}, {}}}});
    const MemoryPackage none;
    // A's last two version numbers are 9 and 9, yet the case named "same major and minor" flashes
    // nothing: only the first two numbers count.
    const std::vector<VersionReport> same{{A, "ZCHIP", 2, 1, 9, 9}, {B, "SCHIP", 3, 0}};
    // Only A differs from the package, 2.0 against 2.1, so only A's phases may run. B's return to
    // the application is left out too, as B was not flashed.
    const std::vector<VersionReport> older{{A, "ZCHIP", 2, 0}, {B, "SCHIP", 3, 0}};
    // Each phase opens and closes the protocol for itself, so a chip with both a flash and a
    // finalize phase is opened twice.
    const Calls flashA{"open 82", "flash 82", "close 82"};
    const Calls flashB{"open 91", "flash 91", "close 91"};
    const Calls finalA{"open 82", "finalize 82", "close 82"};
    const Calls enterB{"open 91", "enterApplication 91", "close 91"};
    // The reconnects of entering the bootloader and of the recipe's last phase.
    const std::string enter =
        "reconnect " + std::to_string(Bootloader::Timing::Of(30000ms).count());
    const std::string last = "reconnect " + std::to_string(Bootloader::Timing::Of(60000ms).count());
    // Builds an expected list: the reconnect after entering the bootloader, unless the device is
    // already there, then the given steps, then the final reconnect. `done` is false for a recipe
    // that breaks off, since the phases after the failing one do not run.
    auto cat = [&](bool inBootloader, std::initializer_list<Calls> parts, bool done = true) {
        Calls out;
        if (!inBootloader)
            out.push_back(enter);
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        if (done)
            out.push_back(last);
        return out;
    };

    // When no chip needs flashing, the update still enters the bootloader, reconnects and
    // succeeds, but skips the connection check. A chip in the package without a reported version
    // is flashed, as there is nothing to compare.
    const struct {
        const char* what;
        const MemoryPackage* package;
        std::vector<VersionReport> reports;
        bool alwaysFlash, inBootloader, force;
        // Matched against the full call text. After a failed open or flash no close is recorded,
        // and a failed close fails the update even though the flash went through.
        std::set<std::string> failing;
        bool result;
        Calls calls;
        bool verified; // the connection check ran
    } cases[] = {
        {"nothing covered", &none, same, false, false, false, {}, true, cat(false, {}), false},
        {"same major and minor", &both, same, false, false, false, {}, true, cat(false, {}), false},
        {"forced",
         &both,
         same,
         false,
         false,
         true,
         {},
         true,
         cat(false, {flashA, flashB, finalA, enterB}),
         true},
        {"always flash",
         &both,
         same,
         true,
         false,
         false,
         {},
         true,
         cat(false, {flashA, flashB, finalA, enterB}),
         true},
        {"older minor, in bootloader",
         &both,
         older,
         false,
         true,
         false,
         {},
         true,
         cat(true, {flashA, finalA}),
         true},
        {"no reported versions",
         &onlyB,
         {},
         false,
         false,
         false,
         {},
         true,
         cat(false, {flashB, enterB}),
         true},
        {"open fails",
         &both,
         older,
         false,
         false,
         false,
         {"open 82"},
         false,
         cat(false, {{"open 82"}}, false),
         false},
        {"flash fails",
         &both,
         older,
         false,
         false,
         false,
         {"flash 82"},
         false,
         cat(false, {{"open 82", "flash 82"}}, false),
         false},
        {"close fails",
         &both,
         older,
         false,
         false,
         false,
         {"close 82"},
         false,
         cat(false, {flashA}, false),
         false},
        {"finalize fails",
         &both,
         older,
         false,
         false,
         false,
         {"finalize 82"},
         false,
         cat(false, {flashA, {"open 82", "finalize 82"}}, false),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The recipe is built anew for each case, so an AlwaysFlash setting from one case does not
        // reach the next.
        model->answers.bootloader = TwoChips();
        if (c.alwaysFlash)
            model->answers.bootloader.settings[BootloaderSetting::AlwaysFlash] = true;
        model->reports = c.reports;
        model->calls->clear();
        failing = c.failing;
        reports.clear();
        // Frames from the case before would otherwise satisfy the two searches for sent commands
        // below.
        sim->clearRecords();
        EXPECT_EQ(Bootloader::update(*model, *c.package, handler(), c.inBootloader, c.force),
                  c.result);
        EXPECT_EQ(*model->calls, c.calls);
        EXPECT_EQ(sent(Command::EnterBootloader), !c.inBootloader);
        // This command belongs to the connection check, so its presence shows whether the check
        // ran. It must be absent both after a failure and when nothing was flashed.
        EXPECT_EQ(sent(Command::EnableNetworkCommunication), c.verified);
        if (c.result && !c.verified) {
            // exitBootloader's one report, without a fraction.
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].first, Device::OpenStatusType::Progress);
            EXPECT_FALSE(reports[0].second);
        }
    }
}

TEST_F(UpdateDriver, RecipesThatCannotRun) {
    const MemoryPackage package({{"a_image", {{2, 1}, {}}}, {"c_image", {{1, 0}, {}}}});
    // Apart from the last row, these recipes fail before a protocol is opened, so the list of
    // calls stays empty. In the last one the flash has already been done when the reconnect fails,
    // and the update still counts as failed.
    const struct {
        const char* what;
        BootloaderPipeline recipe;
        bool reconnects;
        Calls calls;
    } cases[] = {
        {"no recipe", {}, true, {}},
        {"a chip missing from the table",
         BootloaderPipeline{}.add<FlashPhase>(ChipID::ONYX2_Core,
                                              BootloaderCommunication::Application),
         true,
         {}},
        {"a protocol kind above 5",
         BootloaderPipeline{}.add<FlashPhase>(C, static_cast<BootloaderCommunication>(6)),
         true,
         {}},
        {"finalize without a flash phase", BootloaderPipeline{}.add<FinalizePhase>(A), true, {}},
        {"a failed reconnect",
         BootloaderPipeline{}
             .add<FlashPhase>(A, BootloaderCommunication::Application)
             .add<ReconnectPhase>(),
         false,
         {"open 82", "flash 82", "close 82",
          "reconnect " + std::to_string(Bootloader::Timing::Of(60000ms).count())}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        model->answers.bootloader = c.recipe;
        model->reconnectResult = c.reconnects;
        model->calls->clear();
        // Version 1.0 is older than the packaged 2.1, so the flash phase for A is really carried
        // out and not skipped.
        model->reports = {{A, "ZCHIP", 1, 0}};
        sim->clearRecords();
        EXPECT_FALSE(Bootloader::update(*model, package, handler(), false, false));
        EXPECT_EQ(*model->calls, c.calls);
        EXPECT_FALSE(sent(Command::EnableNetworkCommunication));
    }
    // A finalize step the protocol does not have is skipped, not failed.
    finalization = false;
    model->answers.bootloader = BootloaderPipeline{}
                                    .add<FlashPhase>(A, BootloaderCommunication::Application)
                                    .add<FinalizePhase>(A);
    model->calls->clear();
    // Success without "finalize 82" in the list: the driver asks hasFinalizationStep and leaves
    // the phase out, without opening the protocol a second time.
    EXPECT_TRUE(Bootloader::update(*model, package, handler(), true, false));
    EXPECT_EQ(*model->calls, (Calls{"open 82", "flash 82", "close 82"}));
}

// The window in which the device must report back, as it runs (400 ms at
// 8 %): a device silent for less is seen, one silent for longer fails the
// check when the window ends, not later.
TEST_F(UpdateDriver, TheVerifyWindowEndsAtItsLength) {
    // The window is 5 s x 0.08 = 400 ms. For the silent device the upper bound is the 650 ms after
    // which it would speak again, so a check that waited for it would be too late.
    const struct {
        const char* what;
        std::chrono::milliseconds silent;
        bool result;
        std::chrono::milliseconds atLeast, below;
    } cases[] = {
        {"back just inside the window", 150ms, true, 150ms, 2000ms},
        {"back just after the window", 650ms, false, 400ms, 650ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bootloader::Timing::Set(0.08, 20ms);
        // The silence begins with the command that enables communication, so it falls inside the
        // window being measured.
        responder->configure([&](auto& s) { s.silentAfterEnable = c.silent; });
        const auto took =
            Timed([&] { EXPECT_EQ(Bootloader::verifyConnection(*model, handler()), c.result); });
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
    }
}

TEST_F(UpdateDriver, VerificationFollowsTheCommunicationFlag) {
    // A flag that lags is not an error as long as it follows within the window. Without status
    // reports the check has nothing to see and must fail.
    const struct {
        const char* what;
        bool reports;
        int lagging;
        bool result;
    } cases[] = {
        {"the flag follows at once", true, 0, true},
        {"the flag lags behind", true, 2, true},
        {"no report at all", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        responder->configure([&](auto& s) {
            s.statusReports = c.reports;
            s.lagging = c.lagging;
        });
        reports.clear();
        // Each watch of the flag is a 5 s window of 100 ms waits, observed
        // by their shipped lengths (a run of waits shown once).
        std::mutex lock;
        std::vector<long long> waits;
        // Equal waits in a row are stored once, because the number of 100 ms waits depends on when
        // the reports arrive. A watch with three of them and one with ten both give 5000, 100.
        Bootloader::Timing::Observe([&](std::chrono::milliseconds shipped) {
            std::lock_guard guard(lock);
            if (waits.empty() || waits.back() != shipped.count())
                waits.push_back(shipped.count());
        });
        EXPECT_EQ(Bootloader::verifyConnection(*model, handler()), c.result);
        Bootloader::Timing::Observe({});
        // A successful check watches the flag twice, one after the other. When the first watch
        // runs out the check ends, so the second pair is missing.
        const std::vector<long long> watched = c.result
                                                   ? std::vector<long long>{5000, 100, 5000, 100}
                                                   : std::vector<long long>{5000, 100};
        EXPECT_EQ(waits, watched);
        // Has to be fatal: back() on an empty vector below would be undefined.
        ASSERT_FALSE(reports.empty());
        if (c.result) {
            // A check that succeeds must end on exactly 1.0 and pass through exactly 0.5 on the
            // way.
            EXPECT_EQ(reports.back().second, 1.0);
            const auto half = std::find(
                reports.begin(), reports.end(),
                std::make_pair(Device::OpenStatusType::Progress, std::optional<double>(0.5)));
            EXPECT_NE(half, reports.end());
            // Fractions never go back.
            double last = 0;
            for (const auto& [type, fraction] : reports) {
                // While the check succeeds, no report may come without a fraction. The fatal form
                // also protects the dereference on the next line.
                ASSERT_TRUE(fraction);
                EXPECT_GE(*fraction, last);
                last = *fraction;
            }
        } else {
            EXPECT_EQ(reports.back().first, Device::OpenStatusType::Failure);
        }
    }
    // The frames of the three cases are read together, as the records are not cleared in between.
    // The two LED states compared below are the first ones sent, so they come from the first case.
    const auto frames = sim->frames();
    std::vector<std::vector<uint8_t>> leds;
    // The LED state travels on the device network: 00 06 state.
    for (const auto& f : frames)
        if (f.netId == Network::NetID::Device && f.payload.size() == 3 && f.payload[1] == 0x06)
            leds.push_back(f.payload);
    // Guards the two index accesses that follow.
    ASSERT_GE(leds.size(), 2u);
    EXPECT_EQ(leds[0], (std::vector<uint8_t>{0, 6, 0x10}));
    EXPECT_EQ(leds[1], (std::vector<uint8_t>{0, 6, 0x04}));
    // A closed link cannot be checked.
    model->close();
    // The link is closed, so the check has to return false without a device to talk to.
    EXPECT_FALSE(Bootloader::verifyConnection(*model, handler()));
}

TEST_F(UpdateDriver, RequiresUpdateComparesMajorAndMinorOfReportedChips) {
    // The third entry is C. Without an application version it is left out of the comparison, so a
    // report of 1.0 against a packaged 2.0 still requires no update.
    model->answers.chips[2].hasAppVersion = false;
    const struct {
        std::vector<VersionReport> reports;
        // Given to both the A and the C image, so the outcome depends only on which chip was
        // reported.
        DeviceAppVersion packaged;
        // The test is for a difference, not for a newer package: 2.1 on the chip and 1.9 in the
        // package also require an update. With no report the answer is false, whereas update()
        // flashes a chip whose version is unknown.
        bool required;
    } cases[] = {
        {{{A, "ZCHIP", 2, 1, 7, 7}}, {2, 1}, false}, {{{A, "ZCHIP", 2, 1}}, {2, 2}, true},
        {{{A, "ZCHIP", 2, 1}}, {1, 9}, true},                             // older counts too
        {{{A, "ZCHIP", 3, 1}}, {2, 1}, true},        {{}, {9, 9}, false}, // nothing reported
        {{{C, "MCHIP", 1, 0}}, {2, 0}, false}, // a chip without an application version
    };
    for (const auto& c : cases) {
        model->reports = c.reports;
        const MemoryPackage package({{"a_image", {c.packaged, {}}}, {"c_image", {c.packaged, {}}}});
        EXPECT_EQ(Bootloader::requiresUpdate(*model, package), c.required);
    }
    model->reports = {{A, "ZCHIP", 2, 1}};
    // A reported chip without an image in the package gives no reason to update.
    EXPECT_FALSE(Bootloader::requiresUpdate(*model, MemoryPackage{}));
}

TEST(BootloaderSFPSets, ChipsAndImagesOfSFPModules) {
    Bootloader::Chip chip;
    // isSFPChip is asked with only the identifier filled in, so the answer cannot rest on the
    // chip's names or version.
    chip.info.id = ChipID::SFP_BRISK;
    EXPECT_TRUE(Bootloader::isSFPChip(chip));
    chip.info.id = ChipID::ONYX3_ZCHIP;
    EXPECT_FALSE(Bootloader::isSFPChip(chip));
    // The image is judged by its product number, the first argument of KXFImage: 52 and 41 belong
    // to SFP modules, 54 does not. The chip number is 1 in each image, so it cannot explain the
    // difference.
    for (auto [product, sfp] : {std::pair{52, true}, std::pair{54, false}, std::pair{41, true}}) {
        Bootloader::KXF image;
        ASSERT_TRUE(image.load(KXFImage(static_cast<uint8_t>(product), 1, {{0, {1}}})));
        EXPECT_EQ(Bootloader::isSFPKXF(image), sfp) << product;
    }
}

// Adds nothing to the fixture; it gives the tests of the extension a suite name of their own.
class OpenExtension : public UpdateDriver {};

TEST_F(OpenExtension, FlagsPackageAndAnswersDecide) {
    using T = Device::OpenStatusType;
    using D = Device::OpenDirective;
    model->answers.bootloader =
        BootloaderPipeline{}.add<FlashPhase>(A, BootloaderCommunication::Application);
    // Equal to `matching` and older than `newer`, so the choice of package decides whether opening
    // the device has a reason to ask.
    model->reports = {{A, "ZCHIP", 2, 1}};
    const MemoryPackage matching({{"a_image", {{2, 1}, {}}}});
    const MemoryPackage newer({{"a_image", {{2, 2}, {}}}});
    const Calls flashed{"open 82", "flash 82", "close 82"};
    enum class Hook { Open, Dead };
    // On open, flag 1 suppresses the update and flag 2 asks even for a matching version. On a dead
    // device, flag 1 alone leads to the recovery question, while 0 and 3 flash without asking.
    const struct {
        const char* what;
        Hook hook;
        Device::OpenFlags flags;
        const MemoryPackage* package;
        bool recipe;
        // Used only if a question comes. The rows for flags 0 and 3 on a dead device set Stop and
        // still flash, which shows that nobody was asked.
        D answer;
        // SkipUpdate lets an open go on but fails a recovery, since a dead device that is not
        // flashed remains unusable. A missing package is likewise fine on open and a failure on a
        // dead device, while a model without a recipe passes in both hooks.
        bool result;
        std::vector<T> questions;
        Calls calls;
    } cases[] = {
        {"open, flags 1", Hook::Open, 1, &newer, true, D::Continue, true, {}, {}},
        {"open, matching", Hook::Open, 0, &matching, true, D::Continue, true, {}, {}},
        {"open, newer, go on",
         Hook::Open,
         0,
         &newer,
         true,
         D::Continue,
         true,
         {T::UpdateQuestion},
         flashed},
        {"open, newer, stop", Hook::Open, 0, &newer, true, D::Stop, false, {T::UpdateQuestion}, {}},
        {"open, newer, skip",
         Hook::Open,
         0,
         &newer,
         true,
         D::SkipUpdate,
         true,
         {T::UpdateQuestion},
         {}},
        {"open, forced over a match",
         Hook::Open,
         2,
         &matching,
         true,
         D::Continue,
         true,
         {T::UpdateQuestion},
         flashed},
        {"open, no package", Hook::Open, 2, nullptr, true, D::Continue, true, {}, {}},
        {"open, no recipe", Hook::Open, 2, &newer, false, D::Continue, true, {}, {}},
        {"dead, flags 1, go on",
         Hook::Dead,
         1,
         &matching,
         true,
         D::Continue,
         true,
         {T::RecoveryQuestion},
         flashed},
        {"dead, flags 1, stop",
         Hook::Dead,
         1,
         &matching,
         true,
         D::Stop,
         false,
         {T::RecoveryQuestion},
         {}},
        {"dead, flags 1, skip",
         Hook::Dead,
         1,
         &matching,
         true,
         D::SkipUpdate,
         false,
         {T::RecoveryQuestion},
         {}},
        {"dead, flags 0", Hook::Dead, 0, &matching, true, D::Stop, true, {}, flashed},
        {"dead, flags 3", Hook::Dead, 3, &matching, true, D::Stop, true, {}, flashed},
        {"dead, no package", Hook::Dead, 1, nullptr, true, D::Continue, false, {}, {}},
        {"dead, no recipe", Hook::Dead, 1, nullptr, false, D::Continue, true, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new extension for each case: in the rows without a package, setGenericData is not
        // called, so nothing may remain from the row before.
        Bootloader::Extension extension(*model);
        if (c.package)
            extension.setGenericData(new MemoryPackage(*c.package));
        model->answers.bootloader =
            c.recipe ? BootloaderPipeline{}.add<FlashPhase>(A, BootloaderCommunication::Application)
                     : BootloaderPipeline{};
        model->calls->clear();
        sim->clearRecords();
        std::vector<T> questions;
        const Device::OpenStatusHandler ask = [&](T type, const std::string& text,
                                                  std::optional<double> fraction) {
            // Only the two question types get the scripted answer. Progress reports are answered
            // with Continue, so a Stop or SkipUpdate row cannot end an update by way of an
            // ordinary report.
            if (type == T::UpdateQuestion || type == T::RecoveryQuestion) {
                questions.push_back(type);
                EXPECT_FALSE(text.empty());
                EXPECT_FALSE(fraction);
                return c.answer;
            }
            return D::Continue;
        };
        const bool result = c.hook == Hook::Open
                                ? extension.onDeviceOpen(c.flags, ask)
                                : extension.onDeviceCommunicationDead(c.flags, ask);
        EXPECT_EQ(result, c.result);
        // Compares the type and the number of questions, so asking twice would fail the case as
        // well.
        EXPECT_EQ(questions, c.questions);
        EXPECT_EQ(*model->calls, c.calls);
    }
}

TEST_F(OpenExtension, RecoveryLeavesOutEnterBootloaderAndASecondPackageReplacesTheFirst) {
    model->answers.bootloader = BootloaderPipeline{}.add<EnterBootloaderPhase>().add<FlashPhase>(
        A, BootloaderCommunication::Application);
    model->reports = {{A, "ZCHIP", 2, 1}};
    Bootloader::Extension extension(*model);
    EXPECT_STREQ(extension.getName(), "Bootloader");
    // The recipe flashes only A, which this package does not hold. The flash recorded further down
    // can therefore only come from the second package.
    extension.setGenericData(new MemoryPackage({{"b_image", {{1, 0}, {}}}}));
    extension.setGenericData(new MemoryPackage({{"a_image", {{2, 1}, {}}}}));
    // The handler is empty, which works because a forced recovery asks nothing.
    EXPECT_TRUE(extension.onDeviceCommunicationDead(Bootloader::ForceUpdate, {}));
    // Forced: the same version is flashed; the device is taken to be in
    // its bootloader already.
    EXPECT_EQ(*model->calls, (Calls{"open 82", "flash 82", "close 82"}));
    EXPECT_FALSE(sent(Command::EnterBootloader));
    // A null pointer removes the package, and getRepo() then returns null instead of the one set
    // before.
    extension.setGenericData(nullptr);
    EXPECT_EQ(extension.getRepo(), nullptr);
}

} // namespace
