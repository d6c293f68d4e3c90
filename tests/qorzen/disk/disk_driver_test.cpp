// The disk drivers over a simulated device's sparse disks: which requests a
// range makes, what comes back, what the cache answers and which event a
// failure raises.

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/multi_channel_communication.h"
#include "qorzen/disk/disk_driver.h"
#include "sim/channel_framing.h"
#include "sim/device_link.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace qorzen::Disk {
namespace {

using namespace std::chrono_literals;
using sim::DevicePacket;
using sim::HostFrame;
using sim::SimulatedDisk;
using Event = sim::EventRecorder::Entry;
using Type = APIEvent::Type;

constexpr auto Error = APIEvent::Severity::Error;

// The i * 13 term alone repeats every 256 bytes; adding i >> 8 moves each such run on by one. Byte
// 0 is the seed, byte 256 is seed + 1 and byte 512 is seed + 2, so data taken from a neighbouring
// sector does not compare equal.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 8));
    return bytes;
}

// The whole-disk reads (extended 0x15) the host made: first sector, count.
std::vector<std::pair<uint64_t, uint32_t>> WholeDiskReads(const sim::SimulatedDevice& device) {
    std::vector<std::pair<uint64_t, uint32_t>> reads;
    for (const auto& frame : device.frames()) {
        if (frame.extendedCommand() != ExtendedCommand::ExtendedLogicalDiskRead)
            continue;
        const auto data = frame.extendedData();
        // The payload starts with the first sector as eight little-endian bytes, followed by the
        // count as four. Sector 512 arrives as 00 02 00 00 00 00 00 00: the second byte gives 2 <<
        // 8 = 512.
        uint64_t first = 0;
        for (size_t i = 0; i < 8; ++i)
            first |= uint64_t{data.at(i)} << (8 * i);
        // The top byte is widened to unsigned before its shift, since shifting it by 24 as an int
        // could reach the sign bit.
        reads.emplace_back(first, data.at(8) | data.at(9) << 8 | data.at(10) << 16 |
                                      uint32_t{data.at(11)} << 24);
    }
    return reads;
}

// Sector requests (0x40 reads, 0x41 writes): command, memory type, sector.
struct SectorRequest {
    Command command;
    uint8_t memory;
    uint32_t sector;
    // Memberwise equality lets a test compare the whole list of requests, order included, in one
    // expectation.
    bool operator==(const SectorRequest&) const = default;
};
std::vector<SectorRequest> SectorRequests(const sim::SimulatedDevice& device) {
    std::vector<SectorRequest> requests;
    for (const auto& frame : device.frames()) {
        const auto command = frame.command();
        // A frame without a command compares unequal to both values and is skipped here, so
        // dereferencing the command below is valid.
        if (command != Command::ReadMemory && command != Command::WriteMemory)
            continue;
        const auto args = frame.arguments();
        // Argument 0 is the memory type and arguments 1 to 4 are the sector, lowest byte first. In
        // these tests Flash travels as 0 and SD as 1.
        requests.push_back(
            {*command, args.at(0),
             args.at(1) | args.at(2) << 8 | args.at(3) << 16 | uint32_t{args.at(4)} << 24});
    }
    return requests;
}

// Both disks hold known bytes before a test starts, so what a driver returns can be compared with
// sd or flash, what it sent with the device's recorded frames, and what it reported with events().
class DiskDriverTest : public testing::Test {
protected:
    void SetUp() override {
        link.device->serveDisks();
        // The disk index is the memory type's number in a sector request: 1 is SD, 0 is Flash.
        link.device->disk(1).write(0, sd);
        link.device->disk(0).write(0, flash);
    }

    // Drivers get the recorder's own function, so whatever they report during a call can be read
    // back through events().
    ReportFunction report() { return link.recorder->reporter(); }
    std::vector<Event> events() const { return link.recorder->events(); }
    // The range is half open, and at + n must not pass the end of sd.
    std::vector<uint8_t> sdBytes(size_t at, size_t n) const {
        return {sd.begin() + static_cast<long>(at), sd.begin() + static_cast<long>(at + n)};
    }

    sim::DeviceLink link;
    // Three whole-disk blocks of 262144 bytes, or 512 sectors each, so a read can cross two block
    // borders.
    const std::vector<uint8_t> sd = Pattern(3 * 262144, 0x11);
    const std::vector<uint8_t> flash = Pattern(4096, 0x77);
};

TEST_F(DiskDriverTest, AWholeDiskReadMovesWholeBlocksAndKeepsTheLastOne) {
    ExtExtractorDiskReadDriver driver;
    std::vector<uint8_t> got(10);
    // Four bytes before the end of the first block: two blocks.
    EXPECT_EQ(
        driver.readLogicalDisk(*link.com, report(), 262140, got.data(), 10, 2s, MemoryType::SD),
        std::optional<uint64_t>(10));
    EXPECT_EQ(got, sdBytes(262140, 10));
    using Reads = std::vector<std::pair<uint64_t, uint32_t>>;
    // Sectors are 512 bytes, so a block of 262144 bytes is 512 sectors and the second block starts
    // at sector 512.
    EXPECT_EQ(WholeDiskReads(*link.device), (Reads{{0, 512}, {512, 512}}));

    // The second block is cached: a read inside it sends nothing.
    std::vector<uint8_t> cached(5);
    // Offset 262150 is byte 6 of the second block, which the previous read left in the cache.
    EXPECT_EQ(
        driver.readLogicalDisk(*link.com, report(), 262150, cached.data(), 5, 2s, MemoryType::SD),
        std::optional<uint64_t>(5));
    EXPECT_EQ(cached, sdBytes(262150, 5));
    EXPECT_EQ(WholeDiskReads(*link.device).size(), 2u);

    // One that starts in it and runs on takes the rest from the next block.
    std::vector<uint8_t> across(20);
    // The range starts at 524280: its first 8 bytes are the end of the cached second block, and
    // the other 12 need the third block, which starts at sector 1024.
    EXPECT_EQ(driver.readLogicalDisk(*link.com, report(), 2 * 262144 - 8, across.data(), 20, 2s,
                                     MemoryType::SD),
              std::optional<uint64_t>(20));
    EXPECT_EQ(across, sdBytes(2 * 262144 - 8, 20));
    EXPECT_EQ(WholeDiskReads(*link.device), (Reads{{0, 512}, {512, 512}, {1024, 512}}));
    // The cache is kept per memory type.
    EXPECT_FALSE(driver.readFromCache(2 * 262144, cached.data(), 5, 1000ms, MemoryType::Flash));
    // A cache miss is an ordinary answer and raises no event.
    EXPECT_TRUE(events().empty());
}

TEST_F(DiskDriverTest, ACachedBlockServesForOneSecond) {
    ExtExtractorDiskReadDriver driver;
    auto now = std::chrono::steady_clock::now();
    // The driver asks this function for the time, and the lambda holds now by reference, so
    // assigning to now ages the cache without any sleeping.
    driver.clock = [&now] {
        return now;
    };
    std::vector<uint8_t> got(100);
    ASSERT_TRUE(
        driver.readLogicalDisk(*link.com, report(), 1000, got.data(), 100, 2s, MemoryType::SD));
    const struct {
        std::chrono::milliseconds later;
        // Total requests expected so far. At exactly 1000 ms the block still serves; at 1001 ms it
        // is fetched again. The hit at 1000 ms does not extend its life, or the second step would
        // still count one request.
        size_t reads;
    } steps[] = {{1000ms, 1}, {1001ms, 2}};
    const auto filled = now;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.later.count());
        // Both steps count from the moment of the fill, not from each other.
        now = filled + step.later;
        ASSERT_TRUE(
            driver.readLogicalDisk(*link.com, report(), 1000, got.data(), 100, 2s, MemoryType::SD));
        EXPECT_EQ(got, sdBytes(1000, 100));
        EXPECT_EQ(WholeDiskReads(*link.device).size(), step.reads);
    }
}

// The writer fetches a partly covered sector through the reader it is given, so that reader's
// cache can spare a request, and must be emptied once the sector on the device has changed.
TEST_F(DiskDriverTest, AMemoryWriteReadsItsPartialBlockAndEmptiesTheCache) {
    ZenMemoryDiskDriver reader;
    ZenMemoryDiskDriver writer;
    std::vector<uint8_t> before(512);
    // This puts flash sector 1 into the reader's cache; the records are then cleared so that only
    // the write's own requests are counted.
    ASSERT_TRUE(reader.readLogicalDisk(*link.com, report(), 512, before.data(), 512, 2s,
                                       MemoryType::Flash));
    link.device->clearRecords();

    const auto data = Pattern(100, 0xA0);
    // Offset 700 is 512 + 188, so the 100 bytes stay within sector 1.
    EXPECT_EQ(writer.writeLogicalDisk(*link.com, report(), reader, 700, data.data(), 100, 2s,
                                      MemoryType::Flash),
              std::optional<uint64_t>(100));
    // Sector 1 is read (from the reader's cache: nothing sent) and written
    // back with bytes 188-287 patched.
    EXPECT_EQ(SectorRequests(*link.device),
              (std::vector<SectorRequest>{{Command::WriteMemory, 0, 1}}));
    auto expected = std::vector<uint8_t>(flash.begin() + 512, flash.begin() + 1024);
    std::copy(data.begin(), data.end(), expected.begin() + 188);
    // The bytes around the patch must survive, since a whole sector is written back. Sector 0 is
    // compared as well, to show that the write touched nothing before its own sector.
    EXPECT_EQ(link.device->disk(0).read(512, 512), expected);
    EXPECT_EQ(link.device->disk(0).read(0, 512),
              std::vector<uint8_t>(flash.begin(), flash.begin() + 512));
    std::vector<uint8_t> probe(1);
    // Were the old sector still cached, a later read through this reader would return the bytes
    // from before the write.
    EXPECT_FALSE(reader.readFromCache(700, probe.data(), 1, 1000ms, MemoryType::Flash));

    // With nothing cached the partial block is asked for first.
    link.device->clearRecords();
    // 1030 is 2 * 512 + 6, so bytes 6 to 15 of sector 2 change. The sector must be read before it
    // is written, or its other 502 bytes would be lost.
    ASSERT_TRUE(writer.writeLogicalDisk(*link.com, report(), reader, 1030, data.data(), 10, 2s,
                                        MemoryType::SD));
    EXPECT_EQ(
        SectorRequests(*link.device),
        (std::vector<SectorRequest>{{Command::ReadMemory, 1, 2}, {Command::WriteMemory, 1, 2}}));
    EXPECT_EQ(link.device->disk(1).read(1030, 10),
              std::vector<uint8_t>(data.begin(), data.begin() + 10));
    EXPECT_TRUE(events().empty());
}

TEST_F(DiskDriverTest, NothingAskedIsNothingSent) {
    ZenMemoryDiskDriver zen;
    ExtExtractorDiskReadDriver ext;
    uint8_t byte = 0;
    // Asking for no bytes succeeds with a count of 0, which differs from the empty optional of a
    // refusal. The offset 5 does not matter, although it is not on a sector border.
    EXPECT_EQ(zen.readLogicalDisk(*link.com, report(), 5, &byte, 0, 2s, MemoryType::SD),
              std::optional<uint64_t>(0));
    EXPECT_EQ(zen.writeLogicalDisk(*link.com, report(), zen, 5, &byte, 0, 2s, MemoryType::SD),
              std::optional<uint64_t>(0));
    // Unaligned or oversized blocks are refused without a word.
    std::vector<uint8_t> big(262144 + 512);
    // Four refusals: offset 100 is not on a sector border, 1024 is more than the one sector this
    // driver moves at a time, 262656 exceeds the 262144-byte block, and 700 is not a whole number
    // of sectors.
    EXPECT_FALSE(
        zen.readLogicalDiskAligned(*link.com, report(), 100, big.data(), 512, 2s, MemoryType::SD));
    EXPECT_FALSE(
        zen.readLogicalDiskAligned(*link.com, report(), 0, big.data(), 1024, 2s, MemoryType::SD));
    EXPECT_FALSE(ext.readLogicalDiskAligned(*link.com, report(), 0, big.data(), big.size(), 2s,
                                            MemoryType::SD));
    EXPECT_FALSE(
        ext.readLogicalDiskAligned(*link.com, report(), 0, big.data(), 700, 2s, MemoryType::SD));
    EXPECT_TRUE(link.device->frames().empty());
    EXPECT_TRUE(events().empty());
}

TEST_F(DiskDriverTest, AWholeDiskBlockIsTriedFourTimes) {
    link.device->inject(ExtendedCommand::ExtendedLogicalDiskRead, sim::Fault::NoAnswer(),
                        sim::SimulatedDevice::Always);
    ExtExtractorDiskReadDriver driver;
    std::vector<uint8_t> block(512);
    // With every request left unanswered, four attempts of 20 ms each end in an empty optional.
    EXPECT_FALSE(driver.readLogicalDiskAligned(*link.com, report(), 512, block.data(), 512, 20ms,
                                               MemoryType::SD));
    // The last request may still be on its way to the device.
    sim::Eventually([&] { return WholeDiskReads(*link.device).size() >= 4; });
    // The wait above ends at four or more and its result is not checked, so this line is what
    // fails on any other count.
    EXPECT_EQ(WholeDiskReads(*link.device).size(), 4u);
    // The aligned read reports no event for silence; it only returns nothing.
    EXPECT_TRUE(events().empty());

    // A later attempt that is answered delivers the block. Each attempt
    // waits as long as the answered one needs on a loaded machine (1 s was
    // seen to pass), so the two silent ones cost that much.
    link.device->clearFaults();
    link.device->clearRecords();
    // The fault covers two requests, so the third attempt is answered and no fourth is made.
    link.device->inject(ExtendedCommand::ExtendedLogicalDiskRead, sim::Fault::NoAnswer(), 2);
    EXPECT_EQ(driver.readLogicalDiskAligned(*link.com, report(), 512, block.data(), 512, 2s,
                                            MemoryType::SD),
              std::optional<uint64_t>(512));
    EXPECT_EQ(block, sdBytes(512, 512));
    EXPECT_EQ(WholeDiskReads(*link.device).size(), 3u);
}

TEST_F(DiskDriverTest, DiskDataBeyondTheBlockIsNotCopied) {
    // The device answers a one-sector read with two sectors' worth.
    link.device->on(ExtendedCommand::ExtendedLogicalDiskRead, [](const HostFrame&) {
        // 1024 bytes come back where 512 were asked for.
        return std::vector{
            DevicePacket{Network::NetID::DiskData, Pattern(1024, 1), DevicePacket::Form::DiskData}};
    });
    ExtExtractorDiskReadDriver driver;
    // Exactly the block on the heap, so a copy past it is caught.
    auto block = std::make_unique<uint8_t[]>(512);
    // A single attempt is called directly, so the four tries of the aligned read do not multiply
    // the 50 ms wait. The oversized reply counts as a failed read, not as a block with extra bytes
    // to drop.
    EXPECT_FALSE(driver.attemptReadLogicalDiskAligned(*link.com, report(), 0, block.get(), 512,
                                                      50ms, MemoryType::SD));
    EXPECT_TRUE(events().empty());
}

TEST_F(DiskDriverTest, AMemorySectorReadAnswersSilenceWithNothing) {
    ZenMemoryDiskDriver driver;
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(driver.readLogicalDiskAligned(*link.com, report(), 0, sector.data(), 512, 2s,
                                            MemoryType::SD),
              std::optional<uint64_t>(512));
    EXPECT_EQ(sector, sdBytes(0, 512));

    link.device->inject(Command::ReadMemory, sim::Fault::NoAnswer());
    // Silence gives a count of 0 here, where the whole-disk driver gives an empty optional. Code
    // that loops over blocks has to treat both as no progress.
    EXPECT_EQ(driver.readLogicalDiskAligned(*link.com, report(), 0, sector.data(), 512, 20ms,
                                            MemoryType::SD),
              std::optional<uint64_t>(0));
    EXPECT_TRUE(events().empty());
}

TEST_F(DiskDriverTest, TheNullDriverReachesNoDisk) {
    NullDriver driver;
    std::vector<uint8_t> bytes(512);
    EXPECT_FALSE(
        driver.readLogicalDisk(*link.com, report(), 0, bytes.data(), 512, 2s, MemoryType::SD));
    EXPECT_FALSE(driver.readLogicalDiskAligned(*link.com, report(), 0, bytes.data(), 512, 2s,
                                               MemoryType::SD));
    EXPECT_FALSE(driver.writeLogicalDisk(*link.com, report(), driver, 0, bytes.data(), 512, 2s,
                                         MemoryType::SD));
    EXPECT_FALSE(driver.writeLogicalDiskAligned(*link.com, report(), 0, bytes.data(), 512, 2s,
                                                MemoryType::SD));
    // One error for each of the four calls, aligned or not, and no frame sent for any of them.
    const std::vector<Event> refused(4, {Type::DiskNotSupported, Error});
    EXPECT_EQ(events(), refused);
    EXPECT_EQ(driver.getPossibleAccess(), Access::None);
    EXPECT_TRUE(link.device->frames().empty());
}

// A driver whose blocks come out as scripted, for the base classes' rules.
class ScriptedDriver : public ReadDriver, public WriteDriver {
public:
    // What one block call returns, and how long it takes before returning.
    struct Block {
        std::optional<uint64_t> result;
        std::chrono::milliseconds takes{0};
    };
    std::vector<Block> script;
    // Reads and writes advance the same counter, so a driver used for both works through one
    // script.
    size_t calls = 0;

    // Equal bounds make every block exactly one sector, so a 1024-byte range is two calls.
    std::pair<uint32_t, uint32_t> getBlockSizeBounds() const override { return {512, 512}; }
    Access getPossibleAccess() const override { return Access::BRXArea; }
    std::optional<uint64_t> readLogicalDiskAligned(Communication&, const ReportFunction&, uint64_t,
                                                   uint8_t* into, uint64_t amount,
                                                   std::chrono::milliseconds, MemoryType) override {
        // The buffer is filled even when the scripted result is a failure or a short count; only
        // the returned number tells the base class what to accept.
        std::fill(into, into + amount, 0x5A);
        return next();
    }
    std::optional<uint64_t> writeLogicalDiskAligned(Communication&, const ReportFunction&, uint64_t,
                                                    const uint8_t*, uint64_t,
                                                    std::chrono::milliseconds,
                                                    MemoryType) override {
        return next();
    }

private:
    std::optional<uint64_t> next() {
        // The last entry repeats once the script is used up: {512}, {none} answers the first call
        // with 512 and each later one with nothing. A script needs at least one entry, since at()
        // throws on an empty one.
        const auto block = script.at(std::min(calls++, script.size() - 1));
        // Sleeping before the return makes the time pass inside the block, as a slow device would.
        std::this_thread::sleep_for(block.takes);
        return block.result;
    }
};

// The base classes turn a block's result into a total and an event. Failure in the first block
// gives an empty optional; failure in a later one gives the bytes already moved. Each case asks
// for two 512-byte blocks within 10 ms, so an entry that takes 30 ms overruns the limit.
TEST_F(DiskDriverTest, AFailedBlockSaysWhy) {
    const std::optional<uint64_t> none;
    const struct {
        const char* name;
        std::vector<ScriptedDriver::Block> script;
        std::optional<uint64_t> result;
        std::vector<Event> events;
    } cases[] = {
        {"first block gives nothing", {{none}}, none, {{Type::ParameterOutOfRange, Error}}},
        {"first block gives no bytes", {{0}}, none, {{Type::ParameterOutOfRange, Error}}},
        {"first block comes back short", {{100}}, none, {{Type::EOFReached, Error}}},
        {"a later block fails", {{512}, {none}}, 512, {{Type::EOFReached, Error}}},
        {"the time runs out in a block", {{none, 30ms}}, none, {{Type::Timeout, Error}}},
        {"the time runs out after a block", {{512, 30ms}}, 512, {}},
    };
    for (const bool writing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (writing ? ", writing" : ", reading"));
            // The recorder belongs to the fixture and outlives each case, so earlier events are
            // dropped. The driver is new each time, which starts its script at the first entry.
            link.recorder->clear();
            ScriptedDriver driver;
            driver.script = c.script;
            std::vector<uint8_t> bytes(1024);
            // Whole blocks, so a write reads nothing first.
            const auto got = writing
                                 ? driver.writeLogicalDisk(*link.com, report(), driver, 0,
                                                           bytes.data(), 1024, 10ms, MemoryType::SD)
                                 : driver.readLogicalDisk(*link.com, report(), 0, bytes.data(),
                                                          1024, 10ms, MemoryType::SD);
            EXPECT_EQ(got, c.result);
            EXPECT_EQ(events(), c.events);
        }
    }
}

TEST_F(DiskDriverTest, AWriteWhoseBlockReadRunsOutAfterABlockIsShort) {
    // Block 0 is written whole; block 1 is partial, and its read gives nothing.
    ScriptedDriver writer;
    // This one entry would let every block write succeed, so a total of 512 shows that the second
    // block was never counted as written.
    writer.script = {{512}};
    ScriptedDriver reader;
    reader.script = {{std::nullopt}};
    std::vector<uint8_t> bytes(600);
    // 600 bytes are one whole sector and 88 bytes of the next. The reader's failure comes after
    // 512 bytes were written, so the write reports EOFReached and returns that count, not an empty
    // optional.
    EXPECT_EQ(writer.writeLogicalDisk(*link.com, report(), reader, 0, bytes.data(), 600, 2s,
                                      MemoryType::SD),
              std::optional<uint64_t>(512));
    EXPECT_EQ(events(), (std::vector<Event>{{Type::EOFReached, Error}}));
}

// The same device and recorder, reached through a multi-channel link whose framing is kept at
// hand, so a test can inspect the memory reads that crossed it.
class QuartzjadeDiskTest : public testing::Test {
protected:
    void SetUp() override {
        auto reportFn = recorder->reporter();
        auto driver = std::make_unique<sim::LoopbackDriver>(reportFn, device);
        // The framing is installed while the driver is still owned here; the next statement moves
        // it into the communication.
        framing = sim::ChannelFraming::Install(*driver);
        com = std::make_shared<MultiChannelCommunication>(
            reportFn, std::move(driver),
            [reportFn] { return std::make_unique<Packetizer>(reportFn); },
            std::make_unique<Encoder>(reportFn), std::make_unique<Decoder>(reportFn), 1,
            MultiChannelCommunication::ChannelRingSize);
        // The packetizer is made from the factory before the link opens.
        com->packetizer = com->packetizerFactory();
        // A fatal failure here also keeps the test body from running on a link that is not open.
        ASSERT_TRUE(com->open());
        device->disk(1).write(0, sd);
    }
    // The link is closed while the device, framing and recorder it works with still exist.
    void TearDown() override { com->close(); }

    std::shared_ptr<sim::EventRecorder> recorder = std::make_shared<sim::EventRecorder>();
    std::shared_ptr<sim::SimulatedDevice> device = std::make_shared<sim::SimulatedDevice>();
    std::shared_ptr<sim::ChannelFraming> framing;
    std::shared_ptr<MultiChannelCommunication> com;
    // Longer than two link-sized blocks (2 * 65024 = 130048 bytes), so both reads below fall
    // within the written data.
    const std::vector<uint8_t> sd = Pattern(200000, 0x31);
};

TEST_F(QuartzjadeDiskTest, ARangeIsCutIntoLinkSizedBlocks) {
    QuartzjadeDiskReadDriver driver;
    std::vector<uint8_t> bytes(70000);
    // One block of 70000 bytes is more than the link carries.
    EXPECT_FALSE(driver.readLogicalDiskAligned(*com, recorder->reporter(), 0, bytes.data(), 70000,
                                               2s, MemoryType::SD));
    EXPECT_TRUE(framing->memoryReads().empty());

    EXPECT_EQ(driver.readLogicalDisk(*com, recorder->reporter(), 0, bytes.data(), 70000, 2s,
                                     MemoryType::SD),
              std::optional<uint64_t>(70000));
    EXPECT_EQ(bytes, std::vector<uint8_t>(sd.begin(), sd.begin() + 70000));
    // 65024 bytes are 127 sectors, so the second read starts at sector 127. Only 70000 - 65024 =
    // 4976 of its bytes are wanted, yet a whole block is requested.
    const auto reads = framing->memoryReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].sector, 0u);
    EXPECT_EQ(reads[0].amount, 65024u);
    EXPECT_EQ(reads[1].sector, 127u);
    EXPECT_EQ(reads[1].amount, 65024u);
    EXPECT_TRUE(recorder->events().empty());
    EXPECT_EQ(framing->malformed(), 0u);
}

TEST_F(QuartzjadeDiskTest, AMemorySectorReplyOfAnotherSizeIsAnError) {
    // The link's raw memory frames arrive on the sector reads' network.
    device->on(Command::ReadMemory, [this](const HostFrame&) {
        device->sendUnframed(sim::ChannelFraming::Frame(0x52, std::vector<uint8_t>(100, 7)));
        // Returning no packets leaves the 100-byte frame as the only reply to the sector read.
        return std::vector<DevicePacket>{};
    });
    ZenMemoryDiskDriver driver;
    std::vector<uint8_t> sector(512);
    // A reply of the wrong size is told apart from silence: it gives an empty optional and a
    // decoding error, where silence gives 0 and no event.
    EXPECT_FALSE(driver.readLogicalDiskAligned(*com, recorder->reporter(), 0, sector.data(), 512,
                                               2s, MemoryType::SD));
    EXPECT_EQ(recorder->events(), (std::vector<Event>{{Type::PacketDecodingError, Error}}));
}

} // namespace
} // namespace qorzen::Disk
