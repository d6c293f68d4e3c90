#include "qorzen/device/device_extension.h"
#include "qorzen/device_finder.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/models/model_factory.h"
#include "sim/simd/stand_in_daemon.h"
#include "sim/system_tree.h"
#include "tests/support/simd/private_network.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace qorzen;
using namespace qorzen::sim;

namespace {

using Devices = std::vector<std::shared_ptr<Device>>;

// One discovery while a daemon offers exactly these serials. Nothing is
// opened, so the endpoints named in the reply need not answer.
Devices FindOffering(const std::vector<std::string>& serials) {
    StandInDaemon::Options options;
    std::string reply;
    // One line per serial, in the order given. A serial may be repeated, and the finder then sees
    // it twice.
    for (const auto& serial : serials)
        reply += serial + " 127.0.0.1 40000\n";
    options.find = reply;
    StandInDaemon daemon(options);
    EXPECT_TRUE(daemon.start());
    auto found = DeviceFinder::FindAll();
    // Stopped before returning, so that a later FindAll without a daemon of its own sees nothing.
    daemon.stop();
    return found;
}

std::vector<std::string> SerialsOf(const Devices& devices) {
    std::vector<std::string> serials;
    for (const auto& device : devices)
        serials.emplace_back(device->getRecord().getSerial());
    return serials;
}

std::vector<std::string> ExtensionNames(Device& device) {
    std::vector<std::string> names;
    device.forEachExtension([&](const std::shared_ptr<DeviceExtension>& extension) {
        names.emplace_back(extension->getName());
        // Returning true keeps the walk going, so all extensions are listed.
        return true;
    });
    return names;
}

// Compared after repeated calls as well: a known device that is found again must not get a second
// one.
const std::vector<std::string> OneBootloader{"Bootloader"};

// A rule can exist without a function that makes the model, so both are checked.
bool ModelsWired() {
    const ModelRule* rule = ModelFactory::FindRule("O31234");
    return rule && rule->make;
}

class DeviceFinderTest : public testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here skips the test body, so a build without model classes gives one
        // clear message instead of many misleading ones.
        ASSERT_TRUE(ModelsWired()) << "no model class made for O31234";
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        // Whatever an earlier test left known is forgotten by a call that sees nothing.
        EXPECT_TRUE(DeviceFinder::FindAll().empty());
        EventManager::GetInstance().ResetInstance();
    }
    // The variable belongs to the process and would otherwise reach later tests.
    void TearDown() override { ::unsetenv("VAVEZIVIR_USE_TETHERD"); }
};

TEST_F(DeviceFinderTest, KeepsSeenDevicesAndRemakesOnesThatCameBack) {
    const Devices first = FindOffering({"O31234", "MR0042"});
    ASSERT_EQ(SerialsOf(first), (std::vector<std::string>{"O31234", "MR0042"}));
    EXPECT_EQ(first[0]->getRecord().type, DeviceType::ONYX3);
    EXPECT_EQ(first[1]->getRecord().type, DeviceType::VELMarl);
    for (const auto& device : first)
        EXPECT_EQ(ExtensionNames(*device), OneBootloader) << device->getSerial();

    // The Marl is gone for one call; the ONYX 3 stays the same object.
    const Devices second = FindOffering({"O31234"});
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0], first[0]);
    EXPECT_EQ(ExtensionNames(*second[0]), OneBootloader);

    // Back again, the Marl is a new object after the known one, even though
    // the old object is still held; the daemon's order does not matter.
    const Devices third = FindOffering({"MR0042", "O31234"});
    ASSERT_EQ(SerialsOf(third), (std::vector<std::string>{"O31234", "MR0042"}));
    EXPECT_EQ(third[0], first[0]);
    // Since first still holds the old object, its address cannot have been reused, and different
    // pointers really mean different objects.
    EXPECT_NE(third[1], first[1]);
    EXPECT_EQ(third[1]->getRecord().type, DeviceType::VELMarl);
    for (const auto& device : third)
        EXPECT_EQ(ExtensionNames(*device), OneBootloader) << device->getSerial();
}

TEST_F(DeviceFinderTest, ADeviceReleasedByItsOwnersIsMadeAnew) {
    // The returned list is a temporary that dies at the end of this statement. Only the weak
    // pointer is left, so the device lives on only if the finder itself holds it.
    std::weak_ptr<Device> released = FindOffering({"O31234"}).at(0);
    EXPECT_TRUE(released.expired()) << "the finder must not keep devices alive";

    const Devices again = FindOffering({"O31234"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0]->getRecord().type, DeviceType::ONYX3);
    EXPECT_EQ(ExtensionNames(*again[0]), OneBootloader);
}

TEST_F(DeviceFinderTest, ACallThatSeesNothingForgetsEverything) {
    const Devices first = FindOffering({"O31234"});
    ASSERT_EQ(first.size(), 1u);
    // The device is still held by first, but being missed by this call is enough to forget it.
    EXPECT_TRUE(DeviceFinder::FindAll().empty()); // no daemon at all
    const Devices later = FindOffering({"O31234"});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_NE(later[0], first[0]);
}

TEST_F(DeviceFinderTest, TheSameSerialTwiceInOneCallMakesTwoDevices) {
    const Devices first = FindOffering({"MR0042", "MR0042"});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0], first[1]);
    // One offer of the serial brings back both known objects: a known device stays as long as its
    // serial is seen, however often it is offered.
    EXPECT_EQ(FindOffering({"MR0042"}), first);
}

TEST_F(DeviceFinderTest, TheSerialPicksTheModel) {
    // The numeric rows sit on the edges of the ranges: 50000 to 79999 gives one type and 80000 to
    // 139999 the next, while 49999 and 140000 just outside give no device.
    const struct {
        const char* offered;
        std::optional<DeviceType::Enum> type; // empty: no device
        const char* serial;                   // of the device made
    } cases[] = {
        {"O31234", DeviceType::ONYX3, "O31234"},
        {"50000", DeviceType::ONYX, "50000"},
        {"79999", DeviceType::ONYX, "79999"},
        {"80000", DeviceType::Tollbus3, "80000"},
        {"139999", DeviceType::Tollbus3, "139999"},
        {"L20300", DeviceType::VELLark2, "L20300"},
        {"49999", std::nullopt, ""},
        {"140000", std::nullopt, ""},
        {"L202ZZ", std::nullopt, ""},
        {"001ZZZ", std::nullopt, ""}, // two leading digits: decimal 1, not base 36
        {"o31234", std::nullopt, ""}, // prefixes are case-sensitive
        {"ZZ1234", std::nullopt, ""},
        // Longer than the record: cut to six before anything compares it.
        {"O3123456789", DeviceType::ONYX3, "O31234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offered);
        // Empties the list for each row, so that the count below belongs to this serial alone.
        EventManager::GetInstance().ResetInstance();
        const Devices found = FindOffering({c.offered});
        if (!c.type) {
            EXPECT_TRUE(found.empty());
            EXPECT_EQ(EventManager::GetInstance().count(), 0u) << "an unknown serial is no error";
            continue;
        }
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->getRecord().type, *c.type);
        EXPECT_EQ(found[0]->getRecord().getSerial(), c.serial);
    }
}

TEST_F(DeviceFinderTest, TheDaemonIsAskedOnlyWhileItIsTheTransport) {
    const struct {
        const char* value; // null: unset
        // Unset leaves the daemon in use, as does 1; both 0 and an empty value turn it off.
        size_t found;
    } cases[] = {{nullptr, 1}, {"1", 1}, {"0", 0}, {"", 0}};
    // The direct transports find nothing in an empty system tree and this
    // program's own network.
    sim::SystemTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        if (c.value)
            ::setenv("VAVEZIVIR_USE_TETHERD", c.value, 1);
        else
            ::unsetenv("VAVEZIVIR_USE_TETHERD");
        EXPECT_EQ(FindOffering({"O31234"}).size(), c.found);
    }
}

TEST(DeviceFinderSupported, ThirtyEightTypesWithoutTheHolm) {
    const auto& supported = DeviceFinder::GetSupportedDevices();
    // Equal addresses show that one list is kept and not built anew for each call.
    EXPECT_EQ(&supported, &DeviceFinder::GetSupportedDevices());
    ASSERT_EQ(supported.size(), 38u);
    // A set drops duplicates, so the same size means that no type is listed twice.
    EXPECT_EQ(std::set<DeviceType::Enum>(supported.begin(), supported.end()).size(), 38u);
    EXPECT_EQ(std::count(supported.begin(), supported.end(), DeviceType::VELHolm), 0);
    EXPECT_EQ(supported.front(), DeviceType::Lanclip);
    EXPECT_EQ(supported.back(), DeviceType::Glimbus);
}

} // namespace
