#include "core/device/zentra/zentra_variant_selector.h"
#include "support/sim_model.h"

#include <gtest/gtest.h>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;

struct VariantCase {
    const char* name;
    DeviceType::Enum type;
    std::vector<reply::Component> components; // empty: no component versions
    std::optional<uint32_t> storedBefore;     // set_variant before the read
    unsigned expected;
    uint32_t storedAfter;
};

constexpr uint32_t WbmsStack = 119, Brontal2Variant = 131;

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
    auto model = std::make_shared<SimModel>(c.type, sim);
    model->componentVersionsSupported = !c.components.empty();
    ASSERT_TRUE(model->open());

    qor::core::zentra_variant_selector selector{model};
    if (c.storedBefore)
        selector.set_variant(*c.storedBefore);
    EXPECT_EQ(selector.current_variant(), c.expected);
    EXPECT_EQ(model->getSelectedVariant(), c.storedAfter);
    model->close();
}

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
    auto brontal = std::make_shared<SimModel>(DeviceType::VELBrontal2, sim);
    auto wbms = std::make_shared<SimModel>(DeviceType::VELwBMS, sim);
    auto other = std::make_shared<SimModel>(DeviceType::Tollbus4_1, sim);
    qor::core::zentra_variant_selector b{brontal}, w{wbms}, o{other};

    const std::map<std::string, unsigned> brontalVariants{{"6x T1S, 1x CAN, 16x LIN", 0},
                                                          {"8x T1S, 4x CAN, 6x LIN", 1}};
    EXPECT_EQ(b.get_variants(), brontalVariants);
    EXPECT_EQ(w.get_variants().size(), 9u);
    EXPECT_EQ(w.get_variants().at("3.2.0"), 0x03020000u);
    EXPECT_EQ(w.get_variants().at("1.1.0.12"), 0x0101000Cu);
    EXPECT_TRUE(o.get_variants().empty());
    EXPECT_EQ(&o.get_variants(), &o.get_variants());
    EXPECT_EQ(o.current_variant(), 0u);
}

} // namespace
