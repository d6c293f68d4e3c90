/*
 * Checks how a device keeps its extensions: lookup by name, walking them with a hook, and asking
 * them for firmware support. Each test builds a simulated device, adds small named extensions in a
 * chosen order and reads the outcome, because the order of adding decides which one is found or
 * asked first. The extensions count the firmware queries they receive, so a test can also prove
 * that a search stopped early.
 */
#include "qorzen/device/device_extension.h"
#include "sim/named_device.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using qorzen::Device;
using qorzen::DeviceExtension;

namespace {

class NamedExtension : public DeviceExtension {
public:
    NamedExtension(Device& d, std::string name, bool firmware = false)
        : DeviceExtension(d), name(std::move(name)), firmware(firmware) {}
    // The pointer stays valid only while this object lives and name is unchanged.
    const char* getName() const override { return name.c_str(); }
    bool providesFirmware() const override {
        ++asked;
        return firmware;
    }

    std::string name;
    bool firmware;
    // Mutable because providesFirmware() is const yet has to count its calls.
    mutable int asked = 0;
};

} // namespace

TEST(DeviceExtensions, LookupIsByExactNameAndTheFirstAddedWins) {
    auto dev = pd_testing::NamedDevice::Make("Test", "AB1234");
    auto first = std::make_shared<NamedExtension>(*dev, "FlexRay");
    auto second = std::make_shared<NamedExtension>(*dev, "FlexRay");
    dev->addExtension(first);
    dev->addExtension(second);
    dev->addExtension(std::make_shared<NamedExtension>(*dev, "Bootloader"));

    // Compares pointers, which tells the two extensions with the same name apart.
    EXPECT_EQ(dev->getExtension("FlexRay"), first);
    // Wrapped in std::string so the text is compared, not the addresses.
    EXPECT_EQ(dev->getExtension("Bootloader")->getName(), std::string("Bootloader"));
    for (const char* other : {"", "Flex", "FlexRay ", "flexray", "Bootloader2"})
        EXPECT_EQ(dev->getExtension(other), nullptr) << other;
}

TEST(DeviceExtensions, WalkRunsOnACopyAndStopsAtFalse) {
    auto dev = pd_testing::NamedDevice::Make("Test", "AB1234");
    dev->addExtension(std::make_shared<NamedExtension>(*dev, "a"));
    dev->addExtension(std::make_shared<NamedExtension>(*dev, "b"));
    dev->addExtension(std::make_shared<NamedExtension>(*dev, "c"));

    // A hook that adds and looks up extensions does not deadlock and does
    // not see what it added.
    std::vector<std::string> seen;
    dev->forEachExtension([&](const std::shared_ptr<DeviceExtension>& ext) {
        seen.push_back(ext->getName());
        dev->addExtension(std::make_shared<NamedExtension>(*dev, "added"));
        EXPECT_NE(dev->getExtension("added"), nullptr);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

    seen.clear();
    // The device now also holds three "added" entries. The hook returns true after a (size 1) and
    // false after b (size 2), so b is still recorded.
    dev->forEachExtension([&](const std::shared_ptr<DeviceExtension>& ext) {
        seen.push_back(ext->getName());
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(DeviceExtensions, FirmwareSupportStopsAtTheFirstProvider) {
    auto dev = pd_testing::NamedDevice::Make("Test", "AB1234");
    EXPECT_FALSE(dev->firmwareUpdateSupported());
    auto plain = std::make_shared<NamedExtension>(*dev, "plain");
    auto provider = std::make_shared<NamedExtension>(*dev, "provider", true);
    auto after = std::make_shared<NamedExtension>(*dev, "after", true);
    dev->addExtension(plain);
    dev->addExtension(provider);
    dev->addExtension(after);
    EXPECT_TRUE(dev->firmwareUpdateSupported());
    // A count of one also shows that addExtension() itself does not ask.
    EXPECT_EQ(plain->asked, 1);
    EXPECT_EQ(provider->asked, 1);
    EXPECT_EQ(after->asked, 0);
}
