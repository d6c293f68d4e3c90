#include "qorzen/bootloader/bootloader.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/event/event_manager.h"
#include "support/sim_model.h"

#include <gtest/gtest.h>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;

class NoPackage : public Bootloader::FWRepo {
public:
    bool getFW(const std::string&, std::vector<uint8_t>&) const override { return false; }
    std::optional<DeviceAppVersion> getChipVersion(const std::string&) const override { return {}; }
    const Bootloader::FirmwareSourceVersion& getVersion() const override { return version; }

private:
    Bootloader::FirmwareSourceVersion version{1, 0, 0, 0};
};

// Errors raised on this thread are kept as its last error.
APIEvent::Type LastError() {
    return EventManager::GetInstance().getLastError().getType();
}

struct Recorded {
    std::vector<std::pair<Device::OpenStatusType, std::string>> reports;
    Device::OpenDirective answer = Device::OpenDirective::Continue;

    Device::OpenStatusHandler handler() {
        return [this](Device::OpenStatusType type, const std::string& text, std::optional<double>) {
            reports.emplace_back(type, text);
            return answer;
        };
    }
};

TEST(BootloaderUpdate, FailsWithAReasonInsteadOfPretendingToFlash) {
    auto sim = std::make_shared<SimulatedDevice>();
    auto model = std::make_shared<SimModel>(DeviceType::VELPell3, sim);
    NoPackage package;
    for (bool withPipeline : {false, true}) {
        if (withPipeline)
            model->pipeline.add<EnterBootloaderPhase>();
        Recorded status;
        EXPECT_FALSE(Bootloader::update(*model, package, status.handler(), false, true));
        ASSERT_EQ(status.reports.size(), 1u);
        EXPECT_EQ(status.reports[0].first, Device::OpenStatusType::Failure);
        EXPECT_FALSE(status.reports[0].second.empty());
        EXPECT_EQ(LastError(), APIEvent::Type::NotSupported);
    }
    // Nothing reached the device.
    EXPECT_TRUE(sim->frames().empty());
}

TEST(BootloaderExtension, RecoveryOnlyWithAPackageTheFlagsAllowingItAndTheHandlersYes) {
    auto sim = std::make_shared<SimulatedDevice>();
    auto model = std::make_shared<SimModel>(DeviceType::VELPell3, sim);
    model->pipeline.add<EnterBootloaderPhase>();
    Bootloader::Extension extension(*model);
    EXPECT_STREQ(extension.getName(), "Bootloader");
    // Re-flashing a silent device is not a firmware-update source of its own.
    EXPECT_FALSE(extension.providesFirmware());
    Recorded status;

    // Without a package nothing is asked.
    EXPECT_FALSE(
        extension.onDeviceCommunicationDead(Bootloader::SkipUpdateCheck, status.handler()));
    EXPECT_TRUE(status.reports.empty());

    extension.setGenericData(new NoPackage);
    ASSERT_NE(extension.getRepo(), nullptr);
    // A second package replaces the first (ASan sees a leak otherwise).
    extension.setGenericData(new NoPackage);

    const struct {
        Device::OpenFlags flags;
        Device::OpenDirective answer;
        std::vector<Device::OpenStatusType> expected;
    } cases[] = {
        // Recovery forbidden, or not asked for by the flags: nothing asked.
        {Bootloader::SkipUpdateCheck | Bootloader::NoRecoveryFlash,
         Device::OpenDirective::Continue,
         {}},
        {0, Device::OpenDirective::Continue, {}},
        // Allowed but refused: asked, nothing flashed.
        {Bootloader::SkipUpdateCheck,
         Device::OpenDirective::Stop,
         {Device::OpenStatusType::RecoveryQuestion}},
        // Allowed and agreed: the update runs and fails, so the device is
        // not reported recovered.
        {Bootloader::SkipUpdateCheck,
         Device::OpenDirective::Continue,
         {Device::OpenStatusType::RecoveryQuestion, Device::OpenStatusType::Failure}},
    };
    for (const auto& c : cases) {
        status.reports.clear();
        status.answer = c.answer;
        EXPECT_FALSE(extension.onDeviceCommunicationDead(c.flags, status.handler()));
        std::vector<Device::OpenStatusType> types;
        for (const auto& r : status.reports)
            types.push_back(r.first);
        EXPECT_EQ(types, c.expected) << c.flags;
    }

    // Without an update procedure there is nothing to recover with.
    model->pipeline = {};
    status.reports.clear();
    status.answer = Device::OpenDirective::Continue;
    EXPECT_FALSE(
        extension.onDeviceCommunicationDead(Bootloader::SkipUpdateCheck, status.handler()));
    EXPECT_TRUE(status.reports.empty());
    extension.setGenericData(nullptr);
    EXPECT_EQ(extension.getRepo(), nullptr);
}

} // namespace
