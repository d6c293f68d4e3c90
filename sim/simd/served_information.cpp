/*
 * Installs on a simulated device the answers to a host's questions about hardware, MAC address,
 * script engine and clock. The first three are packets built during the call, so changing the
 * DeviceInformation afterwards has no effect on them. The clock is live: the handlers for reading
 * and setting it share one RunningClock, which their shared_ptr copies keep alive after the
 * installing call returns.
 */
#include "sim/simd/served_information.h"

#include "qorzen/base/network.h"
#include "qorzen/device/device_clock.h"

#include <memory>
#include <mutex>
#include <vector>

namespace qorzen::sim {

namespace {

// The device's clock: an offset from the host's, as a device keeps time on
// its own once set.
struct RunningClock {
    // Guards `offset`, so that a read and a set never overlap.
    std::mutex lock;
    std::chrono::system_clock::duration offset{};

    DeviceClock::TimePoint now() {
        std::lock_guard<std::mutex> hold(lock);
        return std::chrono::time_point_cast<std::chrono::nanoseconds>(
            std::chrono::system_clock::now() + offset);
    }
    void set(DeviceClock::TimePoint to) {
        std::lock_guard<std::mutex> hold(lock);
        // Only the distance to the host's clock is kept, so the time runs on without a timer. Set
        // to 14:05:07 while the host reads 14:05:09, the offset is -2 s.
        offset = to - std::chrono::time_point_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now());
    }
};

// The 66-byte status of the device's script engine.
DevicePacket ScriptStatus(bool running) {
    std::vector<uint8_t> bytes(66);
    bytes[0] = running ? 0x04 : 0x00;
    return DevicePacket{Network::NetID::ScriptStatus, bytes, DevicePacket::Form::Long};
}

} // namespace

void AnswerInformation(SimulatedDevice& device, const DeviceInformation& info) {
    // The year goes out low byte first: 2025 is 0x07E9, sent as E9 07.
    device.answer(Command::RequestHardwareInfo,
                  {reply::Main51(Command::RequestHardwareInfo,
                                 {0, info.day, info.month, static_cast<uint8_t>(info.year),
                                  static_cast<uint8_t>(info.year >> 8), info.hardwareRevision[0],
                                  info.hardwareRevision[1], 0, info.bootloaderVersion[0],
                                  info.bootloaderVersion[1]})});
    // One address: count 1, then the port's script-engine network number.
    const auto port = Network::GetRuneletNetworkFromNetID(Network::NetID::Ethernet_01);
    // Falls back to number 1 when the port's network has no script-engine number. With the six
    // address bytes the payload is 10 bytes long.
    std::vector<uint8_t> macs{1, 0, static_cast<uint8_t>(port.value_or(1)), 0};
    macs.insert(macs.end(), info.mac.begin(), info.mac.end());
    device.answer(ExtendedCommand::GetAllMACAddresses,
                  {reply::Extended(ExtendedCommand::GetAllMACAddresses, macs)});
    device.answer(Command::ScriptStatus, {ScriptStatus(info.scriptRunning)});

    auto clock = std::make_shared<RunningClock>();
    clock->set(std::chrono::time_point_cast<std::chrono::nanoseconds>(info.clock));
    device.on(Command::GetRTC, [clock](const HostFrame&) {
        const auto record = DeviceClock::Encode(clock->now());
        // A time that does not encode sends no packet at all.
        if (!record)
            return std::vector<DevicePacket>{};
        return std::vector{DevicePacket{Network::NetID::TEALGetRTC,
                                        std::vector<uint8_t>(record->begin(), record->end())}};
    });
    device.on(Command::SetRTC, [clock](const HostFrame& frame) {
        // A record that does not decode leaves the clock as it was and is answered with 0, a good
        // one with 1.
        const auto to = DeviceClock::Decode(frame.arguments());
        if (to)
            clock->set(*to);
        return std::vector{reply::Main51(Command::SetRTC, {static_cast<uint8_t>(to ? 1 : 0)})};
    });
}

} // namespace qorzen::sim
