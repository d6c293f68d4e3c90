#include "qorzen/models/model_factory.h"

#include "qorzen/models/small_models.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"

#include <cstring>

namespace qorzen {

namespace {

using T = DeviceType;
using K = ModelRule::Kind;

template <class Model>
std::shared_ptr<Device> make(const zendevice_t& record,
                             const FoundDevice::DriverFactory& makeDriver) {
    return std::make_shared<Model>(record, makeDriver);
}

ModelRule prefix(const char* name, DeviceType::Enum type, const char (&chars)[3],
                 ModelRule::Maker make) {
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
        prefix("Lanclip", T::Lanclip, "LC", make<Lanclip>),
        prefix("zenOBD2PRO", T::ZenOBD2PRO, "OP", make<zenOBD2PRO>),
        prefix("zenOBD2SIM", T::ZenOBD2SIM, "OS", make<zenOBD2SIM>),
        prefix("ZentraSpan", T::ZentraSpan, "SP", make<ZentraSpan>),
        window("ZentraONYX", T::ONYX, "50000", "79999", make<ZentraONYX>),
        prefix("ZentraONYX2", T::ONYX2, "O2", make<ZentraONYX2>),
        prefix("ZentraONYX3", T::ONYX3, "O3", make<ZentraONYX3>),
        prefix("ZentraONYX3FlexRay", T::ONYX3FlexRay, "OF", make<ZentraONYX3FlexRay>),
        prefix("ZentraONYX3T1SLIN", T::ONYX3T1SLIN, "OT", make<ZentraONYX3T1SLIN>),
        prefix("ZentraTEAL2", T::TEAL2, "T2", make<ZentraTEAL2>),
        prefix("ZentraJADE", T::JADE, "JD", make<ZentraJADE>),
        prefix("ZentraQUARTZ", T::QUARTZ, "QZ", make<ZentraQUARTZ>),
        prefix("VELA2B", T::VELA2B, "AB", make<VELA2B>),
        window("VELLark2", T::VELLark2, "L20300", "L2ZZZZ", make<VELLark2>),
        prefix("VELLark3", T::VELLark3, "L3", make<VELLark3>),
        prefix("VELPellT1S", T::VELPellT1S, "PT", make<VELPellT1S>),
        prefix("VELMarl", T::VELMarl, "MR", make<VELMarl>),
        prefix("VELMarlXL", T::VELMarlXL, "MX", make<VELMarlXL>),
        prefix("VELTessel", T::VELTessel, "TS", make<VELTessel>),
        prefix("VELTessel2", T::VELTessel2, "TT", make<VELTessel2>),
        prefix("VELBrontal", T::VELBrontal, "BR", make<VELBrontal>),
        prefix("VELBrontal2", T::VELBrontal2, "B2", make<VELBrontal2>),
        prefix("VELDorn", T::VELDorn, "DN", make<VELDorn>),
        prefix("VELHolm", T::VELHolm, "HM", make<VELHolm>),
        prefix("VELPell2", T::VELPell2, "P2", make<VELPell2>),
        prefix("VELPell2ZL", T::VELPell2, "PZ", make<VELPell2ZL>),
        prefix("VELPell3", T::VELPell3, "P3", make<VELPell3>),
        prefix("VELNook", T::VELNook, "NK", make<VELNook>),
        prefix("VELPellDuo", T::VELPellDuo, "PD", make<VELPellDuo>),
        prefix("VELFisk", T::VELFisk, "FK", make<VELFisk>),
        prefix("VELKite2", T::VELKite2, "K2", make<VELKite2>),
        prefix("VELPellmax", T::VELPellmax, "PM", make<VELPellmax>),
        prefix("VELwBMS", T::VELwBMS, "WB", make<VELwBMS>),
        window("Tollbus3", T::Tollbus3, "80000", "139999", make<Tollbus3>),
        prefix("Tollbus4_1", T::Tollbus4_1, "Y1", make<Tollbus4_1>),
        prefix("Tollbus4_2", T::Tollbus4_2, "Y2", make<Tollbus4_2>),
        prefix("Tollbus4_2EL", T::Tollbus4_2EL, "YE", make<Tollbus4_2EL>),
        prefix("Tollbus4_4", T::Tollbus4_4, "Y4", make<Tollbus4_4>),
        prefix("Tollbus4Industrial", T::Tollbus4Industrial, "YI", make<Tollbus4Industrial>),
        prefix("Glimbus", T::Glimbus, "GB", make<Glimbus>),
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
