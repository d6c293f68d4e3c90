/*
 * Presents the boot, antenna, port and time settings of an embedded Linux system, along with
 * details read from a chip list. The layout step creates the details label and the port warning,
 * which later refreshes and port changes then update. The label is filled on each update of the
 * page or when the refresh button is pressed.
 */
#include "gui/pages/linux_settings.h"

#include "core/device/components/chip_info.h"
#include "core/device/components/software_updater.h"
#include "core/enums/device_enums.h"
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qor::pd {

onyx3_linux::onyx3_linux(core::value* node, core::software_updater* updater_,
                         core::value* time_sync)
    : form_settings("Linux Settings", node, false), network_time_sync(time_sync),
      updater(updater_) {}

void onyx3_linux::declare() {
    bind<check_box_setting>("Allow boot", "allow_boot");
    bind<enum_setting<core::onyx3_linux_wifi_antenna>>("WiFi Antenna Selection",
                                                       "use_external_wifi_antenna");
    config_port = bind<enum_setting<core::onyx3_linux_config_port>>("Configuration Port",
                                                                    "ethernet_config_port");
    // Time sync is kept in a node passed to the constructor, not looked up in the page's own; a
    // null node leaves the row out.
    if (network_time_sync)
        emplace<enum_setting<core::onyx3_linux_time_sync>>("Time Sync", network_time_sync);
}

void onyx3_linux::fill(form* f) {
    auto* header = f->make_header(QString());
    details_label = header->add(QString(), false);
    auto* refresh = new QPushButton("Refresh details", header->get_content());
    header->add(refresh);
    QObject::connect(refresh, &QPushButton::pressed, guard(), [this] { refresh_details(); });

    f->add_children_for(this);

    warning = new QLabel("WARNING: When Ethernet 01 is configured for Linux, any other attempted "
                         "function use on the port is invalid, e.g., general ethernet Tx/Rx or as "
                         "a CMP output!",
                         f);
    QFont loud = warning->font();
    loud.setPointSize(10);
    loud.setWeight(QFont::Bold);
    loud.setItalic(true);
    warning->setFont(loud);
    warning->setWordWrap(true);
    core::value const* port = getv("ethernet_config_port");
    // The first state comes from the stored text, as the handler below reacts only to later
    // changes.
    warning->setVisible(port && port->is_string() && port->get_string() == "Ethernet 01");
    f->add_row()->set(warning);
    // The port's widget is asked for only after the children were added to the form. If it is not
    // a combo box the cast gives null and the warning keeps its first state.
    if (config_port)
        if (auto* combo = qobject_cast<QComboBox*>(config_port->get_widget()))
            QObject::connect(combo, &QComboBox::currentIndexChanged, guard(), [this](int index) {
                // The handler goes by position, so the second entry of the port list has to remain
                // "Ethernet 01" for this to agree with the text test above.
                if (warning)
                    warning->setVisible(index == 1);
            });
}

QString onyx3_linux::boot_device(core::value const* info) {
    long code = -1;
    if (info) {
        if (info->is_uint() || info->is_int() || info->is_double() || info->is_bool()) {
            double const n =
                info->is_bool() ? (info->get_bool() ? 1.0 : 0.0) : info->conv<double>();
            // Checked before the cast because converting a double that does not fit a long is
            // undefined. Fractions are dropped, so 2.7 counts as 2; a true bool counts as 1, and
            // negatives, 4 and above, and non-numeric values end as "Unknown".
            if (n >= 0 && n < 4)
                code = static_cast<long>(n);
        }
    }
    switch (code) {
    case 1:
        return "SD Card/MMC Partition 2";
    case 2:
        return "SD Card/MMC Partition 3";
    case 3:
        return "RAM";
    default:
        return "Unknown";
    }
}

void onyx3_linux::refresh_details() {
    // The label does not exist until fill() has run, and its QPointer turns null again when the
    // widget is deleted.
    if (!updater || !details_label)
        return;
    for (auto const& chip : updater->get_chip_info()) {
        if (chip.name != "Linux Flash")
            continue;
        auto const at = chip.properties.find("component_info");
        core::value const* info = at == chip.properties.end() ? nullptr : &at->second;
        details_label->setText("Version: " + QString::fromStdString(chip.get_version()) +
                               "\nBoot Device: " + boot_device(info));
        // Only the first matching chip is used; when none matches, the label keeps its previous
        // text.
        return;
    }
}

void onyx3_linux::update() {
    refresh_details();
    form_settings::update();
}

} // namespace qor::pd
