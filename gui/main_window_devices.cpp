// Device list, connection, disconnection and detaching of the main window.
#include "core/device/components/disk_formatter.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/settings/defer_obj.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/dialogs/modal_call.h"
#include "gui/main_window.h"
#include "gui/theme/plain_text.h"
#include "gui/widgets/busy_notice.h"
#include "gui/widgets/combo_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace qor::pd {

namespace {

constexpr char const* connect_failed = "Failed to connect to device, see View Logs for details";

// The box of a failed open names its cause: the last event the open raised,
// as View Logs shows it.
QString connect_failure(std::string const& cause) {
    if (cause.empty())
        return connect_failed;
    QString text = QString::fromStdString(cause).trimmed();
    // The trace frames the event came with stand on lines of their own.
    text.replace('\n', ' ');
    return "Failed to connect to device: " + text;
}
constexpr auto reflash_notice = core::status_type::Progress;

main_window::discovery& discovery_override() {
    static main_window::discovery d;
    return d;
}

QString text_of(core::device const& device) {
    return QString::fromStdString(device.describe());
}

// A device the window no longer lists. It is closed and destroyed away from
// the window's thread: a device whose far end stopped answering would hold
// the window for as long as its close waits. While a modal call runs, its
// view and pages are kept and use it: its close starts now all the same, so
// that it holds nothing a device found again with its serial needs, and the
// object goes after them.
void let_go(std::unique_ptr<core::device> device) {
    if (!device)
        return;
    if (!modal_call::running()) {
        application::release_device(std::move(device));
        return;
    }
    modal_call::keep(application::close_kept_device(std::move(device)));
}

// Runs `work` on a thread of its own while the window waits for it: a
// daemon or a device slow to answer holds the work, not the window. It
// paints and its busy notice moves, as under a box; what the user does
// meanwhile comes after the work, as it did while the work held the window.
// A program that ends meanwhile ends the wait, not the work.
void wait_off_thread(QWidget* window, std::function<void()> const& work) {
    QEventLoop wait;
    std::thread worker([&] {
        work();
        // Queued after the events the work raised: the window has shown
        // them all when the wait ends.
        QMetaObject::invokeMethod(
            &wait, [&wait] { wait.quit(); }, Qt::QueuedConnection);
    });
    modal_call::run(
        window, [&wait] { wait.exec(QEventLoop::ExcludeUserInputEvents); }, modal_call::kind::wait);
    worker.join();
}

} // namespace

bool main_window::format_running() const {
    using type = core::device_component::type;
    for (auto const& [text, device] : application::devices())
        if (auto const* disk =
                static_cast<core::disk_formatter const*>(device->get(type::disk_formatter));
            disk && disk->format_running())
            return true;
    return false;
}

void main_window::set_discovery(discovery d) {
    discovery_override() = std::move(d);
}

main_window::device_map& main_window::get_current_devices() {
    return application::devices();
}

core::device* main_window::get_device(QString const& description) {
    auto& devices = get_current_devices();
    auto at = devices.find(description);
    return at == devices.end() ? nullptr : at->second.get();
}

core::device* main_window::get_device(std::string const& description) {
    return get_device(QString::fromStdString(description));
}

core::device* main_window::get_current_device() {
    return get_device(device_selector->currentText());
}

std::vector<std::unique_ptr<core::device>> main_window::find_devices(core::event_manager* events,
                                                                     core::fw_bin* bundle) {
    std::vector<std::unique_ptr<core::device>> fresh;
    std::exception_ptr failure;
    auto const discover = discovery_override();
    wait_off_thread(this, [&] {
        try {
            fresh = discover ? discover(events, bundle) : core::device::find_all(events, bundle);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    return fresh;
}

void main_window::refresh_devices() {
    // A device being flashed or connected must stay as it is until its
    // thread has ended; a search asked for during a search follows it.
    if (device_task_running() || refreshing) {
        refresh_deferred = true;
        return;
    }
    busy->begin("Looking for devices...");
    device_map found;
    QStringList names;
    core::fw_bin* bundle = application::lock_fw_bin() ? application::fw_bin() : nullptr;
    auto* events = application::event_manager();
    refreshing = true;
    std::vector<std::unique_ptr<core::device>> fresh;
    {
        core::defer_obj const ended([this] { refreshing = false; });
        fresh = find_devices(events, bundle);
    }
    auto& devices = get_current_devices();
    for (auto& device : fresh) {
        QString const text = text_of(*device);
        names.append(text);
        auto known = devices.find(text);
        if (known != devices.end()) {
            found.emplace(text, std::move(known->second));
            devices.erase(known);
            device->close_on_destroy = false;
            continue;
        }
        auto* view = new device_view(device.get(), page_stack, this);
        device->add_component(new gui_component(view));
        page_stack->addWidget(view);
        found.emplace(text, std::move(device));
    }

    // Every state change first; the dialogs come last, with copied texts, as
    // each runs an event loop that may deliver further refreshes and detaches.
    QStringList vanished;
    for (auto const& [text, device] : devices)
        if (remove_view(text))
            vanished.append(text);
    auto const count = fresh.size();
    log(QString("Found %1 %2").arg(count).arg(count == 1 ? "device." : "devices."));
    // The vanished devices go with the old map (their tasks were waited for).
    for (auto& [text, device] : devices)
        let_go(std::move(device));
    devices = std::move(found);

    {
        QSignalBlocker blocker(device_selector);
        QString const remembered = device_selector->currentText();
        device_selector->clear();
        if (!names.isEmpty()) {
            device_selector->insertItems(device_selector->count(), names);
            int const index =
                devices.count(remembered) != 0 ? device_selector->findText(remembered) : 0;
            device_selector->setCurrentIndex(index < 0 ? 0 : index);
        } else {
            device_selector->setCurrentIndex(-1);
        }
    }

    bool reopen_failed = false;
    auto* current = get_current_device();
    if (current && current->is_open()) {
        reopen_failed = !current->notify_reopen();
        update_connect_button(true);
        connect_button->setEnabled(true);
    } else {
        update_connect_button(false);
        connect_button->setEnabled(device_selector->currentIndex() >= 0);
    }
    update_combo_connection_dots();
    fresh.clear();
    busy->end();
    // Asked for while this one searched.
    bool const again = !device_task_running() && std::exchange(refresh_deferred, false);

    // One dialog for all that vanished together.
    if (!vanished.isEmpty())
        report_lost(vanished);
    if (reopen_failed)
        create_error_dialog(connect_failed);
    if (again)
        refresh_devices();
}

bool main_window::remove_view(QString const& description) {
    auto* device = get_device(description);
    auto* view = view_of(device);
    if (!view)
        return false;
    // The device goes soon: its tasks end and their results are dropped now.
    view->drop_operations();
    recent_devices.removeAll(description);
    // The selection goes before the page does, so the home state no longer
    // sees the leaving device as the current, open one.
    if (description == device_selector->currentText())
        device_selector->setCurrentIndex(-1);
    if (page_stack->currentWidget() == view)
        go_to_home_page();
    page_stack->removeWidget(view);
    modal_call::drop(view);
    static_cast<gui_component*>(device->get(core::device_component::type::gui))->view = nullptr;
    return true;
}

void main_window::detach(core::device const* device, bool remove_list) {
    if (device)
        detach(text_of(*device), remove_list);
}

void main_window::detach(QString const& device_description, bool remove_list) {
    if (device_task_running()) {
        // The flash or connect thread may be using this very device.
        if (!deferred_detaches.contains(device_description))
            deferred_detaches.append(device_description);
        return;
    }
    QString const text = device_description;
    if (!remove_view(text))
        return;
    if (remove_list)
        if (auto node = get_current_devices().extract(text))
            let_go(std::move(node.mapped()));
    // Lost while the box of an earlier loss is open (a daemon that stops
    // loses every device): that box names it, and its refresh follows.
    if (report_lost({text}) && remove_list)
        refresh_devices();
}

bool main_window::report_lost(QStringList const& descriptions) {
    for (auto const& text : descriptions)
        if (!lost_shown.contains(text))
            lost_shown.append(text);
    lost_shown.sort();
    QStringList lines;
    for (auto const& text : lost_shown)
        lines.append(text + " can no longer be found");
    if (loss_box) {
        loss_box->setText(lines.join('\n'));
        return false;
    }
    plain_box box(QMessageBox::Critical, "Error", lines.join('\n'), QMessageBox::Ok, this);
    loss_box = &box;
    modal_call::run(this, [&box] { box.exec(); });
    loss_box = nullptr;
    lost_shown.clear();
    return true;
}

struct main_window::connect_result {
    bool opened = false;
    bool reflash_shown = false;
    // What the open raised last.
    std::string cause;
    device_view::device_reading reading;
};

void main_window::connect_device(QString const& text) {
    auto* device = get_device(text);
    // A search may let the device go when it ends.
    if (!device || device->is_open() || device_task_running() || refreshing)
        return;
    register_status_types();
    // The window keeps painting and answering while the device is asked;
    // refreshes and detaches wait for the connect to end.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    busy->begin("Connecting to " + text + "...");
    connect_button->setEnabled(false);
    connect_thread = std::thread([this, device, text] {
        auto result = std::make_shared<connect_result>();
        core::event_manager::thread_events const raised(device->em());
        result->opened = device->open(
            [this, result](core::status_type kind, std::string const& status,
                           std::optional<double> progress) {
                if (!result->reflash_shown) {
                    result->reflash_shown = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            reset_progress_window();
                            setEnabled(false);
                            show_progress_window();
                        },
                        Qt::QueuedConnection);
                    emit flash_status_change(
                        reflash_notice,
                        "Failed to connect to device, attempting to re-flash firmware",
                        std::nullopt);
                }
                emit flash_status_change(kind, QString::fromStdString(status), progress);
            },
            0);
        if (!raised.texts().empty())
            result->cause = raised.texts().back();
        // Each request of the view once; a device lost meanwhile is not asked.
        if (result->opened && device->is_open())
            result->reading = device_view::read_device(device);
        // Last of all: from here on the thread touches no device.
        QMetaObject::invokeMethod(
            this, [this, text, result] { connect_ended(text, *result); }, Qt::QueuedConnection);
    });
}

void main_window::connect_ended(QString const& text, connect_result const& result) {
    connect_thread.join();
    QApplication::restoreOverrideCursor();
    busy->end();
    if (result.reflash_shown)
        close_progress_window();
    // Refreshes waited for the connect: the device is the one it started with.
    auto* device = get_device(text);
    if (!result.opened) {
        create_error_dialog(connect_failure(result.cause));
        run_deferred();
        refresh_devices();
        return;
    }
    if (device && !device->is_open()) {
        // Lost while connecting: it goes the way of any lost device.
        run_deferred();
        detach(text, true);
        return;
    }
    QPointer<device_view> const view = view_of(device);
    if (view) {
        view->reload_gui(result.reading);
        // A page's box ran an event loop: the device may have been lost and
        // taken away meanwhile, or lost before its view listened for that.
        if (!view || modal_call::dropped(view) || get_device(text) != device) {
            run_deferred();
            return;
        }
        if (!device->is_open()) {
            run_deferred();
            detach(text, true);
            return;
        }
    }
    connect_button->setEnabled(true);
    update_combo_connection_dots();
    recent_devices.removeAll(text);
    recent_devices.append(text);
    {
        QSignalBlocker blocker(device_selector);
        device_selector->setCurrentText(text);
    }
    if (view)
        change_main_widget(view, state::device);
    else
        update_state(current_state);
    run_deferred();
}

void main_window::run_deferred() {
    QStringList const detaches = std::move(deferred_detaches);
    deferred_detaches.clear();
    bool const refresh = std::exchange(refresh_deferred, false);
    for (auto const& text : detaches)
        detach(text, true);
    if (refresh)
        refresh_devices();
}

void main_window::toggle_connect() {
    if (device_selector->currentIndex() < 0 || connect_running())
        return;
    QString const text = device_selector->currentText();
    auto* device = get_device(text);
    if (!device)
        return;
    if (!device->is_open()) {
        connect_device(text);
        return;
    }
    recent_devices.removeAll(text);
    // A device whose daemon has stopped, its loss not yet noticed, waits out
    // its close's bounds; a loss noticed meanwhile keeps the object until
    // the wait ends.
    wait_off_thread(this, [device] { device->close(); });
    update_combo_connection_dots();
    while (!recent_devices.isEmpty()) {
        QString const last = recent_devices.last();
        auto* other = get_device(last);
        if (other && other->is_open()) {
            {
                QSignalBlocker blocker(device_selector);
                device_selector->setCurrentText(last);
            }
            change_main_widget(view_of(other), state::device);
            return;
        }
        recent_devices.removeLast();
    }
    go_to_home_page();
}

void main_window::on_device_selection(QString const& text) {
    auto* device = get_device(text);
    if (!device)
        return;
    if (!device->is_open()) {
        go_to_home_page();
        return;
    }
    if (!device->notify_reopen()) {
        create_error_dialog(connect_failed);
        return;
    }
    recent_devices.removeAll(text);
    recent_devices.append(text);
    change_main_widget(view_of(device), state::device);
}

void main_window::update_connect_button(bool connected) {
    connect_button->setText(connected ? "Disconnect" : "Connect");
    connect_button->setObjectName(connected ? "DisconnectButton" : "ConnectButton");
    connect_button->style()->unpolish(connect_button);
    connect_button->style()->polish(connect_button);
}

void main_window::update_combo_connection_dots() {
    auto* model = qobject_cast<QStandardItemModel*>(device_selector->model());
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row) {
        auto* item = model->item(row, 0);
        if (!item)
            continue;
        auto* device = get_device(item->text());
        bool const connected = device && device->is_open();
        QPixmap dot(10, 10);
        dot.fill(Qt::transparent);
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(connected ? "#4CAF50" : "#606060"));
        painter.drawEllipse(QRect(1, 1, 8, 8));
        painter.end();
        item->setData(dot, Qt::DecorationRole);
    }
}

} // namespace qor::pd
