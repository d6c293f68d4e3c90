#include "qorzen/models/model_factory.h"

#include <cstring>

namespace qorzen {

namespace {

using T = DeviceType;
using K = ModelRule::Kind;

ModelRule prefix(const char* name, DeviceType::Enum type, const char (&chars)[3],
                 ModelRule::Maker make = nullptr) {
    return {name, type, K::Prefix, {chars[0], chars[1], 0}, nullptr, nullptr, make};
}

ModelRule window(const char* name, DeviceType::Enum type, const char* lowest, const char* highest,
                 ModelRule::Maker make = nullptr) {
    return {name, type, K::Window, {lowest[0], lowest[1], 0}, lowest, highest, make};
}

} // namespace

bool ModelRule::matches(std::string_view serial) const {
    if (kind == Kind::Prefix)
        return serial.size() >= 2 && serial[0] == prefix[0] && serial[1] == prefix[1];
    const uint32_t n = Device::SerialStringToNum(std::string(serial));
    return n != 0 && Device::SerialStringToNum(lowest) <= n &&
           n <= Device::SerialStringToNum(highest);
}

const std::vector<ModelRule>& ModelFactory::Rules() {
    static const std::vector<ModelRule> rules = {
        prefix("Lanclip", T::Lanclip, "LC"),
        prefix("zenOBD2PRO", T::ZenOBD2PRO, "OP"),
        prefix("zenOBD2SIM", T::ZenOBD2SIM, "OS"),
        prefix("ZentraSpan", T::ZentraSpan, "SP"),
        window("ZentraONYX", T::ONYX, "50000", "79999"),
        prefix("ZentraONYX2", T::ONYX2, "O2"),
        prefix("ZentraONYX3", T::ONYX3, "O3"),
        prefix("ZentraONYX3FlexRay", T::ONYX3FlexRay, "OF"),
        prefix("ZentraONYX3T1SLIN", T::ONYX3T1SLIN, "OT"),
        prefix("ZentraTEAL2", T::TEAL2, "T2"),
        prefix("ZentraJADE", T::JADE, "JD"),
        prefix("ZentraQUARTZ", T::QUARTZ, "QZ"),
        prefix("VELA2B", T::VELA2B, "AB"),
        window("VELLark2", T::VELLark2, "L20300", "L2ZZZZ"),
        prefix("VELLark3", T::VELLark3, "L3"),
        prefix("VELPellT1S", T::VELPellT1S, "PT"),
        prefix("VELMarl", T::VELMarl, "MR"),
        prefix("VELMarlXL", T::VELMarlXL, "MX"),
        prefix("VELTessel", T::VELTessel, "TS"),
        prefix("VELTessel2", T::VELTessel2, "TT"),
        prefix("VELBrontal", T::VELBrontal, "BR"),
        prefix("VELBrontal2", T::VELBrontal2, "B2"),
        prefix("VELDorn", T::VELDorn, "DN"),
        prefix("VELHolm", T::VELHolm, "HM"),
        prefix("VELPell2", T::VELPell2, "P2"),
        prefix("VELPell2ZL", T::VELPell2, "PZ"),
        prefix("VELPell3", T::VELPell3, "P3"),
        prefix("VELNook", T::VELNook, "NK"),
        prefix("VELPellDuo", T::VELPellDuo, "PD"),
        prefix("VELFisk", T::VELFisk, "FK"),
        prefix("VELKite2", T::VELKite2, "K2"),
        prefix("VELPellmax", T::VELPellmax, "PM"),
        prefix("VELwBMS", T::VELwBMS, "WB"),
        window("Tollbus3", T::Tollbus3, "80000", "139999"),
        prefix("Tollbus4_1", T::Tollbus4_1, "Y1"),
        prefix("Tollbus4_2", T::Tollbus4_2, "Y2"),
        prefix("Tollbus4_2EL", T::Tollbus4_2EL, "YE"),
        prefix("Tollbus4_4", T::Tollbus4_4, "Y4"),
        prefix("Tollbus4Industrial", T::Tollbus4Industrial, "YI"),
        prefix("Glimbus", T::Glimbus, "GB"),
    };
    return rules;
}

const ModelRule* ModelFactory::FindRule(std::string_view serial) {
    for (const ModelRule& rule : Rules())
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
    record.setSerial({found.serial, strnlen(found.serial, sizeof(found.serial))});
    return record;
}

std::shared_ptr<Device> ModelFactory::Make(const FoundDevice& found) {
    const ModelRule* rule = FindRule({found.serial, strnlen(found.serial, sizeof(found.serial))});
    if (!rule || !rule->make)
        return nullptr;
    return rule->make(MakeRecord(found, rule->type), found.makeDriver);
}

std::string ModelFactory::ExampleSerial(const ModelRule& rule) {
    if (rule.kind == ModelRule::Kind::Window)
        return rule.lowest;
    return std::string(rule.prefix) + "1234";
}

} // namespace qorzen
