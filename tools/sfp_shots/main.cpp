// Pictures of the main window over a simulated QK-SFP carrier holding an
// SFP-DUNE and an SFP-CRAG: each module connected, its "Phy Config" page
// and the SFP-DUNE's "T1S Config" page, saved in one theme.
//   sfp_shots <light|dark> <output folder>
// Runs on any Qt platform (tools/screenshot uses the offscreen one). The
// program's own window cannot reach a simulator living in another process,
// so this one builds the window beside the simulated carrier.
#include "core/event_manager.h"
#include "core/sfp/ft260_handle.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_devices.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/main_window.h"
#include "sim/sfp_module.h"
#include "sim/simulated_ft260.h"
#include "sim/system_tree.h"
#include "tools/picture_window.h"

#include <QApplication>
#include <iostream>
#include <optional>

namespace {

bool connect(qor::pd::main_window& window, QString const& description) {
    auto* device = shots::connect(window, description);
    shots::settle(200);
    if (!device || !device->is_open()) {
        std::cerr << "could not connect " << description.toStdString() << '\n';
        return false;
    }
    return true;
}

bool save(qor::pd::main_window& window, QString const& description, QString const& page,
          QString const& path) {
    auto* view = qor::pd::view_of(window.get_device(description));
    if (!view) {
        std::cerr << "no view of " << description.toStdString() << '\n';
        return false;
    }
    view->set_current_view(page);
    shots::settle(300);
    return shots::save(window, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: sfp_shots <light|dark> <output folder>\n";
        return 2;
    }
    // The theme is saved in the user's settings: those of a folder of our own.
    shots::private_home const home;
    QApplication app(argc, argv);
    QString const suffix = shots::apply_named_theme(argv[1]);
    auto* application = qor::pd::application::get_instance();
    QString const out = shots::output_folder(argv[2]);

    qorzen::sim::SystemTree tree;
    std::optional<qorzen::sim::SimulatedFt260> carrier(std::in_place, tree);
    // 100Mbps, Master, IEEE, negotiated, enabled, Auto; and a T1S block
    // with Multi ID on.
    auto dune = sfp::module_of("SFP-DUNE-C1", "DUNE0001");
    dune.appReplies[0x02] = {1, 1, 0, 1, 1, 0};
    dune.appReplies[0x1C] = {8, 2, 4, 7, 32, 1, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0};
    carrier->setModule(1, dune);
    // 10Gbps, Auto, IEEE, not negotiated, enabled, 10GBASE-R.
    auto crag = sfp::module_of("SFP-CRAG-A1", "CRAG0001");
    crag.appReplies[0x02] = {5, 3, 0, 0, 1, 5};
    carrier->setModule(2, crag);

    qor::core::event_manager events;
    bool ok = true;
    {
        qor::pd::main_window window;
        application->set_window(&window);
        qor::pd::main_window::set_discovery(
            [&events](qor::core::event_manager*, qor::core::fw_bin*) {
                return qor::core::find_qksfp_devices(&events);
            });
        // As wide as a new window; tall enough for most pages.
        window.resize(qor::pd::main_window::default_size().width(), 860);
        window.show();
        window.refresh_devices();
        shots::settle(300);
        QString const dune_text = "SFP-DUNE DUNE0001 [0]";
        QString const crag_text = "SFP-CRAG CRAG0001 [1]";
        ok &= connect(window, dune_text);
        ok &= ok && save(window, dune_text, "Phy Config", out + "/sfp-dune-phy" + suffix);
        ok &= ok && save(window, dune_text, "T1S Config", out + "/sfp-dune-t1s" + suffix);
        ok &= ok && connect(window, crag_text);
        ok &= ok && save(window, crag_text, "Phy Config", out + "/sfp-crag-phy" + suffix);
        qor::pd::main_window::set_discovery({});
        application->set_window(nullptr);
    }
    qor::pd::application::devices().clear();
    // The carriers go before the bridge they talk to.
    tree.remove("/sys/bus/usb/devices");
    libtorvex_found_device** found = nullptr;
    std::size_t count = 0;
    qksfp_handle::refresh_carriers(found, count);
    carrier.reset();
    return ok ? 0 : 1;
}
