#pragma once

// Model objects over a driver that goes nowhere, with the device's protected
// answers and state in reach of the tests.

#include "qorzen/base/found_device.h"
#include "qorzen/communication/driver.h"
#include "qorzen/models/model_device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/small_models.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"

#include <memory>
#include <type_traits>
#include <vector>

namespace qorzen::test {

// Open from the start, so that writes queue up where a test can read them.
class FakeDriver : public Driver {
public:
    FakeDriver(const ReportFunction& report, bool ethernet) : Driver(report), ethernet(ethernet) {}
    bool open() override { return opened = true; }
    bool isOpen() override { return opened; }
    bool close() override { return !(opened = false); }
    std::function<void(std::vector<FoundDevice>&)> getFinder() override { return {}; }
    bool isEthernet() const override { return ethernet; }

    // Everything written so far, oldest first.
    std::vector<std::vector<uint8_t>> written() {
        std::vector<std::vector<uint8_t>> out;
        WriteOperation op;
        while (writeQueue.try_dequeue(op))
            out.push_back(op.bytes);
        return out;
    }

    bool ethernet;
    bool opened = true;
};

inline FoundDevice::DriverFactory FakeDriverFactory(bool ethernet) {
    return [ethernet](const ReportFunction& report, zendevice_t&) {
        return std::make_unique<FakeDriver>(report, ethernet);
    };
}

template <class Model> class Probe : public Model {
public:
    Probe(const zendevice_t& record, bool ethernet) : Model(record, FakeDriverFactory(ethernet)) {}
    // A plain model over the row it is given.
    Probe(const zendevice_t& record, const ModelInfo& row, bool ethernet)
        : Model(record, row, FakeDriverFactory(ethernet)) {}

    using Model::afterCommunicationOpen;
    using Model::backupPowerEnabled;
    using Model::backupPowerGood;
    using Model::bootloaderVersion;
    using Model::com;
    using Model::componentVersions;
    using Model::diskReadDriver;
    using Model::diskWriteDriver;
    using Model::ethActivationStatus;
    using Model::handleDeviceStatus;
    using Model::requiresVehiclePower;
    using Model::supportedRXNetworks;
    using Model::supportedTXNetworks;
    using Model::supportsGetAllMACAddresses;
    using Model::usbHostPowerStatus;
    using Model::versions;

    FakeDriver& driver() { return static_cast<FakeDriver&>(*this->com->driver); }
};

// A record as discovery would make it for the model's rule; a PlainDevice is
// made over the named row.
template <class Model>
std::shared_ptr<Probe<Model>> MakeProbe(const char* className, bool ethernet = false,
                                        const char* serial = nullptr) {
    const ModelRule* rule = ModelFactory::FindRuleFor(className);
    zendevice_t record;
    record.type = rule->type;
    record.setSerial(serial ? serial : ModelFactory::ExampleSerial(*rule));
    if constexpr (std::is_same_v<Model, PlainDevice>)
        return std::make_shared<Probe<Model>>(record, *rule->row, ethernet);
    else
        return std::make_shared<Probe<Model>>(record, ethernet);
}

} // namespace qorzen::test
