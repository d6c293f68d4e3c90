#include "gui/device/device_view.h"

#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "gui/device/gui_component.h"
#include "gui/device/info_page.h"
#include "gui/device/settings_file.h"
#include "gui/device/settings_pages.h"
#include "gui/dialogs/modal_call.h"
#include "gui/firmware/fw_page.h"
#include "gui/pages/device_settings.h"
#include "gui/settings/page.h"
#include "gui/viewer/page_viewer.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLayout>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <exception>

namespace qor::pd {

namespace {

using type = core::device_component::type;

// The window's event manager; the device's own (the one discovery gave it,
// the same in the program) when there is no window.
void report(view_host* host, core::device* device, std::string const& text,
            core::event_level level) {
    auto* events = host ? host->events() : nullptr;
    if (!events)
        events = device->em();
    if (events)
        events->add_event(text, level);
}

struct operation_texts {
    char const* popup;
    char const* success;
    char const* failure;
};

// Export and import leave the settings alone while an operation reads or
// writes them; true (after telling the user) when one does.
bool refused_while_busy(view_host* win, bool busy, char const* done) {
    if (busy && win)
        win->create_error_dialog(
            QString("Settings cannot be %1 while they are being read or written.").arg(done));
    return busy;
}

} // namespace

device_view* view_of(core::device* device) {
    if (!device)
        return nullptr;
    auto* component = static_cast<gui_component*>(device->get(type::gui));
    return component ? component->view : nullptr;
}

device_view::device_view(core::device* device_, QWidget* parent, view_host* host_)
    : QWidget(parent), device(device_), host(host_) {}

device_view::~device_view() {
    // A task may still use the device's settings component, and a result
    // must not reach a view that is gone.
    drop_operations();
    settings_page.reset();
}

device_view::device_reading device_view::read_device(core::device* device) {
    device_reading reading;
    if (auto* settings = static_cast<core::settings*>(device->get(type::settings)))
        reading.settings_read = settings->refresh();
    if (device->has(type::hardware_info))
        reading.info = info_reading::of(device);
    if (auto* updater = static_cast<core::software_updater*>(device->get(type::software_updater)))
        reading.chips = reading.info ? reading.info->chips : updater->get_chip_info();
    return reading;
}

void device_view::reload_gui() {
    // The read uses the settings component: no task may be using it meanwhile.
    wait_for_operations();
    reload_gui(read_device(device));
}

void device_view::reload_gui(device_reading reading) {
    wait_for_operations();
    // Before any page is built: a page may open a box, and a loss while it
    // is open must be told.
    register_disconnect_handle();
    if (built)
        reset();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    viewer = new page_viewer(this);

    settings_component = static_cast<core::settings*>(device->get(type::settings));
    has_settings_tree = settings_component && reading.settings_read && settings_component->ok() &&
                        settings_component->get() != nullptr;
    if (has_settings_tree) {
        settings_page = make_settings_page(device);
        if (settings_page) {
            settings_page->shown_in(viewer, host.get(), [this] { return operation_running(); });
            settings_page->init_ui(nullptr);
            viewer->add_settings(settings_page.get());
            has_settings_page = true;
        }
    }

    for (auto const& [kind, component] : device->get_components()) {
        page* made = nullptr;
        if (kind == type::hardware_info) {
            info = new info_page(device, viewer, std::move(reading.info), host.get());
            made = info;
        }
        if (kind == type::software_updater) {
            firmware = new fw_page(device, viewer, host.get());
            if (reading.chips)
                firmware->use_chips_read(std::move(*reading.chips));
            made = firmware;
        }
        if (!made)
            continue;
        made->init();
        // Its box ran an event loop, in which the view may have been taken
        // away: nothing more of it is built or shown.
        if (modal_call::dropped(this))
            return;
        viewer->add_page(made);
        pages.push_back(made);
    }

    // A task started before this build may still be to be handled.
    viewer->set_settings_enabled(!operation_running());
    column->addWidget(viewer);
    viewer->finalize();
    viewer->set_current_view("Info");
    built = true;
    // A rebuild may find settings the last one could not read, or lose them.
    if (auto* w = host.get())
        w->settings_support_changed(device, settings_unavailable());
}

void device_view::register_disconnect_handle() {
    // One handle per view, firing once: however often the view is rebuilt or
    // the loss is reported, one disconnection queues one detach.
    if (handle_registered)
        return;
    handle_registered = true;
    auto fired = std::make_shared<std::atomic<bool>>(false);
    QString const description = QString::fromStdString(device->describe());
    // The loss may be told on any thread: the host is looked at on the GUI
    // thread only, once the queued call runs.
    auto const told = std::make_shared<host_ref<view_host> const>(host);
    device->add_disconnect_handle([fired, description, told] {
        if (fired->exchange(true))
            return;
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [description, told] {
                    if (auto* w = told->get())
                        w->device_lost(description);
                },
                Qt::QueuedConnection);
    });
}

void device_view::reset() {
    // A modal call may run on behalf of a page: the pages and the tree are
    // then kept until it has returned.
    bool const keep = modal_call::running();
    if (auto* column = layout()) {
        while (auto* item = column->takeAt(0)) {
            if (keep)
                modal_call::drop(item->widget());
            else
                delete item->widget();
            delete item;
        }
        delete column;
    }
    pages.clear();
    if (keep)
        modal_call::keep(std::move(settings_page));
    settings_page.reset();
    viewer = nullptr;
    firmware = nullptr;
    info = nullptr;
    has_settings_page = false;
    has_settings_tree = false;
}

void device_view::update() {
    wait_for_operations();
    if (settings_component && settings_component->refresh() && settings_component->ok()) {
        if (!settings_page) {
            reload_gui();
            return;
        }
        update_custom();
    }
    // A page's update may open a box, inside which the view can be rebuilt.
    QList<QPointer<page>> shown;
    for (auto* p : pages)
        shown.append(p);
    modal_call::each_kept(shown, [](page* p) { p->update(); });
}

void device_view::set_current_view(QString const& name) {
    if (viewer)
        viewer->set_current_view(name);
}

std::uint8_t const* device_view::get_settings() const {
    return settings_component ? settings_component->get_serial() : nullptr;
}

char const* device_view::settings_unavailable() const {
    if (!device->has(type::settings))
        return "This device has no settings to read or write";
    if (!has_settings_tree)
        return "The device settings could not be read.";
    return nullptr;
}

std::size_t device_view::get_settings_size() const {
    return settings_component ? settings_component->get_serial_size() : 0;
}

QFutureWatcher<bool>& device_view::watcher_of(operation op) {
    switch (op) {
    case operation::read:
        return read_watcher;
    case operation::write:
        return write_watcher;
    case operation::defaults:
        break;
    }
    return defaults_watcher;
}

bool device_view::operation_running() const {
    return pending > 0;
}

void device_view::wait_for_operations() {
    if (info)
        info->wait();
    for (auto* w : {&read_watcher, &write_watcher, &defaults_watcher}) {
        try {
            w->waitForFinished();
        } catch (...) {
            // A task's exception: its handler reports it as a failure.
        }
    }
}

void device_view::drop_operations() {
    wait_for_operations();
    if (pending == 0)
        return;
    for (auto* w : {&read_watcher, &write_watcher, &defaults_watcher})
        disconnect(w, nullptr, this, nullptr);
    pending = 0;
    task.reset();
    set_pages_editable(true);
    decide_writable();
    // Not a window being destroyed, whose views go with it: the host is
    // null by then.
    if (auto* win = host.get())
        win->set_settings_buttons_enabled(true);
}

void device_view::read_settings() {
    start(operation::read);
}

void device_view::write_settings() {
    start(operation::write);
}

void device_view::write_default_settings() {
    start(operation::defaults);
}

void device_view::start(operation op) {
    // The operations work on the settings tree the build got, with or
    // without a page for the model.
    if (settings_unavailable())
        return;
    // The tree has no lock: one task at a time per view, and every started
    // task stays tracked by its watcher until it has been handled.
    if (operation_running())
        return;
    if (auto* win = host.get())
        win->set_settings_buttons_enabled(false);
    auto* component = settings_component;
    auto& w = watcher_of(op);
    connect(
        &w, &QFutureWatcherBase::finished, this, [this, op] { finished(op); },
        Qt::SingleShotConnection);
    ++pending;
    // The task works on its own copy of the tree, so that no two threads
    // touch it; the pages take no input until its result has been handled.
    using kind = core::settings::operation;
    kind const what = op == operation::read    ? kind::read
                      : op == operation::write ? kind::write
                                               : kind::defaults;
    task = std::make_shared<running_task>(running_task{component, component->start(what, false)});
    set_pages_editable(false);
    w.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [t = task] {
        t->component->run(t->task);
        return t->task.ok;
    }));
}

void device_view::set_pages_editable(bool on) {
    if (viewer)
        viewer->set_settings_enabled(on);
}

void device_view::decide_writable() {
    // What a page decided while it took no input is decided again, over the
    // values its editors show.
    if (!settings_page)
        return;
    for (auto const& child : settings_page->get_children())
        if (child->get_widget())
            child->update_callbacks();
}

void device_view::finished(operation op) {
    --pending;
    auto& w = watcher_of(op);
    bool ok = false;
    try {
        ok = w.result();
    } catch (...) {
        // The component reports through its result; anything thrown on the
        // pool thread counts as a failed operation.
        ok = false;
    }
    operation_texts const texts = [op]() -> operation_texts {
        switch (op) {
        case operation::read:
            return {"Settings have been read from the device.", "Settings have been read from ",
                    "Failed to read settings from "};
        case operation::write:
            return {"Settings have been written to the device.", "Settings have been written to ",
                    "Failed to write settings to "};
        case operation::defaults:
            break;
        }
        return {"Default settings have been written to the device.",
                "Default settings have been written to ", "Failed to write default settings to "};
    }();
    std::string const name = device->describe() + ".";
    if (ok && task)
        task->component->finish(task->task);
    set_pages_editable(true);
    task.reset();
    if (ok) {
        // Each built page shows the tree, then decides its write rules.
        if (settings_page)
            settings_page->update();
        update_custom();
        if (auto* win = host.get())
            win->create_popup(texts.popup);
        report(host.get(), device, texts.success + name, core::event_level::info);
    } else {
        // The tree is as it was: the editors show it already.
        decide_writable();
        report(host.get(), device, texts.failure + name, core::event_level::error);
    }
    if (auto* win = host.get())
        win->set_settings_buttons_enabled(true);
    disconnect(&w, nullptr, this, nullptr);
}

void device_view::export_settings() {
    if (settings_unavailable())
        return;
    auto* win = host.get();
    if (refused_while_busy(win, operation_running(), "exported"))
        return;
    std::string const generic = device->get_generic_name() ? device->get_generic_name() : "";
    QString const initial = QString::fromStdString(settings_file_name(generic, device->get_id()));
    QString path;
    if (!modal_call::run(this, [&] {
            path = QFileDialog::getSaveFileName(this, "Export Settings", initial,
                                                "*.yml;;All files (*)");
        }))
        return;
    if (path.isEmpty())
        return;
    // The dialog ran an event loop: look the tree up again.
    if (settings_unavailable() || operation_running())
        return;
    core::value const* tree = settings_component->get();
    if (!tree)
        return;
    // A code without a name goes out as its number, so that an import
    // restores it.
    auto const* layout = settings_component->layout();
    core::value const exported =
        layout ? core::file_tree(*layout, *tree, settings_component->get_serial(),
                                 settings_component->get_serial_size())
               : *tree;
    if (!write_settings_file(path.toStdString(), exported)) {
        if (win)
            win->create_error_dialog("Failed to export settings to " + path);
        return;
    }
    if (win)
        win->create_popup("Exported device settings for " + QString::fromUtf8(generic.c_str()));
}

void device_view::import_settings() {
    if (settings_unavailable())
        return;
    auto* win = host.get();
    if (refused_while_busy(win, operation_running(), "imported"))
        return;
    QString path;
    if (!modal_call::run(this, [&] {
            path = QFileDialog::getOpenFileName(this, "Import Settings", QString(),
                                                "*.yml;;All files (*)");
        }))
        return;
    if (path.isEmpty())
        return;
    if (settings_unavailable() || operation_running())
        return;
    core::value* tree = settings_component->get();
    if (!tree)
        return;
    auto file = read_settings_file(path.toStdString());
    // Checked whole before anything changes: a file that does not fit the
    // tree's shape, or holds a value the device cannot store, changes nothing.
    if (!file) {
        if (win)
            win->create_error_dialog("Failed to import settings, invalid yaml");
        return;
    }
    if (auto mismatch = find_settings_shape_mismatch(*tree, *file)) {
        if (win)
            win->create_error_dialog(QString::fromStdString(shape_mismatch_message(*mismatch)));
        return;
    }
    if (auto misfit = fit_settings_file(settings_component->layout(), *tree, *file)) {
        if (win)
            win->create_error_dialog(QString::fromStdString(misfit_message(*misfit)));
        return;
    }
    overlay_settings(*tree, std::move(*file));
    if (settings_page)
        settings_page->update();
    std::string const generic = device->get_generic_name() ? device->get_generic_name() : "";
    if (win)
        win->create_popup("Imported device settings for " + QString::fromUtf8(generic.c_str()));
}

} // namespace qor::pd
