// Help > Supported Devices lists the library's names of its models, in its
// order, the partly supported one marked with what it lacks.
#include "gui/dialogs/dialogs.h"
#include "tests/gui/qt_app.h"

#include <QListWidget>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

TEST(SupportedDevicesDialog, ListsEveryModelByTheLibrarysName) {
    // Qt needs its application object before any widget is built, so this precedes the dialog.
    ensure_qt_app();
    qor::pd::supported_devices_dialog dialog(nullptr);
    // Found by object name, and the dialog is never shown, so the rows must be there once its
    // constructor returns.
    auto const* list = dialog.findChild<QListWidget*>("support_list");
    // Ends the test on a null list, which the loop below would dereference.
    ASSERT_NE(list, nullptr);
    QStringList shown;
    for (int row = 0; row < list->count(); ++row)
        shown << list->item(row)->text();
    QStringList const expected = {
        "Zentra ONYX 2",
        "Zentra ONYX 3",
        "Zentra ONYX3 FlexRay",
        "Zentra ONYX3 T1S/LIN",
        "Zentra TEAL 2",
        "VEL-A2B",
        "VEL-Lark 2",
        "VEL-Lark 3",
        "VEL-Marl",
        "VEL-MarlXL",
        "VEL-Tessel",
        "VEL-Tessel 2",
        "VEL-Brontal",
        "VEL-Brontal 2",
        "VEL-Pell 2",
        "VEL-Pell 3",
        "VEL-Pell T1S",
        "VEL-wBMS",
        "Tollbus 4-1",
        "Tollbus 4-2",
        "Tollbus 4-2EL",
        "Tollbus 4-4",
        "Tollbus 4 Industrial",
        "Glimbus",
        "VEL-Holm* (Missing Switch Panel)",
    };
    // Equal only with the same count, order and exact text, so a model added to the dialog fails
    // here until it is listed above.
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::NoSelection);
}

} // namespace
