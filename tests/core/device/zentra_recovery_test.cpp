// Discovery through the stand-in daemon hands each device's firmware-update
// extension the newest local package of the device's kind as recovery
// firmware, shared with the core device.
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/firmware/fw_bin.h"
#include "core/firmware/fw_extract.h"
#include "qorzen/api.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/device/device.h"
#include "sim/extract_file.h"
#include "sim/fw_bin_writer.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace qor::core;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;
namespace sim = qorzen::sim;

// The leading "W " is put there by the callback in SetUp and is not part of the event's text.
std::string const warning =
    "W Unable to find recovery firmware for the following device: VEL-Pell 3. Please download "
    "any firmware for the device. Then, disconnect the device, refresh the device list, and "
    "reconnect.";

// SetUp serves one simulated device through the daemon; a test then fills the package store, runs
// device::find_all and compares what the core device and the library's extension ended up with.
// The order of the members matters: events outlives em, whose callback writes to it, and daemon is
// destroyed first.
class zentra_recovery : public testing::Test {
protected:
    void SetUp() override {
        firmware_sandbox::reset();
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        // Events of other levels are kept too, marked "? ", so an unexpected one makes the checks
        // on events fail.
        em.add_event_callback([this](std::string text, event_level level) {
            events.push_back((level == event_level::warning ? "W " : "? ") + text);
        });
        auto simulated = std::make_shared<sim::SimulatedDevice>();
        simulated->configure([](sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum("P30007");
            state.settingsBlock = std::vector<std::uint8_t>(64, 0x11);
        });
        sim::BehaveAsAttached(*simulated);
        daemon.addDevice(sim::Serve(simulated, "P30007"));
        ASSERT_TRUE(daemon.start());
    }
    void TearDown() override { firmware_sandbox::reset(); }

    // The extension of the library device that discovery wrapped.
    static std::shared_ptr<qorzen::Bootloader::Extension> extension() {
        // A search of its own, made while the test still holds the result of device::find_all; it
        // sees the package which that search put into the extension. Null unless exactly one
        // device is found, so callers assert on it.
        auto const found = qorzen::FindAllDevices();
        if (found.size() != 1)
            return nullptr;
        return std::dynamic_pointer_cast<qorzen::Bootloader::Extension>(
            found[0]->getExtension("Bootloader"));
    }

    // A VEL-Pell 3 package whose one image is the byte `mark`.
    static void store(char const* folder, fw_version version, std::uint8_t mark) {
        ASSERT_TRUE(extract_file(version)
                        .chip("velpell3_mchip_kxf", {1, 0}, {mark})
                        .write(firmware_sandbox::user_store() / folder / "velpell3.bin"));
    }

    static std::uint8_t recovery_mark(qorzen::Bootloader::FWRepo const& repo) {
        std::vector<std::uint8_t> image;
        // 0 stands for a missing image or one of another length, so a mark has to be something
        // other than 0.
        return repo.getFW("velpell3_mchip_kxf", image) && image.size() == 1 ? image[0] : 0;
    }

    sim::OpenReplyWait patient{sim::PatientReply};
    std::vector<std::string> events;
    event_manager em;
    sim::StandInDaemon daemon;
};

// The marks repeat the versions, 0x31 for 3.1 and 0x29 for 2.9, so one byte tells which package
// the extension got.
TEST_F(zentra_recovery, the_newest_package_of_the_kind_is_the_recovery_firmware) {
    store("2.9.0.0", {2, 9}, 0x29);
    store("3.1", {3, 1}, 0x31);
    store("0.0.0.0", {0, 0}, 0x01);
    // Newer, but of another kind.
    ASSERT_TRUE(extract_file({4, 0})
                    .chip("x", {1, 0}, {1})
                    .write(firmware_sandbox::user_store() / "4.0.0.0" / "onyx3.bin"));
    auto found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), 1u);
    ASSERT_NE(found[0]->recovery_firmware(), nullptr);
    EXPECT_EQ(found[0]->recovery_firmware()->get_version().to_string(), "3.1.0.0");
    EXPECT_TRUE(events.empty());

    auto const bootloader = extension();
    ASSERT_NE(bootloader, nullptr);
    ASSERT_NE(bootloader->getRepo(), nullptr);
    EXPECT_EQ(recovery_mark(*bootloader->getRepo()), 0x31);
    EXPECT_EQ(bootloader->getRepo()->getVersion(),
              (qorzen::Bootloader::FirmwareSourceVersion{3, 1, 0, 0}));

    // Found again, the newer object's package replaces the first in the
    // extension; the holder keeps the first object and drops the second,
    // and the extension's package stays valid.
    std::filesystem::remove_all(firmware_sandbox::user_store() / "3.1");
    auto again = device::find_all(&em, nullptr);
    ASSERT_EQ(again.size(), 1u);
    // Set before clear() destroys this object, because found still holds the first core device for
    // the same device.
    again[0]->close_on_destroy = false;
    again.clear();
    EXPECT_EQ(recovery_mark(*bootloader->getRepo()), 0x29);
    EXPECT_EQ(found[0]->recovery_firmware()->get_version().to_string(), "3.1.0.0");
}

TEST_F(zentra_recovery, without_a_package_the_device_is_listed_with_a_warning) {
    // Only the zero version, and a damaged package, hold the kind.
    store("0.0.0.0", {0, 0}, 0x01);
    auto damaged = extract_file({5, 0}).chip("velpell3_mchip_kxf", {1, 0}, {5}).bytes();
    // One flipped byte at the end spoils the package. Its version, 5.0, would win if the damage
    // went unnoticed; instead no firmware is set and the one warning comes.
    damaged.back() ^= 0xFF;
    ASSERT_TRUE(
        extract_file::write(firmware_sandbox::user_store() / "5.0.0.0" / "velpell3.bin", damaged));
    auto const found = device::find_all(&em, nullptr);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->recovery_firmware(), nullptr);
    EXPECT_EQ(events, std::vector<std::string>{warning});
}

TEST_F(zentra_recovery, a_locked_bundle_is_every_devices_recovery_firmware) {
    // The store holds nothing, and no warning comes.
    auto const path = firmware_sandbox::user_store() / "FW.bin";
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(
        sim::FWBinWriter("7.0.1.2").tag("velpell3_mchip_kxf", {0x70}).signature().write(path));
    auto bundle = std::make_shared<fw_bin>();
    ASSERT_TRUE(bundle->load(path.string()));
    // Watches without owning. find_all is given only a raw pointer, so after the reset below the
    // bundle lives on only if a share of it was taken.
    std::weak_ptr<fw_bin> const watch = bundle;

    auto const found = device::find_all(&em, bundle.get());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->recovery_firmware(), nullptr);
    EXPECT_TRUE(events.empty());
    auto const bootloader = extension();
    ASSERT_NE(bootloader, nullptr);
    ASSERT_NE(bootloader->getRepo(), nullptr);
    EXPECT_EQ(bootloader->getRepo()->getVersion(),
              (qorzen::Bootloader::FirmwareSourceVersion{7, 0, 1, 2}));

    // The adapter shares the bundle's ownership.
    bundle.reset();
    EXPECT_FALSE(watch.expired());
    // Read after the reset, so the image has to come from a bundle that is still alive.
    EXPECT_EQ(recovery_mark(*bootloader->getRepo()), 0x70);
}

} // namespace
