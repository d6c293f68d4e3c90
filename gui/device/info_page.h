#pragma once

#include "gui/pages/margined_page.h"

#include <QString>
#include <string>
#include <unordered_map>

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

class rtc_section;

// "Info": the device's hardware information in titled boxes, its firmware
// chips and its clock, with a refresh and a plain-text copy.
class info_page : public margined_page {
public:
    struct info_box {
        QGroupBox* box = nullptr;
        QFormLayout* layout = nullptr;
    };

    info_page(core::device* device, QWidget* parent);

    char const* display_name() const override { return "Info"; }
    void init() override;
    void update() override;

    void build_firmware_section();
    void update_info_boxes();
    void update_firmware_table();
    void copy_to_clipboard();
    // The text copy_to_clipboard puts on the clipboard; reads the components afresh.
    QString info_text() const;

    rtc_section* get_rtc_section() const { return clock; }
    QGroupBox* get_firmware_box() const { return firmware_box; }
    QWidget* get_boxes_container() const { return boxes; }
    std::unordered_map<std::string, info_box> const& get_info_boxes() const { return info_boxes; }

private:
    core::device* device = nullptr;
    core::hardware_info* hardware = nullptr;
    core::software_updater* updater = nullptr;
    QGroupBox* firmware_box = nullptr;
    QFormLayout* firmware_layout = nullptr;
    rtc_section* clock = nullptr;
    QWidget* boxes = nullptr;
    QVBoxLayout* boxes_layout = nullptr;
    std::unordered_map<std::string, info_box> info_boxes;
};

} // namespace qor::pd
