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
            update_callbacks();
        });
    });
    return box;
}

void net_enable_setting::update() {
    auto* box = static_cast<QCheckBox*>(widget.data());
    if (!box)
        return;
    if (auto const on = read_node([this] { return get(); })) {
        box->setChecked(*on);
    } else {
        QSignalBlocker const quiet(box);
        box->setChecked(false);
    }
}

} // namespace qor::pd
