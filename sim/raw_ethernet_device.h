#pragma once

// A simulated device on a local Ethernet segment, for tests: the far end of
// a veth pair (made by VethPair, in the test's own network namespace) with a
// raw socket that takes the host's frames and answers from the device's MAC
// address 00:FC:70:xx:yy:zz, as a device on the wire does.

#include "sim/simulated_device.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorzen::sim {

using MAC = std::array<uint8_t, 6>;

// Two linked interfaces, both up; deleted with the object. Needs root.
class VethPair {
public:
    VethPair(std::string host, std::string far, const MAC& hostMac);
    ~VethPair();
    VethPair(const VethPair&) = delete;
    VethPair& operator=(const VethPair&) = delete;

    // Both ends go away at once, as when the cable's other end is gone.
    void remove();

    const std::string host;
    const std::string far;
};

class RawEthernetDevice {
public:
    RawEthernetDevice(std::shared_ptr<SimulatedDevice> device, const std::string& interface,
                      const MAC& mac);
    ~RawEthernetDevice();
    RawEthernetDevice(const RawEthernetDevice&) = delete;
    RawEthernetDevice& operator=(const RawEthernetDevice&) = delete;

    // The host's frames (EtherType 0xCAB1, to us or to everyone) as they
    // arrived, whole.
    std::vector<std::vector<uint8_t>> captured() const;
    void clearCaptured();

    const MAC mac;

private:
    void readLoop();
    void toHost(std::span<const uint8_t> bytes);

    std::shared_ptr<SimulatedDevice> sim;
    int sock = -1;
    int interfaceIndex = 0;
    std::atomic<bool> stopping{false};
    mutable std::mutex lock; // captured, hostMac, packetNumber
    std::vector<std::vector<uint8_t>> frames;
    MAC hostMac = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint16_t packetNumber = 0;
    std::thread reader;
};

} // namespace qorzen::sim
