#pragma once

// What a user does on a settings page's own widgets: picking a combo box's
// choice, ticking a check box. The setting must be on the page, and picking
// a choice the box does not offer fails the test.
#include "gui/settings/generic_setting.h"

#include <QCheckBox>
#include <QComboBox>
#include <QString>
#include <gtest/gtest.h>

inline QComboBox* combo_of(qor::pd::generic_setting* s) {
    return static_cast<QComboBox*>(s->get_widget());
}

inline void choose(qor::pd::generic_setting* s, QString const& text) {
    ASSERT_NE(s, nullptr) << text.toStdString();
    auto* combo = combo_of(s);
    int const at = combo->findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
}

inline void tick(qor::pd::generic_setting* s, bool on = true) {
    ASSERT_NE(s, nullptr);
    static_cast<QCheckBox*>(s->get_widget())->setChecked(on);
}
