#pragma once

// A library device of a chosen type wired to a simulated device over the
// loopback driver, with the answers opening and the liveness watch need, for
// tests of what sits on top of a device.

#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/models/selectable_variant.h"
#include "sim/loopback_driver.h"
#include "sim/simulated_device.h"

#include <memory>
#include <string>
#include <vector>

namespace pd_testing {

// Whatever the type, it behaves as a plain model; the type only decides
// what type-dependent callers do. The selected variant starts as a variant
// model's does (2, "unknown", for the VEL-Brontal 2).
class SimModel : public qorzen::Device, public qorzen::SelectableVariant {
public:
    SimModel(qorzen::DeviceType::Enum type, std::shared_ptr<qorzen::sim::SimulatedDevice> sim)
        : Device(Record(type, sim->state().serial)),
          SelectableVariant(type == qorzen::DeviceType::VELBrontal2 ? 2 : 0), sim(sim) {
        // The status requests of the liveness watch.
        sim->on(qorzen::Command::RequestStatusUpdate, [](const qorzen::sim::HostFrame&) {
            return std::vector{qorzen::sim::DevicePacket{qorzen::Network::NetID::ResetStatus,
                                                         std::vector<uint8_t>(22)}};
        });
        // The wiring of a model, with a plain settings object.
        report = makeEventHandler();
        com = makeCommunication(
            std::make_unique<qorzen::sim::LoopbackDriver>(report, sim),
            [this] { return makePacketizer(); }, makeEncoder(), makeDecoder());
        setupCommunication(*com);
        settings =
            std::make_shared<qorzen::IDeviceSettings>(this, sim->state().settingsBlock.size());
        supportedRXNetworks.emplace_back(qorzen::Network::NetID::Device);
        supportedTXNetworks.emplace_back(qorzen::Network::NetID::Device);
    }
    ~SimModel() override {
        if (isOpen())
            close();
    }

    ProductID getProductID() const override { return 0x21; }
    std::string getProductName() const override { return "Sim Model"; }
    const std::vector<qorzen::ChipInfo>& getChipInfo() const override { return chips; }
    size_t getDiskCount() const override { return disks; }
    bool supportsComponentVersions() const override { return componentVersionsSupported; }
    qorzen::BootloaderPipeline getBootloader() override { return pipeline; }

    std::vector<qorzen::ChipInfo> chips;
    size_t disks = 0;
    bool componentVersionsSupported = false;
    qorzen::BootloaderPipeline pipeline;

private:
    static qorzen::zendevice_t Record(qorzen::DeviceType::Enum type, uint32_t serial) {
        qorzen::zendevice_t record;
        record.type = type;
        record.setSerial(SerialNumToString(serial));
        return record;
    }

    std::shared_ptr<qorzen::sim::SimulatedDevice> sim;
};

} // namespace pd_testing
