// The "SPI Configuration" page over the SPI ports of a VEL-wBMS tree as the
// settings reader decodes it, with key callables that record their calls,
// and the key dialog, answered through the page's prompts and once for real.
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/key_dialog.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_spi_settings.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;
using key = wbms_spi_settings::key;

// Tests the SPI page and its key dialog with callables that record each set, clear and check and
// answer from plain members. A test changes the tree, key_set or sent first and then calls
// build(), which creates the page and updates it once. Dialog answers are attached after that,
// because the hooks they replace belong to the page. Most key tests use these scripted answers,
// while one types into the real dialog from a timer. The remaining tests follow switch changes
// into the manager page and edited values through the settings serializer.
constexpr char external[] = "External (isoSPI)";

// The order of members matters: spi points into tree, and page comes last so that it is destroyed
// before the host and the tree it was built on. The callables capture this, so the object has to
// stay where it was made. It holds a QWidget, so ensure_qt_app() must run before one is created.
struct spi_page {
    value tree = layout::decoded("VELwBMS", 27);
    value* spi = tree.getp("spi_config");
    QStringList calls;
    std::vector<key> keys;
    // Indexed by port, counting from 0. One port starts without a key and the other with one, so a
    // mix-up of the two shows at once.
    bool key_set[2] = {false, true};
    // Whether the device took the last set or clear; empty: not reported.
    std::optional<bool> sent;
    QWidget host;
    std::unique_ptr<wbms_spi_settings> page;

    value& config(char const* port) { return spi->get(port).get("config"); }
    // The node may be null, which stands for a tree without SPI ports.
    void build(value* node) {
        wbms_spi_settings::encryption_lambdas callables{
            [this](std::uint8_t port, key const& k) {
                calls << QString("set %1").arg(port);
                keys.push_back(k);
            },
            [this](std::uint8_t port) { calls << QString("clear %1").arg(port); },
            [this](std::uint8_t port) {
                calls << QString("check %1").arg(port);
                return key_set[port];
            },
            {}};
        // Whether the callable exists at all is settled when build() runs, so sent has to be given
        // a value before that. Left empty, the page treats a set or clear as done, which the rows
        // with nullopt in the test of sent commands rely on.
        if (sent)
            callables.command_sent = [this](std::uint8_t) {
                return *sent;
            };
        page = std::make_unique<wbms_spi_settings>("SPI Configuration", node, callables);
        static_cast<settings_page*>(page->init(&host))->update();
    }
    void build() { build(spi); }
    void update() { static_cast<settings_page*>(page->get_widget())->update(); }
    // The editors in child order: port 1's Switch and Type, then port 2's
    // Switch, Type and Mode.
    generic_setting* editor(std::size_t i) const { return page->get_children()[i].get(); }
    // The cast is unchecked. It holds for the five editors of this page, all of which are combos.
    QComboBox* combo(std::size_t i) const {
        return static_cast<QComboBox*>(editor(i)->get_widget());
    }
    // findText() gives -1 for a text that is not listed, and that would clear the selection, so
    // the text has to match an entry. Choosing the current entry again sends no change signal.
    void choose(std::size_t i, char const* text) {
        combo(i)->setCurrentIndex(combo(i)->findText(text));
    }
    // Both ports have buttons with the same captions, so the search is limited to the parent of
    // that port's checkbox.
    QPushButton* button(int port, QString const& text) const {
        for (auto* b : page->encrypted[static_cast<std::size_t>(port)]
                           ->parentWidget()
                           ->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    bool encrypted(int port) const {
        return page->encrypted[static_cast<std::size_t>(port)]->isChecked();
    }
};

// One answer of the key dialog: what to type (appended to what is there)
// and whether to press OK; what the edit held when it opened is kept.
struct dialog_step {
    QString typed;
    bool ok;
};

// Answers the page's key dialogs with the steps, in place of the user.
struct scripted_dialog {
    std::vector<dialog_step> steps;
    QStringList opened_with;
    int invalid_boxes = 0;
    QPointer<QLineEdit> edit;

    // The hooks capture this, so the script has to live as long as dialogs can still open. Each
    // opening takes the next step: the first is recorded and reads steps[0], the second steps[1].
    // An opening beyond the script makes at() throw, so a dialog that keeps coming back cannot
    // loop unnoticed.
    void attach(wbms_spi_settings& page) {
        page.prompts.run = [this](KeyDialog& dialog) {
            edit = dialog.key_edit;
            opened_with << dialog.key_edit->text();
            dialog_step const step = steps.at(static_cast<std::size_t>(opened_with.size() - 1));
            // Appended and not replaced, because the page reopens the dialog with the earlier
            // text: 31 digits and then "F" make the full 32.
            dialog.key_edit->setText(dialog.key_edit->text() + step.typed);
            return step.ok ? QDialog::Accepted : QDialog::Rejected;
        };
        // Counts the warnings in place of a message box that would wait for a user.
        page.prompts.invalid_input = [this](QWidget*) {
            ++invalid_boxes;
        };
    }
};

TEST(wbms_spi_page, editors_follow_their_switch_and_type_values) {
    ensure_qt_app();
    struct row {
        char const* switch_1;
        char const* type_1;
        char const* switch_2;
        char const* type_2;
        bool type_1_writable, type_2_writable, mode_writable;
    };
    // Type can be edited only with an external switch, and port 2's Mode only when its type is
    // also Raw. A value of "N/A" meets neither condition: as port 1's switch it locks Type, and as
    // port 2's type it locks Mode while Type stays open.
    row const rows[] = {
        {"Onboard", "WIL", "Onboard", "WIL", false, false, false},
        {external, "WIL", "Onboard", "Raw", true, false, false},
        {"Onboard", "Raw", external, "WIL", false, true, false},
        {external, "Raw", external, "Raw", true, true, true},
        {"N/A", "Raw", external, "N/A", false, true, false},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.switch_1) + " " + r.type_1 + " / " + r.switch_2 + " " +
                     r.type_2);
        spi_page s;
        s.config("port_a").get("onboard_external") = value(r.switch_1);
        s.config("port_a").get("type") = value(r.type_1);
        s.config("port_b").get("onboard_external") = value(r.switch_2);
        s.config("port_b").get("type") = value(r.type_2);
        s.build();
        // The editors are reached by index below, so their number is asserted before any is
        // touched.
        ASSERT_EQ(s.page->get_children().size(), 5u);
        EXPECT_TRUE(s.editor(0)->is_writable());
        EXPECT_EQ(s.editor(1)->is_writable(), r.type_1_writable);
        EXPECT_TRUE(s.editor(2)->is_writable());
        EXPECT_EQ(s.editor(3)->is_writable(), r.type_2_writable);
        EXPECT_EQ(s.editor(4)->is_writable(), r.mode_writable);
    }

    // Through the combos: port 2's Mode opens only with External and Raw.
    spi_page s;
    s.build();
    // Walks through the combos in an order that meets each condition alone. Raw while onboard
    // leaves Mode closed, going external opens it, and WIL closes it again.
    s.choose(2, "Onboard");
    s.choose(3, "Raw");
    EXPECT_FALSE(s.editor(4)->is_writable());
    s.choose(2, external);
    EXPECT_TRUE(s.editor(3)->is_writable());
    EXPECT_TRUE(s.editor(4)->is_writable());
    s.choose(3, "WIL");
    EXPECT_FALSE(s.editor(4)->is_writable());
    s.choose(3, "Raw");
    // Locking the editors must not reset them: the stored type is still "Raw" after the switch
    // goes back to onboard.
    s.choose(2, "Onboard");
    EXPECT_FALSE(s.editor(3)->is_writable());
    EXPECT_FALSE(s.editor(4)->is_writable());
    EXPECT_EQ(s.config("port_b").get("type").get_string(), "Raw");
    s.choose(0, external);
    EXPECT_TRUE(s.editor(1)->is_writable());
}

TEST(wbms_spi_page, key_state_is_asked_per_port_in_order) {
    ensure_qt_app();
    spi_page s;
    s.build();
    // Two checks come from building and four from the update that build() runs, port 0 before port
    // 1 in each pair.
    EXPECT_EQ(s.calls,
              QStringList({"check 0", "check 1", "check 0", "check 1", "check 0", "check 1"}))
        << "one per port while building, four per update";
    EXPECT_FALSE(s.encrypted(0));
    EXPECT_TRUE(s.encrypted(1));
    s.calls.clear();
    // The new answers are not visible until update() asks again.
    s.key_set[0] = true;
    s.key_set[1] = false;
    s.update();
    EXPECT_EQ(s.calls, QStringList({"check 0", "check 1", "check 0", "check 1"}));
    EXPECT_TRUE(s.encrypted(0));
    EXPECT_FALSE(s.encrypted(1));
    EXPECT_FALSE(s.page->encrypted[0]->isEnabled()) << "an indicator only";
}

TEST(wbms_spi_page, switch_changes_reach_the_manager_page) {
    ensure_qt_app();
    spi_page s;
    s.config("port_a").get("onboard_external") = value("Onboard");
    s.config("port_b").get("onboard_external") = value("Onboard");
    int queries = 0;
    // The manager page is built over the same spi_config node as the SPI page, so a switch chosen
    // in one is already in the tree when the other is told of it. Its query callable counts calls
    // and returns an empty record, which counts as an answer, unlike an empty optional.
    wbms_manager_settings managers(
        "Manager Configuration",
        [&](std::uint8_t) -> std::optional<qor::core::adi_wil_configuration_1_x_t> {
            ++queries;
            return qor::core::adi_wil_configuration_1_x_t{};
        },
        [](std::uint8_t) { return true; }, [](std::uint8_t) { return true; },
        [](std::uint8_t, QString const&) { return true; }, s.spi);
    QWidget host;
    static_cast<settings_page*>(managers.init(&host))->update();
    s.build();
    // Possible only after build(), since that creates the page. The first update has then already
    // run without reaching the manager page.
    s.page->set_manager_settings(&managers);
    ASSERT_TRUE(managers.external_notice_1->isHidden());

    // With port 1 external, its notice takes the place of the manager's form, and the target list
    // drops from two entries to one.
    s.choose(0, external);
    EXPECT_FALSE(managers.external_notice_1->isHidden());
    EXPECT_TRUE(managers.manager_1.form->isHidden());
    EXPECT_EQ(managers.target_list->count(), 1);

    // The count has to rise by exactly one. Port 2's manager stayed onboard all the while, and
    // asking both again would make it two.
    int const before = queries;
    s.choose(0, "Onboard");
    EXPECT_TRUE(managers.external_notice_1->isHidden());
    EXPECT_FALSE(managers.manager_1.form->isHidden());
    EXPECT_EQ(queries, before + 1) << "the manager back onboard is queried";

    // Written straight into the tree, so no combo sends a signal and the news can only travel with
    // the update.
    s.config("port_b").get("onboard_external") = value(external);
    s.update();
    EXPECT_FALSE(managers.external_notice_2->isHidden()) << "the page's update passes it on";
}

TEST(wbms_spi_page, key_dialog_answers) {
    ensure_qt_app();
    key const expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    // One digit short of a key, in mixed case. The step that adds "F" completes the last byte as
    // "fF", which is 0xFF.
    QString const digits_31 = "00112233445566778899aAbBcCdDeEf";
    {
        // 31 digits: the box, then the dialog again with the digits kept.
        spi_page s;
        s.build();
        scripted_dialog d;
        // The short entry is confirmed and refused. The second step cancels, which ends the round
        // of warning and reopening.
        d.steps = {{digits_31, true}, {"", false}};
        d.attach(*s.page);
        s.calls.clear();
        s.button(0, "Set Key")->click();
        EXPECT_EQ(d.invalid_boxes, 1);
        EXPECT_EQ(d.opened_with, QStringList({"", digits_31}));
        EXPECT_TRUE(s.calls.isEmpty()) << s.calls.join(", ").toStdString();
        EXPECT_FALSE(s.encrypted(0));
    }
    {
        // 32 mixed-case digits after a short try: the exact 16 bytes.
        spi_page s;
        s.build();
        scripted_dialog d;
        d.steps = {{digits_31, true}, {"F", true}};
        d.attach(*s.page);
        // Removes the checks made while building, so the list below shows the click alone: one set
        // and no check after it.
        s.calls.clear();
        s.button(0, "Set Key")->click();
        EXPECT_EQ(s.calls, QStringList({"set 0"}));
        ASSERT_EQ(s.keys.size(), 1u);
        EXPECT_EQ(s.keys[0], expected);
        EXPECT_TRUE(s.encrypted(0)) << "checked without asking the device";
    }
    {
        // Cancel sends nothing.
        spi_page s;
        s.build();
        scripted_dialog d;
        // Port 2 has a key from the start, so its box must stay checked when the dialog is
        // cancelled with digits already typed.
        d.steps = {{"0011", false}};
        d.attach(*s.page);
        s.calls.clear();
        s.button(1, "Set Key")->click();
        EXPECT_TRUE(s.calls.isEmpty());
        EXPECT_TRUE(s.encrypted(1));
    }
}

TEST(wbms_spi_page, key_state_changes_only_for_a_command_sent) {
    ensure_qt_app();
    struct row {
        std::optional<bool> sent;
        char const* action;
        bool before, after;
    };
    // With sent false the box keeps its earlier state, for a set as well as for a clear. With sent
    // true or not reported it follows the command.
    row const rows[] = {
        {std::nullopt, "Set Key", false, true}, {true, "Set Key", false, true},
        {false, "Set Key", false, false},       {std::nullopt, "Clear Key", true, false},
        {true, "Clear Key", true, false},       {false, "Clear Key", true, true},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.action) + (r.sent ? (*r.sent ? " sent" : " not sent") : ""));
        spi_page s;
        s.sent = r.sent;
        // Set before build(), so that the box starts in the state the row names.
        s.key_set[1] = r.before;
        s.build();
        scripted_dialog d;
        d.steps = {{"000102030405060708090a0b0c0d0e0f", true}};
        d.attach(*s.page);
        s.calls.clear();
        s.button(1, r.action)->click();
        // The command is still issued once even when it then counts as not sent, and no check
        // follows it. The new state is thus worked out by the page and not read back.
        EXPECT_EQ(s.calls.size(), 1);
        EXPECT_EQ(s.encrypted(1), r.after);
        EXPECT_FALSE(s.encrypted(0));
    }
}

TEST(wbms_spi_page, the_real_key_dialog_masks_refuses_and_reopens) {
    ensure_qt_app();
    spi_page s;
    s.build();
    modal_answerer answers;
    int step = 0;
    QString reopened_with;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString shown_text;
    QString title;
    // The click on "Set Key" blocks in the dialog's own event loop, so the typing has to come from
    // a timer that fires inside that loop.
    QTimer typist;
    typist.setInterval(10);
    QObject::connect(&typist, &QTimer::timeout, [&] {
        // Null while another modal window is in front, such as the message box that modal_answerer
        // deals with. The tick is then skipped.
        auto* dialog = qobject_cast<KeyDialog*>(QApplication::activeModalWidget());
        // The result -1 marks an opening that has been handled. Ticks come every 10 ms, and
        // without the mark one opening could be answered twice.
        if (!dialog || !dialog->isVisible() || dialog->result() == -1)
            return;
        dialog->setResult(-1); // answered; exec() sets it again on each opening
        auto* ok = [&]() -> QPushButton* {
            for (auto* b : dialog->findChildren<QPushButton*>())
                if (b->text() == "OK")
                    return b;
            return nullptr;
        }();
        // The increment happens inside the first test. The first opening sees 0 and leaves step at
        // 1; the second sees 1, raises it to 2 and so takes the next branch; a third would end in
        // reject(), so the test cannot hang on a dialog that returns.
        if (step++ == 0) {
            title = dialog->windowTitle();
            echo = dialog->key_edit->echoMode();
            // Of these 32 characters the two "g" are refused, which leaves 30 digits, too few for
            // a key.
            QTest::keyClicks(dialog->key_edit, "0g01122334455667788g99aAbBcCdDeE");
            shown_text = dialog->key_edit->displayText();
        } else if (step == 2) {
            reopened_with = dialog->key_edit->text();
            // Moves the cursor to the end without selecting. With everything still selected, the
            // first key typed would replace the 30 digits.
            dialog->key_edit->end(false); // reopened with all selected
            // "f" and "F" bring the text to 32 digits, and the "0" after them has to be refused as
            // the 33rd.
            QTest::keyClicks(dialog->key_edit, "fF0");
        } else {
            dialog->reject();
            return;
        }
        ok->click();
    });
    typist.start();
    s.calls.clear();
    // Returns only when the last dialog has closed, so the values checked below are complete.
    s.button(0, "Set Key")->click();
    typist.stop();

    EXPECT_EQ(title, "Set Encryption Key");
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(shown_text.size(), 30);
    EXPECT_FALSE(shown_text.contains("0")) << "masked";
    EXPECT_EQ(answers.titles, QStringList({"Invalid input"}));
    EXPECT_EQ(answers.messages, QStringList({"Key size needs to be 16 bytes!"}));
    EXPECT_EQ(reopened_with, "00112233445566778899aAbBcCdDeE") << "'g' refused, text kept";
    EXPECT_EQ(s.calls, QStringList({"set 0"})) << "the 33rd digit refused";
    ASSERT_EQ(s.keys.size(), 1u);
    EXPECT_EQ(s.keys[0], (key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                              0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST(wbms_spi_page, absent_ports_get_no_editors_and_port_1_mode_round_trips) {
    ensure_qt_app();
    {
        spi_page s;
        // Removed before build(), because the editors are created from the ports found at that
        // time.
        s.spi->get_object().erase("port_b");
        s.build();
        EXPECT_EQ(s.page->get_children().size(), 2u) << "port 1's Switch and Type only";
        s.choose(0, external);
        EXPECT_TRUE(s.editor(1)->is_writable());
        // One check while building and two in the update make three, the same as with both ports
        // present.
        EXPECT_EQ(s.calls.count("check 1"), 3) << "the key still has its port";
    }
    {
        spi_page s;
        // A null node leaves the page without editors. The update that follows has no check of its
        // own and just has to run through.
        s.build(nullptr);
        EXPECT_TRUE(s.page->get_children().empty());
        s.update();
    }
    // Port 1's mode has no editor: written back as read.
    auto serializer = qor::core::isettings_serializer::create(qor::core::device_type{27}, nullptr);
    // Gives port 1 a mode that no editor shows and then edits the values around it, port 1's type
    // and port 2's type and mode. Its survival shows that the page leaves alone what it does not
    // offer.
    spi_page s;
    s.config("port_a").get("mode") = value("PMS Emulation");
    s.build();
    s.choose(0, external);
    s.choose(1, "Raw");
    s.choose(3, "Raw");
    s.choose(4, "Slave");
    // The block has the size the serializer asks for. The tree is encoded into it and decoded
    // again, so the checks below read what a device would be sent and not what the tree still
    // holds.
    std::vector<unsigned char> block(serializer->get_size(), 0);
    ASSERT_TRUE(serializer->set(s.tree, block.data(), static_cast<unsigned>(block.size())));
    value const back = serializer->get(block.data(), static_cast<unsigned>(block.size()));
    value const& ports = back.get("spi_config");
    EXPECT_EQ(ports.get("port_a").get("config").get("mode").get_string(), "PMS Emulation");
    EXPECT_EQ(ports.get("port_a").get("config").get("type").get_string(), "Raw");
    EXPECT_EQ(ports.get("port_b").get("config").get("mode").get_string(), "Slave");
}

} // namespace
