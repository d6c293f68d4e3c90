/*
 * Shows which firmware version each chip of a device runs beside what a chosen package would give
 * it, and starts the flash. Picking a package reads its chip versions on a thread; the result
 * comes back as a queued call and fills the variant box and the table. Flashing loads the whole
 * package on a second thread and hands it to the host window. A locked run has neither thread and
 * works from the host's bundle. `chosen` holds the package last read successfully, and the table,
 * the variants and the flash all go by it. The constructor only builds the controls; init() must
 * follow to fill them.
 */
#include "gui/firmware/fw_page.h"

#include "core/device/components/accessory_flasher.h"
#include "core/device/components/software_updater.h"
#include "core/device/components/software_variant_selector.h"
#include "core/device/device.h"
#include "core/firmware/fw_bin.h"
#include "core/firmware/fw_extract.h"
#include "core/firmware/fw_source.h"
#include "core/model_registry.h"
#include "core/utils.h"
#include "gui/dialogs/modal_call.h"
#include "gui/firmware/import_firmware.h"
#include "gui/settings/flow_layout.h"
#include "gui/theme/plain_text.h"
#include "gui/theme/theme.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/progress_window.h"

#include <QBrush>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>
#include <filesystem>
#include <map>

namespace qor::pd {

namespace {

using type = core::device_component::type;

constexpr auto wbms_gateway = core::device_types::velwbms;
constexpr char const* version_prefix = "Current Device Accessory Firmware Version: ";

// The image a package must hold to serve each firmware variant of the
// VEL-wBMS gateway; a variant number packs its version as four bytes.
std::map<std::uint32_t, std::string> const& wbms_variant_to_kxf_map() {
    // The four bytes read as major to last: 0x0200091A is 2, 0, 9, 26, and its image is named
    // 2_0_9_26. Other names drop trailing parts, as 0x02010047 (2, 1, 0, 71) does with 2_1, so a
    // name cannot be computed from its number and each variant needs an entry here.
    static std::map<std::uint32_t, std::string> const map = {
        {0x0101000C, "vel_bms_mchip_WIL_1_1_kxf"},      {0x02000058, "vel_bms_mchip_WIL_2_0_kxf"},
        {0x0200091A, "vel_bms_mchip_WIL_2_0_9_26_kxf"}, {0x02010047, "vel_bms_mchip_WIL_2_1_kxf"},
        {0x0202000F, "vel_bms_mchip_WIL_2_2_kxf"},      {0x0203020B, "vel_bms_mchip_WIL_2_3_kxf"},
        {0x03010009, "vel_bms_mchip_WIL_3_1_0_9_kxf"},  {0x03020000, "vel_bms_mchip_WIL_3_2_0_kxf"},
        {0x0303001B, "vel_bms_mchip_WIL_3_3_0_27_kxf"},
    };
    return map;
}

// The locked bundle, shared without ownership: the program keeps it for the
// whole run. Null unless the run is locked.
std::shared_ptr<core::fw_repo const> locked_bundle(firmware_host* host) {
    auto* bundle = host ? host->locked_fw_bin() : nullptr;
    return bundle ? std::shared_ptr<core::fw_repo const>(bundle->shared_from_this()) : nullptr;
}

// Null both without a host and when the host has no store, so callers test one pointer only.
core::fw_source* store_of(firmware_host* host) {
    return host ? host->fw_source() : nullptr;
}

QLabel* label(QString const& text, QWidget* parent) {
    // File names and versions as they are.
    auto* made = plain_label(text, parent);
    made->setFont(theme::fonts::label_font(false));
    return made;
}

QGroupBox* group(QString const& title, QWidget* parent) {
    auto* box = new QGroupBox(title, parent);
    box->setFont(theme::fonts::group_title_font());
    return box;
}

} // namespace

// The table is keyed by the djb2 hash of an image name, not by the name itself. When the image is
// absent, `chip` is left as the caller had it.
bool shown_package::get_chip_version(std::string const& image_name, core::fw_version& chip) const {
    auto const found = chips.find(core::hash_djb2(image_name));
    if (found == chips.end())
        return false;
    chip = found->second;
    return true;
}

fw_page::fw_page(core::device* device_, QWidget* parent, firmware_host* host_)
    : margined_page("Firmware", parent), device(device_), host(host_) {
    selector =
        static_cast<core::software_variant_selector*>(device->get(type::software_variant_selector));
    // In a locked run the import and manage buttons are not made; the connections at the end test
    // for them.
    bool const locked = run_locked();

    auto* firmware_group = group("Firmware", this);
    grid = new QGridLayout(firmware_group);
    // The choices side by side over the table, wrapping where the page is
    // narrow; each label stays with its combo.
    auto* choices = new wrapping_line(firmware_group);
    fw_combo = new combo_box(choices);
    choices->add(label("Currently selected: ", choices));
    choices->add(fw_combo, true);
    if (selector) {
        variant_combo_ = new combo_box(choices);
        choices->add(label("Firmware Variant: ", choices));
        choices->add(variant_combo_, true);
    }
    if (!locked) {
        import_button = new QPushButton("Import Firmware", choices);
        choices->add(import_button);
    }
    grid->addWidget(choices, 0, 0, 1, 5);
    table = new QTableWidget(firmware_group);
    table->setFont(theme::fonts::label_font(false));
    grid->addWidget(table, 1, 0, 3, 5);
    flash = new QPushButton("Flash firmware", firmware_group);
    if (!locked) {
        manage = new QPushButton("Manage firmware", firmware_group);
        grid->addWidget(manage, 4, 0);
        grid->addWidget(flash, 4, 1);
    } else {
        grid->addWidget(flash, 4, 0);
    }
    // The width the buttons leave goes to the empty columns beside them.
    grid->setColumnStretch(4, 1);
    make_section()->set(firmware_group);

    // Nothing is connected to the box yet, so filling it sends no variant to the device. For a
    // wBMS gateway it starts empty, since no package has been read; refresh_variant_combo() fills
    // it later.
    if (selector)
        for (auto const& [name, number] : selector->get_variants())
            if (validate_firmware_variant_exists(number))
                variant_combo_->addItem(QString::fromStdString(name));

    auto* flasher = static_cast<core::accessory_flasher*>(device->get(type::accessory_flasher));
    if (flasher && flasher->ok() && flasher->display_main()) {
        // Set only when the panel is built, so a non-null `accessories` also tells the other
        // methods that the panel's controls exist.
        accessories = flasher;
        auto* accessory_group = group("Accessory Firmware Flasher", this);
        auto* accessory_grid = new QGridLayout(accessory_group);
        accessory_version = label(version_prefix, accessory_group);
        accessory_grid->addWidget(accessory_version, 0, 0, 1, 2);

        auto* file_row = new QWidget(accessory_group);
        auto* file_layout = new QHBoxLayout(file_row);
        accessory_file = new QLineEdit(file_row);
        auto* browse = new QPushButton("Browse", file_row);
        file_layout->addWidget(new QLabel("File: ", file_row));
        file_layout->addWidget(accessory_file);
        file_layout->addWidget(browse);
        accessory_grid->addWidget(file_row, 1, 0, 1, 5);

        auto* flash_row = new QWidget(accessory_group);
        auto* flash_layout = new QHBoxLayout(flash_row);
        accessory_combo = new combo_box(flash_row);
        auto* flash_button = new QPushButton("Flash", flash_row);
        flash_layout->addWidget(new QLabel("Select Accessory: ", flash_row));
        flash_layout->addWidget(accessory_combo);
        flash_layout->addWidget(flash_button);
        // The row's spare width stays at its end: the label and the button
        // keep their own widths beside the box.
        flash_layout->addStretch(1);
        accessory_grid->addWidget(flash_row, 2, 0, 1, 5);

        // By index: the table's own order is its hash order.
        std::map<unsigned, std::string> by_index;
        // Two entries with the same index would leave the first one met, since emplace does not
        // replace.
        for (auto const& [index, info] : accessories->get_info())
            by_index.emplace(index, info.name);
        for (auto const& [index, name] : by_index)
            accessory_combo->addItem(QString::fromStdString(name));
        make_section()->set(accessory_group);
        connect(flash_button, &QPushButton::clicked, this, &fw_page::flash_accessory);
        connect(browse, &QPushButton::clicked, this, &fw_page::browse_accessory_fw);
        // Connected after the box is filled: the first item added changes the current index, and
        // that would ask for a version at once. The first version is shown by show_firmware()
        // instead.
        connect(accessory_combo, &QComboBox::currentIndexChanged, this,
                &fw_page::refresh_accessory_version);
    }

    // Without an updater the page stays a display: the firmware box and the buttons of its group
    // are left unconnected, and fill_fw_table() has no chips to ask for.
    updater = static_cast<core::software_updater*>(device->get(type::software_updater));
    if (!updater)
        return;
    connect(fw_combo, &QComboBox::currentIndexChanged, this, &fw_page::follow_firmware);
    connect(flash, &QPushButton::clicked, this, &fw_page::launch_fw_window);
    if (manage)
        connect(manage, &QPushButton::clicked, this, [this] {
            if (auto* w = host.get())
                w->open_fw_manager();
        });
    if (import_button)
        connect(import_button, &QPushButton::clicked, this, &fw_page::import_firmware);
    if (variant_combo_ && selector)
        connect(variant_combo_, &QComboBox::currentTextChanged, this, &fw_page::variant_picked);
}

// Both threads must be joined before the members go, since destroying a joinable std::thread ends
// the program. A result already queued for the page is dropped by Qt together with the page.
fw_page::~fw_page() {
    end_chip_read();
    end_load();
}

// Chip versions the caller already has. They serve the first table in place of a query to the
// device, so they must be given before init(), which discards them at its end.
void fw_page::use_chips_read(std::vector<core::chip_info> chips) {
    chips_read = std::move(chips);
}

void fw_page::init() {
    {
        // Each change of entry would load the package (and report a broken
        // one) again: the table follows once, from the final entry.
        QSignalBlocker quiet(fw_combo);
        fw_combo->addItems(firmware_list());
    }
    follow_firmware();
    // From here on each fill of the table asks the updater, so a later refresh shows what the
    // device then runs.
    chips_read.reset();
}

void fw_page::update() {
    refresh_fw_info();
    // Counted after the refresh, so firmware that arrived since the last visit keeps the box from
    // appearing.
    if (fw_combo->count() != 0)
        return;
    QMessageBox box(this);
    box.setWindowTitle("No Firmware Available");
    box.setText("No compatible firmware present. Open the firmware manager to download or import "
                "compatible firmware.");
    auto* open = box.addButton("Open Firmware Manager", QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // After a false result the method returns at once and touches neither the box's answer nor the
    // page.
    if (!modal_call::run(this, [&] { box.exec(); }))
        return;
    if (box.clickedButton() == open)
        if (auto* w = host.get())
            w->open_fw_manager();
}

// In a locked run the list is the bundle's version alone, or empty without a bundle. Otherwise it
// is each stored version that has a package under this device's distribution id; a device without
// such an id gets an empty list.
QStringList fw_page::firmware_list() const {
    QStringList list;
    if (run_locked()) {
        if (auto const bundle = locked_bundle(host.get()))
            list << QString::fromStdString(bundle->get_version().to_string());
        return list;
    }
    auto const* store = store_of(host.get());
    char const* const dist_id = device->get_fw_dist_id();
    if (!store || !dist_id)
        return list;
    for (auto const& [version, ids] : store->get_local_files())
        if (ids.count(dist_id) != 0)
            list << QString::fromStdString(version.to_string());
    return list;
}

void fw_page::refresh_fw_info() {
    show_firmware(fw_combo->currentText());
}

// Rebuilds the list from the store and keeps `wanted` selected if it is still there. If not, the
// box stays on its first entry, which Qt selects when an empty box is filled; with an empty list
// the index is -1 and read_shown_firmware() drops the package.
void fw_page::show_firmware(QString const& wanted) {
    QStringList const list = firmware_list();
    {
        QSignalBlocker quiet(fw_combo);
        fw_combo->clear();
        fw_combo->addItems(list);
        // Found by text, not by its old index, because versions added or deleted meanwhile shift
        // the rows.
        int const kept = fw_combo->findText(wanted, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (kept >= 0)
            fw_combo->setCurrentIndex(kept);
    }
    follow_firmware();
    if (accessories && !modal_call::dropped(this))
        update_accessory_panel();
}

// The box of a package that cannot be read may run while the page is taken
// away: then the device is asked nothing more. The variants wait for the
// package's chips.
void fw_page::follow_firmware() {
    bool const reading = read_shown_firmware();
    if (modal_call::dropped(this))
        return;
    // When a read has started, chips_arrived() refreshes the variants instead. The table is filled
    // in both cases, so the device's current versions are visible while the Selected column is
    // still empty.
    if (!reading)
        refresh_variant_combo();
    fill_fw_table();
}

void fw_page::refresh_fw_table() {
    read_shown_firmware();
    if (!modal_call::dropped(this))
        fill_fw_table();
}

// Returns true only when a thread has been started and chips_arrived() will finish the work. On
// false the outcome is already settled: nothing is listed, the bundle serves, or the entry could
// not be looked up and take_chips() has dealt with it.
bool fw_page::read_shown_firmware() {
    // An earlier read is ended first, because the new thread is assigned over `chip_reader` and
    // that is allowed only once the old one is joined.
    end_chip_read();
    if (fw_combo->currentIndex() < 0) {
        chosen.reset();
        return false;
    }
    if (run_locked())
        return false;
    QString const text = fw_combo->currentText();
    core::fw_version version;
    auto const* store = store_of(host.get());
    char const* const dist_id = device->get_fw_dist_id();
    if (!store || !dist_id || !version.load(text.toStdString())) {
        // An empty chip table is how a failure is passed on, so a text that does not parse is
        // reported the same way as a package that cannot be read.
        take_chips(text, version, {});
        return false;
    }
    // The flag is shared, not a plain member, so the thread's copy stays valid after
    // end_chip_read() has reset `chip_stop`.
    auto stop = std::make_shared<std::atomic<bool>>(false);
    chip_stop = stop;
    // Tells reads apart once their results are queued. If read 4 has queued its result and the
    // user then picks another entry, read 5 starts, and the late call carrying 4 no longer matches
    // `chip_turn`.
    unsigned const turn = ++chip_turn;
    // The chip table only: a package's images may be hundreds of MiB, and
    // its records millions. As for the load, the thread reaches the page
    // only through a queued call, and the page waits for it before it goes.
    chip_reader = std::thread([this, store, stop, turn, id = std::string(dist_id), version, text] {
        // Stays empty if the read throws, and take_chips() then reports the package as unreadable.
        std::unordered_map<std::uint32_t, core::fw_version> chips;
        try {
            chips = store->get_chip_versions(
                id.c_str(), version, [&stop](std::uint64_t, std::uint64_t) { return !*stop; });
        } catch (std::exception const&) {
            // An allocation refused, say: the package cannot be read.
        }
        // A stopped read queues nothing, which spares a call that chips_arrived() would ignore.
        if (*stop)
            return;
        QMetaObject::invokeMethod(
            this, [this, turn, version, text, chips] { chips_arrived(turn, version, text, chips); },
            Qt::QueuedConnection);
    });
    return true;
}

void fw_page::chips_arrived(unsigned turn, core::fw_version const& version, QString const& text,
                            std::unordered_map<std::uint32_t, core::fw_version> const& chips) {
    // A read that a newer one replaced, or that the page ended.
    if (turn != chip_turn || !chip_stop)
        return;
    // The thread has queued its last call, so this join is short. It also clears `chip_stop`, so a
    // second call for the same turn would be ignored.
    end_chip_read();
    if (!take_chips(text, version, chips))
        return;
    refresh_variant_combo();
    // Only drawn again: the device's chips were fetched when the read began, and the device is not
    // asked a second time.
    show_fw_table();
}

// May be called with no read running. The join holds the window's thread until the reader next
// calls its progress function and gets false, or finishes. It cannot deadlock on the page, because
// the reader queues its result and does not wait for it to be handled.
void fw_page::end_chip_read() {
    if (chip_stop)
        *chip_stop = true;
    if (chip_reader.joinable())
        chip_reader.join();
    chip_stop.reset();
}

// Makes the package read the chosen one, or reports the failure and puts the box back on the one
// chosen before. Returns false only when the modal call did, and then the caller must leave the
// page alone.
bool fw_page::take_chips(QString const& text, core::fw_version const& version,
                         std::unordered_map<std::uint32_t, core::fw_version> const& chips) {
    if (!chips.empty()) {
        chosen = shown_package{version, chips};
        return true;
    }
    if (!modal_call::run(this, [&] {
            if (auto* w = host.get())
                w->create_error_dialog("Failed to get firmware extract for version " + text);
        }))
        return false;
    // Flash takes only what the combo shows: back to the package in use, or
    // none when that is no longer listed.
    int in_use = -1;
    // Compares parsed versions, not texts. If 2.1 is in use and the entry for 2.2 fails to read,
    // the loop finds the row of 2.1 and the box returns to it; with nothing chosen the loop does
    // not run and `in_use` stays -1.
    for (int i = 0; chosen && i < fw_combo->count() && in_use < 0; ++i)
        if (core::fw_version listed;
            listed.load(fw_combo->itemText(i).toStdString()) && listed == chosen->get_version())
            in_use = i;
    if (in_use < 0) {
        chosen.reset();
        return true;
    }
    // Quiet, because a change of index would start a read of a package whose chips `chosen` still
    // holds.
    QSignalBlocker quiet(fw_combo);
    fw_combo->setCurrentIndex(in_use);
    return true;
}

// Fetches the device's chips and then draws. Use show_fw_table() alone when only the package side
// has changed.
void fw_page::fill_fw_table() {
    device_chips = chips_read
                       ? *chips_read
                       : (updater ? updater->get_chip_info() : std::vector<core::chip_info>{});
    // Chips named "Linux Flash" get no row, so they cannot enable the flash button either.
    device_chips.erase(
        std::remove_if(device_chips.begin(), device_chips.end(),
                       [](core::chip_info const& c) { return c.name == "Linux Flash"; }),
        device_chips.end());
    show_fw_table();
}

void fw_page::show_fw_table() {
    // Nothing is offered while the chips of the package shown are read.
    bool const reading = reading_chips();
    // The bundle is looked up only in a locked run with nothing chosen. In other runs no chosen
    // package means an empty Selected column.
    std::shared_ptr<core::fw_repo const> const bundle =
        chosen || !run_locked() ? nullptr : locked_bundle(host.get());
    auto const offered = [&](std::string const& image, core::fw_version& version) {
        if (reading)
            return false;
        return chosen ? chosen->get_chip_version(image, version)
                      : bundle && bundle->get_chip_version(image, version);
    };

    auto const& chips = device_chips;
    table->clear();
    table->setRowCount(static_cast<int>(chips.size()));
    table->setColumnCount(3);
    table->setHorizontalHeaderLabels({"Chip", "Current", "Selected"});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->hide();
    bool any_selected = false;
    for (int row = 0; row < static_cast<int>(chips.size()); ++row) {
        auto const& chip = chips[static_cast<std::size_t>(row)];
        QString const current = QString::fromStdString(chip.get_version());
        QString selected;
        if (core::fw_version offered_version; offered(chip.image_name, offered_version))
            selected =
                QString::fromStdString(offered_version.to_string(core::fw_version::level_minor));
        any_selected = any_selected || !selected.isEmpty();
        QTableWidgetItem* items[] = {new QTableWidgetItem(QString::fromStdString(chip.name)),
                                     new QTableWidgetItem(current), new QTableWidgetItem(selected)};
        for (int column = 0; column < 3; ++column) {
            // The texts are compared, with the offered version written down to its minor level. A
            // chip the package does not serve has an empty text here, so its row is red too unless
            // its current version is also empty.
            if (current != selected)
                items[column]->setForeground(QBrush(Qt::red));
            // The table takes ownership of the items, and the clear() above deletes those of the
            // previous fill.
            table->setItem(row, column, items[column]);
        }
    }
    // One chip with an offered version is enough. While a package is being read no row has one, so
    // the button is off until the result is drawn.
    flash->setEnabled(any_selected);
}

// Only the wBMS gateway is checked against the package; other devices may use each variant their
// selector lists. For the gateway, variant 0x03020000 counts as present only if the chosen package
// holds vel_bms_mchip_WIL_3_2_0_kxf.
bool fw_page::validate_firmware_variant_exists(unsigned variant) const {
    auto const& map = wbms_variant_to_kxf_map();
    if (device->get_type() != wbms_gateway)
        return true;
    // Until the package shown is read, it serves none.
    if (!chosen || reading_chips())
        return false;
    // A number the map lacks names no image this program knows of.
    auto const image = map.find(variant);
    core::fw_version ignored;
    return image != map.end() && chosen->get_chip_version(image->second, ignored);
}

void fw_page::refresh_variant_combo() {
    if (!selector || !variant_combo_)
        return;
    {
        // Built quietly: only the variant finally shown reaches the device.
        QSignalBlocker quiet(variant_combo_);
        variant_combo_->clear();
        for (auto const& [name, number] : selector->get_variants())
            if (validate_firmware_variant_exists(number))
                variant_combo_->addItem(QString::fromStdString(name));
        // The last entry is the fallback, and the device's present variant replaces it when
        // listed. With A, B and C listed, a device on B keeps B, while one on a variant not listed
        // is moved to C by the set_variant() call below. An empty box gives index -1 and an empty
        // text.
        variant_combo_->setCurrentIndex(variant_combo_->count() - 1);
        unsigned const present = selector->current_variant();
        for (auto const& [name, number] : selector->get_variants()) {
            QString const text = QString::fromStdString(name);
            if (number == present && variant_combo_->currentText() != text)
                variant_combo_->setCurrentText(text);
        }
    }
    set_variant(variant_combo_->currentText());
}

// Needs a selector: refresh_variant_combo() checks for one, and variant_picked() is connected only
// when there is one.
void fw_page::set_variant(QString const& name) {
    auto const& variants = selector->get_variants();
    auto const found = variants.find(name.toStdString());
    // A variant the package cannot serve is not set: the device keeps its own.
    if (found != variants.end() && validate_firmware_variant_exists(found->second))
        selector->set_variant(found->second);
}

void fw_page::variant_picked(QString const& name) {
    set_variant(name);
    // Filled after the variant is set, so the chips are asked for with the new variant in place.
    fill_fw_table();
}

void fw_page::launch_fw_window() {
    // While a read runs, `chosen` may still be the package shown before, so nothing is flashed
    // until the read has settled it.
    if (!updater || reading_chips())
        return;
    if (chosen) {
        load_and_flash();
        return;
    }
    auto bundle = run_locked() ? locked_bundle(host.get()) : nullptr;
    if (!bundle)
        return;
    if (auto* w = host.get())
        w->flash_device(updater, std::move(bundle));
}

// Called only with a package chosen. The chip table read earlier is not enough to flash from, so
// the whole package is loaded now; load_ended() takes over when the thread is done.
void fw_page::load_and_flash() {
    auto* w = host.get();
    auto const* store = store_of(w);
    char const* const dist_id = device->get_fw_dist_id();
    if (!w || !store || !dist_id || loading)
        return;
    // Joins a loader left from before, since assigning over a joinable std::thread ends the
    // program.
    end_load();
    core::fw_version const version = chosen->version;
    QString const text = QString::fromStdString(version.to_string());
    auto* shown = new progress_window("Loading firmware", nullptr);
    shown->setWindowTitle("Firmware Loader");
    shown->setWindowFlags(shown->windowFlags() | Qt::WindowStaysOnTopHint);
    shown->setWindowModality(Qt::ApplicationModal);
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->setWindowIcon(w->host_widget()->windowIcon());
    shown->update_status(core::status_type::Progress, "Loading firmware " + text, 0.0);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Closed by the user, the load ends and nothing is flashed.
    connect(shown, &progress_window::about_to_close, this, [stop] { *stop = true; });
    loading = shown;
    load_stop = stop;
    // As during the flash that follows: nothing else is done meanwhile.
    w->host_widget()->setEnabled(false);
    shown->show();
    // The thread reaches the page only through queued calls, and the page
    // waits for it before it goes.
    loader = std::thread([this, store, stop, id = std::string(dist_id), version, text] {
        // Starts at 0 because the window already shows 0.0. Progress is queued only when the whole
        // percent changes: 150 of 400 bytes gives 37, shown as 0.37, and further calls within that
        // percent queue nothing. A size of 0 counts as 100, which avoids a division by zero.
        int told = 0;
        auto const progress = [&](std::uint64_t read, std::uint64_t size) {
            int const percent = size == 0 ? 100 : static_cast<int>(read * 100 / size);
            if (percent != told) {
                told = percent;
                QMetaObject::invokeMethod(
                    this,
                    [this, percent, text] {
                        // The window may have been closed between the queuing of this call and its
                        // running.
                        if (loading)
                            loading->update_status(core::status_type::Progress,
                                                   "Loading firmware " + text, percent / 100.0);
                    },
                    Qt::QueuedConnection);
            }
            return !*stop;
        };
        // Null means the load failed. The result is queued in either case, and after a stop as
        // well, because load_ended() is where the thread is joined and the host window enabled
        // again.
        std::shared_ptr<core::fw_repo const> package;
        try {
            if (auto loaded = store->get_firmware(id.c_str(), version, progress))
                package = std::make_shared<core::fw_extract const>(std::move(loaded));
        } catch (std::exception const&) {
            // An allocation refused, say: the package does not load.
        }
        // Handed on, not copied: the flash thread frees the package, never
        // the window's thread.
        QMetaObject::invokeMethod(
            this,
            [this, package = std::move(package), text]() mutable {
                load_ended(std::move(package), text);
            },
            Qt::QueuedConnection);
    });
}

void fw_page::load_ended(std::shared_ptr<core::fw_repo const> package, QString const& version) {
    // Read before end_load(), which sets the same flag itself and then drops it; afterwards a
    // finished load would look like one the user stopped.
    bool const stopped = load_stop && *load_stop;
    end_load();
    auto* w = host.get();
    if (!w || stopped)
        return;
    if (package) {
        // The flash disables the window again at once and enables it at its end.
        w->flash_device(updater, std::move(package));
        return;
    }
    modal_call::run(this, [&] {
        if (auto* shown = host.get())
            shown->create_error_dialog("Failed to get firmware extract for version " + version);
    });
}

// Used by load_ended(), by the destructor and before a new load. The order is stop, join, close
// the window, enable the host. The join waits until the loader's next progress call returns false
// or the load finishes.
void fw_page::end_load() {
    if (load_stop)
        *load_stop = true;
    if (loader.joinable())
        loader.join();
    // Only a load that disabled the host window may enable it, so a call with nothing loading
    // leaves the window as it is.
    bool const was_loading = load_stop != nullptr;
    load_stop.reset();
    if (loading) {
        auto* shown = loading.data();
        // Cleared before close(), so that whatever the closing sets off finds no load window.
        loading = nullptr;
        shown->close();
    }
    if (was_loading)
        if (auto* w = host.get())
            w->host_widget()->setEnabled(true);
}

void fw_page::import_firmware() {
    QStringList files;
    if (!modal_call::run(this, [&] {
            files = QFileDialog::getOpenFileNames(this, "Import Firmware", QString(),
                                                  "Firmware files (*.bin);;All files (*)");
        }))
        return;
    if (files.isEmpty())
        return;
    imported_firmware imported;
    if (!modal_call::run(
            this, [&] { imported = import_firmware_files(this, files, store_of(host.get())); }))
        return;
    // The page's one load, of the package imported for this device: the
    // version shown before (which may not load) is not loaded again.
    char const* const dist_id = device->get_fw_dist_id();
    // The first package with this device's id is shown and the loop ends. If the files held
    // packages for other devices only, the page stays as it was.
    for (auto const& [id, version] : imported) {
        if (dist_id && id == dist_id) {
            show_firmware(QString::fromStdString(version.to_string()));
            return;
        }
    }
}

// The box holds names only, so the name is looked up to get the accessory's number, which need not
// be its row. `index` is written only when true is returned.
bool fw_page::chosen_accessory(unsigned& index) const {
    if (!accessories)
        return false;
    std::string const name = accessory_combo->currentText().toStdString();
    for (auto const& [number, info] : accessories->get_info()) {
        if (info.name == name) {
            index = number;
            return true;
        }
    }
    return false;
}

void fw_page::browse_accessory_fw() {
    QString file;
    if (!modal_call::run(this, [&] {
            file =
                QFileDialog::getOpenFileName(this, "Import Firmware", QString(), "All files (*)");
        }))
        return;
    // A cancelled dialog gives an empty name, and the path entered before is kept.
    if (!file.isEmpty())
        accessory_file->setText(file);
}

void fw_page::refresh_accessory_version() {
    unsigned index = 0;
    // With no match the label keeps its last text.
    if (chosen_accessory(index))
        accessory_version->setText(version_prefix +
                                   QString::fromStdString(accessories->get_version(index)));
}

void fw_page::update_accessory_panel() {
    refresh_accessory_version();
}

void fw_page::flash_accessory() {
    unsigned index = 0;
    if (!chosen_accessory(index))
        return;
    std::filesystem::path const path = accessory_file->text().toStdString();
    std::error_code ec;
    std::vector<unsigned char> bytes;
    // The path may have been typed by hand, so it is checked before reading; the error code form
    // of is_regular_file() keeps a bad path from throwing. If one of the three steps fails,
    // nothing is flashed and no message is shown.
    if (!std::filesystem::is_regular_file(path, ec) || !core::is_readable(path) ||
        !core::read_file(path, bytes))
        return;
    if (auto* w = host.get())
        w->flash_accessory(accessories, index, std::move(bytes));
}

} // namespace qor::pd
