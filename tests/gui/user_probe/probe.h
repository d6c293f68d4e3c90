#pragma once

// The window as a user meets it: a main window over the stand-in daemon
// (discovery and opening go over its sockets), in a network of the
// program's own.
#include "gui/widgets/busy_notice.h"
#include "qorzen/device/device.h"
#include "qorzen/drivers/tetherd.h"
#include "qorzen/models/model_table.h"
#include "sim/simd/served_simulation.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/simd/private_network.h"

#include <QElapsedTimer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

namespace probe {

using models = std::vector<std::pair<std::string, std::string>>;

// A daemon serving one simulated device of each model named, with the
// serials given.
struct served {
    qorzen::sim::StandInDaemon daemon;
    std::vector<std::shared_ptr<qorzen::sim::SimulatedDevice>> devices;

    explicit served(probe::models const& served_models) {
        for (auto const& [model, serial] : served_models) {
            auto const* info = qorzen::ModelInfo::Find(model);
            auto device =
                qorzen::sim::SimulateModel(*info, qorzen::Device::SerialStringToNum(serial));
            daemon.addDevice(qorzen::sim::Serve(device, serial));
            devices.push_back(device);
        }
    }
};

// What the window's thread did while `busy` ran: how often a timer of its
// own came through (the window painted and answered), and what its busy
// notice said meanwhile.
struct turning {
    int ticks = 0;
    QStringList notices;
};

template <class Busy> turning while_busy(qor::pd::main_window& window, Busy busy) {
    turning seen;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++seen.ticks;
        auto* notice = window.get_busy_notice();
        if (notice->isVisible() && !seen.notices.contains(notice->text()))
            seen.notices << notice->text();
    });
    timer.start();
    busy();
    return seen;
}

} // namespace probe
