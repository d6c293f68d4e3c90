// The "Manager Configuration" page over the SPI ports of a VEL-wBMS tree as
// the settings reader decodes it, with callables that record their calls and
// answer with scripted manager records.
#include "core/mac_text.h"
#include "core/value.h"
#include "gui/settings/form.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>

namespace {

using qor::core::value;
using namespace qor::pd;
using record = qor::core::adi_wil_configuration_1_x_t;
using record_bytes = std::array<std::uint8_t, 48>;

// The page compares the switch with this exact text. Any other value, even one differing just in
// case, counts as onboard.
constexpr char external[] = "External (isoSPI)";

// A manager's record as the query decodes it from the wire.
record record_of(record_bytes const& bytes) {
    // Goes through the real decoder, so the label tests cover the byte layout as well as the
    // formatting.
    return qor::core::wil_decode_configuration(bytes).value();
}

// MAC 64:F9:C0:..:01 / :02, 300 buffers, hash 0x12345678, dual, encrypted,
// nonce 1..13, version 3.1.0.8; the alignment gaps hold 0xFF, never shown.
record_bytes sample_bytes(std::uint8_t last_mac_byte = 1) {
    // Bytes not set below stay zero. Multi-byte fields are little-endian: the count at 16 is 0x2C
    // + 0x01 * 256 = 300, and the hash at 20 reads 78 56 34 12 as 0x12345678. The nonce fills 26
    // to 38, which leaves 39 as a gap before the version at 40.
    record_bytes b{};
    std::uint8_t const mac[8] = {0x64, 0xF9, 0xC0, 0, 0, 0, 0, last_mac_byte};
    std::memcpy(b.data(), mac, 8);
    std::memcpy(b.data() + 8, mac, 8);
    // Changes just the peer's last byte, so the two addresses differ and swapped labels would be
    // noticed.
    b[15] = 2;
    b[16] = 0x2C; // 300
    b[17] = 0x01;
    b[18] = b[19] = b[39] = 0xFF;
    b[20] = 0x78;
    b[21] = 0x56;
    b[22] = 0x34;
    b[23] = 0x12;
    b[24] = 1;
    b[25] = 1;
    for (int i = 0; i < 13; ++i)
        b[26 + i] = static_cast<std::uint8_t>(i + 1);
    // Four 16-bit numbers, low byte first: 3, 1, 0 and 8.
    std::uint8_t const version[8] = {3, 0, 1, 0, 0, 0, 8, 0};
    std::memcpy(b.data() + 40, version, 8);
    return b;
}

// The texts expected for sample_bytes(), in label order; the row tests index into this order. The
// last MAC digit is a parameter to tell two managers apart. 305419896 is 0x12345678 in decimal.
QStringList sample_labels(char last = '1') {
    return {QString("MAC: 64:F9:C0:00:00:00:00:0") + last,
            "PeerMAC: 64:F9:C0:00:00:00:00:02",
            "Sensor Buffer Count: 300",
            "Configuration Hash: 305419896",
            "Dual Configuration: True",
            "Encryption Enabled: True",
            "Nonce: 1 2 3 4 5 6 7 8 9 10 11 12 13",
            "Software Version: 3.1.0.8"};
}

// A plain struct instead of a fixture, because tests need several pages with different switches.
// It holds a QWidget, so ensure_qt_app() must run before one is constructed.
struct manager_page {
    value tree = layout::decoded("VELwBMS", 27);
    // Points into this object's own tree, which is declared first and so exists by now. The page
    // gets the same pointer and therefore sees later calls to set_switch.
    value* spi = tree.getp("spi_config");
    // Scripted answers per SPI index, taken in order; once used up, every
    // query answers with the sample record.
    std::deque<std::optional<record>> answers[2];
    QStringList calls;
    QWidget host;
    std::unique_ptr<wbms_manager_settings> page;

    // The switches are set before build(), because they decide which boxes the page shows first.
    manager_page(char const* switch_1 = "Onboard", char const* switch_2 = "Onboard") {
        set_switch("port_a", switch_1);
        set_switch("port_b", switch_2);
    }
    // Changes the tree alone. The page follows on its next update() or update_spi().
    void set_switch(char const* port, char const* text) {
        spi->get(port).get("config").get("onboard_external") = value(text);
    }
    void build(value* node = nullptr, bool use_tree = true) {
        auto query = [this](std::uint8_t s) -> std::optional<record> {
            calls << QString("query %1").arg(s);
            // An empty optional in the script stands for a manager that does not answer. The
            // fallback record is the same for either SPI, with a MAC ending in 01.
            if (answers[s].empty())
                return record_of(sample_bytes());
            auto a = answers[s].front();
            answers[s].pop_front();
            return a;
        };
        // Makes a recording callable for reset and for erase. The inner lambda keeps the name
        // pointer by value, which is fine for the string literals passed below but not for a
        // temporary string.
        auto action = [this](char const* name) {
            return [this, name](std::uint8_t s) {
                calls << QString("%1 %2").arg(name).arg(s);
                return true;
            };
        };
        auto load = [this](std::uint8_t s, QString const& path) {
            calls << QString("load %1 [%2]").arg(s).arg(path);
            return true;
        };
        page =
            std::make_unique<wbms_manager_settings>("Manager Configuration", query, action("reset"),
                                                    action("erase"), load, use_tree ? spi : node);
        // Opening a page is building it and then updating it. This is why a manager that stays
        // silent is asked twice by build(), while one that answered is asked once.
        static_cast<settings_page*>(page->init(&host))->update();
    }
    void update() { static_cast<settings_page*>(page->get_widget())->update(); }
    QPushButton* button(QString const& text) const {
        for (auto* b : page->get_widget()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }
    QStringList targets() const {
        QStringList out;
        for (int i = 0; i < page->target_list->count(); ++i)
            out << page->target_list->itemText(i);
        return out;
    }
    // Reads the texts even when the box is hidden, which lets a test check that old values survive
    // a time-out.
    static QStringList labels(manager_info const& box) {
        QStringList out;
        for (auto const& l : box.labels)
            out << l->text();
        return out;
    }
    // Box, external notice and time-out notice of one SPI, as shown flags.
    std::array<bool, 3> shown(int spi) const {
        // isHidden() gives the page's own decision; the host window is never shown, so isVisible()
        // would be false for all three.
        auto const& box = spi == 0 ? page->manager_1 : page->manager_2;
        auto const& ext = spi == 0 ? page->external_notice_1 : page->external_notice_2;
        auto const& late = spi == 0 ? page->timeout_notice_1 : page->timeout_notice_2;
        return {!box.form->isHidden(), !ext->isHidden(), !late->isHidden()};
    }
};

// The three states an SPI can be in. Exactly one flag is set in each, so comparing the whole array
// also proves that the other two widgets are hidden.
constexpr std::array<bool, 3> box_shown{true, false, false};
constexpr std::array<bool, 3> external_shown{false, true, false};
constexpr std::array<bool, 3> timed_out{false, false, true};

// Upper case, two digits for each byte, colons just between bytes. The length argument decides how
// much is read: two bytes give "0A:FF" and none give an empty string.
TEST(wbms_manager_page, mac_text) {
    std::uint8_t const bytes[8] = {0x64, 0xF9, 0xC0, 0, 0, 0, 0, 0};
    EXPECT_EQ(qor::core::mac_array_to_qstring(bytes, 8), "64:F9:C0:00:00:00:00:00");
    std::uint8_t const mixed[2] = {0x0a, 0xff};
    EXPECT_EQ(qor::core::mac_array_to_qstring(mixed, 2), "0A:FF");
    EXPECT_EQ(qor::core::mac_array_to_qstring(bytes, 0), "");
}

// The switches decide three things together: what is shown for each SPI, which targets are
// offered, and whether the page is enabled. The action buttons work on the selected target, which
// at first is the first one offered; with SPI 1 external that is "Manager on SPI 2", index 1.
TEST(wbms_manager_page, switches_choose_boxes_targets_and_the_managers_acted_on) {
    ensure_qt_app();
    struct row {
        char const* switch_1;
        char const* switch_2;
        std::array<bool, 3> spi_1, spi_2;
        QStringList targets;
        bool enabled;
        // Index of the manager that the buttons should reach, or -1 when no call may be made.
        int acted_on;
    };
    QStringList const both{"Manager on SPI 1", "Manager on SPI 2"};
    row const rows[] = {
        {"Onboard", "Onboard", box_shown, box_shown, both, true, 0},
        {external, "Onboard", external_shown, box_shown, {"Manager on SPI 2"}, true, 1},
        {"Onboard", external, box_shown, external_shown, {"Manager on SPI 1"}, true, 0},
        // A disabled page: its buttons are dead.
        {external, external, external_shown, external_shown, {}, false, -1},
        // Only the exact text is external.
        {"N/A", "external (isospi)", box_shown, box_shown, both, true, 0},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.switch_1) + " / " + r.switch_2);
        manager_page m(r.switch_1, r.switch_2);
        m.build();
        // Both are queried even where the switch says external; the switches affect what is shown,
        // not this first query.
        EXPECT_EQ(m.calls, QStringList({"query 0", "query 1"})) << "building queries both";
        EXPECT_EQ(m.shown(0), r.spi_1);
        EXPECT_EQ(m.shown(1), r.spi_2);
        EXPECT_EQ(m.targets(), r.targets);
        EXPECT_EQ(m.page->page_widget->isEnabled(), r.enabled);

        m.calls.clear();
        // click() does nothing on a disabled button, and disabling the page disables its children,
        // so the row with both ports external records no calls.
        m.button("Reset Manager")->click();
        m.button("Erase Configuration")->click();
        m.page->path_field->setText("/cfg/a.cfg");
        m.button("Load File")->click();
        QString const n = QString::number(r.acted_on);
        // A reset is followed by a new query of the same manager; erase and load are not.
        EXPECT_EQ(m.calls, r.acted_on < 0 ? QStringList()
                                          : QStringList({"reset " + n, "query " + n, "erase " + n,
                                                         "load " + n + " [/cfg/a.cfg]"}));
    }
}

// Starting with both ports external leaves the page disabled, so this covers the way back:
// update_spi() must enable the page again as well as show the box.
TEST(wbms_manager_page, a_port_back_onboard_shows_and_queries_its_manager_on_an_enabled_page) {
    ensure_qt_app();
    manager_page m(external, external);
    m.build();
    ASSERT_FALSE(m.page->page_widget->isEnabled());
    m.calls.clear();

    m.set_switch("port_b", "Onboard");
    m.page->update_spi();
    // Manager 2 was already asked while building, but its box was not shown, so it is asked again
    // when its port returns. Manager 1 is still external and is left alone.
    EXPECT_EQ(m.calls, QStringList({"query 1"}));
    EXPECT_EQ(m.shown(0), external_shown);
    EXPECT_EQ(m.shown(1), box_shown);
    EXPECT_EQ(m.targets(), QStringList({"Manager on SPI 2"}));
    EXPECT_TRUE(m.page->page_widget->isEnabled());
    // Enabling the page is not enough if a button had been disabled on its own, so two buttons are
    // checked individually.
    EXPECT_TRUE(m.button("Reset Manager")->isEnabled());
    EXPECT_TRUE(m.page->manager_2.refresh_button->isEnabled());

    // Shown boxes are not queried again.
    m.calls.clear();
    m.update();
    EXPECT_TRUE(m.calls.isEmpty()) << m.calls.join(", ").toStdString();
}

TEST(wbms_manager_page, a_tree_without_the_spi_ports_counts_both_onboard) {
    ensure_qt_app();
    // port_a exists without a config and port_b is absent, so the lookup ends at two different
    // depths, and the null node in the loop below ends it at the root.
    value ports_without_config(value::object_t{{"port_a", value(value::object_t{})}});
    // The cast gives both elements the type value*, without which the braced list would have no
    // common type.
    for (value* node : {static_cast<value*>(nullptr), &ports_without_config}) {
        manager_page m;
        m.build(node, false);
        EXPECT_EQ(m.shown(0), box_shown);
        EXPECT_EQ(m.shown(1), box_shown);
        EXPECT_EQ(m.targets(), QStringList({"Manager on SPI 1", "Manager on SPI 2"}));
        EXPECT_TRUE(m.page->page_widget->isEnabled());
    }
}

// Each row changes one field of the sample record and checks the one label that shows it. Large
// values show that numbers are unsigned: four bytes of FF give 4294967295, not -1.
TEST(wbms_manager_page, record_fields_in_their_labels) {
    ensure_qt_app();
    struct row {
        char const* what;
        std::function<void(record_bytes&)> change;
        int label;
        QString text;
    };
    // For the version row, byte 41 is the high byte of the first number and byte 47 that of the
    // fourth, giving 3 + 256 = 259 and 8 + 256 = 264. A flag of 2 reads as True, so any nonzero
    // flag value counts, not just 1.
    row const rows[] = {
        {"zero MAC", [](record_bytes& b) { std::fill(b.begin(), b.begin() + 8, 0); }, 0,
         "MAC: 00:00:00:00:00:00:00:00"},
        {"peer MAC", [](record_bytes& b) { b[8] = 0xAB; }, 1, "PeerMAC: AB:F9:C0:00:00:00:00:02"},
        {"count", [](record_bytes& b) { b[16] = 0xFF, b[17] = 0xFF; }, 2,
         "Sensor Buffer Count: 65535"},
        {"hash", [](record_bytes& b) { std::fill(b.begin() + 20, b.begin() + 24, 0xFF); }, 3,
         "Configuration Hash: 4294967295"},
        {"dual flag 2", [](record_bytes& b) { b[24] = 2; }, 4, "Dual Configuration: True"},
        {"dual flag 0", [](record_bytes& b) { b[24] = 0; }, 4, "Dual Configuration: False"},
        {"encryption 0", [](record_bytes& b) { b[25] = 0; }, 5, "Encryption Enabled: False"},
        {"zero nonce", [](record_bytes& b) { std::fill(b.begin() + 26, b.begin() + 39, 0); }, 6,
         "Nonce: 0 0 0 0 0 0 0 0 0 0 0 0 0"},
        {"nonce 255", [](record_bytes& b) { b[38] = 255; }, 6,
         "Nonce: 1 2 3 4 5 6 7 8 9 10 11 12 255"},
        {"version", [](record_bytes& b) { b[41] = 1, b[47] = 1; }, 7,
         "Software Version: 259.1.0.264"},
    };
    {
        manager_page m;
        m.build();
        EXPECT_EQ(manager_page::labels(m.page->manager_1), sample_labels());
    }
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        record_bytes b = sample_bytes();
        r.change(b);
        manager_page m;
        // The changed record goes to SPI 2 while manager 1 gets the sample, so a label filled from
        // the wrong manager's record would fail.
        m.answers[1] = {record_of(b)};
        m.build();
        EXPECT_EQ(m.page->manager_2.labels[static_cast<std::size_t>(r.label)]->text(), r.text);
    }
}

TEST(wbms_manager_page, copied_text_holds_the_visible_boxes) {
    ensure_qt_app();
    // Each box is copied as its title, a blank line and its eight labels; a further blank line
    // separates two boxes.
    QString const box_1 = "Manager on SPI 1\n\n" + sample_labels('1').join('\n');
    QString const box_2 = "Manager on SPI 2\n\n" + sample_labels('2').join('\n');
    struct row {
        char const* switch_1;
        bool silent;
        QString text;
    };
    row const rows[] = {
        {"Onboard", false, box_1 + "\n\n" + box_2},
        {external, false, box_2},
        {"Onboard", true, ""},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.switch_1) + (r.silent ? " silent" : ""));
        manager_page m(r.switch_1, "Onboard");
        // Ends the MAC in 02, so the copied text of box 2 cannot be confused with that of box 1.
        m.answers[1] = {record_of(sample_bytes(2))};
        if (r.silent) {
            // Two silent answers each, one for building and one for the update after it. With just
            // one, the second query would get the sample record and the box would appear.
            m.answers[0] = {std::nullopt, std::nullopt};
            m.answers[1] = {std::nullopt, std::nullopt};
        }
        m.build();
        // A known text is put there first, so a click that left the clipboard alone would fail in
        // each row.
        QApplication::clipboard()->setText("before");
        m.button("Copy Manager Info")->click();
        EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), r.text);
    }
}

TEST(wbms_manager_page, a_silent_manager_shows_its_notice_and_is_asked_again) {
    ensure_qt_app();
    {
        manager_page m;
        // The first answer serves the build; the box is then shown, so the update does not ask and
        // the silence is left for the refresh click.
        m.answers[0] = {record_of(sample_bytes()), std::nullopt};
        m.build();
        m.calls.clear();
        m.page->manager_1.refresh_button->click();
        EXPECT_EQ(m.calls, QStringList({"query 0"}));
        EXPECT_EQ(m.shown(0), timed_out);
        EXPECT_EQ(m.page->timeout_notice_1->text(),
                  "Query request to Manager on SPI 1 timed out. This may be because the SPI mode "
                  "on the device is not Onboard, or the device may need to be power cycled.");
        // A time-out hides the box without clearing it, and the manager stays among the targets so
        // that it can still be reset.
        EXPECT_EQ(manager_page::labels(m.page->manager_1), sample_labels()) << "labels kept";
        EXPECT_EQ(m.shown(1), box_shown);
        EXPECT_EQ(m.targets(), QStringList({"Manager on SPI 1", "Manager on SPI 2"}));

        // The next update asks again; the manager answers this time.
        m.calls.clear();
        // The script is used up, so the sample record comes back and the box replaces the notice.
        // A manager with a notice is asked by each update, a shown one is not.
        m.update();
        EXPECT_EQ(m.calls, QStringList({"query 0"}));
        EXPECT_EQ(m.shown(0), box_shown);
    }
    {
        // Both silent on the first opening: asked while building and by the
        // update that follows, then both notices.
        manager_page m;
        m.answers[0] = {std::nullopt, std::nullopt};
        m.answers[1] = {std::nullopt, std::nullopt};
        m.build();
        // Two rounds in SPI order, the first from building and the second from the update.
        EXPECT_EQ(m.calls, QStringList({"query 0", "query 1", "query 0", "query 1"}));
        EXPECT_EQ(m.shown(0), timed_out);
        EXPECT_EQ(m.shown(1), timed_out);
        // No record ever arrived, so the labels hold their prefixes alone, and with both boxes
        // hidden the text to copy is empty.
        EXPECT_EQ(manager_page::labels(m.page->manager_2)[0], "MAC: ") << "prefixes only";
        EXPECT_EQ(m.page->manager_info_text(), "");
    }
    {
        // Manager 1 answers the update while 2 stays silent: 2 is asked once
        // by it, though manager 1's answer re-applies the switches.
        manager_page m;
        m.answers[0] = {std::nullopt};
        m.answers[1] = {std::nullopt, std::nullopt};
        m.build();
        // A further query of manager 2 would show twice: as a fifth call here, and as a shown box
        // below, since its script would by then be used up and give the sample record.
        EXPECT_EQ(m.calls, QStringList({"query 0", "query 1", "query 0", "query 1"}));
        EXPECT_EQ(m.shown(0), box_shown);
        EXPECT_EQ(m.shown(1), timed_out);
    }
}

TEST(wbms_manager_page, browse_fills_the_path_and_load_passes_it_unchanged) {
    ensure_qt_app();
    manager_page m;
    m.build();
    QStringList answers{"/cfgs/one.cfg", ""};
    // Replaces the file dialog by a function that hands out the scripted paths in order, so this
    // test needs no answerer.
    m.page->choose_file = [&](QWidget*) {
        return answers.takeFirst();
    };
    m.calls.clear();
    // Clicked before a path is set: the page does not hold back an empty path but passes it on, as
    // the first recorded call shows.
    m.button("Load File")->click();
    m.button("Browse")->click();
    EXPECT_EQ(m.page->path_field->text(), "/cfgs/one.cfg");
    m.button("Browse")->click();
    EXPECT_EQ(m.page->path_field->text(), "/cfgs/one.cfg") << "a cancelled dialog keeps it";
    m.page->path_field->setText(" odd path ");
    m.button("Load File")->click();
    // The blanks around the path arrive untrimmed. Browse itself records nothing, so choosing a
    // file does not load it.
    EXPECT_EQ(m.calls, QStringList({"load 0 []", "load 0 [ odd path ]"}));
}

// Leaves choose_file as the page sets it up, so the path really comes through a file dialog, which
// the answerer then fills in.
TEST(wbms_manager_page, browse_through_the_file_dialog) {
    ensure_qt_app();
    qor::testing::temp_dir dir;
    QString const file = QString::fromStdString((dir / "manager.cfg").string());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("cfg");
    }
    manager_page m;
    m.build();
    modal_answerer answers;
    answers.paths = {file, ""};
    m.button("Browse")->click();
    EXPECT_EQ(m.page->path_field->text(), file);
    m.button("Browse")->click();
    // The second dialog was opened and cancelled, so the unchanged path below is not due to a
    // click that had no effect.
    EXPECT_EQ(answers.file_dialogs, 2);
    EXPECT_EQ(m.page->path_field->text(), file);
}

} // namespace
