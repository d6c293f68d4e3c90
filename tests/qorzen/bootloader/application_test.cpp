/*
 * Runs an Application protocol object against a simulated ONYX3 device whose firmware update
 * commands are answered by a scripted SimulatedUpdateResponder. A test scripts the responder with
 * configure, calls a method of Application, then compares the return value with what the responder
 * recorded and with the fractions reported on the way. The table tests on replies and waits build
 * a new device, model and responder for each case, because the outcome depends on what that device
 * has been told. Timing is shared by the whole process: the fixture scales it down before the
 * model opens, some tests set a scale of their own, and TearDown resets it.
 */
#include "qorzen/bootloader/application.h"
#include "qorzen/bootloader/timing.h"
#include "sim/memory_package.h"
#include "sim/simulated_update_responder.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <gtest/gtest.h>
#include <mutex>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Bootloader::Application;
using Update = Application::Update;
using Bytes = std::vector<uint8_t>;

// The third field is the text recorder() looks for in status messages, the fourth the key under
// which a package must hold this chip's image, as FlashesAKXFImage shows. The identifier goes out
// as the first header byte.
const ChipInfo Zchip{ChipID::ONYX3_ZCHIP, true, "ZCHIP", "onyx3_zchip"}; // 0x52

class ApplicationUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // The first argument is a factor on the shipped waits: at 0.08, for example, a wait of 5 s
        // runs as 400 ms. It has to be set before the calls whose waits it is to shorten.
        Bootloader::Timing::Set(0.01, 200ms);
        ASSERT_TRUE(model->open());
        responder.configure([&](auto& s) { s.serial = sim->state().serial; });
    }
    // Without the reset, the next test in the process would inherit this test's scale, including
    // the ones set inside test bodies.
    void TearDown() override {
        Bootloader::Timing::Reset();
        // The driver's thread stops before the responder it calls goes.
        model->close();
    }

    // The handler captures the fixture, so it must not outlive the test. It keeps the optional as
    // it comes, so a report without a fraction still takes a place in `progress`, and it always
    // lets the update go on.
    Device::OpenStatusHandler recorder() {
        return [this](Device::OpenStatusType type, const std::string& text,
                      std::optional<double> fraction) {
            EXPECT_EQ(type, Device::OpenStatusType::Progress);
            EXPECT_NE(text.find("ZCHIP"), std::string::npos);
            progress.push_back(fraction);
            return Device::OpenDirective::Continue;
        };
    }
    // Picks the recorded updates with one code and keeps their order. The codes used in these
    // tests are 0 for Data, 1 for Start, 6 for ValidateComponent and 7 for Finalize.
    std::vector<SimulatedUpdateResponder::Update> sent(uint8_t code) const {
        std::vector<SimulatedUpdateResponder::Update> out;
        for (const auto& u : responder.updates())
            if (u.code == code)
                out.push_back(u);
        return out;
    }

    // Must stay above `model` and `responder`: members are initialized in the order of
    // declaration, and both take this pointer in their initializers.
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::ONYX3, sim);
    SimulatedUpdateResponder responder{sim, {}};
    std::vector<std::optional<double>> progress;
};

// Pins the 14 header bytes: the chip at 0, the code at 4, the target at 5, then value and size as
// four bytes each, lowest byte first. So the value 0x01020304 travels as 4, 3, 2, 1.
TEST_F(ApplicationUpdate, HeaderOfAnUpdateCommand) {
    Application app(*model, Zchip, false, false);
    EXPECT_TRUE(app.finalize());
    const auto updates = responder.updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].header, (Bytes{0x52, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(updates[0].data.empty());
    // This finalize gets its final answer at once, so no poll for progress follows it. The pending
    // case is in the table of the next test.
    EXPECT_EQ(responder.polls(), 0u);
    // header() only builds the bytes, so the target and the byte order can be checked with values
    // that no real transfer here would use.
    app.setTarget(3);
    EXPECT_EQ(app.header(Update::Data, 0x01020304, 0x0A0B0C0D),
              (Bytes{0x52, 0, 0, 0, 0, 3, 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(ApplicationUpdate, RepliesPendingAnswersAndProgress) {
    using Setup = SimulatedUpdateResponder::Setup;
    // Each row gives one command and a device script. `polled` tells whether the device was asked
    // for progress, which is separate from whether a fraction came out: a poll can go unanswered
    // or bring a report that is dropped.
    const struct {
        const char* what;
        Update code;
        uint32_t size;
        std::function<void(Setup&)> device;
        bool result;
        bool polled;
        std::vector<double> fractions;
    } cases[] = {
        {"final at once",
         Update::Start,
         8000,
         [](Setup& s) {
             // `answers` maps an update code to the status of its reply. In this table 0 is final
             // success, -1 a refusal and -4 pending. Start is pending unless the script says
             // otherwise, which is why the next row sets only reports.
             s.answers = {{1, 0}};
         },
         true,
         false,
         {}},
        {"pending, two reports, final",
         Update::Start,
         8000,
         [](Setup& s) {
             // The counts are divided by the size of the command: 1000 / 8000 gives 0.125 and 4000
             // / 8000 gives 0.5.
             s.progress = {1000, 4000};
         },
         true,
         true,
         {0.125, 0.5}},
        {"refused",
         Update::Start,
         8000,
         [](Setup& s) {
             // A refusal ends the command with the first reply, so there is neither a poll nor a
             // fraction.
             s.answers = {{1, -1}};
         },
         false,
         false,
         {}},
        {"polls unanswered",
         Update::Start,
         8000,
         [](Setup& s) { s.silentPolls = true; },
         false,
         true,
         {}},
        {"a report of the wrong length is ignored",
         Update::Start,
         8000,
         [](Setup& s) {
             // The count would give 0.125 if it were read. The empty list of fractions shows that
             // the report is dropped because of its length, and with no final answer either the
             // command fails.
             s.progress = {1000};
             s.progressLength = 12;
             s.neverFinal = {1};
         },
         false,
         true,
         {}},
        // A pending answer without a count reports nothing done yet.
        {"a bare pending report counts as 0",
         Update::Start,
         8000,
         [](Setup& s) {
             // The middle report carries no count and gives 0.0 between 0.125 and 0.5. A progress
             // function must therefore accept a fraction that is lower than the one before.
             s.progress = {1000, 0, 4000};
             s.barePending = {1};
         },
         true,
         true,
         {0.125, 0.0, 0.5}},
        {"no final answer",
         Update::Start,
         8000,
         [](Setup& s) {
             // The fraction is passed on before the outcome is known, so a caller can see progress
             // from a command that then fails.
             s.progress = {1000};
             s.neverFinal = {1};
         },
         false,
         true,
         {0.125}},
        {"pending data gets its final",
         Update::Data,
         4,
         [](Setup& s) {
             // Data and ValidateComponent wait for the final answer without polling when they are
             // pending; Start and Finalize poll. That is why `polled` is false here although the
             // first reply was not final.
             s.answers = {{0, -4}};
         },
         true,
         false,
         {}},
        {"pending data without a final",
         Update::Data,
         4,
         [](Setup& s) {
             s.answers = {{0, -4}};
             s.neverFinal = {0};
         },
         false,
         false,
         {}},
        {"pending validation",
         Update::ValidateComponent,
         0,
         [](Setup& s) {
             s.answers = {{6, -4}};
         },
         true,
         false,
         {}},
        // A size of 0 gives no fraction to report.
        {"pending finalize reports against size 0",
         Update::Finalize,
         0,
         [](Setup& s) {
             // Finalize is polled like Start, but its size is 0, so the two reports must not lead
             // to a division: the command succeeds and the progress function is not called.
             s.answers = {{7, -4}};
             s.progress = {0, 0};
         },
         true,
         true,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device for each case keeps records and scripts from carrying over. The fixture's
        // own responder stays tied to the first device and plays no part in this loop.
        auto fresh = std::make_shared<SimulatedDevice>();
        sim = fresh;
        model = std::make_shared<TestDevice>(DeviceType::ONYX3, sim);
        ASSERT_TRUE(model->open());
        SimulatedUpdateResponder device{sim, {}};
        device.configure(c.device);
        Application app(*model, Zchip, false, false);
        std::vector<double> seen;
        EXPECT_EQ(app.sendCommand(
                      c.code, 0, c.size, [&](double f) { seen.push_back(f); }, 3000ms),
                  c.result);
        EXPECT_EQ(seen, c.fractions);
        EXPECT_EQ(device.polls() > 0, c.polled);
        // Without a progress function the poll still runs.
        if (c.polled && c.result) {
            // The progress function is empty here, and calling an empty std::function throws, so
            // sendCommand has to test it before use.
            EXPECT_TRUE(app.sendCommand(c.code, 0, c.size, {}, 3000ms));
        }
        // `device` is destroyed at the end of this pass, before the model is replaced, so the
        // model's thread has to be stopped here and not only in TearDown.
        model->close();
    }
}

// The wait for each progress report and the command's deadline are limits of
// their own: each is pinned with the other far off.
TEST_F(ApplicationUpdate, EachReportHasItsWaitInsideTheCommandsDeadline) {
    using Setup = SimulatedUpdateResponder::Setup;
    const struct {
        const char* what;
        double scale;                      // of the 5 s wait for a report
        std::chrono::milliseconds timeout; // the command's, scaled alike
        std::function<void(Setup&)> device;
        // Bounds on the measured time: `atLeast` is included, `below` is not. The upper one tells
        // which of the two limits ended the command.
        std::chrono::milliseconds atLeast, below;
    } cases[] = {
        // 200 ms for a report, 10 s for the command.
        {"a report that does not come ends the command at its wait", 0.04, 250000ms,
         [](Setup& s) {
             // One report, then silence. The report wait is 5 s x 0.04 = 200 ms and the deadline
             // 250 s x 0.04 = 10 s, so an end within 5 s can only come from the report wait.
             s.progress = {1000};
             s.neverFinal = {1};
         },
         0ms, 5000ms},
        // 1 s for a report, 500 ms for the command; a report every 50 ms.
        {"reports that keep coming end at the deadline", 0.2, 2500ms,
         [](Setup& s) {
             // A hundred reports 50 ms apart last 5 s, well past both the deadline of 2.5 s x 0.2
             // = 500 ms and the upper bound of 3 s. Only the deadline can end the command in time.
             s.progress = std::vector<uint32_t>(100, 1000);
             s.neverFinal = {1};
             s.reportDelay = 50ms;
         },
         500ms, 3000ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bootloader::Timing::Set(c.scale);
        auto fresh = std::make_shared<SimulatedDevice>();
        sim = fresh;
        model = std::make_shared<TestDevice>(DeviceType::ONYX3, sim);
        ASSERT_TRUE(model->open());
        SimulatedUpdateResponder device{sim, {}};
        device.configure(c.device);
        Application app(*model, Zchip, false, false);
        std::vector<double> seen;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(app.sendCommand(
            Update::Start, 0, 8000, [&](double f) { seen.push_back(f); }, c.timeout));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // At least one report got through, so the failure came from a limit and not from a refused
        // or unanswered command.
        EXPECT_FALSE(seen.empty());
        model->close();
    }
}

// The waits as they run, scaled to 8 %: a reply or a report that comes just
// inside its wait is taken, one that comes just after it fails the command,
// and a deadline ends the command at its length, not later. A wait made
// longer where it is used lets the late ones in or the deadline run on.
TEST_F(ApplicationUpdate, EachWaitEndsAtItsLength) {
    using Setup = SimulatedUpdateResponder::Setup;
    const struct {
        const char* what;
        Update code;
        std::chrono::milliseconds timeout; // shipped, scaled to 8 %
        std::function<void(Setup&)> device;
        // 0 means that no fault is injected. The delay applies to the reply itself, while
        // `reportDelay` in the scripts holds back the progress reports.
        std::chrono::milliseconds lateReply; // of the first reply
        bool result;
        std::chrono::milliseconds atLeast, below;
    } cases[] = {
        // The first reply's wait: 400 ms.
        {"the first reply just inside its wait", Update::Finalize, 5000ms, [](Setup&) {}, 150ms,
         true, 150ms, 400ms},
        {"the first reply just after its wait", Update::Finalize, 5000ms, [](Setup&) {}, 650ms,
         false, 400ms, 650ms},
        // The wait for each progress report: 400 ms, the command's 3.6 s off.
        {"reports just inside their wait", Update::Start, 45000ms,
         [](Setup& s) {
             // Two reports at 150 ms each take 300 ms, the lower bound. Together with the final
             // answer they may exceed one report wait, since each report starts a new one.
             s.progress = {1000, 2000};
             s.reportDelay = 150ms;
         },
         0ms, true, 300ms, 3600ms},
        {"a report just after its wait", Update::Start, 45000ms,
         [](Setup& s) {
             // The upper bound equals the delay of the report, so a command that stayed until the
             // late report arrived would fail the test even if it then returned false.
             s.progress = {1000};
             s.reportDelay = 650ms;
         },
         0ms, false, 400ms, 650ms},
        // The command's deadline: 800 ms, reports coming every 50 ms.
        {"the deadline of a command that reports without end", Update::Start, 10000ms,
         [](Setup& s) {
             // The deadline is 10 s x 0.08 = 800 ms. The bound of 1600 ms is twice that, so a
             // deadline that started anew with a report would be caught.
             s.progress = std::vector<uint32_t>(100, 1000);
             s.neverFinal = {1};
             s.reportDelay = 50ms;
         },
         0ms, false, 800ms, 1600ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bootloader::Timing::Set(0.08);
        auto fresh = std::make_shared<SimulatedDevice>();
        sim = fresh;
        model = std::make_shared<TestDevice>(DeviceType::ONYX3, sim);
        ASSERT_TRUE(model->open());
        SimulatedUpdateResponder device{sim, {}};
        device.configure(c.device);
        if (c.lateReply.count() > 0)
            sim->inject(ExtendedCommand::FirmwareUpdate, Fault::Late(c.lateReply));
        Application app(*model, Zchip, false, false);
        const auto took =
            Timed([&] { EXPECT_EQ(app.sendCommand(c.code, 0, 8000, {}, c.timeout), c.result); });
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        model->close();
    }
}

// The shipped length of every wait, in the order asked, without waiting it
// out: each command's deadline (twice: its first reply, then its end) and
// the 5 s wait for each progress report.
TEST_F(ApplicationUpdate, EachWaitIsItsShippedLength) {
    using Setup = SimulatedUpdateResponder::Setup;
    const struct {
        const char* what;
        std::function<void(Setup&)> device;
        std::function<bool(Application&)> run;
        // Shipped lengths in milliseconds, before scaling. A command answered finally at once asks
        // for its deadline once, a pending one twice. Polling then adds one wait of 5000 per
        // report and one for the final answer, so two reports give three.
        std::vector<long long> waits;
    } cases[] = {
        {"start polled to its end, a block, the validation",
         [](Setup& s) {
             s.progress = {1024, 2048};
         },
         [this](Application& app) { return app.sendSoftware(Bytes(2048, 7), recorder()); },
         {45000, 45000, 5000, 5000, 5000, 3000, 45000}},
        {"finalize pending",
         [](Setup& s) { s.answers[7] = -4; },
         [](Application& app) { return app.finalize(); },
         {3000, 3000, 5000}},
        {"firmware validation pending",
         [](Setup& s) { s.answers[9] = -4; },
         [](Application& app) {
             return app.validateFirmware({1, 2});
         },
         {3000, 3000, 5000}},
        {"component validation pending, never polled",
         [](Setup& s) { s.answers[6] = -4; },
         [](Application& app) { return app.validateComponent(); },
         {45000, 45000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share the fixture's responder, so the script of the case before is emptied
        // first. Otherwise its reports would add waits to the next list.
        responder.configure([&](Setup& s) {
            s.progress.clear();
            s.answers.clear();
            c.device(s);
        });
        Application app(*model, Zchip, false, false);
        std::mutex lock;
        std::vector<long long> waits;
        Bootloader::Timing::Observe([&](std::chrono::milliseconds shipped) {
            std::lock_guard guard(lock);
            waits.push_back(shipped.count());
        });
        EXPECT_TRUE(c.run(app));
        // The observer holds references to `lock` and `waits`, which end with this pass, so it is
        // removed here. Removing it first also lets the next line read `waits` without the lock.
        Bootloader::Timing::Observe({});
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(ApplicationUpdate, AWholeImageGoesInBlocksOf2048) {
    Application app(*model, Zchip, false, false);
    Bytes image(5000);
    // The pattern repeats every 256 bytes, so the first two blocks hold equal bytes; their offsets
    // tell them apart.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(app.sendSoftware(image, recorder()));
    const auto data = sent(0);
    ASSERT_EQ(data.size(), 3u);
    const std::vector<std::pair<uint32_t, uint32_t>> blocks{{0, 2048}, {2048, 2048}, {4096, 904}};
    for (size_t i = 0; i < 3; ++i) {
        // For a Data command the value is the byte offset in the image and the size is the length
        // of that block; the last block is 5000 - 4096 = 904 bytes.
        EXPECT_EQ(std::make_pair(data[i].value, data[i].size), blocks[i]);
        EXPECT_EQ(data[i].data, Bytes(image.begin() + blocks[i].first,
                                      image.begin() + blocks[i].first + blocks[i].second));
    }
    EXPECT_EQ(sent(1).at(0).size, 5000u);
    EXPECT_EQ(responder.updates().back().code, 6);
    // Two reports without a fraction come first, then one per block with the part sent so far:
    // 2048 / 5000 = 0.4096, 4096 / 5000 = 0.8192, and 1.0.
    EXPECT_EQ(progress, (std::vector<std::optional<double>>{std::nullopt, std::nullopt, 0.4096,
                                                            0.8192, 1.0}));
}

TEST_F(ApplicationUpdate, SectorsAreAddressedByTheirUnit) {
    const Bytes a(256, 0x11), b(256, 0x22);
    const std::vector<Application::Sector> sectors{{0, {a.data(), a.size()}},
                                                   {1, {b.data(), b.size()}}};
    // The unit passed to sendSoftware turns a sector address into a byte offset: address 1 with
    // unit 256 is sent as 256. Start announces the sum of the sectors, 512.
    Application plain(*model, Zchip, false, false);
    ASSERT_TRUE(plain.sendSoftware(sectors, 256, recorder()));
    {
        const auto updates = responder.updates();
        ASSERT_EQ(updates.size(), 4u); // Start, two Data, ValidateComponent
        EXPECT_EQ(updates[0].size, 512u);
        EXPECT_EQ(updates[1].value, 0u);
        EXPECT_EQ(updates[2].value, 256u);
        EXPECT_EQ(updates[2].data, b);
    }
    // A sector the cipher cannot take whole fails before it is sent.
    const Bytes odd(100, 0x33);
    Application app(*model, Zchip, false, true);
    // The responder still holds the four updates of the plain transfer, so only the difference
    // counts. Start, code 1, has gone out by the time the sector fails.
    const auto before = responder.updates().size();
    EXPECT_FALSE(app.sendSoftware({{0, {odd.data(), odd.size()}}}, 100, recorder()));
    const auto updates = responder.updates();
    ASSERT_EQ(updates.size() - before, 1u);
    EXPECT_EQ(updates.back().code, 1);
    // An empty list of sectors is a failure, not an update with nothing to do.
    EXPECT_FALSE(app.sendSoftware(std::vector<Application::Sector>{}, 1, recorder()));
}

// Only an answer of exactly 9 bytes with the right content passes: one byte less, one byte more or
// a wrong bit makes authenticate() fail.
TEST_F(ApplicationUpdate, HandshakeAnswersAccepted) {
    const struct {
        size_t length;
        bool bitOff;
        bool accepted;
    } cases[] = {{9, false, true}, {8, false, false}, {10, false, false}, {9, true, false}};
    for (const auto& c : cases) {
        responder.configure([&](auto& s) {
            s.handshakeLength = c.length;
            s.handshakeBitOff = c.bitOff;
        });
        Application app(*model, Zchip, true, false);
        EXPECT_EQ(app.authenticate(), c.accepted) << c.length << " " << c.bitOff;
    }
}

TEST_F(ApplicationUpdate, FlashesAKXFImage) {
    const Bytes first(512, 0x44), second(512, 0x55);
    for (bool encrypt : {false, true}) {
        SCOPED_TRACE(encrypt);
        // The responder has to be told the same encryption setting as the Application below. In
        // both rounds blocks() must give back the plain bytes of the image.
        responder.configure([&](auto& s) { s.encrypted = encrypt; });
        const MemoryPackage package(
            {{"onyx3_zchip", {{2, 0}, KXFImage(0x21, 0x52, {{0, first}, {1, second}})}}},
            {4, 3, 2, 1});
        Application app(*model, Zchip, true, encrypt);
        progress.clear();
        const auto before = responder.updates().size();
        ASSERT_TRUE(app.flash(package, recorder()));
        const auto updates = responder.updates();
        std::vector<uint8_t> codes;
        for (size_t i = before; i < updates.size(); ++i)
            codes.push_back(updates[i].code);
        // The package's second argument goes out first as the data of code 5, then Start, two Data
        // blocks and ValidateComponent. So `before + 3` is the second block.
        EXPECT_EQ(codes, (Bytes{5, 1, 0, 0, 6}));
        EXPECT_EQ(updates[before].data, (Bytes{4, 3, 2, 1}));
        EXPECT_EQ(updates[before + 3].value, 512u); // address 1 in units of the first record
        EXPECT_EQ(responder.blocks().at(512), second);
    }
    // An image for another chip is refused before anything is sent.
    const MemoryPackage other({{"onyx3_zchip", {{2, 0}, KXFImage(0x21, 0x53, {{0, first}})}}});
    Application app(*model, Zchip, true, false);
    const auto before = responder.updates().size();
    EXPECT_FALSE(app.flash(other, recorder()));
    EXPECT_EQ(responder.updates().size(), before);
}

TEST_F(ApplicationUpdate, RebootGoesOutWithoutAWait) {
    Application app(*model, Zchip, false, false);
    EXPECT_TRUE(app.enterApplication());
    // enterApplication() returns without waiting for an answer, so the reboot may reach the device
    // after the call and has to be awaited here.
    EXPECT_TRUE(Eventually([&] { return responder.reboots() == 1; }));
    EXPECT_TRUE(app.open() && app.isOpen() && app.close() && app.hasFinalizationStep());
}

} // namespace
