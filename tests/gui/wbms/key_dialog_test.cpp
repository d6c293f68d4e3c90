// The SPI key dialog: what its edit takes, how it masks it, and the 16 bytes
// it decodes.
#include "gui/wbms/key_dialog.h"
#include "tests/gui/qt_app.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using qor::pd::KeyDialog;
using key = KeyDialog::key;

// Checks the key dialog from two sides: the static decode from text to 16 bytes, and the edit of a
// live dialog, which filters, masks and erases what is typed. The decode cases come from a table
// and need no dialog, while the second test needs the Qt application in place before it builds
// one. The bytes of counting all differ, so a decoder that moved a pair to another place could not
// match it.
key const counting{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

TEST(key_dialog, decodes_exactly_32_digits_first_pair_first) {
    struct row {
        QString text;
        bool decoded;
        key bytes;
    };
    // Both digits of a byte in counting are equal, so digits swapped within a pair would go
    // unnoticed there. The 0F row catches that: a swap would give F0 first and 10 last.
    row const rows[] = {
        {"00112233445566778899AABBCCDDEEFF", true, counting},
        {"00112233445566778899aabbccddeeff", true, counting},
        {"00112233445566778899aAbBcCdDeEfF", true, counting},
        {"0F000000000000000000000000000001",
         true,
         {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"00112233445566778899AABBCCDDEEF", false, {}},   // 31
        {"00112233445566778899AABBCCDDEEFF0", false, {}}, // 33
        {"00112233445566778899AABBCCDDEEFG", false, {}},  // a non-digit at the end
        {"", false, {}},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        key out;
        // Starts with 0x5A in all bytes, so on refused text decode itself has to write the zeros
        // that r.bytes expects.
        out.fill(0x5A);
        EXPECT_EQ(KeyDialog::decode(r.text, out), r.decoded);
        EXPECT_EQ(out, r.bytes) << "nothing half decoded is left";
    }
}

TEST(key_dialog, edit_takes_hex_digits_masked_and_forgets_them) {
    ensure_qt_app();
    KeyDialog dialog(nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Set Encryption Key");
    auto* prompt = dialog.findChild<QLabel*>();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Type in 16 Byte Key and click 'OK' to load key to SPI Port.");
    EXPECT_TRUE(prompt->wordWrap());
    QStringList buttons;
    for (auto* b : dialog.findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_EQ(buttons, QStringList({"OK", "Cancel"}));

    EXPECT_EQ(dialog.key_edit->echoMode(), QLineEdit::Password);
    QTest::keyClicks(dialog.key_edit, "0g1-2 aB");
    EXPECT_EQ(dialog.key_edit->text(), "012aB") << "only hexadecimal digits";
    EXPECT_NE(dialog.key_edit->displayText(), dialog.key_edit->text()) << "masked";
    // The edit already holds the 5 characters 012aB, so 30 more would make 35; it stops at 32, two
    // digits for each of 16 bytes.
    QTest::keyClicks(dialog.key_edit, QString(30, 'f'));
    EXPECT_EQ(dialog.key_edit->text().size(), 32) << "no 33rd digit";

    dialog.forget();
    EXPECT_TRUE(dialog.key_edit->text().isEmpty());
}

} // namespace
