/*
 * Shows one device's hardware details, firmware chips and clock, and copies them as text. A read
 * runs on the global thread pool and returns an info_reading; the watcher's finished handler takes
 * it on the GUI thread, fills the clipboard if a copy was asked for, and hands it to show_reading,
 * which keeps it in `shown` and refills the widgets. A reading given to the constructor takes the
 * place of the first of these reads. The worker uses the device's components, so the device has to
 * outlive the read, and the destructor waits for it.
 */
#include "gui/device/info_page.h"

#include "core/device/components/hardware_info.h"
#include "core/device/components/rtc.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "gui/device/rtc_section.h"
#include "gui/theme/plain_text.h"
#include "gui/theme/theme.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <set>
#include <utility>

namespace qor::pd {

namespace {

using type = core::device_component::type;

// The layout is installed on the box and goes with it, so the bare pointer holds only as long as
// the box does.
QFormLayout* make_form(QGroupBox* box) {
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignLeft);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->setVerticalSpacing(4);
    return form;
}

// A device's fixed-width fields (the 16-byte PCB serial) end at their first
// NUL; the padding is not part of the text.
QString value_text(std::string const& value) {
    // Without a NUL, find gives npos and min brings it back to the full length: "AB\0\0" ends at
    // 2, "ABCD" at 4.
    auto const end = std::min(value.find('\0'), value.size());
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(end));
}

void add_row(QGroupBox* box, QFormLayout* form, std::string const& label, std::string const& text) {
    // What a device or a module says shows as its characters are.
    auto* name = plain_label(QString::fromStdString(label) + ":", box);
    name->setFont(theme::fonts::label_font(true));
    auto* field = plain_label(value_text(text), box);
    field->setFont(theme::fonts::label_font(false));
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setWordWrap(true);
    // The form grows only expanding fields: a wrapping value left at its
    // size hint wraps short, and its row keeps one line's height.
    QSizePolicy grows(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Has the layout ask the label how tall it is at its actual width, so a wrapped value gets all
    // its lines.
    grows.setHeightForWidth(true);
    field->setSizePolicy(grows);
    form->addRow(name, field);
}

// removeRow also deletes the row's widgets, so no pointer to a label may be kept across a refill.
// Row 0 is taken each time because the rest move up.
void clear_rows(QFormLayout* form) {
    while (form->rowCount() > 0)
        form->removeRow(0);
}

} // namespace

// Touches the device's components and no widget, which lets it run on a pool thread. A component
// that get does not find leaves its part as constructed: no sections, no chips or no clock
// reading.
info_reading info_reading::of(core::device* device) {
    info_reading reading;
    if (auto* hardware = static_cast<core::hardware_info*>(device->get(type::hardware_info)))
        reading.sections = hardware->get();
    if (auto* updater = static_cast<core::software_updater*>(device->get(type::software_updater)))
        reading.chips = updater->get_chip_info();
    if (auto* clock = static_cast<core::rtc*>(device->get(type::rtc)))
        reading.clock = read_rtc(clock);
    return reading;
}

// Lays the page out in the order buttons, clock, firmware, hardware boxes. Nothing is read from
// the device here; that waits for init.
info_page::info_page(core::device* device_, QWidget* parent, std::optional<info_reading> first,
                     box_host* host)
    : margined_page("Info", parent), device(device_) {
    hardware = static_cast<core::hardware_info*>(device->get(type::hardware_info));
    // A non-null updater also stands for "the firmware section exists": show_reading tests it
    // before the table code uses firmware_layout.
    if (device->has(type::software_updater))
        updater = static_cast<core::software_updater*>(device->get(type::software_updater));

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    auto* refresh = new QPushButton("Refresh details", buttons);
    auto* copy = new QPushButton("Copy Info", buttons);
    copy->setToolTip("Copy all device information to clipboard");
    row->addWidget(refresh);
    row->addWidget(copy);
    make_section()->set(buttons);

    if (device->has(type::rtc)) {
        // The clock was read with the rest: the section shows that reading.
        clock = new rtc_section(device, this, first ? first->clock : std::nullopt, host);
        make_section()->set(clock);
    }
    if (updater)
        build_firmware_section();

    // The hardware boxes get a container of their own, so update_info_boxes can add and remove
    // them without touching the page's sections.
    boxes = new QWidget(this);
    boxes_layout = new QVBoxLayout(boxes);
    boxes_layout->setContentsMargins(0, 0, 0, 0);
    boxes_layout->setSpacing(20);
    make_section()->set(boxes);

    connect(refresh, &QPushButton::clicked, refresh, [this] { start_read(false); });
    connect(copy, &QPushButton::clicked, copy, [this] { copy_to_clipboard(); });
    // Runs on the GUI thread, as `this` is the context object. The clipboard text is made from the
    // fresh result, not from what the page showed when the button was pressed. The exchange clears
    // the request, so several presses during one read give one clipboard write and a later refresh
    // gives none.
    connect(&watcher, &QFutureWatcherBase::finished, this, [this] {
        read_running = false;
        auto const fresh = watcher.result();
        if (std::exchange(copy_pending, false))
            QGuiApplication::clipboard()->setText(info_text(*device, fresh, updater != nullptr),
                                                  QClipboard::Clipboard);
        show_reading(fresh);
    });
    // Has to come after the clock section is made: that takes its part from `first`, which is
    // moved from here.
    if (first) {
        shown = std::move(*first);
        first_given = true;
    }
}

info_page::~info_page() {
    // The tasks use the device's components.
    wait();
}

// Without a given reading the page is filled when the pool read ends, not on return from here.
void info_page::init() {
    if (!first_given) {
        start_read(false);
        return;
    }
    // The argument is the very member show_reading assigns to, so the assignment leaves it as it
    // is and only the widgets change. The flag below stays set until control is back in the event
    // loop; calls to update before that read nothing, later ones do.
    show_reading(shown);
    // The view shows the page while it is built: that reading is still fresh.
    QTimer::singleShot(0, this, [this] { first_given = false; });
}

void info_page::update() {
    if (!first_given)
        start_read(false);
}

// The flag falls in the finished handler, not when the worker ends, so a result still queued in
// the event loop counts as busy.
bool info_page::busy() const {
    return read_running || (clock && clock->busy());
}

// Only the workers are waited for. The handlers have not run on return, so busy() can still be
// true until the event loop gets its turn.
void info_page::wait() {
    watcher.waitForFinished();
    if (clock)
        clock->wait();
}

// Requests made during a read join it. Refresh followed by Copy while the read runs sets
// copy_pending and returns; the one read then updates both page and clipboard. The `||` keeps a
// pending copy when a plain refresh comes after it.
void info_page::start_read(bool copy) {
    copy_pending = copy_pending || copy;
    if (read_running)
        return;
    read_running = true;
    // The worker gets the device pointer and not `this`, so it reaches no member of the page from
    // the pool thread.
    auto* target = device;
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                        [target] { return info_reading::of(target); }));
}

// Changes widgets, so it belongs on the GUI thread. A reading without a clock part leaves the
// clock label as it was.
void info_page::show_reading(info_reading const& reading) {
    shown = reading;
    update_info_boxes();
    if (updater)
        update_firmware_table();
    if (clock && shown.clock)
        clock->show_reading(*shown.clock);
}

void info_page::build_firmware_section() {
    firmware_box = new QGroupBox("Firmware", this);
    firmware_box->setFont(theme::fonts::group_title_font());
    firmware_layout = make_form(firmware_box);
    make_section()->set(firmware_box);
}

// Matches the boxes to the reading by title and reuses those that stay. With boxes CPU and PCB and
// a reading of PCB and USB, PCB is refilled, USB is added and CPU goes. The first fill follows the
// map's title order; a title that turns up later is placed after the existing boxes.
void info_page::update_info_boxes() {
    auto const& sections = shown.sections;
    std::set<std::string> stale;
    for (auto const& [title, entry] : info_boxes)
        stale.insert(title);
    for (auto const& [title, rows] : sections) {
        auto at = info_boxes.find(title);
        if (at != info_boxes.end()) {
            stale.erase(title);
        } else {
            info_box made;
            made.box = new QGroupBox(QString::fromStdString(title), boxes);
            made.box->setFont(theme::fonts::group_title_font());
            made.layout = make_form(made.box);
            boxes_layout->addWidget(made.box);
            at = info_boxes.emplace(title, made).first;
        }
        auto const& target = at->second;
        clear_rows(target.layout);
        if (rows.empty()) {
            auto* none = new QLabel("No associated properties were found.", target.box);
            none->setFont(theme::fonts::label_font(false));
            target.layout->addRow(none);
            continue;
        }
        for (auto const& [label, text] : rows)
            add_row(target.box, target.layout, label, text);
    }
    // The titles were copied into a set, so erasing from info_boxes does not disturb this loop.
    for (auto const& title : stale) {
        auto at = info_boxes.find(title);
        // Losing its parent takes the box out of the layout at once, while deleteLater leaves the
        // deletion to the event loop.
        at->second.box->setParent(nullptr);
        at->second.box->deleteLater();
        info_boxes.erase(at);
    }
}

void info_page::update_firmware_table() {
    clear_rows(firmware_layout);
    for (auto const& chip : shown.chips)
        add_row(firmware_box, firmware_layout, chip.name, chip.get_version());
}

// Works from its arguments alone, so the finished handler can format a reading before the page
// shows it. Each section is a blank line, its title in brackets and one "label: value" line per
// row. With `with_firmware` the Firmware heading appears even when there are no chips.
QString info_page::info_text(core::device const& device, info_reading const& reading,
                             bool with_firmware) {
    QString text = "Device: " + QString::fromStdString(device.describe()) + "\n";
    for (auto const& [title, rows] : reading.sections) {
        text += "\n[" + QString::fromStdString(title) + "]\n";
        if (rows.empty())
            text += "No associated properties were found.\n";
        for (auto const& [label, value] : rows)
            text += QString::fromStdString(label) + ": " + value_text(value) + "\n";
    }
    if (with_firmware) {
        text += "\n[Firmware]\n";
        for (auto const& chip : reading.chips)
            text += QString::fromStdString(chip.name) + ": " +
                    QString::fromStdString(chip.get_version()) + "\n";
    }
    return text;
}

QString info_page::info_text() const {
    return info_text(*device, shown, updater != nullptr);
}

// The clipboard changes only once the read has ended, not on return.
void info_page::copy_to_clipboard() {
    start_read(true);
}

} // namespace qor::pd
