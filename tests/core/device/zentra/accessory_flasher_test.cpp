/*
 * Drives the two accessory flashers, velpell3_phy and velmarl_accessory, against a simulated
 * device whose extended-data channel is answered by AccessorySim. A test builds the chain with
 * make(), sets the accessory's behaviour through accessory.set(), and calls the flasher. The
 * outcome is read from the accessory's transcript of requests, the status callbacks gathered in
 * statuses, and the event log. Since the flasher and the simulator share one device, the
 * transcript shows what was really sent and in which order.
 */
#include "core/device/device.h"
#include "core/device/zentra/velmarl_accessory.h"
#include "core/device/zentra/velpell3_phy.h"
#include "core/device/zentra/zentra_communication.h"
#include "sim/test_device.h"
#include "tests/core/device/zentra/accessory_sim.h"
#include "tests/core/device/zentra/event_log.h"

#include <gtest/gtest.h>

namespace {

using namespace pd_testing;
using namespace qorzen;
using namespace qorzen::sim;
using Request = AccessorySim::Request;

// After a leading zero come day 1, month 1, the year 2023 as 0xE7 0x07 (low byte first), the
// hardware revision, a zero and bootloader 1.0. The tests here vary the revision alone.
DevicePacket HardwareInfoReply(uint8_t major, uint8_t minor) {
    return reply::Main51(Command::RequestHardwareInfo,
                         {0, 1, 1, 0xE7, 0x07, major, minor, 0, 1, 0});
}

// One call of the status callback; progress is empty when the call carried none.
struct Status {
    Device::OpenStatusType type;
    std::string text;
    std::optional<double> progress;
};

// make() hands the address of one of these to the device, so they live at namespace scope and
// outlast it.
const qor::core::device_info Pell3Info{qor::core::device_type{10}, "velpell3", "VEL-Pell 3"};
const qor::core::device_info MarlInfo{qor::core::device_type{23}, "velmarl", "VEL-Marl"};
const qor::core::device_info MarlXLInfo{qor::core::device_type{24}, "velmarl", "VEL-MarlXL"};

// A core device with the communication component and one accessory flasher
// over a simulated device and its accessory.
template <class Flasher> class AccessoryFixture : public ::testing::Test {
protected:
    // Call it once per test, before flasher, device or communication() is used. An ASSERT that
    // fails in here leaves this function but not the test that called it.
    void make(DeviceType::Enum type, qor::core::device_info const& info) {
        accessory.attachTo(*sim);
        model = std::make_shared<TestDevice>(type, sim);
        device =
            std::make_unique<qor::core::device>(&info, &em, "Sim Model SM1234", "SM1234", nullptr);
        device->add_component(new qor::core::zentra_communication(model, &em));
        // The component is handed to the device; the fixture keeps a plain pointer for the tests
        // and does not delete it.
        flasher = new Flasher(model);
        device->add_component(flasher);
        ASSERT_TRUE(model->open());
        // Comes after the open, so that its traffic is not counted by extendedDataFrames(). The
        // accessory's own transcript is not cleared by this.
        sim->clearRecords();
    }

    qor::core::zentra_communication& communication() {
        // The cast is unchecked and relies on make() having added a zentra_communication as the
        // communication component.
        return static_cast<qor::core::zentra_communication&>(
            *device->get(qor::core::device_component::type::communication));
    }

    qor::core::status_callback recordStatus() {
        // The callback holds a pointer to the fixture and appends, so statuses of several flashes
        // add up within a test unless it clears them.
        return [this](Device::OpenStatusType type, std::string const& text,
                      std::optional<double> progress) {
            statuses.push_back({type, text, progress});
        };
    }
    std::vector<uint32_t> opcodes() const {
        std::vector<uint32_t> out;
        for (const auto& r : accessory.transcript())
            out.push_back(r.opcode);
        return out;
    }
    // A count of zero shows that a call was refused before anything went to the accessory.
    size_t extendedDataFrames() const {
        size_t n = 0;
        for (const auto& f : sim->frames())
            n += f.command() == Command::ExtendedData;
        return n;
    }

    // The order of these members matters for destruction. The event manager goes last because the
    // log and the device refer to it, and the accessory outlives the fixture's hold on sim, whose
    // handler points to it.
    qor::core::event_manager em;
    EventLog log{em};
    AccessorySim accessory;
    std::shared_ptr<SimulatedDevice> sim = std::make_shared<SimulatedDevice>();
    std::shared_ptr<TestDevice> model;
    std::unique_ptr<qor::core::device> device;
    Flasher* flasher = nullptr;
    std::vector<Status> statuses;
};

using Pell3Test = AccessoryFixture<qor::core::velpell3_phy>;
using MarlTest = AccessoryFixture<qor::core::velmarl_accessory>;

TEST_F(Pell3Test, TheSecondPhyIsNamedByTheHardwareRevision) {
    // The name changes at revision 2.2. Major is compared before minor: 3.0 counts as newer
    // although its minor is 0, and 1.9 as older although its minor is 9.
    const struct {
        uint8_t major, minor;
        const char* name;
    } cases[] = {{2, 1, "Marvell 88Q4364 (10GBASE-T1 PHY)"},
                 {2, 2, "Marvell 88Q3244 (10GBASE-T1 PHY)"},
                 {3, 0, "Marvell 88Q3244 (10GBASE-T1 PHY)"},
                 {1, 9, "Marvell 88Q4364 (10GBASE-T1 PHY)"}};
    make(DeviceType::VELPell3, Pell3Info);
    for (const auto& c : cases) {
        sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(c.major, c.minor)});
        // A new flasher for each revision, because a table that has been filled is kept and would
        // hide the next reply.
        qor::core::velpell3_phy phy(model);
        ASSERT_TRUE(phy.ok());
        const auto& table = phy.get_info();
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table.at(0).name, "Marvell 88Q3310P (10GBASE-T PHY)");
        EXPECT_EQ(table.at(0).size, 0x80000u);
        EXPECT_EQ(table.at(1).name, c.name) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(table.at(1).size, 0x100000u);
    }
}

TEST_F(Pell3Test, WithoutHardwareInformationTheTableStaysEmptyAndIsAskedForAgain) {
    make(DeviceType::VELPell3, Pell3Info);
    // The device does not answer the first two requests.
    sim->inject(Command::RequestHardwareInfo, Fault::NoAnswer(), 2);
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(2, 2)});

    EXPECT_FALSE(flasher->ok());
    EXPECT_TRUE(flasher->get_info().empty());
    // ok() and get_info() used up the two unanswered requests. The table is still empty here, so
    // flash() did not ask by itself; otherwise it would have got the answer.
    EXPECT_FALSE(flasher->flash(0, {1, 2, 3}, recordStatus()));
    EXPECT_TRUE(log.has("Could not find PHY ID"));

    // Asked again, now answered; once filled it is kept.
    EXPECT_TRUE(flasher->ok());
    EXPECT_EQ(flasher->get_info().size(), 2u);
    // With the device silent from here on, the two entries can come only from the table already
    // kept.
    sim->inject(Command::RequestHardwareInfo, Fault::NoAnswer(), SimulatedDevice::Always);
    EXPECT_EQ(flasher->get_info().size(), 2u);
}

TEST_F(Pell3Test, FlashChecksTheTableAsItStandsAndTheImageSize) {
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(2, 2)});
    make(DeviceType::VELPell3, Pell3Info);
    // 0x2 is write alone: nothing is erased first or read back afterwards.
    accessory.set([](AccessorySim& a) { a.capabilities = 0x2; });

    // The device would answer, but no call has filled the table yet and flash() does not do so.
    // The ok() below is the step that makes flashing possible.
    EXPECT_FALSE(flasher->flash(0, std::vector<uint8_t>(16), recordStatus()));
    EXPECT_TRUE(log.has("Could not find PHY ID"));
    ASSERT_TRUE(flasher->ok());

    // One byte more than the 0x80000 allowed for entry 0; it is refused before any extended-data
    // frame is sent.
    EXPECT_FALSE(flasher->flash(0, std::vector<uint8_t>(0x80001), recordStatus()));
    EXPECT_TRUE(log.has("Invalid PHY firmware binary size"));
    EXPECT_EQ(extendedDataFrames(), 0u);
    // These refusals are logged at info level, not as errors.
    for (const auto& [text, level] : log.all())
        EXPECT_EQ(level, qor::core::event_level::info) << text;

    // An image of exactly the allowed size must pass. The pattern takes 256 different byte values
    // before it repeats, so data shifted by a few bytes would show.
    std::vector<uint8_t> image(0x80000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(i * 7);
    EXPECT_TRUE(flasher->flash(0, image, recordStatus()));
    EXPECT_EQ(accessory.memory(), image);
}

TEST_F(Pell3Test, EraseAndWriteTranscript) {
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(2, 2)});
    make(DeviceType::VELPell3, Pell3Info);
    // 0x3 is erase and write. Without read-back, the transcript holds just the requests checked
    // below.
    accessory.set([](AccessorySim& a) { a.capabilities = 0x3; });
    ASSERT_TRUE(flasher->ok());

    // 70000 bytes is more than one 65536-byte erase block and no multiple of the write size, so
    // both loops end on a partial step.
    const std::vector<uint8_t> image(70000, 0x5A);
    EXPECT_TRUE(flasher->flash(1, image, recordStatus()));

    const auto requests = accessory.transcript();
    ASSERT_GE(requests.size(), 4u);
    // Opcode 16 reads the capabilities first. The second field is the accessory ID, 1, in each of
    // these requests.
    EXPECT_EQ(requests[0], (Request{16, 1, 0, 4}));
    // Opcode 7 announces the image size. The last field is copied from the request itself, so that
    // word is not checked.
    EXPECT_EQ(requests[1], (Request{7, 1, 0, 4, 70000, requests[1].arg1}));
    // Opcode 9 erases, with the length and then the start as its data words: 65536 bytes at 0,
    // then the remaining 4464 at 65536.
    EXPECT_EQ(requests[2], (Request{9, 1, 0, 8, 65536, 0}));
    EXPECT_EQ(requests[3], (Request{9, 1, 0, 8, 4464, 65536}));
    size_t writes = 0, lastLength = 0;
    for (const auto& r : requests)
        if (r.opcode == 11) {
            // Each write must continue where the last one ended, in steps of 2048. 34 full writes
            // cover 69632 bytes and the 35th carries the other 368.
            EXPECT_EQ(r.offset, writes * 2048);
            ++writes;
            lastLength = r.length;
        }
    EXPECT_EQ(writes, 35u);
    EXPECT_EQ(lastLength, 368u);
    EXPECT_EQ(requests.back().opcode, 12u);
    EXPECT_EQ(requests.back().parameter, 1u);

    std::vector<double> erasing;
    for (const auto& s : statuses)
        if (s.text == "Erasing accessory firmware" && s.progress)
            erasing.push_back(*s.progress);
    // Progress is the share erased after each block: 65536 of 70000, then 70000 of 70000, followed
    // by one more report of 1.0.
    ASSERT_EQ(erasing.size(), 3u);
    EXPECT_NEAR(erasing[0], 65536.0 / 70000.0, 1e-9);
    EXPECT_EQ(erasing[1], 1.0);
    EXPECT_EQ(erasing[2], 1.0);
}

TEST_F(Pell3Test, AFailedWriteStillDeinitialises) {
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(2, 2)});
    make(DeviceType::VELPell3, Pell3Info);
    // 0xF grants read-back too, so the missing opcode 10 below is due to the failed write and not
    // to a missing capability.
    accessory.set([](AccessorySim& a) {
        a.capabilities = 0xF;
        a.refused[11] = true;
    });
    ASSERT_TRUE(flasher->ok());

    EXPECT_FALSE(flasher->flash(0, std::vector<uint8_t>(5000, 1), recordStatus()));
    const auto ops = opcodes();
    ASSERT_FALSE(ops.empty());
    // Opcode 12 must close the session even after a failure.
    EXPECT_EQ(ops.back(), 12u);
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 11u), 1u); // no retry, no later chunk
    EXPECT_EQ(std::count(ops.begin(), ops.end(), 10u), 0u); // no read-back
    EXPECT_TRUE(log.has("Failed to write accessory firmware"));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const Status& s) {
        return s.type == Device::OpenStatusType::Failure &&
               s.text == "Failed to write accessory firmware";
    }));
}

TEST_F(Pell3Test, ReadBackMismatchFails) {
    sim->answer(Command::RequestHardwareInfo, {HardwareInfoReply(2, 2)});
    make(DeviceType::VELPell3, Pell3Info);
    // The flipped byte lies in the range 0x10000 to 0x101FF that the Marl flasher leaves out of
    // its comparison. Here it must count, so the exception must not spread to this flasher.
    accessory.set([](AccessorySim& a) {
        a.capabilities = 0x6; // write, read back
        a.corruptReadBackAt = 0x10080;
    });
    ASSERT_TRUE(flasher->ok());
    EXPECT_FALSE(flasher->flash(1, std::vector<uint8_t>(0x10200, 3), recordStatus()));
    EXPECT_TRUE(log.has("Accessory firmware did not match"));
}

TEST_F(Pell3Test, VersionIsTheLastOneRead) {
    make(DeviceType::VELPell3, Pell3Info);
    // Leaves exactly one version request unanswered; the next one is answered again.
    accessory.set([](AccessorySim& a) { a.silent[8] = 1; });
    // The first read fails: the all-zero version.
    EXPECT_EQ(flasher->get_version(0), "0.0.0.0");
    EXPECT_EQ(flasher->get_version(0), "1.2.3.4");
    EXPECT_EQ(accessory.transcript().back(), (Request{8, 0, 0, 4}));

    accessory.set([](AccessorySim& a) { a.silent[8] = 1; });
    // The failed read for accessory 1 returns what was read for accessory 0: the flasher keeps one
    // version, not one for each ID.
    EXPECT_EQ(flasher->get_version(1), "1.2.3.4");
}

TEST_F(Pell3Test, AShortVersionReplyIsNotCopiedFrom) {
    make(DeviceType::VELPell3, Pell3Info);
    // Fills the kept version first, so that the short reply has something to leave unchanged.
    EXPECT_EQ(flasher->get_version(0), "1.2.3.4");
    // The reply holds the header, the pad byte and two of the four bytes.
    accessory.set([](AccessorySim& a) {
        a.version = {9, 9, 9, 9};
        a.cutTo = 3;
    });
    EXPECT_EQ(flasher->get_version(0), "1.2.3.4");
}

TEST_F(MarlTest, TablesByModel) {
    make(DeviceType::VELMarl, MarlInfo);
    const auto& marl = flasher->get_info();
    ASSERT_EQ(marl.size(), 3u);
    EXPECT_EQ(marl.at(0).name, "Marl 10G Phy 1");
    EXPECT_EQ(marl.at(1).name, "Marl 10G Phy 2");
    EXPECT_EQ(marl.at(2).name, "Marl Switch A");
    EXPECT_EQ(marl.at(2).size, 0xFFFFFFFFu);
    EXPECT_TRUE(flasher->ok());

    // ID 3 exists only in the XL table, so on this model it is refused without a frame.
    EXPECT_FALSE(flasher->flash(3, {1}, recordStatus()));
    EXPECT_TRUE(log.has("Could not find accessory ID"));
    EXPECT_EQ(extendedDataFrames(), 0u);

    // The table follows the model type: this second flasher uses the same simulator, is never
    // opened and still lists four entries.
    auto xl = std::make_shared<TestDevice>(DeviceType::VELMarlXL, sim);
    qor::core::velmarl_accessory xlFlasher(xl);
    ASSERT_EQ(xlFlasher.get_info().size(), 4u);
    EXPECT_EQ(xlFlasher.get_info().at(3).name, "Marl Switch B");
}

TEST_F(MarlTest, VersionsOfThePhysOnlyInReverseOrder) {
    make(DeviceType::VELMarl, MarlInfo);
    // Entry 2 is a switch; it has no version to read, so the result is empty and nothing is sent.
    EXPECT_EQ(flasher->get_version(2), "");
    EXPECT_EQ(extendedDataFrames(), 0u);
    // The accessory sends 1, 2, 3, 4, which this flasher prints last byte first, while
    // velpell3_phy prints them as they come.
    EXPECT_EQ(flasher->get_version(1), "4.3.2.1");
    accessory.set([](AccessorySim& a) { a.silent[8] = 1; });
    // A failed read gives an empty text here; the version read just before is not returned.
    EXPECT_EQ(flasher->get_version(1), "");
}

TEST_F(MarlTest, ReadBackLeavesOutTheMarlWindow) {
    make(DeviceType::VELMarl, MarlInfo);
    // The window left out is 0x10000 to 0x101FF, 512 bytes. The cases take both of its edges and
    // the byte just outside each.
    const struct {
        size_t corruptAt;
        bool ok;
    } cases[] = {{0x0FFFF, false}, {0x10000, true}, {0x101FF, true}, {0x10200, false}};
    for (const auto& c : cases) {
        accessory.set([&](AccessorySim& a) {
            a.capabilities = 0x6;
            a.corruptReadBackAt = c.corruptAt;
        });
        // The image of 0x10300 bytes reaches past all four positions, so each flipped byte is
        // really read back.
        EXPECT_EQ(flasher->flash(2, std::vector<uint8_t>(0x10300, 3), recordStatus()), c.ok)
            << std::hex << c.corruptAt;
    }
}

TEST_F(MarlTest, PhyFlashWaitsForTheAccessoryToProgramItself) {
    using namespace std::chrono_literals;
    make(DeviceType::VELMarl, MarlInfo);
    // The waits of minutes, shortened.
    communication().set_timing({200ms, 1ms, 20ms, 1500ms});
    const char* const longText = "Writing accessory firmware. This may take several minutes";
    const std::vector<uint8_t> image(3000, 0x22);

    // After the last write the accessory leaves two capability reads unanswered, as if busy
    // programming itself.
    accessory.set([](AccessorySim& a) {
        a.capabilities = 0x2;
        a.busyAfterWrite = 2;
    });
    EXPECT_TRUE(flasher->flash(1, image, recordStatus()));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [&](const Status& s) {
        return s.text == longText && s.progress == 1.0;
    }));
    // Two polls unanswered, the third answered, then de-initialisation.
    auto ops = opcodes();
    // base() of the reverse iterator points just behind the last write, so the range holds what
    // followed it.
    const auto lastWrite = std::find(ops.rbegin(), ops.rend(), 11u).base();
    EXPECT_EQ(std::vector<uint32_t>(lastWrite, ops.end()), (std::vector<uint32_t>{16, 16, 16, 12}));

    // An accessory that never comes back fails the write, and is still
    // de-initialised.
    statuses.clear();
    // More unanswered polls than the shortened wait has time for. The previous flash used up its
    // own busy count, so the capability read that starts this one is still answered.
    accessory.set([](AccessorySim& a) { a.busyAfterWrite = 1000000; });
    EXPECT_FALSE(flasher->flash(0, image, recordStatus()));
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const Status& s) {
        return s.type == Device::OpenStatusType::Failure &&
               s.text == "Failed to write accessory firmware";
    }));
    ops = opcodes();
    EXPECT_EQ(ops.back(), 12u);
}

TEST_F(MarlTest, SwitchOfTheXLIsFlashedWithoutWaitingForProgramming) {
    make(DeviceType::VELMarlXL, MarlXLInfo);
    accessory.set([](AccessorySim& a) {
        a.capabilities = 0x2;
        a.busyAfterWrite = 1000; // would fail a programming wait
    });
    const std::vector<uint8_t> image(3000, 0x11);
    // Entry 3 is a switch. A poll after the last write would go unanswered and fail the flash, so
    // success shows that there was no such wait.
    EXPECT_TRUE(flasher->flash(3, image, recordStatus()));
    EXPECT_EQ(accessory.memory(), image);
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const Status& s) {
        return s.text == "Writing accessory firmware" && s.progress == 1.0;
    }));
    // Disconnect detection is back on afterwards.
    EXPECT_TRUE(model->isOpen());
    EXPECT_FALSE(model->isDisconnected());
}

} // namespace
