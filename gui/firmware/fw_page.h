#pragma once

#include "core/device/components/chip_info.h"
#include "core/fw_version.h"
#include "gui/dialogs/window_host.h"
#include "gui/settings/margined_page.h"
#include "gui/widgets/progress_window.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace qor::core {
class accessory_flasher;
class device;
class fw_repo;
class software_updater;
class software_variant_selector;
} // namespace qor::core

namespace qor::pd {

class combo_box;

// A package of the local store as the page shows it: its version and its
// chips' versions, read without the images, which only a flash loads.
struct shown_package {
    core::fw_version version;
    std::unordered_map<std::uint32_t, core::fw_version> chips;

    core::fw_version const& get_version() const { return version; }
    // False, `chip` untouched, when the package has no image of that name.
    bool get_chip_version(std::string const& image_name, core::fw_version& chip) const;
};

// The "Firmware" page of a device with a software updater: its chips against
// a chosen package (the locked bundle, else a version of the local store),
// the firmware variant, the flash and the import of packages, and the
// accessory panel of devices with an accessory flasher.
class fw_page : public margined_page {
    Q_OBJECT

public:
    // What the page flashes, imports and lists comes from `host` (may be
    // null), the window it tells.
    fw_page(core::device* device, QWidget* parent, firmware_host* host = nullptr);
    ~fw_page() override;

    // The chips as the view's reading found them, off this thread: the page
    // is built from them, and asks the device itself only when refreshed.
    void use_chips_read(std::vector<core::chip_info> chips);
    void init() override;
    void update() override;
    char const* display_name() const override { return "Firmware"; }

    void update_accessory_panel();
    // Whether the chosen package can serve the variant (every variant of a
    // device that is not a VEL-wBMS gateway).
    bool validate_firmware_variant_exists(unsigned variant) const;

    QTableWidget* chip_table() const { return table; }
    combo_box* firmware_combo() const { return fw_combo; }
    combo_box* variant_combo() const { return variant_combo_; }
    QPushButton* flash_button() const { return flash; }
    shown_package const* chosen_firmware() const { return chosen ? &*chosen : nullptr; }
    // The chip table of the version shown is being read: until it arrives
    // the table offers nothing and Flash is off.
    bool reading_chips() const { return chip_stop != nullptr; }
    // The window that follows the load of a package for its flash, while
    // it runs; null otherwise.
    progress_window* load_window() const { return loading; }

public slots:
    void launch_fw_window();
    void refresh_fw_info();
    // Reads the chip table of the package shown and refills the table
    // against it.
    void refresh_fw_table();
    // The variants the chosen package serves; the device is set to the one
    // shown, once.
    void refresh_variant_combo();
    void import_firmware();
    void flash_accessory();
    void browse_accessory_fw();
    void refresh_accessory_version();

private:
    // What a change of the firmware shown runs: one read of its chip table, its
    // variants, then the table.
    void follow_firmware();
    // Rebuilds the list, shows `wanted` when it is listed, then follows it.
    void show_firmware(QString const& wanted);
    // Starts the read of the chip table of the package the combo shows, off
    // this thread; a read that runs is stopped, and its table never shown.
    // False when there is nothing to read (none shown, or locked).
    bool read_shown_firmware();
    // The answer of a read: dropped unless it is of the read that runs;
    // then the variants and the table follow the package.
    void chips_arrived(unsigned turn, core::fw_version const& version, QString const& text,
                       std::unordered_map<std::uint32_t, core::fw_version> const& chips);
    // The package read (`text` in the combo) becomes the chosen one. One
    // whose chips cannot be read is reported, and the combo goes back to the
    // package in use (none when that is no longer listed), so Flash takes
    // only what is shown. False when the page was taken away while its box
    // ran.
    bool take_chips(QString const& text, core::fw_version const& version,
                    std::unordered_map<std::uint32_t, core::fw_version> const& chips);
    // Stops a read of a chip table that runs and waits for its thread.
    void end_chip_read();
    // Loads the chosen package off this thread, in a window of its own over
    // the disabled window, and hands it to the window's flash.
    void load_and_flash();
    void load_ended(std::shared_ptr<core::fw_repo const> package, QString const& version);
    // Stops a load that runs and waits for its thread; the window is usable
    // again.
    void end_load();
    // Asks the device for its chips, then shows the table.
    void fill_fw_table();
    // The chips last asked against the package held.
    void show_fw_table();
    void set_variant(QString const& name);
    void variant_picked(QString const& name);
    QStringList firmware_list() const;
    // The accessory named in the accessory combo; false when none is.
    bool chosen_accessory(unsigned& index) const;

    // Whether the run is locked to one bundle.
    bool run_locked() const { return host.get() && host.get()->locked_fw_bin(); }

    core::device* device;
    host_ref<firmware_host> host;
    // Held while init builds the page.
    std::optional<std::vector<core::chip_info>> chips_read;
    core::software_updater* updater = nullptr;
    core::software_variant_selector* selector = nullptr;
    std::optional<shown_package> chosen;
    // The chips the table last showed.
    std::vector<core::chip_info> device_chips;
    // The read of the shown package's chip table: its thread, its stop (null
    // when none runs) and its turn; an answer of an older turn is dropped.
    std::thread chip_reader;
    std::shared_ptr<std::atomic<bool>> chip_stop;
    unsigned chip_turn = 0;
    // The load of the chosen package for a flash: its thread, its stop and
    // its window.
    std::thread loader;
    std::shared_ptr<std::atomic<bool>> load_stop;
    QPointer<progress_window> loading;
    QTableWidget* table = nullptr;
    combo_box* fw_combo = nullptr;
    QPushButton* flash = nullptr;
    QPushButton* manage = nullptr;
    QGridLayout* grid = nullptr;
    QPushButton* import_button = nullptr;
    combo_box* variant_combo_ = nullptr;
    core::accessory_flasher* accessories = nullptr;
    QLabel* accessory_version = nullptr;
    combo_box* accessory_combo = nullptr;
    QLineEdit* accessory_file = nullptr;
};

} // namespace qor::pd
