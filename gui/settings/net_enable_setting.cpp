#include "gui/settings/net_enable_setting.h"

#include "core/value.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace qor::pd {

net_enable_setting::net_enable_setting(core::value* word, std::uint64_t mask)
    : generic_setting("Network Enable", word), mask_(mask) {}

bool net_enable_setting::get() const {
    core::value const* word = get_value();
    if (!word)
        return false;
    if (word->is_uint())
        return (word->get_uint() & mask_) != 0;
    if (word->is_int())
        return (static_cast<std::uint64_t>(word->get_int()) & mask_) != 0;
    return false;
}

void net_enable_setting::set(bool enabled) {
    core::value* word = get_value();
    if (!word || !(word->is_uint() || word->is_int()))
        return;
    std::uint64_t bits =
        word->is_uint() ? word->get_uint() : static_cast<std::uint64_t>(word->get_int());
    bits = enabled ? (bits | mask_) : (bits & ~mask_);
    // Keep the word's kind: the serializer writes it back as it read it.
    if (word->is_uint())
        *word = static_cast<unsigned long>(bits);
    else
        *word = static_cast<long>(bits);
    if (box_) {
        QSignalBlocker const quiet(box_);
        box_->setChecked(enabled);
    }
    update_callbacks();
}

QWidget* net_enable_setting::init_ui(QWidget* parent) {
    box_ = new QCheckBox(QString::fromStdString(get_name()), parent);
    box_->setChecked(get());
    QObject::connect(box_, &QCheckBox::toggled, box_, [this](bool on) { set(on); });
    return box_;
}

} // namespace qor::pd
