#pragma once

#include "qorzen/base/device_type.h"
#include "qorzen/base/found_device.h"
#include "qorzen/base/zendevice.h"
#include "qorzen/device/device.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qorzen {

struct ModelInfo;

// How discovery recognises one model from a serial number.
struct ModelRule {
    enum class Kind : uint8_t {
        Prefix, // the first two characters equal `prefix`, case-sensitively
        Window, // SerialStringToNum of the serial lies in [lowest, highest]
    };
    using Maker = std::shared_ptr<Device> (*)(const zendevice_t&, const ModelInfo&,
                                              const FoundDevice::DriverFactory&);

    const char* className;
    DeviceType::Enum type;
    Kind kind;
    char prefix[3];      // two characters; for a window the characters its bounds start with
    const char* lowest;  // window bounds as serial texts (Window only)
    const char* highest; //
    Maker make;
    const ModelInfo* row; // the row the rule is read from, which the maker is given

    bool matches(std::string_view serial) const;
};

class ModelFactory {
public:
    // Every model's rule, from its row, in the order discovery tries them.
    // At most one rule matches a serial: prefixes all begin with a letter, so serials that
    // carry one are read in base 36 and never land in the decimal windows.
    static const std::vector<ModelRule>& Rules();
    // The rules of the given rows, in their order (which must outlive them).
    static std::vector<ModelRule> RulesOf(const std::vector<ModelInfo>& rows);
    // Null when no model has this serial.
    static const ModelRule* FindRule(std::string_view serial);
    static const ModelRule* FindRule(std::string_view serial, const std::vector<ModelRule>& rules);
    static const ModelRule* FindRuleFor(std::string_view className);

    // The record a model is built over: the found device's handle and serial,
    // the model's type.
    static zendevice_t MakeRecord(const FoundDevice& found, DeviceType::Enum type);
    // The wired model object for a found device: the matching rule's row
    // made, driver made, nothing opened. Null when no rule matches the serial.
    // Throws std::bad_function_call for a found device without a driver factory.
    static std::shared_ptr<Device> Make(const FoundDevice& found);
    static std::shared_ptr<Device> Make(const FoundDevice& found,
                                        const std::vector<ModelRule>& rules);

    // A serial that picks the rule's model (for stand-in daemons and tests).
    static std::string ExampleSerial(const ModelRule& rule);
};

} // namespace qorzen
