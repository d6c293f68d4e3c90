/*
 * Exercises the software updater: reading chip versions, deciding whether a package calls for an
 * update, and flashing followed by a reopen. Package stands in for a firmware package, and
 * OpenRecorder is an extension that notes how the library opens the device. The flashing step is a
 * callable handed to the updater, which lets a test change the simulated device between the flash
 * and the reopen. Status reports gather in the fixture, so a test can tell the reports of the
 * flash from those of the reopening.
 */
#include "core/device/zentra/zentra_software_updater.h"
#include "core/firmware/fw_repo.h"
#include "qorzen/device/device_extension.h"
#include "sim/test_device.h"

#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using qor::core::fw_version;

constexpr auto Mchip = ChipID::VELPell3_MCHIP;
constexpr auto Linux = ChipID::ONYX3_LinuxFlash;

// Only the first chip has its flag set; the cases of RequiresUpdateOnlyForAnotherMajorOrMinor rely
// on the second one being left out of the version check.
std::vector<ChipInfo> Chips() {
    return {ChipInfo{Mchip, true, "MCHIP", "velpell3_mchip_kxf", 0},
            ChipInfo{Linux, false, "Linux Flash", "velpell3_linux", 1}};
}

fw_version Version(uint8_t major, uint8_t minor, uint8_t patch = 0, uint8_t build = 0) {
    fw_version v;
    v.major = major;
    v.minor = minor;
    v.patch = patch;
    v.build = build;
    return v;
}

// A package holding a version (and four image bytes) per image name.
class Package : public qor::core::fw_repo {
public:
    explicit Package(std::map<std::string, fw_version> chips) : chips(std::move(chips)) {}

    // An unknown name returns false and leaves the caller's image untouched; known names all yield
    // the same four bytes, since no test looks at the contents.
    bool get_fw(std::string const& name, std::vector<uint8_t>& image) const override {
        if (!chips.count(name))
            return false;
        image = {1, 2, 3, 4};
        return true;
    }
    bool get_chip_version(std::string const& name, fw_version& version) const override {
        auto found = chips.find(name);
        if (found == chips.end())
            return false;
        version = found->second;
        return true;
    }
    fw_version const& get_version() const override { return package; }

private:
    std::map<std::string, fw_version> chips;
    // The package's own version, 3.1, differs from the device's 1.2 in the update cases. If it
    // were compared instead of the version for the chip, the case "same" would wrongly ask for an
    // update.
    fw_version package = Version(3, 1);
};

// The info byte ends up as the component_info property of the chip, and the version word as its
// version.
reply::Component Component(ChipID id, uint32_t version, uint8_t info = 0, bool valid = true) {
    reply::Component c;
    c.valid = valid;
    c.identifier = static_cast<uint32_t>(id);
    c.dotVersion = version;
    c.byte2 = info;
    return c;
}

// Records what the library asks of the extensions while opening.
class OpenRecorder : public DeviceExtension {
public:
    using DeviceExtension::DeviceExtension;
    const char* getName() const override { return "Recorder"; }
    bool onDeviceOpen(Device::OpenFlags flags, const Device::OpenStatusHandler&) override {
        openFlags.push_back(flags);
        return true;
    }
    // Asks the recovery question itself and keeps the answer, which shows what the handler in
    // force during the open would agree to. It then returns false without having tried a recovery.
    bool onDeviceCommunicationDead(Device::OpenFlags flags,
                                   const Device::OpenStatusHandler& handler) override {
        deadFlags.push_back(flags);
        answers.push_back(handler(Device::OpenStatusType::RecoveryQuestion, "recover?", {}));
        return false;
    }
    // Flags are kept in call order, one entry for each call, so index 0 is the first open and
    // index 1 the reopen.
    std::vector<Device::OpenFlags> openFlags, deadFlags;
    std::vector<Device::OpenDirective> answers;
};

struct Status {
    Device::OpenStatusType type;
    std::string text;
    std::optional<double> progress;
};

class SoftwareUpdaterTest : public ::testing::Test {
protected:
    // The chip list and the component support are set here, before a test opens the model.
    SoftwareUpdaterTest() {
        model->answers.chips = Chips();
        model->answers.componentVersions = true;
    }

    // The callback holds a pointer to the fixture and appends to statuses, so it must not be used
    // after the test has ended.
    qor::core::status_callback recordStatus() {
        return [this](Device::OpenStatusType type, std::string const& text,
                      std::optional<double> progress) {
            statuses.push_back({type, text, progress});
        };
    }

    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model = std::make_shared<TestDevice>(DeviceType::VELPell3, sim);
    std::vector<Status> statuses;
};

TEST_F(SoftwareUpdaterTest, ChipInfoCarriesVersionsImageNamesAndComponentInfo) {
    sim->configure([](DeviceState& s) {
        // The first record of an id gives the property, valid or not; only
        // valid records give versions.
        s.components = {Component(Mchip, 0x00010203, 7, false), Component(Mchip, 0x01020304, 3),
                        Component(Linux, 0x00000203, 1)};
    });
    ASSERT_TRUE(model->open());
    qor::core::zentra_software_updater updater{model};

    const auto chips = updater.get_chip_info();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].name, "MCHIP");
    EXPECT_EQ(chips[0].image_name, "velpell3_mchip_kxf");
    EXPECT_EQ(chips[0].version.to_string(), "1.2.3.4");
    ASSERT_EQ(chips[0].properties.size(), 1u);
    EXPECT_EQ(chips[0].properties.at("component_info").get_uint(), 7u);
    EXPECT_EQ(chips[1].name, "Linux Flash");
    EXPECT_EQ(chips[1].version.to_string(), "2.3.0.0");
    EXPECT_EQ(chips[1].properties.at("component_info").get_uint(), 1u);
}

TEST_F(SoftwareUpdaterTest, VersionWordsBecomeFourBytes) {
    // Leading zero bytes are skipped and the rest is filled up with zeros at the end: 0x00000203
    // loses two bytes, leaves 2 and 3, and becomes 2.3.0.0.
    const struct {
        uint32_t word;
        const char* text;
    } cases[] = {{0x00010203, "1.2.3.0"}, {0x01020304, "1.2.3.4"}, {0x00000203, "2.3.0.0"}};
    ASSERT_TRUE(model->open());
    qor::core::zentra_software_updater updater{model};
    for (const auto& c : cases) {
        // The records change while the device is open, so each get_chip_info call has to ask the
        // device again.
        sim->configure([&](DeviceState& s) { s.components = {Component(Mchip, c.word)}; });
        const auto chips = updater.get_chip_info();
        // The model lists two chips but only one has a component record; the chip without a record
        // is left out.
        ASSERT_EQ(chips.size(), 1u) << c.text;
        EXPECT_EQ(chips[0].version.to_string(), c.text);
    }
}

TEST_F(SoftwareUpdaterTest, RequiresUpdateOnlyForAnotherMajorOrMinor) {
    sim->configure([](DeviceState& s) { s.components = {Component(Mchip, 0x01020304)}; });
    ASSERT_TRUE(model->open());
    qor::core::zentra_software_updater updater{model};

    // Each row is compared with the device's 1.2.3.4. Version(1, 2, 9, 9) differs only after the
    // minor number and needs no update, while Version(1, 3) does.
    const struct {
        const char* name;
        std::map<std::string, fw_version> chips;
        bool expected;
    } cases[] = {
        {"same", {{"velpell3_mchip_kxf", Version(1, 2, 3, 4)}}, false},
        {"patch and build only", {{"velpell3_mchip_kxf", Version(1, 2, 9, 9)}}, false},
        {"minor", {{"velpell3_mchip_kxf", Version(1, 3)}}, true},
        {"major", {{"velpell3_mchip_kxf", Version(2, 2)}}, true},
        {"no image for the chip", {{"something_else", Version(9, 9)}}, false},
        // Chips without an application version are not checked.
        {"other chip only", {{"velpell3_linux", Version(9, 9)}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater.requires_update(Package(c.chips)), c.expected) << c.name;
}

TEST_F(SoftwareUpdaterTest, AFailedUpdateNeitherClosesNorReopens) {
    ASSERT_TRUE(model->open());
    // No flashing callable is passed, so the updater falls back on what the model itself offers.
    qor::core::zentra_software_updater updater{model};
    const Package package({{"velpell3_mchip_kxf", Version(1, 2)}});

    // A model without an update recipe cannot be flashed.
    EXPECT_FALSE(updater.flash(package, recordStatus()));
    EXPECT_TRUE(model->isOpen());
}

TEST_F(SoftwareUpdaterTest, SuccessfulFlashReopensWithoutUpdateOrRecoveryAndRereadsSettings) {
    auto recorder = std::make_shared<OpenRecorder>(*model);
    model->addExtension(std::shared_ptr<DeviceExtension>(recorder));
    ASSERT_TRUE(model->open());

    // Both start as the opposite of what is expected, so the checks below also fail if the
    // callable is never run.
    bool forced = false, inBootloader = true;
    qor::core::zentra_software_updater updater{
        model, [&](Device&, Bootloader::FWRepo& repo, Device::OpenStatusHandler const& handler,
                   bool inBl, bool force) {
            forced = force;
            inBootloader = inBl;
            std::vector<std::uint8_t> image;
            EXPECT_TRUE(repo.getFW("velpell3_mchip_kxf", image));
            // Every report reaches the caller; every answer is "go on".
            EXPECT_EQ(handler(Device::OpenStatusType::Progress, "Flashing MCHIP", 0.5),
                      Device::OpenDirective::Continue);
            // Dropping the records here leaves only frames sent after the flash, so a ReadSettings
            // found later must come from the reopen and not from the first open.
            sim->clearRecords();
            return true;
        }};
    const Package package({{"velpell3_mchip_kxf", Version(1, 2)}});

    EXPECT_TRUE(updater.flash(package, recordStatus()));
    EXPECT_TRUE(forced);
    EXPECT_FALSE(inBootloader);
    // Exactly one report, the one made by the callable: the reopening adds nothing to the caller's
    // list.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0].text, "Flashing MCHIP");
    EXPECT_EQ(statuses[0].progress, 0.5);

    EXPECT_TRUE(model->isOpen());
    // The settings block is read anew after the reopen.
    const auto frames = sim->frames();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const HostFrame& f) {
        return f.command() == Command::ReadSettings;
    }));
    ASSERT_EQ(recorder->openFlags.size(), 2u);
    // The comparison is for equality, so a further flag beside SkipUpdateCheck, such as one
    // forcing a recovery, would fail it.
    EXPECT_EQ(recorder->openFlags[1], Bootloader::SkipUpdateCheck);
}

TEST_F(SoftwareUpdaterTest, ReopenOfASilentDeviceNeverAgreesToARecoveryFlash) {
    auto recorder = std::make_shared<OpenRecorder>(*model);
    model->addExtension(std::shared_ptr<DeviceExtension>(recorder));
    ASSERT_TRUE(model->open());

    qor::core::zentra_software_updater updater{
        model, [&](Device&, Bootloader::FWRepo&, Device::OpenStatusHandler const&, bool, bool) {
            // The device stays silent after the flash.
            sim->inject(Command::RequestSerialNumber, Fault::NoAnswer(), SimulatedDevice::Always);
            return true;
        }};
    // The callable returned true, yet the result is false: a flash counts as successful only if
    // the device can be opened again.
    EXPECT_FALSE(updater.flash(Package({}), recordStatus()));
    // At least one call is required, otherwise the two loops below would pass without checking
    // anything. Each call adds both a flag and an answer.
    ASSERT_FALSE(recorder->deadFlags.empty());
    // A recovery would have to ask, and is never forced.
    for (auto flags : recorder->deadFlags)
        EXPECT_EQ(flags, Bootloader::SkipUpdateCheck);
    for (auto answer : recorder->answers)
        EXPECT_NE(answer, Device::OpenDirective::Continue);
    // The caller's callback saw nothing of the reopening.
    EXPECT_TRUE(statuses.empty());
}

} // namespace
