#pragma once

#include "core/device/components/chip_info.h"
#include "gui/device/rtc_section.h"
#include "gui/settings/margined_page.h"

#include <QFutureWatcher>
#include <QString>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QFormLayout;
class QGroupBox;
class QPushButton;
class QVBoxLayout;

namespace qor::core {
class device;
class hardware_info;
class software_updater;
} // namespace qor::core

namespace qor::pd {

class box_host;

// What the information page shows, read from the device's components in one
// go (each request once). Reading waits on the device, so it runs off the
// GUI thread.
struct info_reading {
    std::map<std::string, std::map<std::string, std::string>> sections;
    std::vector<core::chip_info> chips;
    std::optional<rtc_reading> clock; // for a device with a clock

    static info_reading of(core::device* device);
};

// "Info": the device's hardware information in titled boxes, its firmware
// chips and its clock, with a refresh and a plain-text copy. Refreshes and
// copies read the device on the thread pool, one at a time.
class info_page : public margined_page {
public:
    struct info_box {
        QGroupBox* box = nullptr;
        QFormLayout* layout = nullptr;
    };

    // With a reading (taken while connecting) the page shows it and does not
    // read again when first shown.
    info_page(core::device* device, QWidget* parent,
              std::optional<info_reading> first = std::nullopt, box_host* host = nullptr);
    ~info_page() override;

    char const* display_name() const override { return "Info"; }
    void init() override;
    void update() override;

    void build_firmware_section();
    void show_reading(info_reading const& reading);
    // Reads the device afresh and puts the text of that reading on the clipboard.
    void copy_to_clipboard();
    // The text copy_to_clipboard puts on the clipboard, for what the page shows.
    QString info_text() const;
    static QString info_text(core::device const& device, info_reading const& reading,
                             bool with_firmware);

    // Whether a refresh, copy or clock task has not had its result shown yet.
    bool busy() const;
    // Blocks until none runs; their results still come through the event loop.
    void wait();

    rtc_section* get_rtc_section() const { return clock; }
    QGroupBox* get_firmware_box() const { return firmware_box; }
    QWidget* get_boxes_container() const { return boxes; }
    std::unordered_map<std::string, info_box> const& get_info_boxes() const { return info_boxes; }

private:
    void update_info_boxes();
    void update_firmware_table();
    void start_read(bool copy);

    core::device* device = nullptr;
    core::hardware_info* hardware = nullptr;
    core::software_updater* updater = nullptr;
    QGroupBox* firmware_box = nullptr;
    QFormLayout* firmware_layout = nullptr;
    rtc_section* clock = nullptr;
    QWidget* boxes = nullptr;
    QVBoxLayout* boxes_layout = nullptr;
    std::unordered_map<std::string, info_box> info_boxes;
    info_reading shown;
    // A reading given at construction stands for the updates of the build.
    bool first_given = false;
    bool copy_pending = false;
    bool read_running = false;
    QFutureWatcher<info_reading> watcher;
};

} // namespace qor::pd
