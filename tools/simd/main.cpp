// simd: a stand-in for the local device daemon that serves simulated
// devices, for trying the program and its tests without hardware.
//
//   simd MODEL SERIAL [MODEL SERIAL ...]
//
// Answers on UDP 127.0.0.1:26741 until interrupted. The model is shown in
// the listing; the finder picks the model class from the serial's prefix.

#include "support/simd/stand_in_daemon.h"
#include "support/simulated_device.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// All digits: decimal; six letters and digits: base 36.
std::optional<uint32_t> SerialNumber(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    bool digits = true;
    for (char c : text)
        digits = digits && c >= '0' && c <= '9';
    uint64_t value = 0;
    if (digits) {
        if (text.size() > 9)
            return std::nullopt;
        for (char c : text)
            value = value * 10 + static_cast<uint64_t>(c - '0');
        return static_cast<uint32_t>(value);
    }
    if (text.size() != 6)
        return std::nullopt;
    for (char c : text) {
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'A' && c <= 'Z')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * 36 + digit;
    }
    return static_cast<uint32_t>(value);
}

} // namespace

int main(int argc, char** argv) {
    using qorzen::sim::ServedDevice;
    using qorzen::sim::SimulatedDevice;
    if (argc < 3 || (argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: %s MODEL SERIAL [MODEL SERIAL ...]\n", argv[0]);
        return 2;
    }

    std::vector<std::shared_ptr<SimulatedDevice>> devices;
    qorzen::sim::StandInDaemon daemon;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string model = argv[i];
        const std::string serial = argv[i + 1];
        const auto number = SerialNumber(serial);
        if (!number) {
            std::fprintf(stderr, "%s: serial %s is neither decimal nor six base-36 digits\n",
                         argv[0], serial.c_str());
            return 2;
        }
        auto device = std::make_shared<SimulatedDevice>();
        device->configure([&](qorzen::sim::DeviceState& state) { state.serial = *number; });
        ServedDevice served;
        served.serial = serial;
        served.fromHost = [device](std::span<const uint8_t> bytes) {
            device->receive(bytes);
        };
        served.attach = [device](ServedDevice::ToHost toHost, std::function<void()> drop) {
            device->attach({std::move(toHost), std::move(drop)});
        };
        served.detach = [device] {
            device->detach();
        };
        daemon.addDevice(std::move(served));
        devices.push_back(device);
        std::printf("%s %s\n", model.c_str(), serial.c_str());
    }

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Blocked before the daemon's thread starts, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (!daemon.start()) {
        std::fprintf(stderr, "%s: cannot bind 127.0.0.1:%u (is a daemon already running?)\n",
                     argv[0], qorzen::sim::StandInDaemon::ControlPort);
        return 1;
    }
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    daemon.stop();
    return 0;
}
