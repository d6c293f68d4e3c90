// simd: a stand-in for the local device daemon that serves simulated
// devices, for trying the program and its tests without hardware.
//
//   simd [--slow SERIAL] MODEL SERIAL [MODEL SERIAL ...]
//
// --slow: that device gives its identity (serial number, versions, status)
// and answers nothing else, so connecting to it waits out every request.
// MODEL is a model class name (ZentraONYX3, VELMarl, ...); SERIAL must be
// one the finder turns into that model. Each device starts with a settings
// block of its model's size, all zero (written from a YAML tree in
// sim/simd for the models it knows a layout of), and keeps
// what the host writes; it answers hardware information, script status and
// clock requests. A VELwBMS also answers as a WIL gateway (node lists,
// manager configuration queries, SPI port keys).
// Answers on UDP 127.0.0.1:26741 until interrupted.

#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_wil_gateway.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace qorzen;
    using namespace qorzen::sim;
    std::set<std::string> slow;
    int first = 1;
    while (first + 1 < argc && std::string(argv[first]) == "--slow") {
        slow.insert(argv[first + 1]);
        first += 2;
    }
    if (argc - first < 2 || (argc - first) % 2 != 0) {
        std::fprintf(stderr, "usage: %s [--slow SERIAL] MODEL SERIAL [MODEL SERIAL ...]\n",
                     argv[0]);
        return 2;
    }

    std::vector<std::shared_ptr<SimulatedDevice>> devices;
    StandInDaemon daemon;
    for (int i = first; i + 1 < argc; i += 2) {
        const std::string model = argv[i];
        const std::string serial = argv[i + 1];
        const ModelInfo* info = ModelInfo::Find(model);
        if (!info) {
            std::fprintf(stderr, "%s: %s is not a model\n", argv[0], model.c_str());
            return 2;
        }
        const ModelRule* rule = ModelFactory::FindRule(serial);
        if (serial.size() > sizeof(zendevice_t::serial) - 1 || !rule || model != rule->className) {
            const auto* wanted = ModelFactory::FindRuleFor(model);
            std::fprintf(stderr, "%s: serial %s is not one of a %s (for example %s)\n", argv[0],
                         serial.c_str(), model.c_str(),
                         wanted ? ModelFactory::ExampleSerial(*wanted).c_str() : "none");
            return 2;
        }
        std::shared_ptr<SimulatedDevice> device;
        try {
            device = SimulateModel(*info, Device::SerialStringToNum(serial));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
            return 1;
        }
        if (model == "VELwBMS") {
            SimulatedWilGateway gateway(*device); // the device keeps its answers
            // Something to show: two nodes on the first network and the
            // managers' MACs.
            gateway.configure([](WilGatewayState& s) {
                s.networks[0].nodes = {{0x64, 0xF9, 0xC0, 0, 0, 0, 0, 1},
                                       {0x64, 0xF9, 0xC0, 0, 0, 0, 0, 2}};
                for (uint8_t port : {0, 1}) {
                    const std::array<uint8_t, 8> mac = {
                        0x64, 0xF9, 0xC0, 0, 0, 0, 0xA0, static_cast<uint8_t>(port + 1)};
                    std::copy(mac.begin(), mac.end(), s.ports[port].record.begin());
                }
            });
        }
        if (slow.count(serial) != 0) {
            device->answerOnly(IdentityRequests());
        }
        daemon.addDevice(Serve(device, serial));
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
                     argv[0], StandInDaemon::ControlPort);
        return 1;
    }
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    daemon.stop();
    return 0;
}
