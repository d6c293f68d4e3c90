// End to end: a simulated ONYX 3 behind the stand-in daemon, connected in the
// window; a package imported on its firmware page is flashed while the
// firmware window follows, and the rebuilt page shows the new versions.
#include "core/device/device.h"
#include "core/firmware/fw_source.h"
#include "gui/firmware/fw_page.h"
#include "gui/firmware/fw_progress_window.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/timing.h"
#include "sim/extract_file.h"
#include "sim/gui/modal_answerer.h"
#include "sim/memory_package.h"
#include "sim/simd/served_information.h"
#include "sim/simd/served_simulation.h"
#include "sim/simd/stand_in_daemon.h"
#include "sim/simulated_update_responder.h"
#include "sim/temp_dir.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/firmware_sandbox.h"
#include "tests/support/simd/private_network.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qor::testing::extract_file;
using qor::testing::firmware_sandbox;
using qorzen::sim::SimulatedDevice;
using qorzen::sim::SimulatedUpdateResponder;

constexpr char const* serial = "O31234"; // a Zentra ONYX 3

class served_flash : public fake::window_test {
protected:
    void SetUp() override {
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        window_test::SetUp();
        firmware_sandbox::reset();
        qor::pd::application::get_instance()->set_fw_source(
            std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));
        qorzen::Bootloader::Timing::Set(0.05, 200ms);
        // The device answers through the stand-in daemon on a loaded machine:
        // its replies may take longer than the handshake's 200 ms.
        qorzen::Bootloader::Timing::AllowReplies(std::chrono::seconds(2));
        qor::pd::main_window::set_discovery(
            [this](qor::core::event_manager*, qor::core::fw_bin* bundle) {
                return qor::core::device::find_all(&events, bundle);
            });
        simulated->configure([](qorzen::sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.mainVersion = {2, 0};
            state.secondaryVersions = {qorzen::sim::reply::Version{1, 0}};
        });
        qorzen::sim::BehaveAsAttached(*simulated);
        qorzen::sim::AnswerInformation(*simulated);
        responder = std::make_unique<SimulatedUpdateResponder>(
            simulated, SimulatedUpdateResponder::Setup{
                           .productId = 0x21, .serial = qorzen::Device::SerialStringToNum(serial)});
        simulated->on(qorzen::Command::EnterBootloader, [this](qorzen::sim::HostFrame const&) {
            restart();
            return std::vector<qorzen::sim::DevicePacket>{};
        });
        // The application started after the flash runs the new firmware.
        responder->onReboot = [this] {
            simulated->configure([](qorzen::sim::DeviceState& state) {
                state.mainVersion = {2, 1};
            });
            restart();
        };
        daemon.addDevice(qorzen::sim::Serve(simulated, serial));
        ASSERT_TRUE(daemon.start());
    }
    void TearDown() override {
        window_test::TearDown();
        if (restarter.joinable())
            restarter.join();
        qorzen::Bootloader::Timing::Reset();
        qor::pd::application::get_instance()->set_fw_source(nullptr);
        firmware_sandbox::reset();
    }
    // Withdrawn at once, offered again a moment later, as a device restarting.
    void restart() {
        if (restarter.joinable())
            restarter.join();
        simulated->answerOnly(std::nullopt);
        daemon.offer({});
        daemon.dropStream(serial);
        restarter = std::thread([this] {
            std::this_thread::sleep_for(30ms);
            daemon.offer({serial});
        });
    }
    // The table's "Chip|Current|Selected" of the named chip.
    // Waits for the chip table of the version shown to arrive.
    static void settle(qor::pd::fw_page const& page) {
        EXPECT_TRUE(QTest::qWaitFor([&page] { return !page.reading_chips(); }, 30000));
    }
    static QString row_of(qor::pd::fw_page const& page, QString const& chip) {
        auto* t = page.chip_table();
        for (int r = 0; r < t->rowCount(); ++r)
            if (t->item(r, 0)->text() == chip)
                return chip + "|" + t->item(r, 1)->text() + "|" + t->item(r, 2)->text();
        return {};
    }

    // Connects the served device and imports the package on its firmware
    // page, as a person would; the page is ready to flash.
    qor::pd::fw_page* connect_and_import(modal_answerer& answers) {
        window->refresh_devices();
        for (int i = 0; i < window->get_device_selector()->count(); ++i)
            if (window->get_device_selector()->itemText(i).endsWith(serial))
                text = window->get_device_selector()->itemText(i);
        EXPECT_FALSE(text.isEmpty());
        window->get_device_selector()->setCurrentText(text);
        window->connect_device(text);
        finish_connect();
        device = window->get_device(text);
        EXPECT_TRUE(device && device->is_open());
        view = device ? qor::pd::view_of(device) : nullptr;
        if (!view)
            return nullptr;

        answers.buttons = {QMessageBox::Cancel};
        view->set_current_view("Firmware");
        EXPECT_EQ(answers.titles, QStringList{"No Firmware Available"});
        auto* page = view->get_fw_page();
        if (!page)
            return nullptr;
        main_chip = page->chip_table()->item(0, 0)->text();
        EXPECT_EQ(row_of(*page, main_chip), main_chip + "|2.0|");

        EXPECT_TRUE(
            extract_file({2, 1})
                .chip("onyx3_zchip_kxf", {2, 1},
                      qorzen::sim::KXFImage(0x21, 82, {{0, std::vector<uint8_t>(512, 0x6B)}}, 2, 1))
                .write(dir / "onyx3.bin"));
        answers.paths = {QString::fromStdString((dir / "onyx3.bin").string())};
        for (auto* b : page->findChildren<QPushButton*>())
            if (b->text() == "Import Firmware")
                b->click();
        settle(*page);
        EXPECT_EQ(page->firmware_combo()->currentText(), "2.1.0.0");
        EXPECT_EQ(row_of(*page, main_chip), main_chip + "|2.0|2.1");
        EXPECT_TRUE(page->flash_button()->isEnabled());
        return page;
    }

    std::shared_ptr<SimulatedDevice> simulated = std::make_shared<SimulatedDevice>();
    std::unique_ptr<SimulatedUpdateResponder> responder;
    std::thread restarter;
    // Outlives the window and the devices, which close over it at tear-down.
    qorzen::sim::StandInDaemon daemon;
    qor::testing::temp_dir dir{"pd-served-flash"};
    QString text;
    qor::core::device* device = nullptr;
    qor::pd::device_view* view = nullptr;
    QString main_chip;
};

TEST_F(served_flash, an_imported_package_is_flashed_and_the_page_shows_the_new_versions) {
    modal_answerer answers;
    auto* page = connect_and_import(answers);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->flash_button()->isEnabled());

    QList<int> seen;
    auto* fw = window->get_progress_window();
    auto follow = QObject::connect(
        window.get(), &qor::pd::main_window::flash_status_change, fw,
        [&] { seen << fw->get_bar_value(); }, Qt::QueuedConnection);
    page->flash_button()->click();
    EXPECT_FALSE(window->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return fw->isVisible(); }, 5000));
    EXPECT_EQ(fw->findChild<QLabel*>("label")->text(), "Flashing firmware");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isEnabled(); }, 30000));
    QObject::disconnect(follow);
    EXPECT_FALSE(fw->isVisible());
    EXPECT_FALSE(fw->failed());
    EXPECT_TRUE(seen.contains(100)) << "the bar reached its end";
    EXPECT_EQ(responder->blocks().at(0), std::vector<uint8_t>(512, 0x6B));

    // The close rebuilt the page for the new firmware and shows it.
    ASSERT_EQ(window->get_device(text), device);
    EXPECT_TRUE(device->is_open());
    auto* rebuilt = view->get_fw_page();
    ASSERT_NE(rebuilt, nullptr);
    settle(*rebuilt);
    EXPECT_EQ(row_of(*rebuilt, main_chip), main_chip + "|2.1|2.1");
    EXPECT_TRUE(rebuilt->isVisible() || rebuilt->isVisibleTo(view));
    EXPECT_EQ(answers.titles, QStringList{"No Firmware Available"}) << "nothing else was asked";
}

// A key file the user named that cannot be used stops the flash before it
// touches the device; its box says which file and why.
TEST_F(served_flash, a_key_file_that_cannot_be_used_fails_the_flash_saying_which_and_why) {
    struct restore {
        ~restore() {
            ::unsetenv(qorzen::Bootloader::KeyFileVariable);
            qorzen::Bootloader::HandshakeKeys::ReadFileAgain();
        }
    } const restored;
    std::string const keys = (dir / "absent.keys").string();
    ::setenv(qorzen::Bootloader::KeyFileVariable, keys.c_str(), 1);
    qorzen::Bootloader::HandshakeKeys::ReadFileAgain();

    modal_answerer answers;
    auto* page = connect_and_import(answers);
    ASSERT_NE(page, nullptr);
    page->flash_button()->click();
    QString const told =
        QString::fromStdString("Failed to update firmware: The bootloader key file " + keys +
                               " cannot be used: No such file or directory");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.messages.contains(told); }, 30000))
        << answers.messages.join("|").toStdString();
    EXPECT_TRUE(responder->updates().empty()) << "the device was asked";
    EXPECT_EQ(responder->handshakes(), 0u);
}

} // namespace
