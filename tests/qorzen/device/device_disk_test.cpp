// The device's disk operations over simulated devices of real models: the
// log file found once on whole-disk models, partial blocks of the device's
// own memory, the disk layout, formatting and root-directory entry flags.

#include "qorzen/device/device.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"
#include "sim/channel_framing.h"
#include "sim/fat_image.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::DevicePacket;
using sim::FatImage;
using sim::HostFrame;
using sim::SimulatedDevice;
using Type = APIEvent::Type;

// Builds test data whose sectors differ. The i * 11 part repeats after 256 bytes, so on its own
// all 512-byte sectors would look alike; i >> 9 adds one for each further sector. With seed 3,
// byte 0 is 3 and byte 512 is 3 + 5632 + 1, which cut to eight bits is 4. A read of the
// neighbouring sector therefore shows up in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 11 + (i >> 9));
    return bytes;
}

// A model whose request waits a test may shorten (for a device that leaves a
// request unanswered; an answer ends a wait at once, so waits for answered
// requests stay the shipped ones, which hold on a loaded machine), and whose
// disk count it may change.
template <class Model> class Adjustable : public Model {
public:
    using Model::Model;
    // An empty limit brings the model's own waits back, which lets a table of cases shorten the
    // wait for one case and undo it for the next.
    void limitReplyWaits(std::optional<std::chrono::milliseconds> limit) {
        this->replyWaitLimit = limit;
    }
    size_t getDiskCount() const override { return disks ? *disks : Model::getDiskCount(); }
    // While empty, the count of the model class holds. A value, 0 included, replaces it.
    std::optional<size_t> disks;
};

// The events raised since the last call, oldest first.
std::vector<Type> Raised() {
    // Only the types are kept. A caller that ignores the result uses the call to empty the list.
    std::vector<APIEvent> events;
    EventManager::GetInstance().get(events);
    std::vector<Type> out;
    for (const auto& event : events)
        out.push_back(event.getType());
    return out;
}

// Counts the frames recorded since the last clearRecords, so clear the records first when only one
// step is to be measured.
size_t Count(const SimulatedDevice& device, ExtendedCommand command) {
    size_t n = 0;
    for (const auto& frame : device.frames())
        n += frame.extendedCommand() == command;
    return n;
}

std::vector<std::vector<uint8_t>> ArgumentsOf(const SimulatedDevice& device, Command command) {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& frame : device.frames())
        if (frame.command() == command)
            out.push_back(frame.arguments());
    return out;
}

// The whole-disk reads that started at sector 0, where the volume's boot
// sector lies.
size_t ReadsFromSectorZero(const SimulatedDevice& device) {
    size_t n = 0;
    for (const auto& frame : device.frames()) {
        if (frame.extendedCommand() != ExtendedCommand::ExtendedLogicalDiskRead)
            continue;
        const auto data = frame.extendedData();
        // The first eight data bytes hold the start sector, so all zero means sector 0. The range
        // is taken without a length check: such a frame must carry at least eight bytes of data.
        n += std::all_of(data.begin(), data.begin() + 8, [](uint8_t b) { return b == 0; });
    }
    return n;
}

class DeviceDiskTest : public testing::Test {
protected:
    void SetUp() override {
        // Errors of this thread join the event list (as warnings) rather
        // than only replacing its last error.
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        // Drops what an earlier test left behind, since the event manager is one object for the
        // whole program.
        EventManager::GetInstance().discard();
        sim::BehaveAsAttached(*device);
        device->serveDisks();
    }
    void TearDown() override {
        // Downgrading belongs to the thread, not to the fixture, and would otherwise carry over
        // into later tests on this thread.
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    // Hands back an opened model with the traffic and events of the opening already dropped, so
    // the counts in a test start from zero. The opening is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    template <class Model> std::shared_ptr<Adjustable<Model>> open(const char* className) {
        auto model = sim::MakeModelOver<Adjustable<Model>>(device, className);
        EXPECT_TRUE(model->open());
        device->clearRecords();
        Raised();
        return model;
    }

    // An SD card holding a FAT volume with the log file after another file.
    void insertCard() {
        // A failed ASSERT leaves only this helper; the calling test goes on. The other file is
        // added first so that the log does not begin where the volume's data begins, and a wrong
        // start position cannot pass by chance.
        ASSERT_TRUE(card.ok());
        ASSERT_TRUE(card.add("OTHER.TXT", Pattern(5000, 9)));
        ASSERT_TRUE(card.add("LOG_DATA.BRX", log));
        ASSERT_TRUE(device->disk(1).load(card.path()));
        // 16 * 2048 sectors of 512 bytes make 16 MiB, the total from which the log file's position
        // is taken off when a test checks the disk size.
        device->configure([](sim::DeviceState& state) { state.disk = {true, 16 * 2048, 0, 512}; });
        // Runs the finder straight on the image, without a device or driver between, to get the
        // position that the model's answers are measured against.
        logPosition = Disk::FindBRXInFAT(
            [this](uint64_t at, uint8_t* into, uint64_t n) { return card.read(at, into, n); });
        ASSERT_TRUE(logPosition);
    }

    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    FatImage card{{16, 4, 16, 0}};
    // Long enough for a read far into the file: the furthest one here ends at byte 271000 of
    // 300000.
    const std::vector<uint8_t> log = Pattern(300000, 0x5C);
    std::optional<uint64_t> logPosition;
};

TEST_F(DeviceDiskTest, ReadsAndWritesNeedABufferTimeAndAnOpenDevice) {
    // Made with MakeModelOver rather than the fixture's open, because the model has to stay closed
    // here.
    auto model = sim::MakeModelOver<ZentraONYX2>(device, "ZentraONYX2");
    std::vector<uint8_t> bytes(16);
    // The zero timeout and the missing buffer are reported as null parameters although the device
    // is closed too, so the parameters are checked before the open state. The four calls after
    // them have nothing else wrong and report the closed device.
    EXPECT_FALSE(model->readLogicalDisk(0, bytes.data(), 16, 0ms, Disk::MemoryType::SD));
    EXPECT_FALSE(model->writeLogicalDisk(0, nullptr, 16, 1s, Disk::MemoryType::SD));
    EXPECT_FALSE(model->readLogicalDisk(0, bytes.data(), 16, 1s, Disk::MemoryType::SD));
    EXPECT_FALSE(model->writeLogicalDisk(0, bytes.data(), 16, 1s, Disk::MemoryType::SD));
    EXPECT_FALSE(model->getLogicalDiskSize());
    EXPECT_FALSE(model->isLogicalDiskConnected());
    using Events = std::vector<Type>;
    EXPECT_EQ(Raised(), (Events{Type::RequiredParameterNull, Type::RequiredParameterNull,
                                Type::DeviceCurrentlyClosed, Type::DeviceCurrentlyClosed,
                                Type::DeviceCurrentlyClosed, Type::DeviceCurrentlyClosed}));
    // A refused call must not reach the device at all.
    EXPECT_TRUE(device->frames().empty());
}

TEST_F(DeviceDiskTest, AWholeDiskModelReadsTheLogFileFromPositionZero) {
    // The disk information takes no timeout: its shipped 50 ms can pass on a
    // loaded machine before the answer is read. The answer ends the wait.
    const sim::ReplyWaitFloor answered(sim::AnsweredReply);
    insertCard();
    auto model = open<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    std::vector<uint8_t> head(64);
    ASSERT_EQ(model->readLogicalDisk(0, head.data(), 64, 5s, Disk::MemoryType::SD),
              std::optional<uint64_t>(64));
    EXPECT_EQ(head, std::vector<uint8_t>(log.begin(), log.begin() + 64));
    // The disk's size counts from the log file's start.
    EXPECT_EQ(model->getLogicalDiskSize(), 16 * 1024 * 1024 - *logPosition);

    // Later reads are in the file's coordinates and look no more.
    std::vector<uint8_t> further(1000);
    // Position 270000 counts from the start of the log file, so on the card the data lies at
    // logPosition + 270000.
    ASSERT_EQ(model->readLogicalDisk(270000, further.data(), 1000, 5s, Disk::MemoryType::SD),
              std::optional<uint64_t>(1000));
    EXPECT_EQ(further, std::vector<uint8_t>(log.begin() + 270000, log.begin() + 271000));
    // Finding the file starts with the boot sector, so a second read of sector 0 would mean that
    // the position was looked up again. The read at position 0 of the file does not count here, as
    // the file starts further on.
    EXPECT_EQ(ReadsFromSectorZero(*device), 1u);
    EXPECT_TRUE(Raised().empty());
}

TEST_F(DeviceDiskTest, AQuartzReadsTheLogFileOverItsLink) {
    insertCard();
    const auto serial = ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor("ZentraQUARTZ"));
    // The simulated device has to report the same serial that the found record carries; both come
    // from the one example serial.
    device->configure(
        [&](sim::DeviceState& state) { state.serial = Device::SerialStringToNum(serial); });
    std::shared_ptr<sim::ChannelFraming> framing;
    FoundDevice found;
    // Copies at most six characters, so a longer serial cannot run past the field.
    std::memcpy(found.serial, serial.c_str(), std::min<size_t>(serial.size(), 6));
    // The driver is built only when the factory's model asks for it, so framing stays null until
    // then. It is captured by reference so that the test can look at the framing afterwards.
    found.makeDriver = [this, &framing](const ReportFunction& report, zendevice_t&) {
        auto driver = std::make_unique<sim::LoopbackDriver>(report, device);
        framing = sim::ChannelFraming::Install(*driver);
        return std::unique_ptr<Driver>(std::move(driver));
    };
    const auto model = ModelFactory::Make(found);
    ASSERT_TRUE(model);
    ASSERT_TRUE(model->open());
    std::vector<uint8_t> head(64);
    ASSERT_EQ(model->readLogicalDisk(0, head.data(), 64, 5s, Disk::MemoryType::SD),
              std::optional<uint64_t>(64));
    EXPECT_EQ(head, std::vector<uint8_t>(log.begin(), log.begin() + 64));
    // Shows that the data really came as memory reads over the framed channel; the right bytes
    // alone would not tell which way they took.
    EXPECT_FALSE(framing->memoryReads().empty());
    EXPECT_EQ(framing->malformed(), 0u);
    model->close();
}

TEST_F(DeviceDiskTest, AMemoryModelReadsItsOwnAddressesWithoutLooking) {
    const sim::ReplyWaitFloor answered(sim::AnsweredReply);
    // Plain data without a file system. A model that looked for a log file would find none, while
    // this one must return the bytes at address 0 as they are.
    device->disk(1).write(0, Pattern(1024, 3));
    auto model = open<ZentraONYX2>("ZentraONYX2");
    std::vector<uint8_t> head(64);
    ASSERT_EQ(model->readLogicalDisk(0, head.data(), 64, 2s, Disk::MemoryType::SD),
              std::optional<uint64_t>(64));
    EXPECT_EQ(head, device->disk(1).read(0, 64));
    // One request is expected, with 1 for the SD card as its first byte; the flash test below sees
    // 0 there.
    EXPECT_EQ(ArgumentsOf(*device, Command::ReadMemory),
              (std::vector<std::vector<uint8_t>>{{1, 0, 0, 0, 0, 0x00, 0x01, 0, 0}}));
    EXPECT_EQ(Count(*device, ExtendedCommand::ExtendedLogicalDiskRead), 0u);
    // The whole disk counts, with no file start taken off as on the whole-disk models.
    EXPECT_EQ(model->getLogicalDiskSize(), 2048u * 512);
    EXPECT_EQ(model->isLogicalDiskConnected(), std::optional<bool>(true));
}

TEST_F(DeviceDiskTest, AWholeDiskModelPatchesItsFlashWithFlashBytes) {
    insertCard();
    // Another seed than the card's log, so bytes taken from the wrong memory cannot match.
    const auto flash = Pattern(2048, 0xE1);
    device->disk(0).write(0, flash);
    auto model = open<PlainModel<DeviceType::ZentraSpan>>("ZentraSpan");
    // Fills the whole-disk reader's flash slot with a block of the card.
    std::vector<uint8_t> before(10);
    ASSERT_TRUE(model->readLogicalDisk(700, before.data(), 10, 5s, Disk::MemoryType::Flash));
    device->clearRecords();

    const auto data = Pattern(100, 0x01);
    EXPECT_EQ(model->writeLogicalDisk(700, data.data(), 100, 2s, Disk::MemoryType::Flash),
              std::optional<uint64_t>(100));
    // The write covers bytes 700 to 799, which lie inside sector 1 (512 to 1023) from offset 700 -
    // 512 = 188. The other bytes of that sector must keep their old flash content, so the model
    // has to read the sector before it writes it back.
    auto expected = std::vector<uint8_t>(flash.begin() + 512, flash.begin() + 1024);
    std::copy(data.begin(), data.end(), expected.begin() + 188);
    EXPECT_EQ(device->disk(0).read(512, 512), expected);
    // The partial sector came from the flash, not from the card.
    const auto reads = ArgumentsOf(*device, Command::ReadMemory);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0][0], 0); // flash
    EXPECT_EQ(reads[0][1], 1); // sector 1
    // The records were cleared after the first read, so this covers the write alone.
    EXPECT_EQ(Count(*device, ExtendedCommand::ExtendedLogicalDiskRead), 0u);

    // The reader's cached block may hold what was overwritten: it asks again.
    ASSERT_TRUE(model->readLogicalDisk(700, before.data(), 10, 5s, Disk::MemoryType::Flash));
    // Exactly one new request proves that the write dropped the cached block; a read served from
    // the old block would leave the count at 0.
    EXPECT_EQ(Count(*device, ExtendedCommand::ExtendedLogicalDiskRead), 1u);
    EXPECT_TRUE(Raised().empty());
}

TEST_F(DeviceDiskTest, TheLayoutIsReadAndWrittenInTheDevicesForm) {
    DiskDetails layout;
    layout.layout = 4;
    layout.disks = {{true, true, true, 1000, 512}, {true, false, false, 2000, 4096}};
    device->configure(
        [&](sim::DeviceState& state) { state.diskDetails = DiskDetails::Encode(layout); });
    auto model = open<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    const auto read = model->getDiskDetails(sim::AnsweredReply);
    ASSERT_TRUE(read);
    // Compared in encoded form, which is also the form the simulated device stores.
    EXPECT_EQ(DiskDetails::Encode(*read), DiskDetails::Encode(layout));

    layout.fullFormat = true;
    layout.disks[1].enabled = true;
    // Success here means that the request went out. The device may take it in a moment later,
    // hence the wait for its state to change.
    EXPECT_TRUE(model->forceDiskConfigUpdate(layout));
    EXPECT_TRUE(sim::Eventually(
        [&] { return device->state().diskDetails == DiskDetails::Encode(layout); }));

    // Cut short, or not answered.
    device->answer(
        ExtendedCommand::GetDiskDetails,
        {sim::reply::Extended(ExtendedCommand::GetDiskDetails, std::vector<uint8_t>(183))});
    EXPECT_FALSE(model->getDiskDetails(sim::AnsweredReply));
    // An empty list of answers keeps the device silent, so the 100 ms below are really waited out.
    device->answer(ExtendedCommand::GetDiskDetails, {});
    EXPECT_FALSE(model->getDiskDetails(100ms));
    using Events = std::vector<Type>;
    EXPECT_EQ(Raised(), (Events{Type::BufferInsufficient, Type::NoDeviceResponse}));

    // A model without disks sends nothing.
    device->clearRecords();
    // With no disks the model refuses by itself. The different event type tells this from the
    // silent device above, which is still set up.
    model->disks = 0;
    EXPECT_FALSE(model->getDiskDetails(100ms));
    EXPECT_EQ(Raised(), (Events{Type::DiskFormatNotSupported}));
    EXPECT_EQ(Count(*device, ExtendedCommand::GetDiskDetails), 0u);
}

TEST_F(DeviceDiskTest, FormattingReportsProgressUntilTheDeviceIsDone) {
    using Step = std::pair<uint16_t, uint64_t>;
    using Calls = std::vector<std::pair<uint64_t, uint64_t>>;
    using Events = std::vector<Type>;
    const struct {
        const char* name;
        std::vector<Step> progress;                // empty: the handler below answers
        std::optional<std::vector<uint8_t>> reply; // a fixed progress reply body; {} none
        size_t stopAt;                             // the call that answers Stop; 0 never
        bool result;
        // Pairs of done and total, where done is the total minus what remains. In the first case
        // 1000 sets the total without a call, 600 left gives 400 done, 200 left gives 800, and the
        // closing step reports 1000 of 1000.
        Calls calls;
        Events events;
        size_t cancels;
    } cases[] = {
        {"the first reply only sets the total",
         {{1, 1000}, {1, 600}, {1, 200}, {0, 0}},
         std::nullopt,
         0,
         true,
         {{400, 1000}, {800, 1000}, {1000, 1000}},
         {},
         0},
        {"a first remaining of 0 sets no total",
         {{1, 0}, {1, 500}, {1, 100}, {0, 0}},
         std::nullopt,
         0,
         true,
         {{400, 500}, {500, 500}},
         {},
         0},
        {"stop sends the cancel request",
         {{1, 1000}, {1, 600}, {1, 200}, {0, 0}},
         std::nullopt,
         1,
         true,
         {{400, 1000}},
         {},
         1},
        {"a short reply", {}, std::vector<uint8_t>(9), 0, false, {}, {Type::BufferInsufficient}, 0},
        {"no reply", {}, std::vector<uint8_t>{}, 0, false, {}, {Type::NoDeviceResponse}, 0},
    };
    auto model = open<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    DiskDetails layout;
    // Two disks match this model's own count; another number would be refused before anything is
    // sent, as the next test shows.
    layout.disks.resize(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the silent device's poll is waited for briefly.
        const bool silent = c.reply && c.reply->empty();
        model->limitReplyWaits(silent ? std::optional(30ms) : std::nullopt);
        device->clearRecords();
        device->configure([&](sim::DeviceState& state) { state.formatProgress = c.progress; });
        if (c.reply) {
            // Copied into the handler, because the handler stays on the device after this round of
            // the loop. Nothing takes it off again, so the cases with a fixed reply must stay
            // behind those that use the simulated progress.
            const auto body = *c.reply;
            device->on(ExtendedCommand::DiskFormatProgress, [body](const HostFrame&) {
                if (body.empty())
                    return std::vector<DevicePacket>{};
                return std::vector{sim::reply::Extended(ExtendedCommand::DiskFormatProgress, body)};
            });
        }
        Calls calls;
        const bool result = model->formatDisk(
            layout,
            [&](uint64_t done, uint64_t total) {
                // Recorded before the comparison, so stopAt counts from 1. The size is never 0 at
                // that point, which is why 0 means no stop.
                calls.emplace_back(done, total);
                return calls.size() == c.stopAt ? Device::DiskFormatDirective::Stop
                                                : Device::DiskFormatDirective::Continue;
            },
            0ms);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(Raised(), c.events);
        // The start request goes out once in the failing cases too: they fail while polling for
        // progress, not before.
        EXPECT_EQ(Count(*device, ExtendedCommand::DiskFormatStart), 1u);
        // The cancel request reaches the device a moment after it went out.
        EXPECT_TRUE(sim::Eventually(
            [&] { return Count(*device, ExtendedCommand::DiskFormatCancel) == c.cancels; }));
    }
}

TEST_F(DeviceDiskTest, ALayoutOfAnotherDiskCountIsNotSent) {
    auto model = open<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    // Only fills the parameter; the format is refused before there is progress to report.
    const auto never = [](uint64_t, uint64_t) {
        return Device::DiskFormatDirective::Continue;
    };
    DiskDetails layout;
    layout.disks.resize(3);
    EXPECT_FALSE(model->formatDisk(layout, never, 0ms));
    EXPECT_FALSE(model->forceDiskConfigUpdate(layout));
    // Thirteen disks have no room in the device's form, even on a device of thirteen.
    model->disks = 13;
    layout.disks.resize(13);
    EXPECT_FALSE(model->formatDisk(layout, never, 0ms));
    EXPECT_FALSE(model->forceDiskConfigUpdate(layout));
    // Two calls with three disks and two with thirteen, each raising one event.
    const std::vector<Type> refused(4, Type::DiskFormatInvalidCount);
    EXPECT_EQ(Raised(), refused);
    EXPECT_EQ(Count(*device, ExtendedCommand::DiskFormatStart), 0u);
    EXPECT_EQ(Count(*device, ExtendedCommand::DiskFormatUpdate), 0u);
}

TEST_F(DeviceDiskTest, RootEntryFlagsKeepTheRestrictedBitsOut) {
    auto model = open<PlainModel<DeviceType::ONYX3>>("ZentraONYX3");
    // Errors would now stay out of the list: what arrives there is a warning.
    EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
    // Both bits are restricted and are taken out of the mask and out of the flags, with one
    // warning for each of the two. The request is still sent, for entry 5 with no bits left, and
    // succeeds.
    EXPECT_EQ(model->SetRootDirectoryEntryFlags(0x03, 0x03, 5), std::optional<bool>(true));
    std::vector<std::vector<uint8_t>> sent;
    for (const auto& frame : device->frames())
        if (frame.extendedCommand() == ExtendedCommand::SetRootDirectoryEntryFlags)
            sent.push_back(frame.extendedData());
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{5, 0, 0, 0, 0, 0}}));
    using Events = std::vector<Type>;
    EXPECT_EQ(Raised(), (Events{Type::RestrictedEntryFlag, Type::RestrictedEntryFlag}));

    device->configure([](sim::DeviceState& state) { state.rootEntryResponse = 2; });
    // The device did answer, so the result is false and not empty. These bits are not restricted,
    // and the only event is the one for the device's refusal.
    EXPECT_EQ(model->SetRootDirectoryEntryFlags(0x0C, 0x04, 1), std::optional<bool>(false));
    EXPECT_EQ(Raised(), (Events{Type::Unknown}));

    auto plain = sim::MakeModelOver<VELTessel>(std::make_shared<SimulatedDevice>(), "VELTessel");
    // This model was never opened, yet the event names the missing wireless support, so that check
    // comes before the one for an open device.
    EXPECT_FALSE(plain->SetRootDirectoryEntryFlags(0x04, 0x04, 1));
    EXPECT_EQ(Raised(), (Events{Type::WirelessNotSupported}));
}

} // namespace
} // namespace qorzen
