/*
 * Checks how the variant of a device is found from its component records and how a user's choice
 * is kept apart from it. current_variant() reports what the device says, while the model stores
 * the selected variant, which set_variant() writes and a read fills in only if nothing was chosen.
 * The table of cases runs on TestDevice; the VariantModels tests repeat the central ones on real
 * model objects, where the stored value also decides the image names in the chip table.
 */
#include "core/device/zentra/zentra_variant_selector.h"
#include "qorzen/base/found_device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/vel_models.h"
#include "sim/loopback_driver.h"
#include "sim/simd/served_simulation.h"
#include "sim/test_device.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qorzen;
using namespace qorzen::sim;

// The two results are kept apart on purpose: expected is the return value of current_variant(),
// storedAfter is what the model holds once that call is done.
struct VariantCase {
    const char* name;
    DeviceType::Enum type;
    std::vector<reply::Component> components; // empty: no component versions
    std::optional<uint32_t> storedBefore;     // set_variant before the read
    unsigned expected;
    uint32_t storedAfter;
};

// Component identifiers whose records carry the variant: the first in its version word, the second
// in its info byte.
constexpr uint32_t WbmsStack = 119, Brontal2Variant = 131;

// The info byte is what the Brontal2 cases read, the version word what the wBMS cases read; the
// defaults let a case name only the part it needs.
reply::Component Record(uint32_t id, uint32_t version, uint8_t info = 0, bool valid = true) {
    reply::Component c;
    c.valid = valid;
    c.identifier = id;
    c.dotVersion = version;
    c.byte2 = info;
    return c;
}

class VariantTest : public ::testing::TestWithParam<VariantCase> {};

TEST_P(VariantTest, CurrentVariantFollowsTheComponentRecords) {
    const auto& c = GetParam();
    auto sim = std::make_shared<SimulatedDevice>();
    sim->configure([&](DeviceState& s) { s.components = c.components; });
    auto model = std::make_shared<TestDevice>(c.type, sim);
    // A case without records also switches off component versions as a whole, so the selector
    // meets a device that has none to give.
    model->answers.componentVersions = !c.components.empty();
    ASSERT_TRUE(model->open());

    qor::core::zentra_variant_selector selector{model};
    // The choice is made before the read, which is the order in which a careless read could
    // overwrite it.
    if (c.storedBefore)
        selector.set_variant(*c.storedBefore);
    EXPECT_EQ(selector.current_variant(), c.expected);
    EXPECT_EQ(model->getSelectedVariant(), c.storedAfter);
    model->close();
}

// "Nothing chosen" differs by device: 0 for wBMS and 2 for Brontal2. That is why
// Brontal2ChosenKept can store 0 as a real choice while current_variant() returns 1. An info byte
// of 3 is out of range and falls back to 2. OtherDevice has no variants, so the 5 passed to
// set_variant() is not stored and both results are 0.
INSTANTIATE_TEST_SUITE_P(
    Devices, VariantTest,
    ::testing::Values(
        VariantCase{"WbmsKnownStack",
                    DeviceType::VELwBMS,
                    {Record(7, 1), Record(WbmsStack, 0x0203020B)},
                    std::nullopt,
                    0x0203020B,
                    0x0203020B},
        VariantCase{"WbmsUnknownStack",
                    DeviceType::VELwBMS,
                    {Record(WbmsStack, 0x02030200)},
                    std::nullopt,
                    0,
                    0},
        // Only valid records count.
        VariantCase{"WbmsInvalidRecord",
                    DeviceType::VELwBMS,
                    {Record(WbmsStack, 0x0101000C, 0, false)},
                    std::nullopt,
                    0,
                    0},
        // A variant the user chose is not replaced by the read.
        VariantCase{"WbmsChosenKept",
                    DeviceType::VELwBMS,
                    {Record(WbmsStack, 0x03010009)},
                    0x0303001B,
                    0x03010009,
                    0x0303001B},
        VariantCase{"Brontal2WithoutComponents", DeviceType::VELBrontal2, {}, std::nullopt, 2, 2},
        VariantCase{"Brontal2Record",
                    DeviceType::VELBrontal2,
                    {Record(Brontal2Variant, 0, 1)},
                    std::nullopt,
                    1,
                    1},
        VariantCase{"Brontal2ChosenKept",
                    DeviceType::VELBrontal2,
                    {Record(Brontal2Variant, 0, 1)},
                    0,
                    1,
                    0},
        VariantCase{"Brontal2OutOfRange",
                    DeviceType::VELBrontal2,
                    {Record(Brontal2Variant, 0, 3)},
                    std::nullopt,
                    2,
                    2},
        VariantCase{"OtherDevice", DeviceType::VELPell3, {Record(WbmsStack, 0x0203020B)}, 5, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VariantTables, EachKindHasItsTableAndOthersShareOneEmptyMap) {
    auto sim = std::make_shared<SimulatedDevice>();
    auto brontal = std::make_shared<TestDevice>(DeviceType::VELBrontal2, sim);
    auto wbms = std::make_shared<TestDevice>(DeviceType::VELwBMS, sim);
    auto other = std::make_shared<TestDevice>(DeviceType::Tollbus4_1, sim);
    qor::core::zentra_variant_selector b{brontal}, w{wbms}, o{other};

    // The number beside each name is the value of the info byte, so 1 in a record selects the
    // second layout.
    const std::map<std::string, unsigned> brontalVariants{{"6x T1S, 1x CAN, 16x LIN", 0},
                                                          {"8x T1S, 4x CAN, 6x LIN", 1}};
    EXPECT_EQ(b.get_variants(), brontalVariants);
    EXPECT_EQ(w.get_variants().size(), 9u);
    EXPECT_EQ(w.get_variants().at("3.2.0"), 0x03020000u);
    EXPECT_EQ(w.get_variants().at("1.1.0.12"), 0x0101000Cu);
    EXPECT_TRUE(o.get_variants().empty());
    // Equal addresses show that get_variants() hands out a reference to a lasting map and not to a
    // new one for each call.
    EXPECT_EQ(&o.get_variants(), &o.get_variants());
    EXPECT_EQ(o.current_variant(), 0u);
}

} // namespace

// The real model objects keep the variant in the members their chip tables
// are chosen by.
namespace {

// Builds a model through the factory, as for a device that was found, but with a loopback driver
// to the simulation. Returns null if no rule exists for the class name, so callers assert on the
// result first.
std::shared_ptr<Device> RealModel(const char* className,
                                  const std::shared_ptr<SimulatedDevice>& sim,
                                  std::vector<reply::Component> components) {
    const ModelRule* rule = ModelFactory::FindRuleFor(className);
    if (!rule)
        return nullptr;
    const std::string serial = ModelFactory::ExampleSerial(*rule);
    sim->configure([&](DeviceState& s) {
        // The simulated device has to carry the same serial as the FoundDevice below, because the
        // factory picks the model by it.
        s.serial = Device::SerialStringToNum(serial);
        s.components = std::move(components);
    });
    BehaveAsAttached(*sim);
    FoundDevice found;
    // At most one character less than the array holds is copied; strncpy fills the rest of that
    // range with zeros.
    std::strncpy(found.serial, serial.c_str(), sizeof found.serial - 1);
    // The lambda holds its own shared pointer, so the simulation lives as long as the driver
    // factory does.
    found.makeDriver = [sim](const ReportFunction& report, zendevice_t&) {
        return std::make_unique<LoopbackDriver>(report, sim);
    };
    return ModelFactory::Make(found);
}

TEST(VariantModels, WbmsStackVersionReachesTheModelAndItsChipTable) {
    auto sim = std::make_shared<SimulatedDevice>();
    auto device = RealModel("VELwBMS", sim, {Record(7, 1), Record(WbmsStack, 0x0203020B)});
    ASSERT_TRUE(device);
    auto* wbms = dynamic_cast<VELwBMS*>(device.get());
    ASSERT_NE(wbms, nullptr);
    EXPECT_TRUE(wbms->getChipInfo().empty()); // no stack known yet
    ASSERT_TRUE(device->open());

    qor::core::zentra_variant_selector selector{device};
    EXPECT_EQ(selector.current_variant(), 0x0203020Bu);
    EXPECT_EQ(wbms->wilVersion, 0x0203020Bu);
    ASSERT_EQ(wbms->getChipInfo().size(), 1u);
    // Version 0x0203020B yields an image name with 2_3 only, whereas 0x03010009 further down
    // yields all four numbers, 3_1_0_9.
    EXPECT_EQ(wbms->getChipInfo()[0].imageName, std::string("vel_bms_mchip_WIL_2_3_kxf"));

    // The user's choice picks the images; a later read does not undo it.
    selector.set_variant(0x03010009);
    EXPECT_EQ(wbms->wilVersion, 0x03010009u);
    // The read still returns the device's own stack version, although the model now holds another
    // one.
    EXPECT_EQ(selector.current_variant(), 0x0203020Bu);
    EXPECT_EQ(wbms->wilVersion, 0x03010009u);
    EXPECT_EQ(wbms->getChipInfo()[0].imageName, std::string("vel_bms_mchip_WIL_3_1_0_9_kxf"));
    device->close();
}

TEST(VariantModels, Brontal2BuildReachesTheModelAndItsChipTable) {
    auto sim = std::make_shared<SimulatedDevice>();
    // Set before the model is opened, since the first frames already come without checksums.
    sim->expectOmittedChecksums(true); // the model's framing
    auto device = RealModel("VELBrontal2", sim, {Record(Brontal2Variant, 0x01010000, 1)});
    ASSERT_TRUE(device);
    auto* brontal = dynamic_cast<VELBrontal2*>(device.get());
    ASSERT_NE(brontal, nullptr);
    // 2 is the value before any record was read, the same one the table above expects for missing
    // or out-of-range records.
    EXPECT_EQ(brontal->t1sVariant, 2);
    ASSERT_TRUE(device->open());

    qor::core::zentra_variant_selector selector{device};
    EXPECT_EQ(selector.current_variant(), 1u);
    EXPECT_EQ(brontal->t1sVariant, 1);
    ASSERT_FALSE(brontal->getChipInfo().empty());
    EXPECT_EQ(brontal->getChipInfo()[0].imageName, std::string("VELBrontal2_T1S_CAN_SW_bin"));

    // 0 is a valid choice here and must survive the next read, which reports 1.
    selector.set_variant(0);
    EXPECT_EQ(brontal->t1sVariant, 0);
    EXPECT_EQ(selector.current_variant(), 1u);
    EXPECT_EQ(brontal->t1sVariant, 0);
    EXPECT_EQ(brontal->getChipInfo()[0].imageName, std::string("VELBrontal2_T1S_LIN_SW_bin"));
    device->close();
}

} // namespace
