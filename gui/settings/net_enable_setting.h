#pragma once

#include "gui/settings/generic_setting.h"

#include <QPointer>
#include <cstdint>

class QCheckBox;

namespace qor::pd {

// The check box of one network's enable bit inside a word of the settings
// tree. Ticking or clearing it changes only that bit, then reports the change.
class net_enable_setting : public generic_setting {
public:
    net_enable_setting(core::value* word, std::uint64_t mask);

    using generic_setting::get;
    // Whether the network's bit is set; false when the word is not a number.
    bool get() const;
    void set(bool enabled);

protected:
    QWidget* init_ui(QWidget* parent) override;

private:
    std::uint64_t mask_;
    QPointer<QCheckBox> box_;
};

} // namespace qor::pd
