#include "gui/settings/net_enable_setting.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace qor::pd {

net_enable_setting::net_enable_setting(core::cm_net net_, core::net_enables::enable_num* word)
    : generic_setting("Network Enable", value_type::unsigned_integer, word ? word->word : nullptr),
      net(net_), enable_word(word) {}

bool net_enable_setting::get() const {
    return enable_word && enable_word->get(net);
}

bool net_enable_setting::is_enabled() const noexcept {
    try {
        return get();
    } catch (std::exception const&) {
        return false;
    }
}

void net_enable_setting::set(bool enabled) {
    if (enable_word)
        enable_word->set(net, enabled);
}

QWidget* net_enable_setting::init_ui(QWidget* parent) {
    auto* box = new QCheckBox(parent);
    QObject::connect(box, &QCheckBox::stateChanged, guard(), [this, box](int state) {
        if (is_reloading())
            return;
        guarded([&] {
            if (!enable_word) {
                QSignalBlocker const quiet(box);
                box->setChecked(false);
                return;
            }
            set(state == Qt::Checked);
            for (auto const& tick : tick_callbacks)
                tick();
            update_callbacks();
        });
    });
    return box;
}

void net_enable_setting::update() {
    auto* box = static_cast<QCheckBox*>(widget.data());
    if (!box)
        return;
    // Shown without the edit path: the box's handler writes the bit and
    // runs the shared-pin rule, which only a tick of the user's may do.
    {
        QSignalBlocker const quiet(box);
        box->setChecked(read_node([this] { return get(); }).value_or(false));
    }
    // What follows the bit (the page's editors, the navigation's box) follows
    // the bit shown.
    update_callbacks();
}

} // namespace qor::pd
