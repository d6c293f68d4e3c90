#include "gui/pages/iso15765_settings.h"

#include "core/value.h"
#include "gui/settings/validators.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <cstdio>

namespace qor::pd {

iso15765::iso15765(core::value* node) : form_settings("ISO15765-2", node, false) {
    auto* offset = emplace<iso15765_offset>(node);
    offset->description = "This value is added to the received Inner Frame Spacing\n"
                          "for USDT frames transmitted from Runelet.\n"
                          "Each increment represents 6.4μs. Range: [-1563, 1563]";
}

iso15765_offset::iso15765_offset(core::value* node)
    : generic_setting("IFS Shift Register (μs)", value_type::signed_integer, node) {}

QWidget* iso15765_offset::init_ui(QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* line = new QHBoxLayout(holder);
    // The editor and its time take the row's whole height: a margin would
    // squeeze both below a line of text in a row capped to an editor's height.
    line->setContentsMargins(0, 0, 0, 0);
    edit = new QLineEdit(holder);
    time = new QLabel(holder);
    line->addWidget(edit);
    line->addWidget(time);
    edit->setValidator(new numeric_validator<short>(edit, -1563, 1563));
    QObject::connect(edit, &QLineEdit::textChanged, guard(), [this](QString const& text) {
        bool ok = false;
        int const n = text.toInt(&ok, 10);
        int const stored = ok ? n : 0;
        if (!is_reloading())
            guarded([&] { set_value(core::value(static_cast<long>(stored))); });
        update_calculated_value(stored);
    });
    return holder;
}

void iso15765_offset::update() {
    if (!edit)
        return;
    // Shown as stored, without the edit path: an offset beyond the field's
    // range stays as it is in the tree until the user types another.
    auto const n = read_node([this] { return value->conv<long>(); });
    QSignalBlocker const quiet(edit);
    if (!n) {
        edit->clear();
        time->clear();
        return;
    }
    edit->setText(QString::number(*n));
    update_calculated_value(*n);
}

void iso15765_offset::update_calculated_value(long offset) {
    if (time)
        time->setText(time_text(offset));
}

QString iso15765_offset::time_text(long offset) {
    char printed[64];
    int const length =
        std::snprintf(printed, sizeof printed, "%f", static_cast<double>(offset) * 6.4);
    // Six decimals less five leaves one.
    QString t = QString::fromLatin1(printed, length > 0 ? length : 0);
    t.chop(5);
    return " x 6.4μs = " + t + "μs";
}

} // namespace qor::pd
