#pragma once

#include "core/device/components/chip_info.h"
#include "gui/dialogs/window_host.h"
#include "gui/settings/margined_page.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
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
    core::fw_repo const* chosen_firmware() const { return chosen.get(); }

public slots:
    void launch_fw_window();
    void refresh_fw_info();
    // Loads the package shown and refills the table against it.
    void refresh_fw_table();
    // The variants the chosen package serves; the device is set to the one
    // shown, once.
    void refresh_variant_combo();
    void import_firmware();
    void flash_accessory();
    void browse_accessory_fw();
    void refresh_accessory_version();

private:
    // What a change of the firmware shown runs: one load of the package, its
    // variants, then the table.
    void follow_firmware();
    // Rebuilds the list, shows `wanted` when it is listed, then follows it.
    void show_firmware(QString const& wanted);
    // The package the combo shows becomes the chosen one. One that does not
    // load is reported, and the combo goes back to the package in use (none
    // when that is no longer listed), so Flash takes only what is shown.
    void load_shown_firmware();
    void fill_fw_table();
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
    // Shared with a flash that runs on it, so a rebuilt page cannot free it.
    std::shared_ptr<core::fw_repo const> chosen;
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
