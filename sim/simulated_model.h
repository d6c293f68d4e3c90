#pragma once

// A model object of the library made as discovery makes it, reaching a
// simulated device over the loopback driver.

#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/loopback_driver.h"
#include "sim/simulated_device.h"

#include <memory>
#include <string>

namespace qorzen::sim {

// The simulated device takes the serial of the model's example and a zeroed
// settings block of the model's size, so the model opens without errors.
template <class Model>
std::shared_ptr<Model> MakeModelOver(const std::shared_ptr<SimulatedDevice>& sim,
                                     const char* className) {
    const ModelRule* rule = ModelFactory::FindRuleFor(className);
    const ModelInfo* info = ModelInfo::Find(className);
    const std::string serial = ModelFactory::ExampleSerial(*rule);
    sim->configure([&](DeviceState& state) {
        state.serial = Device::SerialStringToNum(serial);
        state.settingsBlock.assign(info->structureSize, 0);
    });
    zendevice_t record;
    record.type = rule->type;
    record.setSerial(serial);
    return std::make_shared<Model>(record, [sim](const ReportFunction& report, zendevice_t&) {
        return std::make_unique<LoopbackDriver>(report, sim);
    });
}

} // namespace qorzen::sim
