/*
 * Builds a library device by hand, without discovery. The constructor makes a record from the
 * simulated device's serial number and the wanted type, then creates the event handler, encoder,
 * decoder and packetizers and joins them to the loopback driver. The values in model_answers are
 * what the overrides return, so a test picks the device's features without a class of its own. The
 * device has no settings object until add_settings is called, and its communication is not opened
 * here.
 */
#pragma once

// A library device of a chosen type over the loopback driver and a
// simulated device, for the Zentra components.

#include "qorzen/communication/communication.h"
#include "qorzen/device/device.h"
#include "sim/device_link.h"
#include "sim/loopback_driver.h"
#include "sim/simulated_device.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace coredev_testing {

struct model_answers {
    std::uint32_t type = 0;
    std::optional<std::uint64_t> script_flash;
    std::optional<std::uint64_t> script_sd;
    std::size_t disks = 0;
};

// Wires everything but the settings object; `Settings` adds one when given.
class linked_device : public qorzen::Device {
public:
    // The base class is initialized first and reads *sim before sim_ takes the pointer over. In
    // the body the parameter is empty, so only sim_ may be used there.
    linked_device(std::shared_ptr<qorzen::sim::SimulatedDevice> sim, model_answers answers)
        : Device(record_for(*sim, answers.type)), answers_(answers), sim_(std::move(sim)) {
        // Has to come before the driver below, which is built with report.
        report = makeEventHandler();
        auto encoder = makeEncoder();
        auto decoder = makeDecoder();
        qorzen::Communication::PacketizerFactory packetizers = [this] {
            return makePacketizer();
        };
        com = makeCommunication(std::make_unique<qorzen::sim::LoopbackDriver>(report, sim_),
                                packetizers, std::move(encoder), std::move(decoder));
        setupCommunication(*com);
        supportedRXNetworks.emplace_back(qorzen::Network::NetID::Device);
        supportedTXNetworks.emplace_back(qorzen::Network::NetID::Device);
    }

    ProductID getProductID() const override { return 0x42; }
    std::string getProductName() const override { return "Test Device"; }
    std::optional<std::uint64_t> getRuneletStartAddressFlash() const override {
        return answers_.script_flash;
    }
    std::optional<std::uint64_t> getRuneletStartAddressSD() const override {
        return answers_.script_sd;
    }
    std::size_t getDiskCount() const override { return answers_.disks; }

    template <class Settings> void add_settings() { settings = std::make_shared<Settings>(this); }

    qorzen::sim::SimulatedDevice& sim() { return *sim_; }

private:
    static qorzen::zendevice_t record_for(qorzen::sim::SimulatedDevice const& sim,
                                          std::uint32_t type) {
        qorzen::zendevice_t record;
        record.handle = 7;
        record.type = type;
        record.setSerial(Device::SerialNumToString(sim.state().serial));
        return record;
    }

    model_answers answers_;
    std::shared_ptr<qorzen::sim::SimulatedDevice> sim_;
};

// Each call makes a simulated device of its own, which the linked device shares and hands out
// through sim().
inline std::shared_ptr<linked_device> make_linked(model_answers answers = {}) {
    return std::make_shared<linked_device>(std::make_shared<qorzen::sim::SimulatedDevice>(),
                                           answers);
}

} // namespace coredev_testing
