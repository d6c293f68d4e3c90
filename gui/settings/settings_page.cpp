/*
 * Shows one setting as a titled form and, for a network, prepends a row holding its enable box and
 * a label, built when a section receives the form.
 */
#include "gui/settings/settings_page.h"

#include "gui/settings/check_label.h"
#include "gui/settings/form.h"
#include "gui/settings/net_enable_setting.h"
#include "gui/settings/network_settings.h"
#include "gui/theme/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

namespace qor::pd {

settings_page::settings_page(generic_setting* setting_, QWidget* parent)
    : margined_page(setting_->get_name(), parent), setting(setting_) {
    // Copied once: add_network_enable must have run before the page is built, or the form gets no
    // enable row.
    if (auto* network = dynamic_cast<network_settings*>(setting))
        net_enable = network->net_enable;
}

void settings_page::update() {
    setting->refresh();
}

void settings_page::on_outer_form_set(form* f) {
    margined_page::on_outer_form_set(f);
    if (!net_enable)
        return;
    auto* row = f->prepend_row();
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(2, 2, 2, 2);
    QWidget* box = net_enable->init(row);
    // The cap grows with the content so nothing is cut: a minimum hint of 22 gives 30, one of 36
    // gives 36.
    box->setMaximumHeight(std::max(30, box->minimumSizeHint().height()));
    line->addWidget(box);
    auto* label =
        new check_label(QString::fromStdString(net_enable->get_name()), check_box_of(box), row);
    label->setFont(theme::fonts::label_font(false));
    label->setMaximumHeight(std::max(30, label->sizeHint().height()));
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    line->addWidget(label);
    line->addStretch();
    net_enable->set_label(label);
}

} // namespace qor::pd
