/*
 * Shows a device's disks and sends the chosen layout and members back, either as a bare
 * configuration or as a format. Data goes both ways through details: refresh_details fills it from
 * the component and sets the widgets, and update_details_from_ui collects the widgets' state just
 * before a write. A format runs on its own thread and reaches the page only through calls queued
 * on gui_context. After a configuration is read back, or when the format asks for a refresh,
 * apply_device_settings copies the result into the settings tree.
 */
#include "gui/pages/disk_formatter.h"

#include "core/device/components/disk_formatter.h"
#include "core/device/device.h"
#include "core/event_manager.h"
#include "core/value.h"
#include "gui/dialogs/modal_call.h"
#include "gui/dialogs/window_host.h"
#include "gui/pages/device_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/progress_window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <optional>

namespace qor::pd {

namespace {

// One value for the whole process, changed through set_verify_wait.
std::chrono::milliseconds verify_wait{500};

// The sizes labelled GB on the page are counted in units of 1024 cubed, 1073741824 bytes.
constexpr double gib = 1024.0 * 1024.0 * 1024.0;

// Rounds to hundredths, then prints at most six significant digits without trailing zeros:
// 931.5129 gives "931.51", 1.5 stays "1.5", and 12345.678 comes out as "12345.7".
QString two_decimals(double x) {
    return QString::number(std::round(x * 100) / 100, 'g', 6);
}

QFont list_font(QWidget const* w) {
    QFont f = w->font();
    f.setPointSize(12);
    f.setWeight(QFont::Medium);
    return f;
}

} // namespace

// gui_context belongs to the thread that builds the page, and calls queued on it run there, so the
// page has to be built on the GUI thread.
disk_formatter::disk_formatter(core::disk_formatter* component_, core::value* disk_node_)
    : group_settings("Storage Disk", value_type::none, nullptr), component(component_),
      disk_node(disk_node_), gui_context(std::make_unique<QObject>()) {}

disk_formatter::~disk_formatter() {
    // What the format posts comes here; it ends with the page.
    if (formatting) {
        // Cancel goes first, or join would wait for the whole format. The settling is done here
        // because the queued call that normally does it is dropped together with gui_context.
        component->format_job().cancel();
        component->format_job().join();
        component->settle_format();
    }
    // Its Cancel acts on this page, and a modal window left open would lock
    // the application.
    if (progress)
        progress->close();
}

core::disk_format_job const& disk_formatter::format_job() const {
    return component->format_job();
}

void disk_formatter::set_verify_wait(std::chrono::milliseconds wait) {
    verify_wait = wait;
}

QString disk_formatter::gigabytes(double bytes) {
    return two_decimals(bytes / gib);
}

QWidget* disk_formatter::init_ui(QWidget* parent) {
    auto* page = new settings_page(this, parent);
    auto* section = page->make_section();
    auto* box = new QGroupBox("Storage Disk", section);
    box->setFont(theme::fonts::group_title_font());
    box->setObjectName("SettingsCard");
    grid = new QGridLayout(box);
    grid->setVerticalSpacing(4);
    grid->setHorizontalSpacing(2);
    int const n = static_cast<int>(component->get_disk_count());

    auto* title = new QLabel("Disk Details", box);
    title->setFont(list_font(title));
    grid->addWidget(title, 0, 0, 1, 2);
    list = new QListView(box);
    list->setFont(list_font(list));
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lines = new QStringListModel(list);
    list->setModel(lines);
    // The list spans every row of the right column. With two disks the boxes take rows 2 and 3,
    // Full Format row 4 and the buttons rows 5 to 7, while the list covers rows 1 to 8.
    grid->addWidget(list, 1, 0, n + 6, 2);

    layout_combo = new combo_box(box);
    // The order is fixed: an entry's index is the layout code sent to the device, 0 for Spanned
    // and 1 for RAID0.
    layout_combo->addItems({"Spanned", "RAID0"});
    grid->addWidget(layout_combo, 1, 2);
    for (int i = 0; i < n; ++i) {
        auto* disk = new QCheckBox("Disk " + QString::number(i + 1), box);
        disk_boxes.push_back(disk);
        grid->addWidget(disk, 2 + i, 2);
    }
    full_format = new QCheckBox("Full Format", box);
    grid->addWidget(full_format, n + 2, 2);
    refresh_button = new QPushButton("Refresh Details", box);
    grid->addWidget(refresh_button, n + 3, 2);
    config_button = new QPushButton("Update Config", box);
    grid->addWidget(config_button, n + 4, 2);
    format_button = new QPushButton("Format Disk", box);
    grid->addWidget(format_button, n + 5, 2);
    section->set(box);

    // Has to follow the building of the widgets, which refresh_details uses without testing them
    // for null.
    refresh_details();
    QObject::connect(refresh_button, &QPushButton::clicked, guard(), [this] { refresh_details(); });
    QObject::connect(config_button, &QPushButton::clicked, guard(), [this] { update_config(); });
    QObject::connect(format_button, &QPushButton::clicked, guard(), [this] { format_disk(); });
    return page;
}

// Refresh Details is left out because it is the user's way back from a disabled page. Before
// init_ui has made the grid, only the flag changes.
void disk_formatter::set_enabled(bool on) {
    enabled = on;
    if (!grid)
        return;
    for (int i = 0; i < grid->count(); ++i)
        if (auto* w = grid->itemAt(i)->widget(); w && w != refresh_button)
            w->setEnabled(on);
}

void disk_formatter::update_details_from_ui() {
    // Without a choice (a layout code the page has no name for) the
    // device's own code goes back as it came.
    if (layout_combo && layout_combo->currentIndex() >= 0)
        details.layout = static_cast<std::uint8_t>(layout_combo->currentIndex());
    if (full_format)
        details.format_options = full_format->isChecked() ? 1 : 0;
    // A ticked box counts even when it is disabled, so an absent disk can remain a member here;
    // unformattable then refuses the format. Disks without a box keep their in_mask as read.
    for (std::size_t i = 0; i < disk_boxes.size() && i < details.disks.size(); ++i)
        details.disks[i].in_mask = disk_boxes[i]->isChecked();
}

void disk_formatter::refresh_details() {
    // The error replaces the list only when the page was still enabled; further failures leave it
    // as it stands.
    if (!component->get_details(details)) {
        if (enabled) {
            lines->setStringList({"Error: Failed to retrieve disk details."});
            set_enabled(false);
        }
        return;
    }
    // Done before the loop below, since it enables every disk box and the loop then disables those
    // of absent disks again.
    if (!enabled)
        set_enabled(true);
    // The smallest of the three counts keeps the index valid for both the details and the boxes,
    // whose number was fixed when the page was built.
    std::size_t const n =
        std::min<std::size_t>({static_cast<std::size_t>(component->get_disk_count()),
                               details.disks.size(), disk_boxes.size()});

    bool const raid0 = details.layout == 1;
    std::optional<std::uint64_t> min_sectors;
    bool not_ready = false;
    if (raid0)
        for (auto const& disk : details.disks) {
            // RAID0 uses as much of each member as the smallest one has: members of 1000 and 800
            // sectors count 800 each, 1600 in total. The first member is compared with itself, so
            // no starting value is needed.
            if (disk.in_mask)
                min_sectors = std::min(min_sectors.value_or(disk.sectors), disk.sectors);
            not_ready = not_ready || !disk.initialized || !disk.present;
        }

    QStringList shown;
    double total = 0;
    bool any_present = false;
    for (std::size_t i = 0; i < n; ++i) {
        auto const& disk = details.disks[i];
        QString line = "Disk " + QString::number(i + 1) + ": ";
        if (!disk.present) {
            line += "unavailable";
            disk_boxes[i]->setEnabled(false);
        } else {
            any_present = true;
            // A disk that came back since the last read can be chosen again.
            disk_boxes[i]->setEnabled(true);
            disk_boxes[i]->setChecked(disk.in_mask);
            if (!disk.initialized) {
                line += "available, uninitialized";
            } else {
                // Converted to double before multiplying, so a large sector count cannot overflow.
                // For example, 1953525168 sectors of 512 bytes show as 931.51 GB.
                double const size = static_cast<double>(disk.sectors) * disk.bytes_per_sector / gib;
                double counted = size;
                line += two_decimals(size) + " GB";
                if (raid0 && min_sectors && !not_ready) {
                    counted = static_cast<double>(*min_sectors) * disk.bytes_per_sector / gib;
                    line += ", (usable " + two_decimals(counted) + " GB)";
                }
                // Only the members of the logical disk make up its size.
                if (disk.in_mask)
                    total += counted;
            }
        }
        shown << line;
    }
    shown << ""
          << "Logical Disk: " + two_decimals(total) + " GB";
    lines->setStringList(shown);
    // A code the combo box has no entry for clears the selection, which tells
    // update_details_from_ui to leave the code alone.
    layout_combo->setCurrentIndex(details.layout < layout_combo->count() ? details.layout : -1);
    // With no disk present only Refresh Details stays usable; the next successful read enables the
    // page again before looking at the disks.
    if (!any_present)
        set_enabled(false);
}

void disk_formatter::apply_device_settings() {
    if (!disk_node)
        return;
    // The page's own device: the window may show another one by now.
    auto const* root = dynamic_cast<device_settings const*>(parent);
    core::device* device = root ? root->get_device() : nullptr;
    if (!device || !device->get(core::device_component::type::settings))
        return;
    // Bit i stands for disk i + 1: disks 1 and 3 give 1 + 4 = 5. Boxes of absent disks are
    // disabled and so left out, even if still ticked. The node is then replaced as a whole, not
    // merged.
    std::uint32_t mask = 0;
    for (std::size_t i = 0; i < disk_boxes.size(); ++i)
        if (disk_boxes[i]->isChecked() && disk_boxes[i]->isEnabled())
            mask |= std::uint32_t{1} << i;
    *disk_node = core::value::object_t{
        {"disk_layout", core::value(static_cast<unsigned long>(details.layout))},
        {"disk_format", core::value(static_cast<unsigned char>(1))},
        {"disk_enables", core::value(mask)},
    };
}

// The level is cast straight to core::event_level; callers pass 2 for an error and 1 for a
// warning. Without a window neither the event nor the dialog appears.
void disk_formatter::report(QString const& text, int level) {
    auto* window = host();
    if (auto* events = window ? window->events() : nullptr)
        events->add_event(text.toStdString(), static_cast<core::event_level>(level));
    if (window)
        window->create_error_dialog(text);
}

void disk_formatter::update_config() {
    auto* window = host();
    bool confirmed = false;
    // The answer goes into a local, and a false result from the modal call returns before any
    // member of the page is touched.
    if (!window || !modal_call::run(get_widget(), [&] {
            confirmed = window->get_confirmation(
                "You are about to change the disk configuration of your device without "
                "formatting. Incorrectly forcing the disk configuration may cause existing disk "
                "data to become inaccessible.\n\nAre you sure you want to proceed?");
        }))
        return;
    if (!confirmed)
        return;
    update_details_from_ui();
    if (!component->update_config(details)) {
        report("Error: Failed to update disk config", 2);
        return;
    }
    // Sleeps on the calling thread, so the page does not react until the wait is over.
    QThread::msleep(static_cast<unsigned long>(verify_wait.count()));
    if (component->get_details(details)) {
        refresh_details();
        // Follows refresh_details because the mask is taken from the boxes, which by then show
        // what the device reported.
        apply_device_settings();
    } else {
        report("Warning: Config update sent, but failed to verify. Try Refresh Details.", 1);
    }
}

// Returns the first problem found among the members, or an empty string when there is none.
// Presence is tested before the sector count, so an absent disk is reported as absent even if it
// also has zero sectors.
QString disk_formatter::unformattable() const {
    for (std::size_t i = 0; i < details.disks.size(); ++i) {
        auto const& disk = details.disks[i];
        if (!disk.in_mask)
            continue;
        QString const number = QString::number(i + 1);
        if (!disk.present)
            return QString("Error: Cannot format - Disk %1 is not present").arg(number);
        if (disk.sectors == 0)
            return QString("Error: Cannot format - Disk %1 has zero sectors (corrupt or "
                           "uninitialized). Please check the disk.")
                .arg(number);
    }
    return {};
}

// The hooks run on the format's thread: everything but the event is posted
// to the page's context, and what names the window checks that it is still
// there.
core::disk_format_job::hooks disk_formatter::format_hooks() {
    QObject* const context = gui_context.get();
    // A copy, so these hooks stay with this format's window. format_disk therefore has to create
    // the window before it asks for the hooks.
    QPointer<progress_window> const shown = progress;
    auto post = [context](auto action) {
        // Queued rather than blocking: the GUI thread may be waiting in join, and a hook that
        // waited for it in turn would never return.
        QMetaObject::invokeMethod(context, std::move(action), Qt::QueuedConnection);
    };
    core::disk_format_job::hooks h;
    h.status = [post, shown](std::string const& text, double fraction) {
        // The text is converted before posting, as the reference need not outlive the hook's call.
        post([shown, text = QString::fromStdString(text), fraction] {
            if (shown)
                shown->update_status(core::status_type::Progress, text, fraction);
        });
    };
    // Fetched here, on the GUI thread, so that the format's thread need not ask for the host
    // itself.
    auto* const events = host() ? host()->events() : nullptr;
    h.failed = [post, events, this](std::string const& text) {
        // Recorded directly from the format's thread, so the failure is logged even if the page
        // goes before the posted dialog can open.
        if (events)
            events->add_event(text, core::event_level::error);
        post([this, text = QString::fromStdString(text)] {
            if (auto* window = host())
                window->create_error_dialog(text);
        });
    };
    h.ended = [post, shown] {
        // The user may have closed it already.
        post([shown] {
            if (shown && shown->isVisible())
                shown->close();
        });
    };
    h.refresh = [post, this] {
        post([this] {
            refresh_details();
            apply_device_settings();
        });
    };
    // The window held back what would take the device away while the format
    // ran (a loss, a refresh): that runs once the thread is done with it.
    h.stopped = [post, this] {
        // The flag is cleared first so the destructor will not settle the format a second time.
        // Telling the window comes last, because the work it held back may take the device away,
        // and nothing here touches the page afterwards.
        post([this] {
            formatting = false;
            component->settle_format();
            if (auto* window = host())
                window->device_task_ended();
        });
    };
    return h;
}

void disk_formatter::format_disk() {
    auto* window = host();
    bool confirmed = false;
    if (!window || !modal_call::run(get_widget(), [&] {
            confirmed = window->get_confirmation(
                "You are about to format the disk. Formatting will erase all data stored on the "
                "disk. \n\nAre you sure you want to proceed?");
        }))
        return;
    if (!confirmed)
        return;
    update_details_from_ui();
    // Refused before any window opens.
    if (QString const error = unformattable(); !error.isEmpty()) {
        report(error, 2);
        return;
    }

    // Has no parent, so the page does not own it: closing deletes it, and the QPointer then reads
    // null.
    progress = new progress_window("Formatting disks", nullptr);
    progress->setWindowTitle("Disk Formatter");
    progress->setWindowFlags(progress->windowFlags() | Qt::WindowStaysOnTopHint);
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowIcon(window->host_widget()->windowIcon());
    auto& job = component->format_job();
    // This only asks the job to stop; the window stays open until the ended hook or the user
    // closes it.
    progress->add_cancel_button([&job] { job.cancel(); });
    // The window goes only once the format has: the user's close stops it.
    QObject::connect(progress, &progress_window::about_to_close, gui_context.get(), [&job] {
        job.cancel();
        job.join();
    });
    // Tied to the main window's widget instead of gui_context, so it does not depend on the page.
    // Being connected second, it runs after the join above has returned.
    QObject::connect(progress, &progress_window::about_to_close, window->host_widget(),
                     [shown = window->host_widget()] { shown->setEnabled(true); });
    progress->show();
    // Set before the start, so the destructor stops the job from the moment it can be running.
    formatting = true;
    component->start_format(details, format_hooks());
}

} // namespace qor::pd
