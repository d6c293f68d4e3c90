// Firmware flashing of the main window, on its one flash thread.
#include "core/device/components/accessory_flasher.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/firmware/fw_repo.h"
#include "gui/application.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/main_window.h"

#include <QtConcurrent/QtConcurrentRun>

namespace qor::pd {

namespace {

constexpr auto failure_status = core::status_type::Failure;

void raise_error(core::device_component const* component, char const* text) {
    auto* events = application::event_manager();
    if (!events && component->owner)
        events = component->owner->em();
    if (events)
        events->add_event(text, core::event_level::error);
}

// An exception of the flash (an allocation refused, say) fails that flash
// with its own box; it never reaches the thread's end, which would end the
// program.
template <class Flash> bool flashed(Flash&& flash) {
    try {
        return flash();
    } catch (std::exception const&) {
        return false;
    }
}

} // namespace

void main_window::register_status_types() {
    static bool const registered = [] {
        qRegisterMetaType<core::status_type>("core::status_type");
        qRegisterMetaType<std::optional<double>>("std::optional<double>");
        return true;
    }();
    (void)registered;
}

void main_window::reset_progress_window() {
    fw_window->reset();
}

void main_window::show_progress_window() {
    fw_window->show();
}

// The window's close enables this window again.
void main_window::close_progress_window() {
    fw_window->close();
}

void main_window::close_and_detach(core::device* device) {
    QString const description = QString::fromStdString(device->describe());
    ++closes_running;
    closes.removeIf([](QFuture<void> const& close) { return close.isFinished(); });
    closes.append(QtConcurrent::run([this, device, description] {
        device->close();
        QMetaObject::invokeMethod(
            this,
            [this, description] {
                --closes_running;
                detach(description, true);
                run_deferred();
            },
            Qt::QueuedConnection);
    }));
}

core::status_callback main_window::flash_status_callback() {
    return [this](core::status_type kind, std::string const& text, std::optional<double> progress) {
        emit flash_status_change(kind, QString::fromStdString(text), progress);
    };
}

void main_window::start_flash(std::function<void()> body) {
    register_status_types();
    if (flash_thread.joinable())
        flash_thread.join();
    reset_progress_window();
    setEnabled(false);
    flash_running = true;
    flash_thread = std::thread([this, body = std::move(body)]() mutable {
        QMetaObject::invokeMethod(
            this, [this] { show_progress_window(); }, Qt::QueuedConnection);
        body();
        // What the flash held (a package or an image of hundreds of MiB) is
        // freed here: flash_ended joins this thread on the window's thread.
        body = nullptr;
        // Last of all: from here on the thread touches no device.
        QMetaObject::invokeMethod(
            this, [this] { flash_ended(); }, Qt::QueuedConnection);
    });
}

void main_window::flash_ended() {
    if (flash_thread.joinable())
        flash_thread.join();
    flash_running = false;
    close_progress_window();
    run_deferred();
}

void main_window::flash_device(core::software_updater* updater,
                               std::shared_ptr<core::fw_repo const> package) {
    start_flash([this, updater, package = std::move(package)] {
        auto const report = flash_status_callback();
        // What the flash said of its own failure, which its box tells.
        std::string cause;
        core::status_callback const told = [&](core::status_type kind, std::string const& text,
                                               std::optional<double> progress) {
            if (kind == failure_status)
                cause = text;
            report(kind, text, progress);
        };
        bool const ok = flashed([&] { return updater->flash(*package, told); });
        if (!ok) {
            std::string const text =
                cause.empty() ? "Failed to update firmware" : "Failed to update firmware: " + cause;
            // The window's close follows this report, whatever the bar shows.
            report(failure_status, text, std::nullopt);
            QMetaObject::invokeMethod(this, "create_error_dialog", Qt::QueuedConnection,
                                      Q_ARG(QString, QString::fromStdString(text)));
            raise_error(updater, text.c_str());
        }
        if (!ok)
            QMetaObject::invokeMethod(this, "refresh_devices", Qt::QueuedConnection);
    });
}

void main_window::flash_accessory(core::accessory_flasher* flasher, unsigned index,
                                  std::vector<std::uint8_t>&& image) {
    start_flash([this, flasher, index, image = std::move(image)] {
        auto const report = flash_status_callback();
        bool const ok = flashed([&] { return flasher->flash(index, image, report); });
        if (!ok) {
            report(failure_status, "Failed to update accessory firmware", std::nullopt);
            QMetaObject::invokeMethod(this, "create_error_dialog", Qt::QueuedConnection,
                                      Q_ARG(QString, "Failed to update accessory firmware"));
            raise_error(flasher, "Failed to update accessory firmware");
        }
    });
}

} // namespace qor::pd
