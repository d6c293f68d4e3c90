#include "qorzen/models/model_device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "tests/qorzen/models/model_probe.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using namespace qorzen;

namespace {

const char* modelFor(const std::string& serial) {
    const ModelRule* rule = ModelFactory::FindRule(serial);
    return rule ? rule->className : "none";
}

} // namespace

// Every model of the catalogue has exactly one rule, with the catalogue's type,
// and its example serial picks that rule and no other.
TEST(ModelFactory, OneRulePerModelAndEveryExampleSerialPicksItsOwnRule) {
    const auto& rules = ModelFactory::Rules();
    ASSERT_EQ(rules.size(), ModelInfo::All().size());
    std::set<std::string> names, prefixes;
    for (const ModelRule& rule : rules) {
        SCOPED_TRACE(rule.className);
        const ModelInfo* info = ModelInfo::Find(rule.className);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(rule.type, info->type);
        EXPECT_TRUE(names.insert(rule.className).second);
        if (rule.kind == ModelRule::Kind::Prefix) {
            EXPECT_TRUE(prefixes.insert(rule.prefix).second);
        }
        const std::string serial = ModelFactory::ExampleSerial(rule);
        int matching = 0;
        for (const ModelRule& other : rules)
            matching += other.matches(serial) ? 1 : 0;
        EXPECT_EQ(matching, 1) << serial;
        EXPECT_EQ(ModelFactory::FindRule(serial), &rule);
        EXPECT_EQ(ModelFactory::FindRuleFor(rule.className), &rule);
    }
    EXPECT_EQ(prefixes.size(), 37u);
}

TEST(ModelFactory, SerialsToModels) {
    const struct {
        const char* serial;
        const char* model;
    } cases[] = {
        {"50000", "ZentraONYX"},
        {"79999", "ZentraONYX"},
        {"049999", "none"},
        {"80000", "Tollbus3"},
        {"139999", "Tollbus3"},
        {"140000", "none"},
        {"001ZZZ", "none"}, // two leading digits: read as decimal, 1
        {"L20300", "VELLark2"},
        {"L2ZZZZ", "VELLark2"},
        {"l20300", "VELLark2"}, // windows compare numbers, case does not matter
        {"L202ZZ", "none"},
        {"O21234", "ZentraONYX2"},
        {"o21234", "none"}, // prefixes compare characters
        {"PZ0001", "VELPell2ZL"},
        {"P20001", "VELPell2"},
        {"GB", "Glimbus"},
        {"G", "none"},
        {"", "none"},
        {"ZZ9999", "none"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(modelFor(c.serial), c.model) << c.serial;
}

TEST(ModelFactory, RecordCarriesHandleSerialAndType) {
    FoundDevice found;
    found.handle = 17;
    std::memcpy(found.serial, "AB1234", 7);
    const zendevice_t record = ModelFactory::MakeRecord(found, DeviceType::VELA2B);
    EXPECT_EQ(record.handle, 17);
    EXPECT_EQ(record.type, DeviceType::VELA2B);
    EXPECT_EQ(record.getSerial(), "AB1234");
    EXPECT_EQ(record.device, nullptr);
}

TEST(ModelFactory, UnknownSerialMakesNoDevice) {
    FoundDevice found;
    std::memcpy(found.serial, "ZZ0000", 7);
    EXPECT_EQ(ModelFactory::Make(found), nullptr);
}

// Discovery makes each row's model over that row: a row without a class of
// its own is a plain model over the row the factory chose.
TEST(ModelFactory, EveryModelAnswersFromItsOwnRow) {
    for (const ModelInfo& row : ModelInfo::All()) {
        SCOPED_TRACE(row.className);
        FoundDevice found;
        const ModelRule* rule = ModelFactory::FindRuleFor(row.className);
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->row, &row);
        const std::string serial = ModelFactory::ExampleSerial(*rule);
        std::memcpy(found.serial, serial.c_str(), serial.size() + 1);
        found.makeDriver = test::FakeDriverFactory(false);
        const auto made = std::dynamic_pointer_cast<ModelDevice>(ModelFactory::Make(found));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(&made->info(), &row);
        EXPECT_EQ(made->getRecord().type, row.type);
        if (row.plain) {
            EXPECT_EQ(row.make, &MakePlain);
        }
    }
    // A type without a plain row, or with two, names no single plain row.
    EXPECT_THROW(PlainRow(DeviceType::OPAL), std::logic_error);
}

// Plain rows may share a type code: each serial makes the model of its own
// row, as two models of one type (with classes of their own) already do.
TEST(ModelFactory, PlainRowsOfOneTypeEachMakeTheirOwnModel) {
    const ModelInfo* fisk = ModelInfo::Find("VELFisk");
    ASSERT_TRUE(fisk && fisk->plain);
    std::vector<ModelInfo> rows{*fisk, *fisk};
    rows[1].className = "VELFiskLite";
    rows[1].productId = static_cast<uint8_t>(fisk->productId + 1);
    rows[1].serial = SerialRule::Prefix("ZQ");
    rows[1].listed = false;
    const std::vector<ModelRule> rules = ModelFactory::RulesOf(rows);

    const struct {
        const char* serial;
        size_t row;
    } cases[] = {{"FK1234", 0}, {"ZQ1234", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        FoundDevice found;
        std::memcpy(found.serial, c.serial, std::strlen(c.serial) + 1);
        found.makeDriver = test::FakeDriverFactory(false);
        const auto made = std::dynamic_pointer_cast<ModelDevice>(ModelFactory::Make(found, rules));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(&made->info(), &rows[c.row]);
        EXPECT_EQ(made->getProductID(), rows[c.row].productId);
        EXPECT_EQ(made->getRecord().type, DeviceType::VELFisk);
        EXPECT_EQ(made->getRecord().getSerial(), c.serial);
    }
}
