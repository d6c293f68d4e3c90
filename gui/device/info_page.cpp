#include "gui/device/info_page.h"

#include "core/device/components/hardware_info.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "gui/device/rtc_section.h"
#include "gui/theme/theme.h"

#include <QClipboard>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

namespace qor::pd {

namespace {

using type = core::device_component::type;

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
    auto const end = std::min(value.find('\0'), value.size());
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(end));
}

void add_row(QGroupBox* box, QFormLayout* form, std::string const& label, std::string const& text) {
    auto* name = new QLabel(QString::fromStdString(label) + ":", box);
    name->setFont(theme::fonts::label_font(true));
    auto* field = new QLabel(value_text(text), box);
    field->setFont(theme::fonts::label_font(false));
    field->setTextInteractionFlags(Qt::TextSelectableByMouse);
    field->setWordWrap(true);
    form->addRow(name, field);
}

void clear_rows(QFormLayout* form) {
    while (form->rowCount() > 0)
        form->removeRow(0);
}

std::string chip_version(core::chip_info const& chip) {
    return chip.version.to_string();
}

} // namespace

info_page::info_page(core::device* device_, QWidget* parent)
    : margined_page("Info", parent), device(device_) {
    hardware = static_cast<core::hardware_info*>(device->get(type::hardware_info));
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
        clock = new rtc_section(device, this);
        make_section()->set(clock);
    }
    if (updater)
        build_firmware_section();

    boxes = new QWidget(this);
    boxes_layout = new QVBoxLayout(boxes);
    boxes_layout->setContentsMargins(0, 0, 0, 0);
    boxes_layout->setSpacing(20);
    make_section()->set(boxes);

    connect(refresh, &QPushButton::clicked, refresh, [this] { update(); });
    connect(copy, &QPushButton::clicked, copy, [this] { copy_to_clipboard(); });
}

void info_page::init() {
    update();
}

void info_page::update() {
    update_info_boxes();
    if (updater)
        update_firmware_table();
    if (clock)
        clock->update_time();
}

void info_page::build_firmware_section() {
    firmware_box = new QGroupBox("Firmware", this);
    firmware_box->setFont(theme::fonts::group_title_font());
    firmware_layout = make_form(firmware_box);
    make_section()->set(firmware_box);
}

void info_page::update_info_boxes() {
    auto const sections =
        hardware ? hardware->get() : std::map<std::string, std::map<std::string, std::string>>{};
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
    for (auto const& title : stale) {
        auto at = info_boxes.find(title);
        at->second.box->setParent(nullptr);
        at->second.box->deleteLater();
        info_boxes.erase(at);
    }
}

void info_page::update_firmware_table() {
    clear_rows(firmware_layout);
    for (auto const& chip : updater->get_chip_info())
        add_row(firmware_box, firmware_layout, chip.name, chip_version(chip));
}

QString info_page::info_text() const {
    QString text = "Device: " + QString::fromStdString(device->describe()) + "\n";
    if (hardware) {
        for (auto const& [title, rows] : hardware->get()) {
            text += "\n[" + QString::fromStdString(title) + "]\n";
            if (rows.empty())
                text += "No associated properties were found.\n";
            for (auto const& [label, value] : rows)
                text += QString::fromStdString(label) + ": " + value_text(value) + "\n";
        }
    }
    if (updater) {
        text += "\n[Firmware]\n";
        for (auto const& chip : updater->get_chip_info())
            text += QString::fromStdString(chip.name) + ": " +
                    QString::fromStdString(chip_version(chip)) + "\n";
    }
    return text;
}

void info_page::copy_to_clipboard() {
    QGuiApplication::clipboard()->setText(info_text(), QClipboard::Clipboard);
}

} // namespace qor::pd
