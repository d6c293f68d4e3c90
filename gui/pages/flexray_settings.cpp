#include "gui/pages/flexray_settings.h"

#include "core/enums/bus_enums.h"
#include "core/value.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/widgets/combo_box.h"

namespace qor::pd {

namespace {

using mode = core::flexray_mode;

using namespace core::nets;

// The mode a text names, letter case aside; nothing for a text that names
// none (such as the reader's "N/A").
std::optional<mode> mode_named(QString const& text) {
    for (auto const& name : core::flexray_mode_mp.names)
        if (text.compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
            return core::flexray_mode_mp.code_of(name);
    return std::nullopt;
}

QString stored_text(core::value const* node) {
    if (!node)
        return {};
    return QString::fromStdString(node->conv<std::string>());
}

void show(generic_setting* s, bool on) {
    if (!s)
        return;
    for (QWidget* w : {s->get_widget(), s->get_label()})
        if (w)
            w->setVisible(on);
}

} // namespace

flexray_settings::flexray_settings(std::uint32_t component_info_, core::net_enables* enables_,
                                   core::value* mode_, core::value* termination_)
    : group_settings("FlexRay", value_type::none, nullptr), component_info(component_info_),
      enables(enables_), mode_node(mode_), termination_node(termination_) {}

QWidget* flexray_settings::init_ui(QWidget* parent) {
    auto* p = new settings_page(this, parent);
    auto* section = p->make_section();
    auto* f = new card_styled_form(section);
    auto* header = f->get_header();
    mode_combo = new combo_box(f);
    for (auto const& name : core::flexray_mode_mp.names) {
        auto const code = core::flexray_mode_mp.code_of(name);
        bool const extended = code == mode::two_single_channel_1a_2a || code == mode::cold_start;
        if (extended && component_info <= 1)
            continue;
        mode_combo->addItem(QString::fromStdString(name));
    }
    header->add("Configuration Mode", mode_combo, false, nullptr);

    // A termination without channels has no rows to show.
    if (core::value* channels = member_of(termination_node, "channels")) {
        using channel = enum_setting<core::flexray_termination_channel>;
        auto* channel_1a = bind_in<channel>(channels, "1A", "channel_1a");
        channel_1b = bind_in<channel>(channels, "1B", "channel_1b");
        channel_2a = bind_in<channel>(channels, "2A", "channel_2a");
        std::vector<generic_setting*> rows;
        for (generic_setting* s :
             {static_cast<generic_setting*>(channel_1a), channel_1b, channel_2a})
            if (s)
                rows.push_back(s);
        if (!rows.empty()) {
            auto* row = f->add_row();
            row->set("Split Termination", rows);
            split_termination = row;
        }
    }

    QObject::connect(mode_combo, &QComboBox::currentIndexChanged, guard(), [this](int index) {
        if (index < 0 || is_reloading())
            return;
        guarded([&] { on_mode_chosen(mode_combo->itemText(index)); });
    });
    section->set(f);
    return p;
}

void flexray_settings::on_mode_chosen(QString const& text) {
    if (mode_node)
        *mode_node = text.toStdString();
    apply_mode_visibility(text);
    apply_mode_net_enables(text);
    update_callbacks();
}

void flexray_settings::update() {
    group_settings::update();
    if (!mode_node)
        return;
    // A refresh shows the stored mode and writes nothing: the FlexRay enable
    // bits are the Network Enables page's as much as this page's, and follow
    // the mode only when the user picks one.
    showing const shown(*this);
    QString const stored = stored_text(mode_node);
    int const at =
        mode_combo && mode_named(stored) ? mode_combo->findText(stored, Qt::MatchFixedString) : -1;
    // A mode this program has no name for, or one this controller does not
    // offer, shows no selection.
    if (mode_combo)
        mode_combo->setCurrentIndex(at);
    apply_mode_visibility(stored);
}

void flexray_settings::apply_mode_visibility(QString const& text) {
    if (!split_termination)
        return;
    mode const code = mode_named(text).value_or(mode::disabled);
    split_termination->setVisible(code != mode::disabled);
    show(channel_1b, code == mode::dual_channel_1a_1b || code == mode::cold_start);
    show(channel_2a, code == mode::two_single_channel_1a_2a);
}

void flexray_settings::apply_mode_net_enables(QString const& text) {
    if (!enables)
        return;
    mode const code = mode_named(text).value_or(mode::disabled);
    // Through the Network Enables page when there is one, so that its boxes
    // and the networks' own check boxes show the bits at once.
    auto* root = dynamic_cast<device_settings*>(get_parent());
    net_enables_settings* page = root ? root->get_net_enables_page() : nullptr;
    auto const set = [&](core::cm_net net, bool on) {
        if (page)
            page->set_and_update(net, on);
        else
            enables->set(net, on);
    };
    // Cold start runs both channels of controller 1, like dual-channel.
    set(flexray_1a, code != mode::disabled);
    set(flexray_1b, code == mode::dual_channel_1a_1b || code == mode::cold_start);
    set(flexray_2a, code == mode::two_single_channel_1a_2a);
    set(flexray_2b, false);
}

} // namespace qor::pd
