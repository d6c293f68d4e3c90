// Pictures of every navigation entry of each served model (Info, Firmware and
// every settings page), through the program's own discovery of simulated
// devices behind an in-process stand-in daemon, in the real main window: one
// picture per navigation entry, and one
// more per collapsible section of the entry's page, that section opened
// (<page>-<section> in the name).
//   model_shots <light|dark> <output folder> [model] [minimum|default] [line px]
// With a model, only the models whose product name holds it (any case; ""
// for all); with "minimum", in a window of its minimum size (the smallest
// the user can make it) instead of the default width; with a line height,
// under an application font whose lines are that many pixels high (the
// window's sizes follow it).
// Needs root for a network namespace of its own (the daemon's port is
// fixed); runs on any Qt platform (tools/screenshot uses the offscreen one).
#include "core/device/device.h"
#include "core/event_manager.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/main_window.h"
#include "gui/pages/device_settings.h"
#include "gui/settings/collapsible_section.h"
#include "gui/viewer/page_viewer.h"
#include "qorzen/base/disk_details.h"
#include "qorzen/device/device.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/gui/modal_answerer.h"
#include "sim/gui/page_measures.h"
#include "sim/simd/served_information.h"
#include "sim/simd/served_settings.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "sim/simulated_wil_gateway.h"
#include "tools/picture_window.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QToolButton>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

struct served_model {
    char const* model;
    std::string serial;
    char const* product;
    int variant = -1; // the hardware variant a VEL-Brontal 2 reports
};

// What simd serves a tree to, each with a serial the finder maps to it and
// the name the selector shows; a VEL-Brontal 2 once for each variant.
std::vector<served_model> served_models() {
    std::vector<served_model> out;
    for (auto const& served : qorzen::sim::ServedTrees()) {
        char const* const name = served.model->className;
        std::string const serial =
            qorzen::ModelFactory::ExampleSerial(*qorzen::ModelFactory::FindRuleFor(name));
        char const* const product = qorzen::DeviceType::GetGenericProductName(served.model->type);
        if (served.model->type != qorzen::DeviceType::VELBrontal2) {
            out.push_back({name, serial, product});
            continue;
        }
        for (int variant : {0, 1}) {
            std::string own = serial;
            own.back() = static_cast<char>(own.back() + variant);
            out.push_back({name, own, product, variant});
        }
    }
    return out;
}

std::vector<served_model> const models = served_models();

// The disks each device reports (as many as its model has): a 64 GB disk in
// the logical disk and one not initialized yet.
qorzen::DiskDetails const shown_disks{
    0, false, {{true, true, true, std::uint64_t{1} << 27, 512}, {true, false, false, 0, 512}}};

// A file name part: lower case, every run of other characters one dash.
QString slug(QString const& text) {
    QString out;
    for (QChar c : text.toLower())
        if (c.isLetterOrNumber())
            out += c;
        else if (!out.endsWith('-'))
            out += '-';
    while (out.endsWith('-'))
        out.chop(1);
    return out;
}

// Serves the models to the window's discovery and pictures them; how many
// pictures failed.
int picture(std::vector<served_model> const& shot, QString const& out, QString const& suffix,
            bool minimum) {
    auto* application = qor::pd::application::get_instance();
    qorzen::sim::StandInDaemon daemon;
    std::vector<std::shared_ptr<qorzen::sim::SimulatedDevice>> sims;
    for (auto const& m : shot) {
        auto device = std::make_shared<qorzen::sim::SimulatedDevice>();
        device->configure([&](qorzen::sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(m.serial);
            state.settingsBlock = qorzen::sim::SettingsBlock(m.model);
            state.diskDetails = qorzen::DiskDetails::Encode(shown_disks);
            // The component record that names a VEL-Brontal 2's variant.
            if (m.variant >= 0)
                state.components = {{true, 0, static_cast<std::uint8_t>(m.variant), 131, 0, 0}};
        });
        // The wire as the model speaks it.
        if (auto const* info = qorzen::ModelInfo::Find(m.model))
            qorzen::sim::FrameAs(*device, *info);
        qorzen::sim::BehaveAsAttached(*device);
        qorzen::sim::AnswerInformation(*device);
        // A wBMS gateway answers its pages' requests; the device keeps the
        // answers.
        if (std::string(m.model) == "VELwBMS")
            qorzen::sim::SimulatedWilGateway{*device};
        device->serveDisks();
        daemon.addDevice(qorzen::sim::Serve(device, m.serial));
        sims.push_back(device);
    }
    if (!daemon.start()) {
        std::cerr << "the stand-in daemon did not start\n";
        return 1;
    }

    qor::core::event_manager events;
    // Error boxes (a failed connect) are dismissed, so that no run waits on one.
    modal_answerer answers;
    int failures = 0;
    {
        qor::pd::main_window window;
        application->set_window(&window);
        qor::pd::main_window::set_discovery(
            [&events](qor::core::event_manager*, qor::core::fw_bin* bundle) {
                return qor::core::device::find_all(&events, bundle);
            });
        // As wide as a new window and tall enough for most pages, or as
        // small as the user can make it.
        if (minimum)
            window.resize(window.minimumSize());
        else
            window.resize(qor::pd::main_window::default_size().width(), 860);
        window.show();
        window.refresh_devices();
        for (auto const& m : shot) {
            QString const description = QString(m.product) + " " + QString::fromStdString(m.serial);
            qor::pd::device_view* view = nullptr;
            qor::pd::device_settings* root = nullptr;
            // A loaded machine can miss an open's reply: the failure is
            // answered and the device asked again.
            for (int attempt = 0; attempt < 3 && !root; ++attempt) {
                auto* device = shots::connect(window, description);
                shots::settle(100);
                view = device ? qor::pd::view_of(device) : nullptr;
                root = view ? view->get_settings_page() : nullptr;
                for (auto const& message : answers.messages)
                    std::cerr << description.toStdString() << ": " << message.toStdString() << '\n';
                answers.messages.clear();
            }
            if (!root) {
                std::cerr << description.toStdString() << ": no settings pages\n";
                ++failures;
                continue;
            }
            QString const model =
                slug(m.product) +
                (m.variant >= 0 ? QString("-variant-%1").arg(m.variant) : QString());
            // The entries of every device, before its settings pages. With no
            // firmware in the store the Firmware page says so in a box.
            for (char const* entry : {"Info", "Firmware"}) {
                view->set_current_view(entry);
                shots::settle(150);
                if (!shots::save(window, out + "/" + model + "-00-" + slug(entry) + suffix))
                    ++failures;
            }
            answers.messages.clear();
            int n = 0;
            for (auto const& child : root->get_children()) {
                if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
                    continue;
                QString const name = QString::fromStdString(child->get_name());
                view->set_current_view(name);
                shots::settle(150);
                QString const stem = out + "/" + model + "-" +
                                     QString("%1").arg(++n, 2, 10, QChar('0')) + "-" + slug(name);
                if (!shots::save(window, stem + suffix))
                    ++failures;
                QWidget* const page = view->get_page_viewer()->get_stack()->currentWidget();
                for (auto* section : page ? page->findChildren<qor::pd::collapsible_section*>()
                                          : QList<qor::pd::collapsible_section*>{}) {
                    if (!section->isVisible() || section->is_expanded())
                        continue;
                    section->expand();
                    shots::settle(150);
                    // The opened section from its top, however tall.
                    for (QWidget* w = section->parentWidget(); w; w = w->parentWidget())
                        if (auto* area = qobject_cast<QScrollArea*>(w); area && area->widget()) {
                            area->verticalScrollBar()->setValue(
                                section->mapTo(area->widget(), QPoint(0, 0)).y());
                            break;
                        }
                    shots::settle(50);
                    if (!shots::save(window,
                                     stem + "-" + slug(section->get_toggle()->text()) + suffix))
                        ++failures;
                    section->close();
                    shots::settle(150);
                }
            }
        }
        qor::pd::main_window::set_discovery({});
        application->set_window(nullptr);
        qor::pd::application::devices().clear();
    }
    return failures;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: model_shots <light|dark> <output folder> [model] [minimum|default] "
                     "[line px]\n";
        return 2;
    }
    if (!qorzen::sim::EnterPrivateNetwork())
        std::cerr
            << "no network namespace of its own (not root?): the daemon's port must be free\n";
    shots::private_home const home;
    ::unsetenv("VAVEZIVIR_USE_TETHERD");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create("fusion"));
    QString const suffix = shots::apply_named_theme(argv[1]);
    QString const out = shots::output_folder(argv[2]);
    QString const wanted = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    bool const minimum = argc > 4 && std::string(argv[4]) == "minimum";
    std::optional<readable::font_of_height> font;
    if (argc > 5) {
        int const line = std::atoi(argv[5]);
        if (line <= 0) {
            std::cerr << "the line height is a number of pixels, not " << argv[5] << "\n";
            return 2;
        }
        font.emplace(line);
    }
    std::vector<served_model> shot;
    for (auto const& m : models)
        if (QString(m.product).contains(wanted, Qt::CaseInsensitive))
            shot.push_back(m);
    if (shot.empty()) {
        std::cerr << "no model's name holds " << wanted.toStdString() << "\n";
        return 2;
    }

    // The daemon's find reply holds about twenty devices: a batch at a time.
    constexpr std::size_t batch = 16;
    int failures = 0;
    for (std::size_t first = 0; first < shot.size(); first += batch)
        failures += picture(
            {shot.begin() + static_cast<std::ptrdiff_t>(first),
             shot.begin() + static_cast<std::ptrdiff_t>(std::min(first + batch, shot.size()))},
            out, suffix, minimum);
    return failures == 0 ? 0 : 1;
}
