/*
 * Chooses a model from a serial number and builds its device. Catalogue rows are turned into rules
 * once, the first rule that matches wins, and its maker receives a fresh record, the row and the
 * found device's driver factory. Rules point into their rows, so the rows must stay in place as
 * long as the rules are used.
 */
#include "qorzen/models/model_factory.h"

#include "qorzen/models/model_table.h"

#include <cstring>

namespace qorzen {

// A prefix rule compares two characters and rejects shorter serials. A window rule compares
// numbers, both bounds included; a serial that converts to 0 is refused even if the window starts
// at 0.
bool ModelRule::matches(std::string_view serial) const {
    if (kind == Kind::Prefix)
        return serial.size() >= 2 && serial[0] == prefix[0] && serial[1] == prefix[1];
    const uint32_t n = Device::SerialStringToNum(std::string(serial));
    return n != 0 && Device::SerialStringToNum(lowest) <= n &&
           n <= Device::SerialStringToNum(highest);
}

const std::vector<ModelRule>& ModelFactory::Rules() {
    static const std::vector<ModelRule> rules = RulesOf(ModelInfo::All());
    return rules;
}

std::vector<ModelRule> ModelFactory::RulesOf(const std::vector<ModelInfo>& rows) {
    std::vector<ModelRule> out;
    for (const ModelInfo& row : rows) {
        const bool window = row.serial.kind == SerialRule::Kind::Window;
        // A prefix row keeps its two characters in serial.lowest, so both kinds fill `prefix` from
        // there, and `lowest` is set only for a window.
        out.push_back({row.className,
                       row.type,
                       window ? ModelRule::Kind::Window : ModelRule::Kind::Prefix,
                       {row.serial.lowest[0], row.serial.lowest[1], 0},
                       window ? row.serial.lowest : nullptr,
                       row.serial.highest,
                       row.make,
                       &row});
    }
    return out;
}

const ModelRule* ModelFactory::FindRule(std::string_view serial) {
    return FindRule(serial, Rules());
}

const ModelRule* ModelFactory::FindRule(std::string_view serial,
                                        const std::vector<ModelRule>& rules) {
    for (const ModelRule& rule : rules)
        if (rule.matches(serial))
            return &rule;
    return nullptr;
}

const ModelRule* ModelFactory::FindRuleFor(std::string_view className) {
    for (const ModelRule& rule : Rules())
        if (className == rule.className)
            return &rule;
    return nullptr;
}

zendevice_t ModelFactory::MakeRecord(const FoundDevice& found, DeviceType::Enum type) {
    zendevice_t record;
    record.handle = found.handle;
    record.type = type;
    // The length is bounded by the array, since a serial that fills it need not end in a null
    // character.
    record.setSerial({found.serial, strnlen(found.serial, sizeof(found.serial))});
    return record;
}

std::shared_ptr<Device> ModelFactory::Make(const FoundDevice& found) {
    return Make(found, Rules());
}

std::shared_ptr<Device> ModelFactory::Make(const FoundDevice& found,
                                           const std::vector<ModelRule>& rules) {
    const ModelRule* rule =
        FindRule({found.serial, strnlen(found.serial, sizeof(found.serial))}, rules);
    if (!rule || !rule->make)
        return nullptr;
    return rule->make(MakeRecord(found, rule->type), *rule->row, found.makeDriver);
}

// A window's lower bound lies inside the window, so it serves as the example itself. A prefix rule
// gets digits appended: "AB" gives "AB1234".
std::string ModelFactory::ExampleSerial(const ModelRule& rule) {
    if (rule.kind == ModelRule::Kind::Window)
        return rule.lowest;
    return std::string(rule.prefix) + "1234";
}

} // namespace qorzen
