// The DW CAN, LIN and K-Line pages over a simulated ONYX 2 behind the
// stand-in daemon: edits written through the device view reach the device's
// block as exactly their bytes.
#include "core/isettings_serializer.h"
#include "core/settings/file_values.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/settings_file.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/kline_table.h"
#include "gui/pages/lin_settings.h"
#include "gui/settings/leaf_settings.h"
#include "sim/read_gate.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/user_edits.h"

#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

namespace {

using qor::core::value;
using served::wait_until;

constexpr char const* A = "O21212";

// DW CAN 01, LIN 01 and K-Line 02 of the ONYX 2, with their enable boxes (K-Line
// 01 would share LIN 01's pin, and only one of them can be enabled).
class onyx2_networks : public qor::pd::device_settings {
public:
    explicit onyx2_networks(qor::core::device* d) : device_settings(d) {
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            enables.add(getv(key), qor::core::net_enable_size::bits_16);
        // The second argument is the key of the network's node in the settings tree. The pages are
        // later looked up by the network's display name, such as "DW CAN 01".
        maybe_add<qor::pd::dwcan_settings>(qor::core::get_dwcan(1), "dwcan_1");
        maybe_add<qor::pd::lin_settings>(qor::core::get_lin(1), "lin_1");
        maybe_add<qor::pd::kline_settings>(qor::core::get_kline(2), "kline_2");
        // The same three networks as the pages above; keep the two in step when adding one.
        networks = {qor::core::get_dwcan(1), qor::core::get_lin(1), qor::core::get_kline(2)};
        last = this;
    }
    std::vector<qor::core::cm_net> const& get_networks() const override { return networks; }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    std::vector<qor::core::cm_net> networks;
    qor::core::net_enables enables;
    static inline onyx2_networks* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_networks>(d);
}

class served_network_pages : public served::simulated_window {
protected:
    served_network_pages()
        : serializer(qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr)) {}

    std::vector<std::uint8_t> encode(value const& tree) {
        std::vector<std::uint8_t> block(serializer->get_size(), 0);
        EXPECT_TRUE(serializer->set(tree, block.data(), static_cast<unsigned>(block.size())));
        return block;
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

TEST_F(served_network_pages, edits_reach_exactly_their_bytes) {
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    value tree = blocks.decode(std::vector<std::uint8_t>(serializer->get_size(), 0));
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        tree.get(key) = 0xfffful;
    value& can = tree.get("dwcan_1");
    // The timing mode is set to go by the baud rate, since the test changes the rate and not the
    // single timing values.
    can.get("timing_mode") = "Baud Rate";
    can.get("baud_rate") = "250000";
    value& lin = tree.get("lin_1");
    lin.get("baud_rate") = "19200";
    // This number goes with the baud rate: 519 with 19200 here, 1040 with 9600 in start_tree. The
    // expected tree leaves it alone, so showing the LIN page must not alter it.
    lin.get("spbrg") = 519ul;
    lin.get("master_slave_interval_settings").get("bit_delay") = 2ul;
    value& kline = tree.get("kline_2");
    kline.get("baud_rate") = "10400";
    kline.get("spbrg") = 960ul;
    kline.get("init_step_count") = 5ul;
    // Every step starts as 7 ms with k on and l off, which differs from both steps that Fast Init
    // writes. Steps past the second must still hold these values after the write.
    for (auto& step : kline.get("init_table").get_array())
        step =
            value(value::object_t{{"time_ms", value(7ul)}, {"k", value(1ul)}, {"l", value(0ul)}});
    auto const initial = encode(tree);

    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    auto* root = onyx2_networks::last;
    ASSERT_NE(root, nullptr);

    view->set_current_view("DW CAN 01");
    choose(root->get("DW CAN 01")->get("Baud Rate"), "500000");
    view->set_current_view("LIN 01");
    // The cast succeeds just for a spin box over unsigned char, so the template argument has to
    // match the type the LIN page uses. A mismatch gives null and stops at the assertion.
    auto* bits = dynamic_cast<qor::pd::spin_box_setting<unsigned char>*>(
        root->get("LIN 01")->get("Master Slave Interval Bits"));
    ASSERT_NE(bits, nullptr);
    // Steps the delay from 2 to 5, the value set in the expected tree.
    bits->spin->stepBy(3);
    view->set_current_view("ISO9141/KeyWord 2000/K-Line 02");
    auto* table = dynamic_cast<qor::pd::kline_table*>(
        root->get("ISO9141/KeyWord 2000/K-Line 02")->get("Init Table"));
    ASSERT_NE(table, nullptr);
    QPushButton* fast = nullptr;
    // The buttons sit beside the table and not inside it, so the search starts from the view's
    // parent and picks the one labelled "Fast Init".
    for (auto* b : table->view->parentWidget()->findChildren<QPushButton*>())
        if (b->text() == "Fast Init")
            fast = b;
    ASSERT_NE(fast, nullptr);
    fast->click();

    view->write_settings();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

    value expected = tree;
    expected.get("dwcan_1").get("baud_rate") = "500000";
    expected.get("lin_1").get("master_slave_interval_settings").get("bit_delay") = 5ul;
    // A reference into expected, so the assignments below change the tree that is encoded.
    value& steps = expected.get("kline_2");
    // Fast Init cuts the count from 5 to 2. Step 0 goes from 7 ms, k 1, l 0 to 50 ms, k 0, l 0,
    // and step 1 to 50 ms, k 1, l 1. That changes two times, one k and one l.
    steps.get("init_step_count") = 2ul;
    steps.get("init_table").get_array()[0] =
        value(value::object_t{{"time_ms", value(50ul)}, {"k", value(0ul)}, {"l", value(0ul)}});
    steps.get("init_table").get_array()[1] =
        value(value::object_t{{"time_ms", value(50ul)}, {"k", value(1ul)}, {"l", value(1ul)}});
    auto const wanted = encode(expected);

    auto const written = sims[A]->state().settingsBlock;
    // The comparison loop indexes all three blocks by one size, so a block of another length has
    // to stop the test here.
    ASSERT_EQ(written.size(), initial.size());
    std::vector<std::size_t> changed, expected_changed;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != initial[i])
            changed.push_back(i);
        if (wanted[i] != initial[i])
            expected_changed.push_back(i);
    }
    // The baud rate's code, the delay's bits, the step count, two times and
    // one step's two levels.
    EXPECT_EQ(expected_changed.size(), 7u);
    EXPECT_EQ(changed, expected_changed);
    EXPECT_EQ(written, wanted);
}

// The ONYX 2 tree the settings tests start from: every network enabled,
// DW CAN 01 timed by its baud rate.
value start_tree(served::onyx2_blocks const& blocks, std::size_t size) {
    value tree = blocks.decode(std::vector<std::uint8_t>(size, 0));
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        tree.get(key) = 0xfffful;
    tree.get("dwcan_1").get("timing_mode") = "Baud Rate";
    tree.get("dwcan_1").get("baud_rate") = "250000";
    tree.get("lin_1").get("baud_rate") = "9600";
    tree.get("lin_1").get("spbrg") = 1040ul;
    return tree;
}

// Passes a null setting on as null, so that a caller can assert on the result. The cast itself is
// unchecked: use it for settings whose widget is a combo box.
QComboBox* combo_of(qor::pd::generic_setting* s) {
    return s ? static_cast<QComboBox*>(s->get_widget()) : nullptr;
}

// A read, a write and a restore of defaults, each while the device holds its
// answer: no editor takes input meanwhile (a step of the user's changes
// nothing), the tree takes what the device then holds, and the editors take
// input again once the result has been handled.
TEST_F(served_network_pages, no_edit_is_taken_while_a_settings_task_runs) {
    // The device holds a read's answer until the edit is made.
    qorzen::sim::SettingsReadWait patient{std::chrono::milliseconds(20000)};
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    value tree = start_tree(blocks, serializer->get_size());
    auto const initial = encode(tree);
    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    auto* root = onyx2_networks::last;
    view->set_current_view("LIN 01");
    auto* bits = dynamic_cast<qor::pd::spin_box_setting<unsigned char>*>(
        root->get("LIN 01")->get("Master Slave Interval Bits"));
    ASSERT_NE(bits, nullptr);
    // Points at the tree the editors work on, so it shows edits and task results without being
    // fetched again.
    auto* cached = settings_of(A)->get();
    // Reads the tree anew at each call and returns a copy, so a value kept from an earlier call
    // can be compared with a later one.
    auto const delay = [&] {
        return cached->get("lin_1").get("master_slave_interval_settings").get("bit_delay");
    };
    view->set_current_view("DW CAN 01");
    auto* baud = combo_of(root->get("DW CAN 01")->get("Baud Rate"));
    ASSERT_NE(baud, nullptr);

    // One row for each task, run in this order on the same device, each starting from what the
    // last one left. The write stores the 500000 chosen in the combo box. The read fetches 125000,
    // put into the device behind the window's back. The defaults row also picks 500000 first, but
    // must end at 250000.
    struct step {
        char const* name;
        void (qor::pd::device_view::*start)();
        bool read;
        char const* device_baud; // the DW CAN baud rate the device then holds
    } const steps[] = {
        {"write", &qor::pd::device_view::write_settings, false, "500000"},
        {"read", &qor::pd::device_view::read_settings, true, "125000"},
        {"defaults", &qor::pd::device_view::write_default_settings, false, "250000"},
    };
    // Each task reads the block back: it is caught there.
    qorzen::sim::ReadGate gate(*sims[A]);
    // Counts the held reads over all rounds and is not reset: the three rounds wait for 1, 2 and
    // 3.
    std::size_t held = 0;
    for (auto const& s : steps) {
        SCOPED_TRACE(s.name);
        // A read needs something new on the device, so the block is changed there directly. The
        // other tasks start from an edit in the window.
        if (s.read) {
            value changed = blocks.decode(sims[A]->state().settingsBlock);
            changed.get("dwcan_1").get("baud_rate") = "125000";
            sims[A]->configure([&](auto& state) { state.settingsBlock = encode(changed); });
        } else {
            baud->setCurrentIndex(baud->findText("500000"));
        }
        // The gate closes before the task starts; otherwise the read-back could finish before the
        // disabled editors are checked.
        gate.hold();
        (view->*s.start)();
        // Once this returns, the task is known to be waiting for its answer, so the checks below
        // run in the middle of it.
        ASSERT_TRUE(gate.waitHeld(++held, std::chrono::seconds(20)));
        EXPECT_FALSE(bits->spin->isEnabled());
        EXPECT_FALSE(baud->isEnabled());
        auto const before = delay();
        // Sends a key event where other steps call stepBy, because it is input events that Qt's
        // disabled widgets ignore.
        QTest::keyClick(bits->spin, Qt::Key_Up);
        EXPECT_EQ(delay(), before) << "a disabled editor takes no step";
        // Has to come before the wait: the operation cannot end while its answer is held.
        gate.release();
        ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));
        EXPECT_TRUE(bits->spin->isEnabled()) << "the editors take input again";
        EXPECT_TRUE(baud->isEnabled());
        // From here the cached tree, the combo box and the device's block are compared with one
        // another, for the baud rate and for the delay.
        EXPECT_EQ(cached->get("dwcan_1").get("baud_rate"), value(s.device_baud));
        EXPECT_EQ(baud->currentText().toStdString(), s.device_baud);
        value const held_tree = blocks.decode(sims[A]->state().settingsBlock);
        EXPECT_EQ(held_tree.get("dwcan_1").get("baud_rate"), value(s.device_baud));
        EXPECT_EQ(held_tree.get("lin_1").get("master_slave_interval_settings").get("bit_delay"),
                  delay());
    }
    // An edit made once the task has been handled: the next write sends it.
    bits->spin->stepBy(1);
    // Taken before the write, so the device is compared with the edit itself and not with what the
    // tree holds after the task.
    auto const edited = delay();
    view->write_settings();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));
    EXPECT_EQ(blocks.decode(sims[A]->state().settingsBlock)
                  .get("lin_1")
                  .get("master_slave_interval_settings")
                  .get("bit_delay"),
              edited);
}

// Files written by hand and by other devices: a value no field can store is
// refused by name and changes nothing; a baud rate spelt as a number is its
// name; a code without a name goes from one device through a file to another.
TEST_F(served_network_pages, imports_store_what_the_device_takes_or_nothing) {
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    constexpr char const* B = "O23434";
    value tree = start_tree(blocks, serializer->get_size());
    // Stored as a number, since there is no name to store. The encoding, the exported file and B's
    // tree all have to carry it as it is.
    tree.get("dwcan_1").get("baud_rate") = 15ul; // no baud rate has code 15
    auto const unnamed = encode(tree);
    add_served(A, unnamed);
    add_served(B, encode(start_tree(blocks, serializer->get_size())));
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();
    auto* a = connect_described(text(A));
    ASSERT_NE(a, nullptr);
    // last is the root of the device connected most recently, A at this point. It is fetched again
    // once B is connected.
    auto* root = onyx2_networks::last;
    a->set_current_view("DW CAN 01");
    // A code without a name leaves the combo box with no choice, rather than on some offered rate.
    EXPECT_EQ(combo_of(root->get("DW CAN 01")->get("Baud Rate"))->currentIndex(), -1);
    // Stands in for the user at dialogs: paths holds the file to pick, and messages collects the
    // texts shown. Both are set anew before each import.
    modal_answerer answers;
    QString const file = home.path() + "/a.yml";
    answers.paths = {file};
    a->export_settings();
    ASSERT_TRUE(QFile::exists(file));

    auto* b = connect_described(text(B));
    ASSERT_NE(b, nullptr);
    root = onyx2_networks::last;
    auto* cached = settings_of(B)->get();
    QString const bad = home.path() + "/bad.yml";
    struct refused {
        char const* text;
        char const* message;
    } const refusals[] = {
        {"ain_sample_period: 7\ndwcan_1: {baud_rate: abc}\n",
         "Failed to import settings: dwcan_1.baud_rate cannot hold \"abc\""},
        {"lin_1: {baud_rate: fast}\n",
         "Failed to import settings: lin_1.baud_rate cannot hold \"fast\""},
        {"dwcan_1: {baud_rate: 300}\n",
         "Failed to import settings: dwcan_1.baud_rate cannot hold \"300\""},
    };
    value const before = *cached;
    for (auto const& r : refusals) {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(r.text);
        out.close();
        answers.messages.clear();
        answers.paths = {bad};
        b->import_settings();
        // Exactly one message is expected, naming the full path of the field and the text it could
        // not hold.
        EXPECT_EQ(answers.messages, QStringList({r.message})) << r.text;
        EXPECT_TRUE(*cached == before) << r.text;
    }

    b->set_current_view("LIN 01");
    auto* lin_baud = combo_of(root->get("LIN 01")->get("Baud Rate"));
    ASSERT_NE(lin_baud, nullptr);
    // The first file quotes the rate, so YAML reads a string; the second gives a bare number. Both
    // must end up stored as the rate's name, a string, and the open page must show it.
    for (char const* text : {"lin_1: {baud_rate: '19200'}\n", "lin_1: {baud_rate: 10400}\n"}) {
        QFile out(bad);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        out.close();
        answers.messages.clear();
        answers.paths = {bad};
        b->import_settings();
        EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
        value const& stored = cached->get("lin_1").get("baud_rate");
        EXPECT_TRUE(stored.is_string()) << text;
        EXPECT_EQ(lin_baud->currentText().toStdString(), stored.conv<std::string>()) << text;
    }
    // The files are imported in order, so the second one's rate is left showing.
    EXPECT_EQ(lin_baud->currentText(), "10400");

    answers.messages.clear();
    answers.paths = {file};
    b->import_settings();
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
    // The code crosses over as the number 15, and B's page shows no choice for it, just as A's
    // did.
    EXPECT_EQ(cached->get("dwcan_1").get("baud_rate"), value(15ul));
    b->set_current_view("DW CAN 01");
    EXPECT_EQ(combo_of(root->get("DW CAN 01")->get("Baud Rate"))->currentIndex(), -1);
    b->write_settings();
    ASSERT_TRUE(wait_until([b] { return !b->operation_running(); }));
    // B holds what A's file holds, the code without a name included.
    auto exported = qor::pd::read_settings_file(file.toStdString());
    ASSERT_TRUE(exported);
    // Fits the values read from the file to the layout in place, so that they take the same form
    // as the tree built from the block below. A false result means that nothing was refused.
    ASSERT_FALSE(qor::core::fit_file_values(*serializer->layout(), *cached, *exported));
    auto held = sims[B]->state().settingsBlock;
    // Built from B's actual bytes and not from its cached tree, so the comparison covers the write
    // as well as the import.
    value const held_file =
        qor::core::file_tree(*serializer->layout(), blocks.decode(held), held.data(), held.size());
    EXPECT_EQ(held_file.get("dwcan_1").get("baud_rate"), value(15ul));
    EXPECT_TRUE(held_file == *exported);
}

} // namespace
