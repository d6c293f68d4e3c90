// Flashing a simulated ONYX 3 found through the stand-in daemon: the device
// reboots on the way (the daemon withdraws it and offers it again), the
// library reconnects, checks that it reports back, and reopens it.

#include "qorzen/bootloader/bootloader.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/timing.h"
#include "qorzen/device_finder.h"
#include "sim/memory_package.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_update_responder.h"
#include "sim/temp_dir.h"
#include "tests/support/simd/private_network.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;

constexpr const char* Serial = "O31234"; // a Zentra ONYX 3

class FlashThroughDaemon : public ::testing::Test {
protected:
    void SetUp() override {
        Bootloader::Timing::Set(0.05, 200ms);
        // The device answers through the stand-in daemon on a loaded machine:
        // its replies may take longer than the handshake's 200 ms.
        Bootloader::Timing::AllowReplies(std::chrono::seconds(2));
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        simulated->configure([](DeviceState& state) {
            state.serial = Device::SerialStringToNum(Serial);
            state.mainVersion = {2, 0};
            state.secondaryVersions = {reply::Version{1, 0}};
        });
        BehaveAsAttached(*simulated);
        responder = std::make_unique<SimulatedUpdateResponder>(
            simulated, SimulatedUpdateResponder::Setup{
                           .productId = 0x21, .serial = Device::SerialStringToNum(Serial)});
        // Entering the bootloader and the reboot both restart the device.
        simulated->on(Command::EnterBootloader, [this](const HostFrame&) {
            restart();
            return std::vector<DevicePacket>{};
        });
        responder->onReboot = [this] {
            restart();
        };
        daemon.addDevice(Serve(simulated, Serial));
        ASSERT_TRUE(daemon.start());
    }
    void TearDown() override {
        if (restarter.joinable())
            restarter.join();
        Bootloader::Timing::Reset();
    }

    // Withdrawn at once (the daemon calls the device without a lock held),
    // offered again a moment later.
    void restart() {
        if (restarter.joinable())
            restarter.join();
        ++restarts;
        // A device recovered by the flash answers everything again.
        simulated->answerOnly(std::nullopt);
        daemon.offer({});
        daemon.dropStream(Serial);
        restarter = std::thread([this] {
            std::this_thread::sleep_for(30ms);
            if (comesBack)
                daemon.offer({Serial});
        });
    }

    std::shared_ptr<Device> find() {
        const auto found = DeviceFinder::FindAll();
        return found.size() == 1 ? found[0] : nullptr;
    }

    // The main chip's image, one version ahead of what the device runs.
    MemoryPackage package() const {
        return MemoryPackage(
            {{"onyx3_zchip_kxf",
              {{2, 1}, KXFImage(0x21, 82, {{0, std::vector<uint8_t>(512, 0x6B)}})}}});
    }

    std::shared_ptr<SimulatedDevice> simulated = std::make_shared<SimulatedDevice>();
    std::unique_ptr<SimulatedUpdateResponder> responder;
    StandInDaemon daemon;
    std::thread restarter;
    std::atomic<int> restarts{0};
    bool comesBack = true;
};

TEST_F(FlashThroughDaemon, AnONYX3IsFlashedReconnectedVerifiedAndReopened) {
    const auto device = find();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    EXPECT_TRUE(Bootloader::requiresUpdate(*device, package()));
    std::vector<std::optional<double>> fractions;
    const auto handler = [&](Device::OpenStatusType type, const std::string&,
                             std::optional<double> fraction) {
        EXPECT_EQ(type, Device::OpenStatusType::Progress);
        fractions.push_back(fraction);
        return Device::OpenDirective::Continue;
    };
    ASSERT_TRUE(Bootloader::update(*device, package(), handler, false, false));
    // Entering the bootloader and starting the application restarted it.
    EXPECT_EQ(restarts, 2);
    std::vector<uint8_t> codes;
    for (const auto& u : responder->updates())
        codes.push_back(u.code);
    // Version check, start, one block, validation, finalize.
    EXPECT_EQ(codes, (std::vector<uint8_t>{5, 1, 0, 6, 7}));
    EXPECT_EQ(responder->blocks().at(0), std::vector<uint8_t>(512, 0x6B));
    EXPECT_EQ(responder->handshakes(), 1u);
    ASSERT_FALSE(fractions.empty());
    EXPECT_EQ(fractions.back(), 1.0);
    // Reopened as the software updater does.
    ASSERT_TRUE(device->close());
    EXPECT_TRUE(device->open(Bootloader::SkipUpdateCheck));
    device->close();
}

TEST_F(FlashThroughDaemon, ADeviceSilentAfterTheFlashIsNotReportedFlashed) {
    const auto device = find();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    // It comes back, but sends no status report any more.
    responder->configure([](auto& s) { s.statusReports = false; });
    std::vector<Device::OpenStatusType> types;
    const auto handler = [&](Device::OpenStatusType type, const std::string&,
                             std::optional<double>) {
        types.push_back(type);
        return Device::OpenDirective::Continue;
    };
    EXPECT_FALSE(Bootloader::update(*device, package(), handler, false, false));
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.back(), Device::OpenStatusType::Failure);
    device->close();
}

TEST_F(FlashThroughDaemon, ADeviceThatDoesNotComeBackFailsTheReconnect) {
    const auto device = find();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    comesBack = false;
    EXPECT_FALSE(Bootloader::update(*device, package(), {}, true, false));
    EXPECT_EQ(restarts, 1);
}

// A key file the user named and that cannot be used stops the flash before
// it touches the device, saying which file and why; the built-in keys serve
// only when no file is named.
TEST_F(FlashThroughDaemon, AKeyFileThatCannotBeUsedStopsTheFlashSayingWhy) {
    struct Restore {
        ~Restore() {
            ::unsetenv(Bootloader::KeyFileVariable);
            Bootloader::HandshakeKeys::ReadFileAgain();
        }
    } restore;
    qor::testing::temp_dir dir("pd-key-file");
    const auto write = [&](const char* name, const char* text) {
        std::ofstream(dir / name) << text;
        return (dir / name).string();
    };
    struct Case {
        const char* name;
        std::string path;
        std::string why; // empty: the flash goes on
    };
    const Case cases[] = {
        {"missing", (dir / "absent.keys").string(), "No such file or directory"},
        {"a folder", dir.path().string(), "Is a directory"},
        {"a line it cannot take",
         write("bad.keys", "seed-word 0x2B7E1516\n# next\nmodel 0x21 1 2\n"),
         "line 3 cannot be read"},
        {"no entries", write("empty.keys", "# keys to come\n\n"), "it holds no entries"},
        {"usable", write("good.keys", "seed-word 0x2B7E1516 # as built in\n"), ""},
        {"none named", "", ""},
    };
    const auto device = find();
    ASSERT_TRUE(device);
    ASSERT_TRUE(device->open());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv(Bootloader::KeyFileVariable, c.path.c_str(), 1);
        Bootloader::HandshakeKeys::ReadFileAgain();
        std::vector<std::string> failures;
        const auto handler = [&](Device::OpenStatusType type, const std::string& text,
                                 std::optional<double>) {
            if (type == Device::OpenStatusType::Failure)
                failures.push_back(text);
            return Device::OpenDirective::Continue;
        };
        const auto before = responder->updates().size();
        const int restarted = restarts;
        const bool flashed = Bootloader::update(*device, package(), handler, false, true);
        if (c.why.empty()) {
            EXPECT_TRUE(flashed);
            EXPECT_TRUE(failures.empty());
            EXPECT_GT(responder->updates().size(), before);
            continue;
        }
        EXPECT_FALSE(flashed);
        EXPECT_EQ(failures, std::vector<std::string>{"The bootloader key file " + c.path +
                                                     " cannot be used: " + c.why});
        EXPECT_EQ(responder->updates().size(), before) << "the device was asked";
        EXPECT_EQ(restarts, restarted);
    }
    device->close();
}

// A person answers the recovery question after seconds, while the device,
// in its bootloader, sends no status at all; it is recovered however long
// the answer takes.
class SilentDeviceRecovery : public FlashThroughDaemon,
                             public ::testing::WithParamInterface<std::chrono::seconds> {};

TEST_P(SilentDeviceRecovery, IsRecoveredAtOpenFromItsPackage) {
    const auto device = find();
    ASSERT_TRUE(device);
    // Its application is gone: only the update channel answers.
    simulated->answerOnly(std::set<RequestKey>{
        ExtendedCommand::FirmwareUpdate, Command::AuthenticateUpdate, ExtendedCommand::Reboot});
    const auto extension = device->getExtension("Bootloader");
    ASSERT_TRUE(extension);
    extension->setGenericData(new MemoryPackage(package()));
    std::vector<Device::OpenStatusType> questions;
    const auto handler = [&](Device::OpenStatusType type, const std::string&,
                             std::optional<double>) {
        if (type == Device::OpenStatusType::RecoveryQuestion) {
            questions.push_back(type);
            std::this_thread::sleep_for(GetParam());
        }
        return Device::OpenDirective::Continue;
    };
    EXPECT_TRUE(device->open(Bootloader::SkipUpdateCheck, handler));
    EXPECT_EQ(questions,
              std::vector<Device::OpenStatusType>{Device::OpenStatusType::RecoveryQuestion});
    // Flashed as already in its bootloader: no 0xA0, one restart to the application.
    EXPECT_EQ(responder->handshakes(), 1u);
    EXPECT_EQ(restarts, 1);
    ASSERT_EQ(responder->blocks().count(0), 1u);
    EXPECT_EQ(responder->blocks().at(0), std::vector<uint8_t>(512, 0x6B));
    EXPECT_TRUE(device->isOpen());
    EXPECT_FALSE(device->isDisconnected());
    device->close();
}

INSTANTIATE_TEST_SUITE_P(AnsweredAfter, SilentDeviceRecovery, ::testing::Values(0s, 1s, 5s),
                         [](const auto& info) { return std::to_string(info.param.count()) + "s"; });

TEST_F(FlashThroughDaemon, ADeviceSilentAtTheReopenAfterAFlashIsNotFlashedAgain) {
    const auto device = find();
    ASSERT_TRUE(device);
    device->getExtension("Bootloader")->setGenericData(new MemoryPackage(package()));
    ASSERT_TRUE(device->open());
    ASSERT_TRUE(Bootloader::update(*device, package(), {}, false, false));
    const auto flashed = responder->updates().size();
    ASSERT_TRUE(device->close());
    // The reopen the software updater makes: no check, and a recovery must
    // ask, which its handler refuses.
    simulated->answerOnly(std::set<RequestKey>{});
    std::vector<Device::OpenStatusType> questions;
    const auto refuse = [&](Device::OpenStatusType type, const std::string&,
                            std::optional<double>) {
        questions.push_back(type);
        return type == Device::OpenStatusType::RecoveryQuestion ? Device::OpenDirective::Stop
                                                                : Device::OpenDirective::Continue;
    };
    EXPECT_FALSE(device->open(Bootloader::SkipUpdateCheck, refuse));
    EXPECT_EQ(questions,
              std::vector<Device::OpenStatusType>{Device::OpenStatusType::RecoveryQuestion});
    EXPECT_EQ(responder->updates().size(), flashed);
}

} // namespace
