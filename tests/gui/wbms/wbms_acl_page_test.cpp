// The "wBMS ACL" page over the wil_1 and wil_2 nodes of a VEL-wBMS tree as
// the settings reader decodes it, with callables that record their calls and
// answer with scripted node lists; file dialogs are answered in the user's
// place.
#include "core/event_manager.h"
#include "core/value.h"
#include "core/wbms/wil_client.h"
#include "gui/settings/settings_page.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"
#include "tests/support/full_disk.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace {

using qor::core::value;
using namespace qor::pd;
using qor::core::node_list;
using qor::core::node_mac;
using qor::core::wil_instance;

// Renders the parsed bytes rather than any MAC text: lower-case hex, unpadded, joined with dots,
// so mac_of(0x10) gives "[64.f9.c0.0.0.0.0.10]" and no nodes give "[]". This differs on purpose
// from the colon form in the list, so a recorded update call proves what was parsed out of the
// entries.
QString text_of(node_list const& nodes) {
    QStringList out;
    for (auto const& mac : nodes) {
        QStringList bytes;
        for (auto b : mac)
            bytes << QString::number(b, 16);
        out << bytes.join('.');
    }
    return "[" + out.join(' ') + "]";
}

// Varies the last byte and, if asked, the first. mac_of(0xAB, 0x0A) is shown as
// 0A:F9:C0:00:00:00:00:AB, which checks that a small byte is padded to two upper-case digits.
node_mac mac_of(std::uint8_t last, std::uint8_t first = 0x64) {
    return {first, 0xF9, 0xC0, 0, 0, 0, 0, last};
}

// One entry as the list shows it: its text, and "+" when checked.
QStringList entries(QListWidget const& list) {
    QStringList out;
    for (int i = 0; i < list.count(); ++i)
        out << list.item(i)->text() + (list.item(i)->checkState() == Qt::Checked ? " +" : "");
    return out;
}

// Holds the settings tree, the scripted gateway answers and the recorded calls for one page. Tests
// script lists, adjust the ports, call build(), then compare calls and shown(). The page's
// callables capture the fixture, so later changes to lists or mode_differs reach a page that is
// already built.
class wbms_acl_page : public ::testing::Test {
protected:
    void SetUp() override {
        // The pause after a write is the gateway exchange's settle pause.
        auto timing = qor::core::wil_client::get_timing();
        // The timing is set through static functions and so outlives one test. Only settle is
        // changed here, the other values are kept, and TearDown puts a default-constructed timing
        // back.
        timing.settle = std::chrono::milliseconds(0);
        qor::core::wil_client::set_timing(timing);
        // The callback holds its own shared_ptr to the log, because errors is declared after
        // events and is destroyed before it. Events of other levels are dropped, so errors stays
        // empty unless the page reports an error.
        events.add_event_callback([log = errors](std::string text, qor::core::event_level level) {
            if (level == qor::core::event_level::error)
                *log << QString::fromStdString(text);
        });
    }
    void TearDown() override {
        // The page goes while host, which was passed to its init, still exists.
        page.reset();
        qor::core::wil_client::set_timing({});
    }

    // Writes into the tree nodes whose pointers the page was given. After build() the change takes
    // effect when the page next looks at them, through show() or update_wbms_combo().
    void set_ports(char const* network, bool a, bool b) {
        tree.get(network).get("using_port_a") = value(a);
        tree.get(network).get("using_port_b") = value(b);
    }
    // Builds a page over the fixture's tree, or over the two nodes given when use_tree is false,
    // which is how a test passes null nodes. It may be called repeatedly in one test; each call
    // replaces the page, while calls, lists and errors carry over until the test clears them.
    void build(value* network_1 = nullptr, value* network_2 = nullptr, bool use_tree = true) {
        auto refresh = [this](std::uint8_t index, wil_instance network) {
            calls << QString("refresh %1 %2").arg(index).arg(static_cast<int>(network));
            // Each read takes one scripted list from the front; once they are used up a read gives
            // no nodes. A test that wants content must therefore count the reads, including the
            // one made by build().
            if (lists.empty())
                return node_list();
            node_list l = lists.front();
            lists.pop_front();
            return l;
        };
        // Accepts every write. The recorded text holds the connection manager index, the network
        // and the nodes in the order they were passed.
        auto update = [this](std::uint8_t index, wil_instance network, node_list const& nodes) {
            calls << QString("update %1 %2 %3")
                         .arg(index)
                         .arg(static_cast<int>(network))
                         .arg(text_of(nodes));
            return true;
        };
        // Recorded as well, so the tests can tell a visit that only checks the lock from one that
        // also reads the gateway.
        auto mode_check = [this] {
            calls << "check";
            return mode_differs;
        };
        page = std::make_unique<wbms_acl_settings>(
            "wBMS ACL", use_tree ? tree.getp("wil_1") : network_1,
            use_tree ? tree.getp("wil_2") : network_2, refresh, update, mode_check, &events);
        page->init(&host);
    }
    // What the navigation does each time it shows the page.
    void show() { static_cast<settings_page*>(page->get_widget())->update(); }
    // Finds a button by its caption, since the page's buttons are reached here only as a user sees
    // them. A caption that matches nothing is reported as a test failure at this point.
    QPushButton* button(QString const& text) const {
        for (auto* b : page->get_widget()->findChildren<QPushButton*>())
            if (b->text() == text)
                return b;
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QListWidget& list() const { return *page->node_list_widget; }
    QStringList shown() const { return entries(list()); }
    // Clears first, so the highlighted rows are just the ones given. Highlighting is separate from
    // the check mark: the first drives duplicate and remove, the second decides what is written.
    void select(std::initializer_list<int> rows) {
        list().clearSelection();
        for (int r : rows)
            list().item(r)->setSelected(true);
    }
    // Opening with WriteOnly truncates, so reusing a name leaves just the new content. The QFile
    // closes when the function returns, which flushes the bytes before the page opens the path.
    QString write_file(char const* name, QByteArray const& content) {
        QString const path = QString::fromStdString((dir / name).string());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    QString path(char const* name) const { return QString::fromStdString((dir / name).string()); }

    // Widgets need the application first.
    bool const app_ready = (ensure_qt_app(), true);
    value tree = layout::decoded("VELwBMS", 27);
    QStringList calls;
    std::deque<node_list> lists;
    bool mode_differs = false;
    qor::core::event_manager events;
    // Shared with the event callback registered in SetUp, which may outlive this member during
    // destruction.
    std::shared_ptr<QStringList> errors = std::make_shared<QStringList>();
    qor::testing::temp_dir dir;
    QWidget host;
    std::unique_ptr<wbms_acl_settings> page;
};

// The expected index follows from the two port flags: port a alone or no port gives 0, port b
// alone gives 1, both give 2. The same mapping holds for either network.
TEST_F(wbms_acl_page, connection_manager_index_of_the_selected_network) {
    struct row {
        char const* network;
        bool port_a, port_b;
        int expected;
    };
    row const rows[] = {
        {"wil_1", true, false, 0}, {"wil_1", false, false, 0}, {"wil_1", false, true, 1},
        {"wil_1", true, true, 2},  {"wil_2", true, true, 2},   {"wil_2", false, true, 1},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(std::string(r.network) + (r.port_a ? " a" : "") + (r.port_b ? " b" : ""));
        // Both networks return to a baseline before the row changes one of them, so no flag leaks
        // from the previous row. wil_2 keeps port b in each row, which its selector entry needs in
        // order to be selectable.
        set_ports("wil_1", true, false);
        set_ports("wil_2", false, true);
        set_ports(r.network, r.port_a, r.port_b);
        build();
        int const network = std::string(r.network) == "wil_2" ? 1 : 0;
        page->network_selector->setCurrentIndex(network);
        EXPECT_EQ(page->get_connection_manager_index(), r.expected);
        // For network 0 the selector already stands there, so the last call is the read made by
        // build(). For network 1 it is the read caused by the change of selection.
        EXPECT_EQ(calls.last(), QString("refresh %1 %2").arg(r.expected).arg(network));
        calls.clear();
    }
    // No selector yet; a selector showing nothing passes 0.
    wbms_acl_settings unbuilt("wBMS ACL", tree.getp("wil_1"), tree.getp("wil_2"), {}, {}, {});
    // init() was not called on this page, so there is no selector to ask. Its callables are empty
    // as well and must not be needed for this answer.
    EXPECT_EQ(unbuilt.get_connection_manager_index(), -1);
    set_ports("wil_1", true, true);
    build();
    // wil_1 uses both ports here and would give 2, so the 0 shows that an empty selection does not
    // fall back to the first network's ports.
    page->network_selector->setCurrentIndex(-1);
    EXPECT_EQ(page->get_connection_manager_index(), 0);
}

TEST_F(wbms_acl_page, building_and_showing_read_the_first_network_checked) {
    // One scripted list with two nodes, consumed by the read in build(). Later reads find the
    // script empty.
    lists = {{mac_of(1), mac_of(0xAB, 0x0A)}};
    build();
    // The order matters: the lock is checked before the first read.
    EXPECT_EQ(calls, QStringList({"check", "refresh 0 0"}));
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:01 +", "0A:F9:C0:00:00:00:00:AB +"}));
    calls.clear();
    show();
    EXPECT_EQ(calls, QStringList({"check"})) << "showing again only checks the lock";
    EXPECT_EQ(page->network_selector->currentText(), "wBMS 1");
    EXPECT_TRUE(page->network_selector->isEnabled()) << "wil_2 uses SPI port 2 in the served tree";

    // A read giving nothing empties the list.
    button("Refresh ACL")->click();
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(wbms_acl_page, second_network_offered_only_while_it_uses_spi_port_2) {
    set_ports("wil_2", false, true);
    build();
    // Scripted after build(), whose own read found nothing. The first list answers the switch to
    // "wBMS 2", the second the fallback to "wBMS 1".
    lists = {{mac_of(2)}, {mac_of(1)}};
    page->network_selector->setCurrentText("wBMS 2");
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:02 +"}));
    calls.clear();

    // The network page moves wil_2 off port 2: the first network is read.
    set_ports("wil_2", true, false);
    page->update_wbms_combo();
    EXPECT_EQ(page->network_selector->currentText(), "wBMS 1");
    EXPECT_FALSE(page->network_selector->isEnabled());
    // Exactly one read: moving the selection back must not read once for the change of index and
    // again for the update.
    EXPECT_EQ(calls, QStringList({"check", "refresh 0 0"}));
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:01 +"}));

    // Already on "wBMS 1": nothing more is read.
    calls.clear();
    show();
    EXPECT_EQ(calls, QStringList({"check"}));

    // Getting port 2 back makes the selector usable again but does not restore the earlier choice
    // of "wBMS 2".
    set_ports("wil_2", false, true);
    show();
    EXPECT_TRUE(page->network_selector->isEnabled());
    EXPECT_EQ(page->network_selector->currentText(), "wBMS 1");
}

TEST_F(wbms_acl_page, nodes_absent_from_the_tree_count_as_no_port) {
    // Passes null for both nodes. The page must still build and read, treating wil_1 as index 0
    // and keeping the second network out of reach as if it had no port.
    build(nullptr, nullptr, false);
    EXPECT_EQ(calls, QStringList({"check", "refresh 0 0"}));
    EXPECT_FALSE(page->network_selector->isEnabled());
    EXPECT_EQ(page->get_connection_manager_index(), 0);
}

TEST_F(wbms_acl_page, locked_with_its_warning_while_the_network_modes_differ) {
    mode_differs = true;
    build();
    // isHidden() reports the explicit hide state. isVisible() would not do here, because the host
    // window is never shown and its children therefore never count as visible.
    EXPECT_FALSE(page->network_mode_warning->isHidden()) << "shown until the first update";
    EXPECT_EQ(page->network_mode_warning->text(),
              "Warning: Modification of ACL settings is disabled until wBMS Network Settings "
              "mode is the same in the application and on the device.");
    show();
    EXPECT_FALSE(page->get_widget()->isEnabled());
    EXPECT_FALSE(page->network_mode_warning->isHidden());

    mode_differs = false;
    show();
    EXPECT_TRUE(page->get_widget()->isEnabled());
    EXPECT_TRUE(page->network_mode_warning->isHidden());

    // The network page asks again on every mode change.
    mode_differs = true;
    // The lock is evaluated by this call too, not just when the page is shown, so a mode change
    // made elsewhere takes hold at once.
    page->update_wbms_combo();
    EXPECT_FALSE(page->get_widget()->isEnabled());
    EXPECT_FALSE(page->network_mode_warning->isHidden());
}

// Import works line by line: a line that validates is appended, others are skipped without an
// error. Hyphens become colons, while letter case and one-digit fields stay as written. Seven bare
// colons pass here as eight empty fields, yet Update ACL refuses them, so import is the looser of
// the two checks.
TEST_F(wbms_acl_page, import_appends_the_lines_a_mac_of_8_bytes_validates) {
    struct row {
        char const* what;
        QByteArray content;
        QStringList added;
    };
    // The byte-order mark is a string literal of its own because a hex escape takes in all hex
    // digits that follow; joined to "01" the last byte would be read as one longer escape.
    row const rows[] = {
        {"hyphens", "64-F9-C0-00-00-00-00-00", {"64:F9:C0:00:00:00:00:00"}},
        {"lower case", "64:f9:c0:0a:00:00:00:01", {"64:f9:c0:0a:00:00:00:01"}},
        {"one-digit fields", "1:2:3:4:5:6:7:8", {"1:2:3:4:5:6:7:8"}},
        {"six fields", "64:F9:C0:00:00:00", {}},
        {"nine fields", "64:F9:C0:00:00:00:00:00:00", {}},
        {"trailing blank", "64:F9:C0:00:00:00:00:00 ", {}},
        {"empty line", "\n", {}},
        {"seven colons", ":::::::", {":::::::"}},
        {"three bytes in a field", "640:F9:C0:00:00:00:00:00", {}},
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "01:02:03:04:05:06:07:08",
         {"01:02:03:04:05:06:07:08"}},
        {"line ends",
         "01:02:03:04:05:06:07:08\r\n\r\n11:12:13:14:15:16:17:18\n",
         {"01:02:03:04:05:06:07:08", "11:12:13:14:15:16:17:18"}},
    };
    lists = {{mac_of(1)}};
    build();
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        // The page is built once and the list grows from row to row, so each row is compared with
        // the list just before its import.
        QStringList const before = shown();
        modal_answerer answers;
        answers.paths = {write_file("import.txt", r.content)};
        button("Import ACL")->click();
        EXPECT_EQ(shown(), before + r.added) << "appended unchecked, the list kept";
        // The answerer is new for each row, so a list of one caption also proves that one click
        // opened one dialog.
        EXPECT_EQ(answers.file_captions, QStringList({"Import Settings"}));
        EXPECT_EQ(answers.file_filters, QStringList({"QOR ACL Text File (*.txt);;All files (*)"}));
    }

    // A cancelled dialog adds nothing.
    QStringList const before = shown();
    // No path is scripted, which stands for the user cancelling. The dialog count below proves it
    // was opened rather than skipped.
    modal_answerer answers;
    button("Import ACL")->click();
    EXPECT_EQ(answers.file_dialogs, 1);
    EXPECT_EQ(shown(), before);
    EXPECT_TRUE(errors->isEmpty());
}

TEST_F(wbms_acl_page, export_writes_every_text_byte_for_byte) {
    // Returns a marker when the file cannot be opened, so a missing file is not mistaken for an
    // empty one.
    auto const file = [](QString const& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    lists = {{mac_of(1), mac_of(2)}};
    build();
    page->add_mac("1:2:3:4:5:6:7:8");
    // The earlier file holds 200 bytes and the export 63 (24 + 24 + 15), so any remains of the old
    // content after the new text would show up in the comparison.
    QString const out = write_file("acl.txt", QByteArray(200, 'x'));
    {
        modal_answerer answers;
        answers.paths = {out};
        answers.buttons = {QMessageBox::Yes}; // replace the existing file
        button("Export ACL")->click();
        EXPECT_EQ(answers.file_captions, QStringList({"Export Settings"}));
        EXPECT_EQ(answers.file_filters, QStringList({"QOR ACL Text File (*.txt);;All files (*)"}));
    }
    EXPECT_EQ(file(out), "64:F9:C0:00:00:00:00:01\n64:F9:C0:00:00:00:00:02\n1:2:3:4:5:6:7:8")
        << "checked or not, no line feed after the last";

    // Imported back: the same texts, unchecked, after what the list holds.
    {
        modal_answerer answers;
        answers.paths = {out};
        button("Import ACL")->click();
    }
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:01 +", "64:F9:C0:00:00:00:00:02 +",
                                    "1:2:3:4:5:6:7:8", "64:F9:C0:00:00:00:00:01",
                                    "64:F9:C0:00:00:00:00:02", "1:2:3:4:5:6:7:8"}));

    // An empty list gives an empty file; a cancelled dialog writes nothing.
    button("Refresh ACL")->click();
    // The script is used up, so the refresh empties the list. The test stops here if it did not,
    // as the export below would then prove nothing about an empty list.
    ASSERT_TRUE(shown().isEmpty());
    {
        modal_answerer answers;
        // Two clicks, two answers: the first names a file that does not exist yet, so no question
        // about replacing is scripted; the second cancels.
        answers.paths = {path("empty.txt"), ""};
        button("Export ACL")->click();
        button("Export ACL")->click();
        EXPECT_EQ(answers.file_dialogs, 2);
    }
    EXPECT_EQ(file(path("empty.txt")), "");
    EXPECT_TRUE(QFile::exists(path("empty.txt")));
}

TEST_F(wbms_acl_page, an_export_that_fails_leaves_the_earlier_file) {
    qor::testing::full_disk disk;
    ASSERT_EQ(disk.error(), "");
    lists = {{mac_of(1), mac_of(2)}};
    build();
    // Puts the earlier acl.txt on the disk and returns its contents for the comparison after the
    // failed export.
    std::string const earlier = disk.fill("acl.txt");
    modal_answerer answers;
    answers.paths = {QString::fromStdString((disk / "acl.txt").string())};
    // The replace question is answered with Yes, so the export really goes ahead and fails while
    // writing, not because the user declined.
    answers.buttons = {QMessageBox::Yes};
    button("Export ACL")->click();
    EXPECT_EQ(answers.file_dialogs, 1);
    EXPECT_EQ(qor::testing::full_disk::contents(disk / "acl.txt"), earlier) << "byte for byte";
    // The directory listing must hold acl.txt alone, so a partly written helper file left behind
    // would fail the test.
    EXPECT_EQ(disk.names(), std::vector<std::string>{"acl.txt"}) << "nothing beside it";
}

TEST_F(wbms_acl_page, update_writes_the_checked_entries_in_order_then_reads_back) {
    // Both ports give index 2, which keeps the index distinguishable from the network number 1 in
    // the recorded calls.
    set_ports("wil_2", true, true);
    lists = {{mac_of(1), mac_of(2), mac_of(3)}};
    build();
    page->network_selector->setCurrentText("wBMS 2");
    ASSERT_EQ(calls.last(), "refresh 2 1");
    // The list scripted earlier went to build(), so the switch to "wBMS 2" read nothing. Of these
    // two, the first answers the refresh click and the second the read-back after the update.
    lists = {{mac_of(1), mac_of(2), mac_of(3)}, {mac_of(9)}};
    button("Refresh ACL")->click();
    // The edits cover each way an entry can differ from what was read: 02 is unchecked and
    // dropped, 0a:b:... is added and checked, ...:77 is added but left unchecked, and the first
    // entry's text is changed to end in 10. The write should thus hold 10, 03 and the added ff
    // entry, in list order.
    list().item(1)->setCheckState(Qt::Unchecked);
    page->add_mac("0a:b:C0:00:00:00:00:ff")->setCheckState(Qt::Checked);
    page->add_mac("64:F9:C0:00:00:00:00:77");
    list().item(0)->setText("64:F9:C0:00:00:00:00:10");
    calls.clear();

    button("Update ACL")->click();
    // The text "0a:b:C0" arrives as the bytes a, b, c0, so one-digit fields and mixed case parse
    // to the same values. The read follows the write for the same index and network.
    EXPECT_EQ(calls, QStringList({"update 2 1 [64.f9.c0.0.0.0.0.10 64.f9.c0.0.0.0.0.3 "
                                  "a.b.c0.0.0.0.0.ff]",
                                  "refresh 2 1"}));
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:09 +"})) << "what the gateway holds";

    // Nothing checked: an empty list is written.
    button("Uncheck All")->click();
    calls.clear();
    button("Update ACL")->click();
    EXPECT_EQ(calls, QStringList({"update 2 1 []", "refresh 2 1"}));
    EXPECT_TRUE(errors->isEmpty()) << errors->join('\n').toStdString();
}

// Update is all or nothing: one checked entry that does not parse, or more than 64 checked
// entries, stops it before the gateway is touched. The error names the first cause and the list is
// left for the user to correct.
TEST_F(wbms_acl_page, update_refuses_entries_it_cannot_write_as_they_stand) {
    struct row {
        char const* what;
        QStringList checked;
        int unchecked_bad;
        QString error;
    };
    QStringList sixty_five;
    // Last bytes run from 00 to 40 in hex. The first 64 strings, 00 to 3f, are reused below as the
    // largest list that is accepted.
    for (int i = 0; i < 65; ++i)
        sixty_five << QString("64:F9:C0:00:00:00:00:%1").arg(i, 2, 16, QChar('0'));
    row const rows[] = {
        {"half-typed",
         {"64:F9:C0:00:00:00:00:01", "64:F9:C0:00"},
         0,
         "Cannot update ACL: entry 2 \"64:F9:C0:00\" is not a MAC address of 8 bytes; "
         "nothing was written."},
        {"seven colons",
         {":::::::"},
         0,
         "Cannot update ACL: entry 1 \":::::::\" is not a MAC address of 8 bytes; nothing "
         "was written."},
        {"empty field",
         {"64:F9::00:00:00:00:01"},
         1,
         "Cannot update ACL: entry 2 \"64:F9::00:00:00:00:01\" is not a MAC address of 8 "
         "bytes; nothing was written."},
        {"65 checked", sixty_five, 0,
         "Cannot update ACL: 65 entries are checked, at most 64 can be written; nothing was "
         "written."},
    };
    for (auto const& r : rows) {
        SCOPED_TRACE(r.what);
        build();
        // An unchecked entry that does not parse is put first, so the faulty checked one is entry
        // 2 in the message: entries are numbered from 1 over the whole list, not over the checked
        // ones.
        if (r.unchecked_bad)
            page->add_mac("64:F9:C0");
        for (auto const& text : r.checked)
            page->add_mac(text)->setCheckState(Qt::Checked);
        QStringList const before = shown();
        // Building has already recorded a check and a read. Clearing now makes an empty calls list
        // mean that neither a write nor a read-back followed the click.
        calls.clear();
        errors->clear();
        button("Update ACL")->click();
        EXPECT_TRUE(calls.isEmpty()) << calls.join(", ").toStdString();
        EXPECT_EQ(*errors, QStringList({r.error}));
        EXPECT_EQ(shown(), before) << "the list stays as edited";
    }

    // 64 are written; an unchecked entry that does not parse is not looked at.
    build();
    page->add_mac("64:F9:C0");
    for (int i = 0; i < 64; ++i)
        page->add_mac(sixty_five[i])->setCheckState(Qt::Checked);
    calls.clear();
    errors->clear();
    button("Update ACL")->click();
    // The two calls are the write and the read-back. Checked before indexing, since a refused
    // update would leave calls empty. The list has 65 rows here, so the limit counts checked
    // entries and not rows.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith("update 0 0 [64.f9.c0.0.0.0.0.0 64.f9.c0.0.0.0.0.1 "));
    EXPECT_TRUE(calls[0].endsWith(" 64.f9.c0.0.0.0.0.3f]"));
    EXPECT_TRUE(errors->isEmpty()) << errors->join('\n').toStdString();
}

TEST_F(wbms_acl_page, list_buttons) {
    lists = {{mac_of(1), mac_of(2), mac_of(3)}};
    build();
    QStringList const read = shown();

    // Nothing highlighted: duplicate and remove change nothing.
    list().clearSelection();
    button("Duplicate MAC(s)")->click();
    button("Remove MAC(s)")->click();
    EXPECT_EQ(shown(), read);

    select({0, 2});
    button("Duplicate MAC(s)")->click();
    // Copies go to the end, unchecked, in the order of their originals. The rows are now 01, 02,
    // 03, 01, 03.
    EXPECT_EQ(shown(), read + QStringList({"64:F9:C0:00:00:00:00:01", "64:F9:C0:00:00:00:00:03"}));
    // Row 1 is the original 02 and row 3 the copy of 01. Removing both in one click checks that
    // taking out one row does not shift the other target: 01, 03 and the copy of 03 remain.
    select({1, 3});
    button("Remove MAC(s)")->click();
    EXPECT_EQ(shown(), QStringList({"64:F9:C0:00:00:00:00:01 +", "64:F9:C0:00:00:00:00:03 +",
                                    "64:F9:C0:00:00:00:00:03"}));

    button("Add MAC")->click();
    EXPECT_EQ(shown().last(), "64:F9:C0:00:00:00:00:00");
    // The new entry is a template to be completed by typing, so it must be editable; it starts
    // unchecked.
    EXPECT_TRUE(list().item(3)->flags() & Qt::ItemIsEditable);

    list().clearSelection();
    button("Select All")->click();
    EXPECT_EQ(list().selectedItems().size(), 4);
    select({0});
    button("Check All")->click();
    EXPECT_EQ(shown().filter(" +").size(), 4) << "highlighted or not";
    button("Uncheck All")->click();
    EXPECT_TRUE(shown().filter(" +").isEmpty());
}

TEST_F(wbms_acl_page, the_entry_editor_takes_mac_text_of_8_bytes) {
    build();
    page->add_mac("64:F9:C0:00:00:00:00:00");
    QStyleOptionViewItem option;
    // Asks the list's delegate for the editor directly, without opening one in the view. The
    // unique_ptr deletes it before its parent viewport goes, which Qt permits.
    std::unique_ptr<QWidget> editor(list().itemDelegate()->createEditor(
        list().viewport(), option, list().model()->index(0, 0)));
    auto* line = qobject_cast<QLineEdit*>(editor.get());
    ASSERT_NE(line, nullptr);
    ASSERT_NE(line->validator(), nullptr);
    int pos = 0;
    // validate() takes its text and position by non-const reference, hence named variables instead
    // of literals.
    QString eight = "1:2:3:4:5:6:7:8", nine = "1:2:3:4:5:6:7:8:9";
    EXPECT_EQ(line->validator()->validate(eight, pos), QValidator::Acceptable);
    // Invalid, unlike Intermediate, makes a line edit reject the keystroke, so a ninth field
    // cannot be typed.
    EXPECT_EQ(line->validator()->validate(nine, pos), QValidator::Invalid);
}

} // namespace
