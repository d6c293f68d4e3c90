#pragma once

#include "gui/settings/form_settings.h"

#include <QString>

class QLabel;
class QLineEdit;

namespace qor::pd {

// The page "ISO15765-2": the signed offset, in steps of 6.4 μs, added to
// the inner frame spacing of the USDT frames the device's scripts send.
class iso15765 : public form_settings {
public:
    explicit iso15765(core::value* node);

    value_type get_value_type() const override { return value_type::signed_integer; }
};

// The offset typed as a number, with the time it stands for beside it.
class iso15765_offset : public generic_setting {
public:
    explicit iso15765_offset(core::value* node);

    value_type get_value_type() const override { return value_type::signed_integer; }
    ui_type get_ui_type() const override { return ui_type::line_edit; }
    QWidget* init_ui(QWidget* parent) override;
    void update() override;
    void update_calculated_value(long offset);

    // " x 6.4μs = " and the time of the offset, to one decimal.
    static QString time_text(long offset);

    QLineEdit* edit = nullptr;
    QLabel* time = nullptr;
};

} // namespace qor::pd
