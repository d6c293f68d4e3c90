// The firmware page of a fake device connected through the main window,
// against packages in a local store of the test's own.
#include "core/device/components/software_variant_selector.h"
#include "core/firmware/fw_bin.h"
#include "core/firmware/fw_source.h"
#include "core/utils.h"
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_page.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/widgets/combo_box.h"
#include "sim/extract_file.h"
#include "sim/fw_bin_writer.h"
#include "sim/gui/modal_answerer.h"
#include "sim/temp_dir.h"
#include "tests/gui/host_doubles.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/stall_probe.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/firmware_sandbox.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;
using qor::core::chip_info;
using qor::core::fw_version;
using qor::pd::fw_page;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;

// Only these three fields are set and the rest keep their defaults. The image name ties a chip to
// a package: the page fills a chip's Selected cell from the package image stored under the same
// name.
chip_info chip(char const* name, char const* image, fw_version version) {
    chip_info c;
    c.name = name;
    c.image_name = image;
    c.version = version;
    return c;
}

// A variant component that records what the page asks of it. Setting a variant leaves the current
// one alone, so a test can tell what the page requested from what the device reports.
class selector : public qor::core::software_variant_selector {
public:
    std::map<std::string, unsigned> const& get_variants() override { return variants; }
    // The device goes on reporting its own variant until it is flashed.
    void set_variant(unsigned v) override { sets.push_back(v); }
    unsigned current_variant() override { return present; }

    // Ordered by label, so a page that lists every variant is expected to show them in label
    // order.
    std::map<std::string, unsigned> variants;
    unsigned present = 0;
    // Each call in order, repeats included, so that a test can require exactly one set and not
    // merely the right last value.
    std::vector<unsigned> sets;
};

// An accessory flasher that accepts each image and keeps it with the index it was meant for. It
// reports success without ever calling the status callback.
class accessory : public qor::core::accessory_flasher {
public:
    bool flash(unsigned index, std::vector<std::uint8_t> const& image,
               qor::core::status_callback) override {
        flashed.emplace_back(index, image);
        return true;
    }
    bool ok() override { return true; }
    // The text is made from the index, so a version label reading "v4" proves that the page asked
    // about accessory 4.
    std::string get_version(unsigned index) override { return "v" + std::to_string(index); }
    std::unordered_map<unsigned, accessory_info> const& get_info() override { return info; }
    bool version_mismatch() override { return false; }

    // Keyed by the index that the page hands back to flash and get_version. The fixture replaces
    // it with the accessories of the kind under test.
    std::unordered_map<unsigned, accessory_info> info{{4, {100, "PHY"}}};
    std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> flashed;
};

// What a test device carries besides its updater.
struct extras {
    // The code decides how the page treats variants: with 27 they are filtered by the chosen
    // package's images, with 1 all of them are listed.
    unsigned code = 1;
    // Must equal the file name of a stored package, without ".bin", for the page to list that
    // package.
    char const* dist_id = "onyx3";
    bool with_selector = false;
    bool with_accessory = false;
    std::unordered_map<unsigned, qor::core::accessory_flasher::accessory_info> accessories{
        {4, {100, "PHY"}}};
};

// Connects one fake device through the real window. A test first fills kind, chips,
// variant_template and the store, then calls connect(), because the discovery callback reads those
// members at the moment it runs. What the page did is then read from parts, variants and flasher.
class firmware_page : public fake::window_test {
protected:
    void SetUp() override {
        window_test::SetUp();
        // Done here as well as in TearDown, so a test starts with a clean store whatever ran
        // before it.
        firmware_sandbox::reset();
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        // The callback captures the fixture and builds a new device at each discovery, so a test
        // that loops over cases can change the members and connect again.
        qor::pd::main_window::set_discovery([this](qor::core::event_manager*, qor::core::fw_bin*) {
            std::vector<std::unique_ptr<qor::core::device>> found;
            auto device = make_device({.code = kind.code,
                                       .name = "Zentra ONYX 3",
                                       .fw_dist_id = kind.dist_id,
                                       .with_updater = true},
                                      &parts);
            // A copy: changing the fixture's chips later does not reach this device. A test that
            // wants other versions after a flash changes parts.update->chips instead.
            parts.update->chips = chips;
            if (kind.with_selector) {
                // The plain pointer stays in the fixture so that tests can read the recorded sets.
                // Each discovery with a selector replaces it, so a value read before connect()
                // belongs to an earlier device.
                variants = new selector;
                variants->variants = variant_template.variants;
                variants->present = variant_template.present;
                device->add_component(variants);
            }
            if (kind.with_accessory) {
                flasher = new accessory;
                flasher->info = kind.accessories;
                device->add_component(flasher);
            }
            found.push_back(std::move(device));
            return found;
        });
    }
    void TearDown() override {
        window_test::TearDown();
        // Takes back the bundle that a test may have installed. Left in place it would lock the
        // pages of the following tests to its version.
        qor::pd::application::set_fw_bin(nullptr);
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        firmware_sandbox::reset();
    }

    // Replaces the window and forgets the devices, so the next connect() starts from discovery.
    // Page pointers taken before this call are dead afterwards, and device must be set again by
    // connect().
    void fresh_window() {
        window.reset();
        // Objects given to deleteLater go only when such an event is delivered. It is sent by hand
        // here because no event loop runs between the old window and the new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qor::pd::application::devices().clear();
        window = std::make_unique<qor::pd::main_window>();
        qor::pd::application::get_instance()->set_window(window.get());
    }
    // Finds and connects the device; its view's firmware page.
    fw_page* connect() {
        // Discovery must run before the selection, since it puts the device in the window's list.
        // The text selected is the device's name followed by its serial number, and the same text
        // looks the device up afterwards.
        window->refresh_devices();
        QString const text = "Zentra ONYX 3 GS0001";
        window->get_device_selector()->setCurrentText(text);
        window->connect_device(text);
        finish_connect();
        device = window->get_device(text);
        // Each stage may yield null, and the result is then null instead of a crash. Callers
        // therefore check the page before they use it.
        auto* view = device ? qor::pd::view_of(device) : nullptr;
        auto* page = view ? view->get_fw_page() : nullptr;
        if (page)
            settle(page);
        return page;
    }
    // Waits for the chip table of the version shown to arrive.
    static void settle(fw_page const* page) {
        // Runs the event loop while it waits, which lets the finished read reach the page. After
        // 60 seconds the expectation fails, but the test goes on.
        EXPECT_TRUE(QTest::qWaitFor([page] { return !page->reading_chips(); }, 60000));
    }
    // Shows `version` in the page's list, then waits for its chip table.
    static void pick(fw_page* page, QString const& version) {
        // Choosing the version that is already shown changes nothing in the combo, so a test that
        // needs a load must pick a different one.
        page->firmware_combo()->setCurrentText(version);
        settle(page);
    }
    static void store(fw_version version, char const* id,
                      std::vector<std::pair<std::string, fw_version>> const& images) {
        extract_file file(version);
        for (auto const& [image, v] : images)
            file.chip(image, v, {1, 2, 3});
        // An ASSERT in a helper returns from the helper only. A failed write is reported, and the
        // calling test still continues.
        ASSERT_TRUE(file.write(firmware_sandbox::user_store() / version.to_string() /
                               (std::string(id) + ".bin")));
    }
    // A package of one image of `size` zero bytes, which the file system
    // keeps as a hole: as long to read as a real one, quick to make.
    static void store_large(fw_version version, std::string const& image, fw_version chip,
                            std::uint32_t size) {
        // The record announces `size` bytes but carries none, so these bytes are just the header
        // and the record's head. The body is added at the end by growing the file.
        auto head =
            extract_file(version).record(qor::core::hash_djb2(image), chip, size, {}).bytes();
        // Bytes 4 to 7 hold the checksum, which is computed with that field as zero. It is cleared
        // first because the writer has already put in the value for a package without the body.
        std::fill(head.begin() + 4, head.begin() + 8, 0);
        // The checksum must cover the whole file, so it starts with the head and is carried on
        // over the zeros that follow.
        uLong crc = ::crc32(0L, head.data(), static_cast<uInt>(head.size()));
        std::vector<std::uint8_t> const zeros(1 << 20, 0);
        // Feeds the body in blocks of 1 MiB without ever holding it whole. 256 MiB takes 256
        // passes, and the min cuts the last block short when the size is not a multiple of 1 MiB.
        for (std::uint32_t done = 0; done < size; done += zeros.size())
            crc = ::crc32(crc, zeros.data(),
                          static_cast<uInt>(std::min<std::uint32_t>(zeros.size(), size - done)));
        // Stored lowest byte first: a checksum of 0x11223344 becomes the bytes 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            head[4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
        fs::path const path = firmware_sandbox::user_store() / version.to_string() / "onyx3.bin";
        ASSERT_TRUE(extract_file::write(path, head));
        // Growing a file this way fills the new part with zeros, the same bytes the checksum was
        // carried over.
        fs::resize_file(path, head.size() + size);
    }
    // "Chip|Current|Selected|red" per row.
    static QStringList rows(fw_page const& page) {
        QStringList out;
        auto* t = page.chip_table();
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 3; ++c)
                cells << t->item(r, c)->text();
            // Red marks a chip whose version differs from the package's, or whose image the
            // package lacks.
            bool const red = t->item(r, 0)->foreground() == QBrush(Qt::red);
            // The first and the last column must agree, so one flag per row is enough for the
            // returned text.
            EXPECT_EQ(t->item(r, 2)->foreground() == QBrush(Qt::red), red);
            // An empty Selected cell still leaves its separator: a chip at 2.5 without an image
            // reads "Main|2.5|" and, with the mark added, "Main|2.5||red".
            out << cells.join('|') + (red ? "|red" : "");
        }
        return out;
    }
    static QStringList items(QComboBox const* combo) {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    // Set this before connect(); the values go into the device when it is discovered.
    extras kind;
    std::vector<chip_info> chips;
    // Kept apart from the selector because that object does not exist until discovery makes it.
    // Its values are copied into each new one.
    struct {
        std::map<std::string, unsigned> variants;
        unsigned present = 0;
    } variant_template;
    // Filled by make_device. Its update member is the fake updater, where tests read what was
    // flashed.
    fake::parts parts;
    // Stays null unless the kind asks for a selector and a device has been discovered.
    selector* variants = nullptr;
    accessory* flasher = nullptr;
    qor::core::device* device = nullptr;
};

// Checks the table's rows and the Flash button against what the store holds. Flash needs a package
// and at least one chip in the table.
TEST_F(firmware_page, chips_against_the_chosen_package) {
    struct table_case {
        char const* name;
        std::vector<chip_info> chips;
        bool with_package;
        QStringList rows;
        bool flash_enabled;
    };
    // One chip for each outcome: Main matches, Radio has a third version number, Linux Flash is
    // left out of the table, and Core has no image in the package.
    std::vector<chip_info> const four = {
        chip("Main", "main_kxf", {2, 5}),
        chip("Radio", "radio_kxf", {2, 5, 1}),
        chip("Linux Flash", "linux_kxf", {1, 0}),
        chip("Core", "core_kxf", {1, 2, 0, 5}),
    };
    // Selected versions show two numbers. The package stores Radio as 2.5.1, the cell reads 2.5,
    // and as the device reports 2.5.1 the row is red although the stored number is the same.
    // Without a package each Selected cell is empty and each row red.
    table_case const cases[] = {
        {"two numbers selected, an image missing",
         four,
         true,
         {"Main|2.5|2.5", "Radio|2.5.1|2.5|red", "Core|1.2.5||red"},
         true},
        {"no package",
         four,
         false,
         {"Main|2.5||red", "Radio|2.5.1||red", "Core|1.2.5||red"},
         false},
        {"only the Linux system", {chip("Linux Flash", "linux_kxf", {1, 0})}, true, {}, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a window, so the package of the case before has to be removed by
        // hand.
        firmware_sandbox::reset();
        if (c.with_package)
            store({3, 0}, "onyx3",
                  {{"main_kxf", {2, 5}}, {"radio_kxf", {2, 5, 1}}, {"linux_kxf", {1, 0}}});
        // Another kind's package never shows.
        store({4, 0}, "velpell3", {{"main_kxf", {2, 5}}});
        chips = c.chips;
        // In place before connect(), so that a box raised while connecting is recorded too.
        modal_answerer answers;
        auto* page = connect();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(items(page->firmware_combo()),
                  c.with_package ? QStringList{"3.0.0.0"} : QStringList{});
        EXPECT_EQ(rows(*page), c.rows);
        EXPECT_EQ(page->chip_table()->horizontalHeaderItem(2)->text(), "Selected");
        EXPECT_EQ(page->flash_button()->isEnabled(), c.flash_enabled);
        EXPECT_TRUE(answers.messages.isEmpty());
        // Drops the device as well, so that the next case is discovered with its own chips.
        fresh_window();
    }
}

// A refresh reads the store again. The chosen version must survive it by its text, not by its
// position or by being the newest.
TEST_F(firmware_page, a_refresh_keeps_the_chosen_version_while_it_is_listed) {
    store({3, 0}, "onyx3", {{"main_kxf", {3, 0}}});
    store({2, 0}, "onyx3", {{"main_kxf", {2, 0}}});
    chips = {chip("Main", "main_kxf", {2, 0})};
    modal_answerer answers;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    // Newest first, and the first entry is the one shown on connect.
    EXPECT_EQ(items(page->firmware_combo()), QStringList({"3.0.0.0", "2.0.0.0"}));
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    pick(page, "2.0.0.0");
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|2.0"});
    EXPECT_EQ(page->chosen_firmware()->get_version().to_string(), "2.0.0.0");

    store({2, 5}, "onyx3", {{"main_kxf", {2, 5}}});
    page->refresh_fw_info();
    settle(page);
    EXPECT_EQ(page->firmware_combo()->currentText(), "2.0.0.0");
    EXPECT_EQ(items(page->firmware_combo()), QStringList({"3.0.0.0", "2.5.0.0", "2.0.0.0"}));

    // With the chosen version gone, the next refresh has nothing to keep and falls back to the top
    // of the list.
    fs::remove_all(firmware_sandbox::user_store() / "2.0.0.0");
    page->refresh_fw_info();
    settle(page);
    EXPECT_EQ(page->firmware_combo()->currentText(), "3.0.0.0") << "the newest instead";
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    EXPECT_TRUE(answers.messages.isEmpty());
}

// Flash takes only the package the combo shows: a version that does not load
// is reported once and the combo goes back to the package in use; with none
// in use (or that one no longer listed) nothing is chosen and Flash is off.
TEST_F(firmware_page, flash_takes_only_the_version_shown) {
    // This package loads; the next one is newer and does not, so the page opens on the one that
    // fails.
    store({3, 0}, "onyx3", {{"main_kxf", {3, 0}}});
    // Listed by its header, but without a single image.
    ASSERT_TRUE(
        extract_file({3, 1}).write(firmware_sandbox::user_store() / "3.1.0.0" / "onyx3.bin"));
    chips = {chip("Main", "main_kxf", {2, 0})};
    modal_answerer answers;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    QString const failed = "Failed to get firmware extract for version 3.1.0.0";
    EXPECT_EQ(answers.messages, QStringList{failed});
    EXPECT_EQ(page->firmware_combo()->currentText(), "3.1.0.0");
    EXPECT_EQ(page->chosen_firmware(), nullptr);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0||red"});
    EXPECT_FALSE(page->flash_button()->isEnabled());

    pick(page, "3.0.0.0");
    pick(page, "3.1.0.0");
    EXPECT_EQ(answers.messages, QStringList({failed, failed}));
    EXPECT_EQ(page->firmware_combo()->currentText(), "3.0.0.0") << "back to the package in use";
    ASSERT_NE(page->chosen_firmware(), nullptr);
    EXPECT_EQ(page->chosen_firmware()->get_version().to_string(), "3.0.0.0");
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    page->flash_button()->click();
    // The window is disabled while the flash runs, so its being enabled again is the sign that the
    // flash has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
    EXPECT_EQ(parts.update->flashed, "3.0.0.0");

    // The rebuilt page shows the package in use until it leaves the store.
    page = qor::pd::view_of(device)->get_fw_page();
    // The flash replaced the view's page, so the pointer from before it must not be used again.
    ASSERT_NE(page, nullptr);
    pick(page, "3.0.0.0");
    ASSERT_NE(page->chosen_firmware(), nullptr);
    // Drops the boxes raised so far, so that the check after the refresh counts only the refresh's
    // own.
    answers.messages.clear();
    fs::remove_all(firmware_sandbox::user_store() / "3.0.0.0");
    page->refresh_fw_info();
    settle(page);
    EXPECT_EQ(answers.messages, QStringList{failed}) << "once a refresh";
    EXPECT_EQ(page->firmware_combo()->currentText(), "3.1.0.0");
    EXPECT_EQ(page->chosen_firmware(), nullptr);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0||red"});
    EXPECT_FALSE(page->flash_button()->isEnabled());
}

// However the page is driven, each action loads the package shown once at
// most, so it raises one box at most, and sets the device's variant once,
// to the one shown (never when none is listed).
TEST_F(firmware_page, one_action_one_load_and_one_variant_set) {
    // Drives one page through a sequence of actions, once for a gateway and once for another kind,
    // and counts boxes and variant sets after each. The order of the steps matters, since each
    // starts from the state the one before it left.
    variant_template.variants = {
        {"WIL 1.1", 0x0101000C}, {"WIL 2.0", 0x02000058}, {"WIL 3.3", 0x0303001B}};
    variant_template.present = 0x02000058;
    bool first = true;
    for (auto const& [code, dist_id] : {std::pair{27u, "velbms"}, std::pair{1u, "onyx3"}}) {
        SCOPED_TRACE(dist_id);
        if (!first)
            fresh_window();
        first = false;
        // Still points at the device of the previous pass. The step loop reads it before connect()
        // has made a new one, so it must be null by then.
        variants = nullptr;
        firmware_sandbox::reset();
        store({3, 0}, dist_id,
              {{"vel_bms_mchip_WIL_2_0_kxf", {2, 0}}, {"vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3}}});
        ASSERT_TRUE(extract_file({3, 1}).write(firmware_sandbox::user_store() / "3.1.0.0" /
                                               (std::string(dist_id) + ".bin")));
        // The members not named here, the accessories among them, go back to their defaults.
        kind = {code, dist_id, true, false};
        chips = {chip("Gateway", "vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3})};
        modal_answerer answers;
        fw_page* page = nullptr;
        auto shows = [&](QString const& text) {
            // The page is captured by reference because it is still null when the steps are built
            // and the first step assigns it. The text is copied, since the caller's temporary is
            // gone before the step runs.
            return [&page, text] {
                pick(page, text);
            };
        };
        // Imported while the version shown does not load: only the import's
        // package is loaded, and no box speaks of the version shown before.
        qor::testing::temp_dir dir("pd-page-import");
        // Older than both stored packages, so it is shown because it was imported and not because
        // it is newest. It has no image for WIL 2.0, the variant the device reports, so a gateway
        // cannot list that one after the import.
        ASSERT_TRUE(extract_file({2, 9})
                        .chip("vel_bms_mchip_WIL_1_1_kxf", {1, 1}, {7})
                        .chip("vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3}, {7})
                        .write(dir / (std::string(dist_id) + ".bin")));
        auto import = [&] {
            // The path the file dialog will return; it must be set before the click that opens the
            // dialog.
            answers.paths = {
                QString::fromStdString((dir / (std::string(dist_id) + ".bin")).string())};
            for (auto* b : page->findChildren<QPushButton*>())
                if (b->text() == "Import Firmware")
                    b->click();
            settle(page);
            EXPECT_EQ(page->firmware_combo()->currentText(), "2.9.0.0");
            // Inside a lambda this leaves the lambda only, and the step loop carries on with its
            // own checks.
            ASSERT_NE(page->chosen_firmware(), nullptr);
            EXPECT_EQ(page->chosen_firmware()->get_version().to_string(), "2.9.0.0");
        };
        struct step {
            char const* name;
            std::function<void()> act;
            int boxes;
        } const steps[] = {
            {"connect", [&] { page = connect(); }, 1},
            {"import over a version that does not load", import, 0},
            {"pick a variant", [&] { page->variant_combo()->setCurrentText("WIL 1.1"); }, 0},
            {"pick a version that loads", shows("3.0.0.0"), 0},
            {"pick one that does not", shows("3.1.0.0"), 1},
            {"refresh",
             [&] {
                 page->refresh_fw_info();
                 settle(page);
             },
             0},
            {"show the page",
             [&] {
                 page->update();
                 settle(page);
             },
             0},
            {"pick another variant", [&] { page->variant_combo()->setCurrentText("WIL 3.3"); }, 0},
        };
        for (auto const& s : steps) {
            SCOPED_TRACE(s.name);
            // Null during the first step, because connect() is what creates the selector. Clearing
            // before each later step makes the count belong to that step alone.
            if (variants)
                variants->sets.clear();
            answers.messages.clear();
            s.act();
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(answers.messages.size(), s.boxes);
            // Looks up the number of the variant shown. An empty combo gives an empty text, which
            // the map does not hold.
            auto const shown =
                variants->variants.find(page->variant_combo()->currentText().toStdString());
            if (shown == variants->variants.end()) {
                EXPECT_TRUE(variants->sets.empty());
            } else {
                // Compares the whole list, so a repeated set fails too: with WIL 3.3 shown it must
                // be exactly one entry, 0x0303001B.
                EXPECT_EQ(variants->sets, std::vector<unsigned>{shown->second});
            }
        }
        EXPECT_EQ(page->firmware_combo()->currentText(), "3.0.0.0");
        EXPECT_EQ(page->variant_combo()->currentText(), "WIL 3.3");
    }
}

// Imports a package from outside the store and expects the page to list and select it.
TEST_F(firmware_page, an_import_shows_the_imported_version) {
    store({2, 0}, "onyx3", {{"main_kxf", {2, 0}}});
    chips = {chip("Main", "main_kxf", {2, 0})};
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    qor::testing::temp_dir dir("pd-page-import");
    ASSERT_TRUE(extract_file({1, 4}).chip("main_kxf", {1, 4}, {9}).write(dir / "onyx3.bin"));
    modal_answerer answers;
    answers.paths = {QString::fromStdString((dir / "onyx3.bin").string())};
    QPushButton* import = nullptr;
    // The page offers no accessor for this button, so it is found by its text.
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Import Firmware")
            import = b;
    // Checked before the first click, as the pointer stays null when no button has that text.
    ASSERT_NE(import, nullptr);
    import->click();
    settle(page);
    EXPECT_EQ(answers.file_dialogs, 1);
    EXPECT_EQ(items(page->firmware_combo()), QStringList({"2.0.0.0", "1.4.0.0"}));
    EXPECT_EQ(page->firmware_combo()->currentText(), "1.4.0.0");
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|1.4|red"});
    EXPECT_TRUE(answers.messages.isEmpty());

    // Cancelled: nothing changes.
    import->click();
    // One path was supplied and the first import used it, so this dialog returns none.
    EXPECT_EQ(answers.file_dialogs, 2);
    EXPECT_EQ(page->firmware_combo()->currentText(), "1.4.0.0");
}

// A label's or a button's text, "widget" for another widget, empty for
// nothing.
QString text_of(QWidget const* w) {
    // A null widget is allowed: both casts then give null and the last line returns the empty
    // text.
    if (auto* l = qobject_cast<QLabel const*>(w))
        return l->text();
    if (auto* b = qobject_cast<QPushButton const*>(w))
        return b->text();
    return w ? QString("widget") : QString();
}

// What sits in the firmware group's grid.
QString text_at(fw_page const& page, int row, int column) {
    // Takes the first group box found, which is the firmware group even when an accessory group
    // follows. An empty cell has no item and gives an empty text, so tests can also check that a
    // place is unused.
    auto* box = page.findChild<QGroupBox*>();
    auto* item =
        box ? static_cast<QGridLayout*>(box->layout())->itemAtPosition(row, column) : nullptr;
    return text_of(item ? item->widget() : nullptr);
}

// The choices over the table, in their row's order.
QStringList choices(fw_page const& page) {
    // The choices share one cell of the grid: its widget carries a layout of its own, and that
    // layout is walked here. If any part of the chain is missing the list comes back empty.
    auto* box = page.findChild<QGroupBox*>();
    auto* item = box ? static_cast<QGridLayout*>(box->layout())->itemAtPosition(0, 0) : nullptr;
    QLayout* row = item && item->widget() ? item->widget()->layout() : nullptr;
    QStringList out;
    for (int i = 0; row && i < row->count(); ++i)
        out << text_of(row->itemAt(i)->widget());
    return out;
}

// The arrangement with no bundle installed. Import and Manage are both offered, and Flash sits to
// the right of Manage.
TEST_F(firmware_page, layout_when_not_locked) {
    kind.with_selector = true;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    auto* box = page->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), "Firmware");
    auto* grid = static_cast<QGridLayout*>(box->layout());
    // Shadows the helper of the same name to spare the page argument. The leading :: reaches the
    // helper, since the plain name would mean this lambda.
    auto text_at = [page](int row, int column) {
        return ::text_at(*page, row, column);
    };
    EXPECT_EQ(choices(*page), QStringList({"Currently selected: ", "widget",
                                           "Firmware Variant: ", "widget", "Import Firmware"}));
    EXPECT_EQ(text_at(4, 0), "Manage firmware");
    EXPECT_EQ(text_at(4, 1), "Flash firmware");
    EXPECT_EQ(grid->itemAtPosition(1, 0)->widget(), page->chip_table());
    EXPECT_STREQ(page->display_name(), "Firmware");
}

// Locked to a bundle: its version is the only entry, there is nothing to
// import or manage, the table compares with the bundle and Flash hands it
// over; a VEL-wBMS gateway lists no variants.
TEST_F(firmware_page, locked_to_a_bundle) {
    qor::testing::temp_dir dir("pd-page-bundle");
    // The two named fields give the bundle's Main image version 3.1, which the table check further
    // down compares with the device's chip.
    ASSERT_TRUE(qorzen::sim::FWBinWriter("6.1.0.2")
                    .version("VELLark_SW_Version_Major", "VELLark_SW_Version_Minor", 3, 1)
                    .signature()
                    .write(dir / "FW.bin"));
    auto bundle = std::make_shared<qor::core::fw_bin>();
    ASSERT_TRUE(bundle->load((dir / "FW.bin").string()));
    // Must come before connect(), because the page is built for the bundle from the start.
    qor::pd::application::set_fw_bin(bundle);
    // The local store's packages are not offered.
    store({7, 0}, "velbms",
          {{"VELLark_SW_bin", {2, 0}}, {"vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3}}});
    kind = {27, "velbms", true, false};
    variant_template.variants = {{"WIL 3.3", 0x0303001B}};
    chips = {chip("Main", "VELLark_SW_bin", {3, 1}), chip("Radio", "radio_kxf", {1, 0})};
    modal_answerer answers;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(items(page->firmware_combo()), QStringList{"6.1.0.2"});
    // Main shows the bundle's 3.1 and not the 2.0 that the stored package has under the same image
    // name. Radio has no image in the bundle, so its cell is empty and the row is red.
    EXPECT_EQ(rows(*page), QStringList({"Main|3.1|3.1", "Radio|1.0||red"}));
    EXPECT_EQ(choices(*page),
              QStringList({"Currently selected: ", "widget", "Firmware Variant: ", "widget"}));
    // With Manage gone, Flash moves into the first column and the second stays empty.
    EXPECT_EQ(text_at(*page, 4, 0), "Flash firmware");
    EXPECT_EQ(text_at(*page, 4, 1), "");
    QStringList buttons;
    for (auto* b : page->findChildren<QPushButton*>())
        buttons << b->text();
    EXPECT_EQ(buttons, QStringList{"Flash firmware"});
    ASSERT_NE(page->variant_combo(), nullptr);
    // The combo is still there but empty, although the device has a variant, and so the page sets
    // none.
    EXPECT_EQ(page->variant_combo()->count(), 0);
    EXPECT_TRUE(variants->sets.empty());

    // A refresh reads the list again and must not bring in the store's 7.0.0.0.
    page->refresh_fw_info();
    EXPECT_EQ(items(page->firmware_combo()), QStringList{"6.1.0.2"});
    ASSERT_TRUE(page->flash_button()->isEnabled());
    page->flash_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
    EXPECT_EQ(parts.update->flashed, "6.1.0.2");
    EXPECT_TRUE(answers.messages.isEmpty());
}

// The variants a package can serve: every one on other kinds, on a VEL-wBMS
// gateway those whose image the chosen package holds.
TEST_F(firmware_page, variants_follow_the_package_on_a_wbms_gateway) {
    // The last entry stands for a number that the page cannot match to an image name. It tells the
    // filtered list of a gateway from the full list of another kind.
    variant_template.variants = {{"WIL 1.1", 0x0101000C},
                                 {"WIL 2.0", 0x02000058},
                                 {"WIL 3.3", 0x0303001B},
                                 {"WIL unknown", 0x7F000000}};
    variant_template.present = 0x02000058;
    struct variant_case {
        char const* name;
        unsigned code;
        char const* dist_id;
        QStringList listed;
        char const* shown;
        std::vector<unsigned> last_set;
    };
    // The package holds only the image that goes with 0x0303001B. The gateway therefore lists WIL
    // 3.3 and sets it, though the device reports WIL 2.0. The other kind lists all four and stays
    // on the reported one.
    variant_case const cases[] = {
        {"gateway", 27, "velbms", {"WIL 3.3"}, "WIL 3.3", {0x0303001B}},
        {"another kind",
         1,
         "onyx3",
         {"WIL 1.1", "WIL 2.0", "WIL 3.3", "WIL unknown"},
         "WIL 2.0",
         {0x02000058}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        firmware_sandbox::reset();
        store({3, 0}, c.dist_id, {{"vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3}}});
        kind = {c.code, c.dist_id, true, false};
        chips = {chip("Gateway", "vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3})};
        auto* page = connect();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(items(page->variant_combo()), c.listed);
        EXPECT_EQ(page->variant_combo()->currentText(), c.shown);
        ASSERT_FALSE(variants->sets.empty());
        // Compares the final set only; how many sets one action may cause is the business of
        // one_action_one_load_and_one_variant_set.
        EXPECT_EQ(variants->sets.back(), c.last_set.back());
        // True for both kinds, since the package holds this variant's image.
        EXPECT_TRUE(page->validate_firmware_variant_exists(0x0303001B));
        // Kinds other than the gateway accept any number, so the expected answer is simply whether
        // the code differs from 27.
        EXPECT_EQ(page->validate_firmware_variant_exists(0x7F000000), c.code != 27)
            << "a number the map lacks";
        EXPECT_EQ(page->validate_firmware_variant_exists(0x0101000C), c.code != 27);
        fresh_window();
    }
}

// The page must check a variant again when it is picked, and not rely on the list having been
// filtered.
TEST_F(firmware_page, a_variant_the_package_cannot_serve_leaves_the_device_as_it_is) {
    variant_template.variants = {{"WIL 1.1", 0x0101000C}, {"WIL 3.3", 0x0303001B}};
    variant_template.present = 0x0303001B;
    store({3, 0}, "velbms", {{"vel_bms_mchip_WIL_3_3_0_27_kxf", {3, 3}}});
    kind = {27, "velbms", true, false};
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(items(page->variant_combo()), QStringList{"WIL 3.3"});
    // Connecting may already have set WIL 3.3; from here on any entry is caused by the picks
    // below.
    variants->sets.clear();
    // Not offered by the list; picked all the same.
    page->variant_combo()->addItem("WIL 1.1");
    // The device knows this label but the package has no image for it. The second pick fails
    // earlier, because no variant has that label.
    page->variant_combo()->setCurrentText("WIL 1.1");
    page->variant_combo()->addItem("not a variant");
    page->variant_combo()->setCurrentText("not a variant");
    EXPECT_TRUE(variants->sets.empty());
}

// Follows a flash from the click to the rebuilt page, including the old page's end.
TEST_F(firmware_page, flashing_hands_the_chosen_package_to_the_window) {
    store({3, 0}, "onyx3", {{"main_kxf", {3, 0}}});
    chips = {chip("Main", "main_kxf", {2, 0})};
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    modal_answerer answers;
    auto* updater = parts.update;
    // Changed before the flash, so that the view rebuilt afterwards reads the new version, as it
    // would from a device that has been updated.
    updater->chips = {chip("Main", "main_kxf", {3, 0})};
    // Becomes null when the page is destroyed, which a plain pointer could not show.
    QPointer<fw_page> const old(page);
    page->flash_button()->click();
    // Already disabled when the click returns, so the user cannot start anything else before the
    // flash begins.
    EXPECT_FALSE(window->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
    // A default thread id belongs to no thread, so any other value shows that the updater's flash
    // was entered and noted its thread.
    EXPECT_NE(updater->flash_thread, std::thread::id{});
    EXPECT_EQ(updater->flashed, "3.0.0.0");
    // The close rebuilt the view for the new firmware and shows its page;
    // the old page is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    auto* rebuilt = qor::pd::view_of(device)->get_fw_page();
    ASSERT_NE(rebuilt, nullptr);
    settle(rebuilt);
    EXPECT_EQ(rows(*rebuilt), QStringList{"Main|3.0|3.0"});
    EXPECT_TRUE(answers.messages.isEmpty());
}

// Built over a stand-in for the window, the page lists the store its host
// names and hands the flash to its host: it asks nothing else for them.
TEST_F(firmware_page, lists_its_hosts_store_and_hands_it_the_flash) {
    store({3, 0}, "onyx3", {{"main_kxf", {3, 0}}});
    chips = {chip("Main", "main_kxf", {2, 0})};
    fake::firmware_host host;
    host.store = qor::pd::application::fw_source();
    // Made directly and never given to the window, so nothing but the host can supply the page
    // with a store or take the flash.
    auto const d = make_device({.code = kind.code,
                                .name = "Zentra ONYX 3",
                                .fw_dist_id = kind.dist_id,
                                .with_updater = true},
                               &parts);
    parts.update->chips = chips;
    modal_answerer answers;
    // It has no parent, so the test deletes it at the end. Outside a view init() has to be called
    // by hand before the page is used.
    auto* page = new fw_page(d.get(), nullptr, &host);
    page->init();
    settle(page);
    EXPECT_EQ(items(page->firmware_combo()), QStringList{"3.0.0.0"});
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    page->flash_button()->click();
    // The request arrives some time after the click, because the package's contents are loaded
    // first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.flashes.size() == 1; }, 5000));
    EXPECT_EQ(host.flashes[0].updater, parts.update);
    ASSERT_NE(host.flashes[0].package, nullptr);
    EXPECT_EQ(host.flashes[0].package->get_version(), page->chosen_firmware()->get_version());
    std::vector<std::uint8_t> image;
    // Choosing a version reads only the chip table. Getting an image out shows that the host
    // received a package with its contents.
    EXPECT_TRUE(host.flashes[0].package->get_fw("main_kxf", image)) << "loaded for the flash";
    EXPECT_TRUE(host.errors.isEmpty());
    EXPECT_TRUE(answers.messages.isEmpty());
    delete page;
}

// With packages of 256 MiB, no change of the list and no connect holds the
// window: they read the chip table only. Flash loads the package off the
// window's thread, in a window that shows how far it got, then flashes it.
TEST_F(firmware_page, large_packages_never_hold_the_window) {
    std::uint32_t const size = 256u << 20;
    store_large({3, 0}, "main_kxf", {3, 0}, size);
    store_large({2, 0}, "main_kxf", {2, 0}, size);
    chips = {chip("Main", "main_kxf", {2, 0})};
    modal_answerer answers;
    // Optional so that it can be made anew, which starts the measurement over.
    std::optional<served::stall_probe> probe;
    probe.emplace();
    auto* page = connect();
    // The connect is held to a looser limit than a change of the list, as it also builds the whole
    // view.
    EXPECT_LT(probe->longest_frozen_ms(), served::loaded_machine_freeze_ms) << "the connect";
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    struct {
        char const* name;
        std::function<void()> act;
    } const steps[] = {
        {"2.0.0.0 picked",
         [&] {
             page->firmware_combo()->setCurrentText("2.0.0.0");
         }},
        {"3.0.0.0 picked",
         [&] {
             page->firmware_combo()->setCurrentText("3.0.0.0");
         }},
        {"2.0.0.0 again",
         [&] {
             page->firmware_combo()->setCurrentText("2.0.0.0");
         }},
        {"a refresh",
         [&] {
             page->refresh_fw_info();
         }},
        {"the page shown",
         [&] {
             page->update();
         }},
    };
    // The steps do not wait for the reads they start, so each may interrupt the one before. Only
    // the time for which the window stood still is judged here.
    for (auto const& s : steps)
        EXPECT_LT(probe->step(s.act), served::noticeable_freeze_ms) << s.name;
    settle(page);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|2.0"});

    // A new probe, so that a pause during the steps above does not count against the load.
    probe.emplace();
    QList<int> values;
    page->flash_button()->click();
    // Available as soon as the click returns, while the load itself goes on in the background.
    auto* loading = page->load_window();
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(window->isEnabled());
    auto* bar = loading->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    // Connected before the event loop runs again, so that progress reported from here on is
    // collected.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int v) { values << v; });
    QString status;
    for (auto* label : loading->findChildren<QLabel*>())
        if (label->text().startsWith("Loading firmware "))
            status = label->text();
    EXPECT_EQ(status, "Loading firmware 2.0.0.0");
    // Waits for the flash first, since the window is also disabled during the load. The long limit
    // leaves time to read 256 MiB.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !parts.update->flashed.empty(); }, 60000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
    EXPECT_EQ(parts.update->flashed, "2.0.0.0");
    EXPECT_LT(probe->longest_frozen_ms(), served::loaded_machine_freeze_ms) << "the load";
    EXPECT_FALSE(values.isEmpty());
    // Progress may stand still but never go back, and the last value has to be 100.
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(values.value(values.size() - 1), 100);
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
}

// A package of 256 MiB whose body after one record is a hole reads as
// millions of empty records: neither the connect nor a change of the list
// holds the window while its chip table is read. A newer pick replaces the
// read, whose table never shows, and Flash waits for the table of the
// version shown; a page that goes during a read goes at once.
TEST_F(firmware_page, a_package_of_many_empty_records_never_holds_the_window) {
    // Whole records of twelve zero bytes: key 0, version 0.0, no image.
    std::uint32_t const size = (256u << 20) / 12 * 12;
    // One real record comes first, so the table has a version to show once the whole body has been
    // read.
    auto const head = extract_file({3, 0}).chip("main_kxf", {3, 0}, {1, 2, 3}).bytes();
    fs::path const path = firmware_sandbox::user_store() / "3.0.0.0" / "onyx3.bin";
    ASSERT_TRUE(extract_file::write(path, head));
    // The size is rounded down to whole records: 268435452 bytes, which is 22369621 records of 12
    // bytes. A remainder would end the file in the middle of a record.
    fs::resize_file(path, head.size() + size);
    store({2, 0}, "onyx3", {{"main_kxf", {2, 0}}});
    chips = {chip("Main", "main_kxf", {2, 0})};
    modal_answerer answers;
    std::optional<served::stall_probe> probe;
    probe.emplace();
    auto* page = connect();
    EXPECT_LT(probe->longest_frozen_ms(), served::loaded_machine_freeze_ms) << "the connect";
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"}) << "read to its end";
    EXPECT_TRUE(page->flash_button()->isEnabled());

    // Picks in quick succession without waiting, so each change meets a read that may still be
    // under way.
    for (char const* version : {"2.0.0.0", "3.0.0.0", "2.0.0.0"})
        EXPECT_LT(probe->step([&] { page->firmware_combo()->setCurrentText(version); }),
                  served::noticeable_freeze_ms)
            << version;
    EXPECT_LT(probe->step([&] { page->refresh_fw_info(); }), served::noticeable_freeze_ms)
        << "a refresh";
    settle(page);
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|2.0"});
    EXPECT_EQ(page->chosen_firmware()->get_version().to_string(), "2.0.0.0");

    // While the table of the version shown is read, nothing is offered.
    page->firmware_combo()->setCurrentText("3.0.0.0");
    // No events have been handled since the pick, so the read cannot have been delivered yet. The
    // checks that follow depend on this.
    ASSERT_TRUE(page->reading_chips());
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0||red"});
    EXPECT_FALSE(page->flash_button()->isEnabled());
    // Called directly, because the disabled button would swallow a click. The page itself has to
    // refuse while the table is missing.
    page->launch_fw_window();
    EXPECT_EQ(page->load_window(), nullptr);
    EXPECT_TRUE(window->isEnabled());
    QPointer<fw_page> const reading(page);
    // The read is still running when the window is destroyed. Waiting for it to end would freeze
    // this step for longer than the limit.
    EXPECT_LT(probe->step([&] {
        fresh_window();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }),
              served::loaded_machine_freeze_ms)
        << "the page taken away";
    EXPECT_TRUE(reading.isNull());
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();
}

// A package whose body is damaged shows its chips; Flash finds the damage,
// says so and flashes nothing. Closing the load's window, or the window
// itself, ends the load: nothing is flashed and the window is usable.
TEST_F(firmware_page, a_load_that_fails_or_is_ended_flashes_nothing) {
    auto bytes =
        extract_file({3, 0}).chip("main_kxf", {3, 0}, std::vector<std::uint8_t>(5000, 7)).bytes();
    // Flips one bit in the middle of the file. The 5000 image bytes make up nearly all of it, so
    // the change falls in the image and leaves the header and the record's head intact.
    bytes[bytes.size() / 2] ^= 0x01;
    ASSERT_TRUE(
        extract_file::write(firmware_sandbox::user_store() / "3.0.0.0" / "onyx3.bin", bytes));
    chips = {chip("Main", "main_kxf", {2, 0})};
    modal_answerer answers;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    // The damage goes unnoticed at this point because the table does not need the image bytes.
    EXPECT_EQ(rows(*page), QStringList{"Main|2.0|3.0|red"});
    EXPECT_TRUE(answers.messages.isEmpty());
    page->flash_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.messages.isEmpty(); }, 10000));
    EXPECT_EQ(answers.messages, QStringList{"Failed to get firmware extract for version 3.0.0.0"});
    EXPECT_TRUE(window->isEnabled());
    // The load's window must be gone after a failure, and the main window usable again.
    EXPECT_EQ(page->load_window(), nullptr);
    EXPECT_TRUE(parts.update->flashed.empty());

    // Replaces the damaged file under the same version with a sound one, large enough for the load
    // to be still running when it is closed.
    store_large({3, 0}, "main_kxf", {3, 0}, 256u << 20);
    page->refresh_fw_info();
    settle(page);
    answers.messages.clear();
    page->flash_button()->click();
    QPointer<qor::pd::progress_window> loading = page->load_window();
    ASSERT_FALSE(loading.isNull());
    loading->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 10000));
    // Gives a flash that was wrongly queued time to appear before its absence is checked.
    QTest::qWait(50);
    EXPECT_TRUE(parts.update->flashed.empty());
    EXPECT_TRUE(answers.messages.isEmpty()) << answers.messages.join("; ").toStdString();

    page->flash_button()->click();
    // The second load is not closed but loses its main window, which must also end it and take the
    // load's window along.
    loading = page->load_window();
    ASSERT_FALSE(loading.isNull());
    EXPECT_TRUE(parts.update->flashed.empty());
    fresh_window();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(loading.isNull()) << "gone with the page";
}

// The accessory panel's line of the chosen accessory's version, or null.
QLabel* accessory_version(QWidget const& page) {
    // Found by its fixed beginning, because the rest of the text changes with the accessory
    // chosen.
    for (auto* l : page.findChildren<QLabel*>())
        if (l->text().startsWith("Current Device Accessory Firmware Version: "))
            return l;
    return nullptr;
}

// Covers the accessory group from its version line to a finished flash, with the paths that must
// start nothing in between.
TEST_F(firmware_page, accessory_panel) {
    kind.with_accessory = true;
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    QStringList titles;
    for (auto* box : page->findChildren<QGroupBox*>())
        titles << box->title();
    EXPECT_EQ(titles, QStringList({"Firmware", "Accessory Firmware Flasher"}));
    QLabel* version = accessory_version(*page);
    ASSERT_NE(version, nullptr);
    page->refresh_fw_info();
    EXPECT_EQ(version->text(), "Current Device Accessory Firmware Version: v4");

    auto* file = page->findChild<QLineEdit*>();
    ASSERT_NE(file, nullptr);
    QPushButton* flash = nullptr;
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Flash")
            flash = b;
    ASSERT_NE(flash, nullptr);
    qor::testing::temp_dir dir("pd-accessory");
    // An empty path, a file that does not exist and a directory. None of them yields an image, so
    // the window must not be disabled even for a moment.
    for (QString const& path : {QString(), QString::fromStdString((dir / "missing.bin").string()),
                                QString::fromStdString(dir.path().string())}) {
        file->setText(path);
        flash->click();
        EXPECT_TRUE(window->isEnabled()) << path.toStdString();
    }
    // Lets a flash that was started by mistake reach the flasher before the check.
    QTest::qWait(30);
    EXPECT_TRUE(flasher->flashed.empty());

    // The stream is a temporary, closed at the end of the statement, so the three bytes are on
    // disk before the page reads them.
    std::ofstream(dir / "phy.bin") << "PHY";
    modal_answerer answers;
    answers.paths = {QString::fromStdString((dir / "phy.bin").string())};
    for (auto* b : page->findChildren<QPushButton*>())
        if (b->text() == "Browse")
            b->click();
    EXPECT_EQ(file->text(), QString::fromStdString((dir / "phy.bin").string()));
    flash->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 5000));
    ASSERT_EQ(flasher->flashed.size(), 1u);
    // The index comes from the default accessory table, whose single key is 4, and not from a
    // position in the combo.
    EXPECT_EQ(flasher->flashed[0].first, 4u);
    EXPECT_EQ(flasher->flashed[0].second, (std::vector<std::uint8_t>{'P', 'H', 'Y'}));
}

// The accessories are offered by index, whatever the order of the flasher's
// table, and the first one's version is shown.
TEST_F(firmware_page, accessories_in_index_order) {
    kind.with_accessory = true;
    // An unordered map has no order to rely on, so the order expected below can come only from
    // sorting by index.
    kind.accessories = {{2, {0, "Marl Switch A"}},
                        {0, {0, "Marl 10G Phy 1"}},
                        {3, {0, "Marl Switch B"}},
                        {1, {0, "Marl 10G Phy 2"}}};
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    QComboBox* chooser = nullptr;
    // The page has several combos, so the accessory one is recognised by an entry it must contain.
    for (auto* combo : page->findChildren<QComboBox*>())
        if (items(combo).contains("Marl Switch A"))
            chooser = combo;
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(items(chooser),
              QStringList({"Marl 10G Phy 1", "Marl 10G Phy 2", "Marl Switch A", "Marl Switch B"}));
    QLabel* version = accessory_version(*page);
    ASSERT_NE(version, nullptr);
    page->refresh_fw_info();
    EXPECT_EQ(version->text(), "Current Device Accessory Firmware Version: v0");
    // The label must follow the choice without another refresh; this entry has index 3, hence
    // "v3".
    chooser->setCurrentText("Marl Switch B");
    EXPECT_EQ(version->text(), "Current Device Accessory Firmware Version: v3");
}

// Whatever names the device and the store report, the page fits the window
// at its default, its minimum and a larger size, and at the minimum with a larger font: a name
// longer than the box's room is cut in the middle, never widening the page, and the other names
// show whole.
TEST_F(firmware_page, long_names_fit_the_window_at_every_size) {
    kind.with_selector = true;
    kind.with_accessory = true;
    // Far wider than the page can give it, so it has to be cut. It is also the variant the device
    // reports, so it is the one shown.
    QString const variant =
        "6x T1S, 1x CAN, 16x LIN with the network manager of the second generation, revision B";
    QString const accessory = "Marl 10G Phy 1 on the second switch of the lower board, rev 4";
    variant_template.variants = {{"WIL 3.3", 1}, {variant.toStdString(), 2}};
    variant_template.present = 2;
    kind.accessories = {{0, {0, accessory.toStdString()}}};
    // The widest text a version of four numbers up to 255 can take, which must still be shown
    // whole.
    store({255, 255, 255, 255}, "onyx3", {{"main_kxf", {3, 0}}});
    // Zero stands for the application's own font. The second pass makes a new window under the
    // larger font.
    for (int const font : {0, 18}) {
        SCOPED_TRACE(font ? "18-pixel font" : "the application's font");
        // A window sizes itself by the font it is made under.
        std::optional<readable::font_of_height> larger;
        if (font) {
            larger.emplace(font);
            fresh_window();
        }
        auto* page = connect();
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(page->variant_combo()->currentText(), variant);
        auto* view = qor::pd::view_of(device);
        ASSERT_NE(view, nullptr);
        auto* stack = view->get_page_viewer()->get_stack();
        // The page must be the one in front, as its width is measured against the stack that holds
        // it.
        stack->setCurrentWidget(page);
        window->show();
        // The larger font at the minimum size, as the page-fit walk does.
        for (QSize const size : served::page_fit_sizes(
                 *window, font ? served::fit_at::minimum : served::fit_at::every_size)) {
            window->resize(size);
            // Handling a layout request can post further ones as the change passes down through
            // nested widgets, so one round may not be enough.
            for (int i = 0; i < 5; ++i) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            SCOPED_TRACE(std::to_string(window->width()) + " x " +
                         std::to_string(window->height()));
            // The window may be wider than asked for only when its own minimum demands it.
            EXPECT_LE(window->width(), std::max(window->minimumWidth(), size.width()));
            // The page asks for no more width than the stack has. Together with scroll bars that
            // have no range this means that nothing is pushed out of sight sideways.
            EXPECT_LE(page->minimumSizeHint().width(), stack->width());
            for (auto* area : page->findChildren<QScrollArea*>())
                EXPECT_EQ(area->horizontalScrollBar()->maximum(), 0);
            // Gathers the full names whose shown text differs, in the order the combos were found.
            // The variant is expected before the accessory.
            QStringList cut;
            for (auto* box : page->findChildren<qor::pd::combo_box*>()) {
                QString const shown = box->shown_text();
                EXPECT_LE(box->fontMetrics().horizontalAdvance(shown), box->width());
                if (shown != box->currentText())
                    cut << box->currentText();
            }
            // Cut up to the default size; a larger window may show them whole.
            if (size.width() <= qor::pd::main_window::default_size().width())
                EXPECT_EQ(cut, QStringList({variant, accessory}));
            else
                for (QString const& name : cut)
                    EXPECT_TRUE(name == variant || name == accessory) << name.toStdString();
        }
    }
}

// With nothing in the store, showing the page raises a question, whose answers are tried in turn:
// first cancelling, then opening the manager.
TEST_F(firmware_page, showing_a_page_without_firmware_offers_the_manager) {
    auto* page = connect();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->firmware_combo()->count(), 0);
    {
        // In a scope of its own, so that this answerer is gone before the next one takes over with
        // another reply.
        modal_answerer answers;
        answers.buttons = {QMessageBox::Cancel};
        page->update();
        EXPECT_EQ(answers.titles, QStringList{"No Firmware Available"});
        EXPECT_EQ(answers.messages,
                  QStringList{"No compatible firmware present. Open the firmware manager to "
                              "download or import compatible firmware."});
        EXPECT_TRUE(window->isEnabled());
    }
    modal_answerer answers;
    answers.button_texts = {"Open Firmware Manager"};
    page->update();
    EXPECT_FALSE(window->isEnabled()) << "the manager is open";
    qor::pd::fw_manager* manager = nullptr;
    // The manager is a window of its own and not a child of the page, so it is looked for among
    // the top-level windows. Hidden ones are passed over.
    for (auto* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<qor::pd::fw_manager*>(w); m && m->isVisible())
            manager = m;
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(manager->windowFlags() & Qt::WindowStaysOnTopHint);

    // The manager's close refreshes the page: it now lists what arrived.
    store({3, 0}, "onyx3", {{"main_kxf", {3, 0}}});
    // Set before the close, to see afterwards that the manager was destroyed and not just hidden.
    QPointer<qor::pd::fw_manager> alive(manager);
    manager->close();
    EXPECT_TRUE(window->isEnabled());
    // The list is complete when close() returns, so no wait is needed here; only the chip table is
    // read in the background.
    EXPECT_EQ(items(page->firmware_combo()), QStringList{"3.0.0.0"});
    // A window that deletes itself on close does so through a deferred event, which is delivered
    // by hand here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

} // namespace
