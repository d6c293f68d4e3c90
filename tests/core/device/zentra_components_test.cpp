// Which components discovery gives each kind, in which order, over the
// library's real model objects.

#include "core/device/components/device_component.h"
#include "core/device/device.h"
#include "core/device/zentra/velmarl_accessory.h"
#include "core/device/zentra/velpell3_phy.h"
#include "core/device/zentra/zentra_discovery.h"
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "qorzen/base/device_type.h"
#include "qorzen/base/found_device.h"
#include "qorzen/bootloader/extension.h"
#include "qorzen/models/model_factory.h"
#include "tests/qorzen/models/model_probe.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qor::core;
using ctype = device_component::type;

// Only the example serial, a handle and a fake driver factory reach Make, never the rule itself,
// so the caller's later checks also show that the serial leads back to the model it was made from.
std::shared_ptr<qorzen::Device> make_model(qorzen::ModelRule const& rule) {
    qorzen::FoundDevice found;
    found.handle = 3;
    auto const serial = qorzen::ModelFactory::ExampleSerial(rule);
    // strncpy writes no terminator when the text fills the whole count, so the count stops one
    // byte short and the array's last byte is left untouched. A shorter serial is padded with
    // zeros up to that count.
    std::strncpy(found.serial, serial.c_str(), sizeof found.serial - 1);
    found.makeDriver = qorzen::test::FakeDriverFactory(false);
    return qorzen::ModelFactory::Make(found);
}

// The components beyond communication, updater, hardware information, clock
// and settings, in their order: S script, D disk formatter, V variant
// selector, P PHY flasher, A accessory flasher. Null: the kind is not shown.
struct kind_case {
    // Key for FindRuleFor, so it has to match the library's spelling exactly.
    char const* model;
    // An empty string is not the same as null: VELPell2 with "" must be wrapped and have the base
    // components alone, while a null row must yield no device at all.
    char const* extra;
    // Compared with the core device's type and used to look up the settings serializer. In null
    // rows it is never read; the 0 of ZentraONYX2 is a real expectation.
    std::uint32_t code;
};

// One row per library rule, each under its own name, since the test compares only the number of
// rows with the rules. Row order is free, but the letters within a row are not.
kind_case const kinds[] = {
    {"ZentraONYX", nullptr, 0},
    {"ZentraONYX2", "SD", 0},
    {"ZentraONYX3", "SD", 1}, // only an SD-card script address, and that is 0
    {"ZentraONYX3FlexRay", "SD", 21},
    {"ZentraONYX3T1SLIN", "SD", 22},
    {"ZentraTEAL2", "SD", 2},
    {"ZentraSpan", "SD", 20},
    {"ZentraQUARTZ", nullptr, 0},
    {"ZentraJADE", nullptr, 0},
    {"VELTessel", "SD", 12},
    {"VELTessel2", "S", 13},
    {"VELBrontal", "SD", 4},
    {"VELBrontal2", "SDV", 5},
    {"VELDorn", nullptr, 0},
    {"VELA2B", "S", 3},
    {"VELLark2", "S", 6},
    {"VELLark3", "S", 7},
    {"VELPellT1S", "S", 11},
    {"VELMarl", "SDA", 23},
    {"VELMarlXL", "SDA", 24},
    {"VELKite2", "S", 14},
    {"VELwBMS", "SV", 27},
    {"VELHolm", "S", 25},
    {"VELPell2", "", 9},
    {"VELPell2ZL", "", 9},
    {"VELPell3", "P", 10},
    {"VELPellDuo", nullptr, 0},
    {"VELPellmax", nullptr, 0},
    {"VELNook", nullptr, 0},
    {"VELFisk", nullptr, 0},
    {"Tollbus3", nullptr, 0},
    {"Tollbus4_1", "S", 15},
    {"Tollbus4_2", "S", 16},
    {"Tollbus4_2EL", "S", 18},
    {"Tollbus4_4", "S", 17},
    {"Tollbus4Industrial", "S", 19},
    {"Glimbus", "S", 26},
    {"Lanclip", nullptr, 0},
    {"zenOBD2PRO", nullptr, 0},
    {"zenOBD2SIM", nullptr, 0},
};

// Needs a non-null extra, as the loop reads it at once. For VELMarl, "SDA" adds script, disk
// formatter and accessory flasher after the four base types, giving seven entries, or eight when a
// settings serializer exists.
std::vector<ctype> expected_components(kind_case const& kind) {
    std::vector<ctype> expected{ctype::communication, ctype::software_updater, ctype::hardware_info,
                                ctype::rtc};
    // Layouts arrive kind by kind; a kind gets settings exactly when its
    // serializer exists.
    if (isettings_serializer::create(device_type{kind.code}, nullptr)) {
        // Has to come before the letters are added, because the result is compared position by
        // position.
        expected.push_back(ctype::settings);
    }
    std::map<char, ctype> const letters{{'S', ctype::runelet_script},
                                        {'D', ctype::disk_formatter},
                                        {'V', ctype::software_variant_selector},
                                        {'P', ctype::accessory_flasher},
                                        {'A', ctype::accessory_flasher}};
    for (char const* c = kind.extra; *c != '\0'; ++c) {
        // at() throws on a letter missing from the map, so a typing error in the table fails the
        // test instead of quietly shortening the list.
        expected.push_back(letters.at(*c));
    }
    return expected;
}

TEST(zentra_components, every_model_gets_its_components_in_order) {
    // A model added to the library fails here until it has a row, even if that row only says it is
    // not shown.
    ASSERT_EQ(std::size(kinds), qorzen::ModelFactory::Rules().size());
    event_manager em;
    for (auto const& kind : kinds) {
        SCOPED_TRACE(kind.model);
        auto const* rule = qorzen::ModelFactory::FindRuleFor(kind.model);
        ASSERT_NE(rule, nullptr);
        auto const library = make_model(*rule);
        ASSERT_TRUE(library);
        auto core = wrap_zentra_device(library, &em, nullptr);
        // The null rows must leave the loop here, before expected_components would dereference
        // their extra.
        if (kind.extra == nullptr) {
            EXPECT_FALSE(core);
            continue;
        }
        ASSERT_TRUE(core);
        EXPECT_EQ(static_cast<std::uint32_t>(core->get_type()), kind.code);
        EXPECT_EQ(core->describe(), library->describe());
        EXPECT_EQ(core->get_id(), library->getSerial());
        EXPECT_STREQ(core->get_generic_name(),
                     qorzen::DeviceType::GetGenericProductName(
                         static_cast<qorzen::DeviceType::Enum>(library->getRecord().type)));

        auto const* info = device::get_info().at(core->get_type());
        std::vector<ctype> order;
        // Builds a second set of components directly from the same library device, because the
        // device files its own by type and the order they were made in has to be seen here.
        for (auto const& component : make_zentra_components(library, *info, &em)) {
            order.push_back(component->get_type());
        }
        auto const expected = expected_components(kind);
        EXPECT_EQ(order, expected);

        // The device keeps every one of them, each filed under its type with
        // the device as owner.
        EXPECT_EQ(core->get_components().size(), expected.size());
        // No row names a type twice, so equal sizes together with each expected type being present
        // rule out any surplus component.
        for (auto const type : expected) {
            ASSERT_TRUE(core->has(type));
            EXPECT_EQ(core->get(type)->owner, core.get());
            EXPECT_EQ(core->get(type)->get_type(), type);
        }
    }
}

// The two accessory flashers share a type; which one a kind gets decides
// what it can flash.
TEST(zentra_components, accessory_kinds_get_their_own_flasher) {
    event_manager em;
    for (char const* model : {"VELPell3", "VELMarl", "VELMarlXL"}) {
        SCOPED_TRACE(model);
        auto const library = make_model(*qorzen::ModelFactory::FindRuleFor(model));
        auto core = wrap_zentra_device(library, &em, nullptr);
        ASSERT_TRUE(core);
        auto* flasher = core->get(ctype::accessory_flasher);
        ASSERT_NE(flasher, nullptr);
        // Converted to std::string so that the text is compared; two char pointers would compare
        // addresses.
        bool const is_pell = std::string(model) == "VELPell3";
        // dynamic_cast yields null for the wrong class, so each model is checked both ways:
        // VELPell3 must be a velpell3_phy and not a velmarl_accessory, the two VELMarl kinds the
        // reverse.
        EXPECT_EQ(dynamic_cast<velpell3_phy*>(flasher) != nullptr, is_pell);
        EXPECT_EQ(dynamic_cast<velmarl_accessory*>(flasher) != nullptr, !is_pell);
    }
}

// Only a device the library may re-flash is told that no recovery firmware
// was found; it is listed all the same.
TEST(zentra_components, recovery_warning_needs_the_update_extension) {
    event_manager em;
    std::vector<std::pair<std::string, event_level>> events;
    em.add_event_callback([&events](std::string text, event_level level) {
        events.emplace_back(std::move(text), level);
    });
    // The same library device is wrapped twice, so the extension added in between is the only
    // difference between the silent pass and the warned one.
    auto const library = make_model(*qorzen::ModelFactory::FindRuleFor("VELPell3"));
    ASSERT_TRUE(wrap_zentra_device(library, &em, nullptr));
    EXPECT_TRUE(events.empty());

    library->addExtension(std::make_shared<qorzen::Bootloader::Extension>(*library));
    auto core = wrap_zentra_device(library, &em, nullptr);
    ASSERT_TRUE(core);
    EXPECT_EQ(core->recovery_firmware(), nullptr);
    // Stops the test before events[0] is read from an empty vector. Since the first pass left the
    // list empty, the single entry comes from the second wrap.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(
        events[0].first,
        "Unable to find recovery firmware for the following device: " + library->getProductName() +
            ". Please download any firmware for the device. Then, disconnect the device, "
            "refresh the device list, and reconnect.");
    EXPECT_EQ(events[0].second, event_level::warning);
}

} // namespace
