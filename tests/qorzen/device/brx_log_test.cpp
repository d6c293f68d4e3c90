// The BRX log area of a simulated device's SD card: the ring read, the
// location of the oldest and the newest record in unwrapped and wrapped
// logs, and the extraction of time windows, compared message by message
// with what was logged.

#include "qorzen/brx/brx_parser.h"
#include "qorzen/communication/message_callback.h"
#include "qorzen/device/device.h"
#include "qorzen/disk/disk_driver.h"
#include "qorzen/disk/fat_log_file.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"
#include "sim/brx_log_generator.h"
#include "sim/brx_writer.h"
#include "sim/fat_image.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using qorzen::test::BRXLogGenerator;
using qorzen::test::BRXRing;
using qorzen::test::BRXWriter;
using qorzen::test::CanRecord;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;
using Events = std::vector<Type>;

constexpr uint64_t AreaStart = Device::BRXAreaStart;
constexpr uint64_t ScriptTicks = 1000;
constexpr uint8_t RuneletCan = 0;   // NetID 1
constexpr uint8_t RuneletCanFd = 5; // NetID 42

std::vector<APIEvent> RaisedEvents() {
    std::vector<APIEvent> events;
    EventManager::GetInstance().get(events);
    return events;
}
Events Raised() {
    Events out;
    for (const auto& event : RaisedEvents())
        out.push_back(event.getType());
    return out;
}

// What a device logged: its bytes from the log's first byte on, and the
// messages in them.
struct Log {
    struct Message {
        uint64_t at; // from the log's first byte
        uint64_t ticks;
        uint16_t key;
        uint32_t id;
        bool fd;
    };
    std::vector<uint8_t> bytes;
    std::vector<Message> messages;
    // Where each record starts, with its time.
    std::vector<std::pair<uint64_t, uint64_t>> records;

    void add(const BRXWriter::Record& r, uint64_t ticks) {
        records.emplace_back(bytes.size(), ticks);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    void message(uint16_t key, uint64_t ticks) {
        const auto id = uint32_t(messages.size() + 1);
        messages.push_back({bytes.size(), ticks, key, id & 0x7FF, false});
        add(BRXWriter::messageRecord(key, CanRecord(id, ticks, false), RuneletCan), ticks);
    }
    // A CAN FD frame spread over 0x0E records.
    void spread(uint16_t key, uint64_t ticks, uint16_t slot = 0) {
        const auto id = uint32_t(messages.size() + 1);
        messages.push_back({bytes.size(), ticks, key, id & 0x7FF, true});
        const auto record = CanRecord(id, ticks, true);
        BRXWriter::Spread m{.type = 0x0E, .slot = slot, .key = key, .network = RuneletCanFd};
        m.timestamp = ticks | uint64_t{1} << 63;
        m.body.assign(record.begin(), record.begin() + 16);
        m.body.insert(m.body.end(), record.begin() + 24, record.end());
        const auto records = BRXWriter::spread(m);
        records_of_spread = records.size();
        for (size_t i = 0; i < records.size(); ++i) {
            if (i == 0)
                add(records[i], ticks);
            else
                bytes.insert(bytes.end(), records[i].begin(), records[i].end());
        }
    }
    // Block records start blocks, as the searches that read block starts
    // expect: data records fill up to one.
    void block(uint64_t ticks) {
        while (bytes.size() % 512 != 0)
            data(ticks);
        add(BRXWriter::blockRecord(ticks), ticks);
    }
    void data(uint64_t ticks) { add(BRXWriter::dataRecord(0x02, ticks), ticks); }

    size_t records_of_spread = 0;
};

// A mixed log of `count` rounds from `ticks` on, `step` ticks apart: whole
// and spread messages under two keys, data and block records between them.
Log MixedLog(size_t count, uint64_t ticks, uint64_t step) {
    Log log;
    for (size_t i = 0; i < count; ++i, ticks += step) {
        switch (i % 8) {
        case 3:
            log.spread(2, ticks);
            break;
        case 5:
            log.data(ticks);
            break;
        case 7:
            log.block(ticks);
            break;
        default:
            log.message(i % 2 ? 1 : 2, ticks);
            break;
        }
    }
    return log;
}

// A message as it reached the host.
struct Seen {
    uint32_t id;
    uint64_t ticks;
    std::vector<uint8_t> data;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::string Describe(const Seen& m) {
    return "id " + std::to_string(m.id) + " at " + std::to_string(m.ticks) + " (" +
           std::to_string(m.data.size()) + " bytes)";
}

std::string Ids(const std::vector<Seen>& messages) {
    std::string out;
    for (const auto& m : messages)
        out += std::to_string(m.id) + "@" + std::to_string(m.ticks) + " ";
    return out;
}

// The messages of `log` a window should give, in order.
std::vector<Seen> Expected(const Log& log, const BRXMessageReadFilter& window, uint64_t from = 0,
                           uint64_t to = ~uint64_t{0}) {
    std::vector<Seen> out;
    for (const auto& m : log.messages) {
        if (m.at < from || m.at >= to)
            continue;
        if (window.messageKey != BRXMessageReadFilter::AnyKey && window.messageKey != m.key)
            continue;
        if (m.ticks < window.startTimestamp || m.ticks > window.endTimestamp)
            continue;
        const auto record = CanRecord(m.id, m.ticks, m.fd);
        std::vector<uint8_t> data(record.begin() + 6, record.begin() + 14);
        if (m.fd)
            data.insert(data.end(), record.begin() + 28, record.end());
        out.push_back({m.id, m.ticks, data});
    }
    return out;
}

// The records of a ring's area, one a line, for a run by hand.
void Dump(const BRXRing& ring) {
    const auto image = ring.image();
    BRXParser parser(nullptr);
    std::shared_ptr<BRX> found;
    for (uint64_t i = 0; i + 32 <= image.size();) {
        const auto status = parser.getRecordFromBytes(image.data() + i, image.size() - i, found);
        std::printf("%6llu %02x %02x st%d", (unsigned long long)i, image[i], image[i + 1],
                    int(status));
        if (found)
            std::printf(" t=%llu%s", (unsigned long long)found->getTimestamp(),
                        found->checksumFailed ? " bad" : "");
        if (auto m = std::dynamic_pointer_cast<BRXExtendedMessage>(found))
            std::printf(" idx %u slot %u", m->index, m->slot);
        std::printf("\n");
        i += status == BRXParser::RecordParseStatus::Success && found->type == BRX::Type::BRX6A
                 ? 512
                 : 32;
    }
}

// A model whose disk reads a test may fail.
template <class Model> class LogModel : public Model {
public:
    using Model::Model;
    uint64_t readOffset() const { return this->diskReadDriver->brxOffset; }
    // Blocks read before stay in the reader's cache for a while; a test that
    // changes the disk behind the host's back drops them.
    void forgetReadBlocks() { this->diskReadDriver->clearCache(Disk::MemoryType::SD); }
    // The next `failures` reads of one SD sector come back empty, as an
    // unanswered one does once its wait is out, but at once: no wait of the
    // test depends on how fast the answered reads come.
    void failReads(uint64_t sector, int failures) {
        this->diskReadDriver = std::make_unique<FailingReads>(sector, failures);
    }

private:
    struct FailingReads : Disk::ZenMemoryDiskDriver {
        FailingReads(uint64_t sector, int failures) : sector(sector), left(failures) {}
        std::optional<uint64_t>
        readLogicalDiskAligned(Communication& com, const ReportFunction& report, uint64_t position,
                               uint8_t* into, uint64_t amount, std::chrono::milliseconds timeout,
                               Disk::MemoryType memoryType) override {
            if (memoryType == Disk::MemoryType::SD && position / 512 == sector && left > 0) {
                --left;
                return 0;
            }
            return ZenMemoryDiskDriver::readLogicalDiskAligned(com, report, position, into, amount,
                                                               timeout, memoryType);
        }
        uint64_t sector;
        int left;
    };
};

class BRXLogFixture : public ::testing::Test {
protected:
    void SetUp() override {
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        EventManager::GetInstance().discard();
        BehaveAsAttached(*device);
        device->serveDisks();
        engine.set(0, 1);
        setArea(1 << 20);
        scriptAt(ScriptTicks);
    }
    void TearDown() override {
        if (model)
            model->close();
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    // The area's length, through status key 6.
    void setArea(uint64_t length) {
        area = length;
        engine.set(6, (AreaStart + length) / 512 - 1);
    }
    uint64_t diskSize() const { return AreaStart + area; }
    void scriptAt(uint64_t ticks) {
        std::vector<uint8_t> bytes(8);
        BRXWriter::putU64(bytes, 0, ticks);
        device->disk(1).write(48, bytes);
    }

    // The log from the area's start.
    void write(const Log& log) { device->disk(1).write(AreaStart, log.bytes); }
    // The log laid into the ring from the area's start, its end wrapping
    // round over its beginning: the newest bytes end at the returned position.
    uint64_t writeWrapped(const Log& log) {
        std::vector<uint8_t> ring(area);
        for (size_t i = 0; i < log.bytes.size(); ++i)
            ring[i % area] = log.bytes[i];
        device->disk(1).write(AreaStart, ring);
        return AreaStart + log.bytes.size() % area;
    }

    template <class Model = ZentraONYX2>
    std::shared_ptr<LogModel<Model>> open(const char* className = "ZentraONYX2") {
        FrameAs(*device, *ModelInfo::Find(className));
        auto made = MakeModelOver<LogModel<Model>>(device, className);
        EXPECT_TRUE(made->open());
        device->clearRecords();
        Raised();
        model = made;
        return made;
    }

    // The sectors of the SD card read since the last clearRecords.
    std::vector<uint64_t> sectorsRead() const {
        std::vector<uint64_t> out;
        for (const auto& frame : device->frames()) {
            if (frame.command() != Command::ReadMemory)
                continue;
            const auto args = frame.arguments();
            if (args[0] == 1)
                out.push_back(args[1] | args[2] << 8 | args[3] << 16 | uint64_t{args[4]} << 24);
        }
        return out;
    }

    BRXMetadata probed(const BRXExtractionSettings& settings = {}) {
        BRXMetadata metadata;
        metadata.diskSize = diskSize();
        EXPECT_TRUE(model->probeBRX(metadata, settings)) << ::testing::PrintToString(Raised());
        return metadata;
    }

    // Collects what the communication object dispatches.
    struct Collector {
        std::mutex lock;
        std::vector<Seen> seen;
        int id = 0;
        std::shared_ptr<Communication> com;
        uint16_t resolution = 1;
        Collector(const std::shared_ptr<Device>& device)
            : com(device->getCommunication()), resolution(device->getTimestampResolution()) {
            id = com->addMessageCallback(std::make_shared<
                                         MessageCallback>([this](std::shared_ptr<Message> message) {
                std::lock_guard lk(lock);
                if (auto can = std::dynamic_pointer_cast<CANMessage>(message))
                    seen.push_back({can->arbitrationId, can->timestamp / resolution, can->data});
                else if (auto frame = std::dynamic_pointer_cast<EthernetMessage>(message))
                    seen.push_back(
                        {BRXLogGenerator::EthernetId, frame->timestamp / resolution, frame->data});
            }));
        }
        ~Collector() { com->removeMessageCallback(id); }
        std::vector<Seen> take() {
            std::lock_guard lk(lock);
            return std::exchange(seen, {});
        }
    };

    // Lays `ring` into a fresh area of its length on the card, for a model
    // that is open.
    void lay(const BRXRing& ring) {
        setArea(ring.areaLength);
        ring.writeTo(device->disk(1), AreaStart);
        static_cast<LogModel<ZentraONYX2>&>(*model).forgetReadBlocks();
    }
    // What the windows should give of the messages `ring` keeps, in order.
    static std::vector<Seen> ExpectedOf(const BRXRing& ring,
                                        const std::vector<BRXMessageReadFilter>& windows) {
        std::vector<Seen> out;
        for (const auto& window : windows.empty() ? std::vector{BRXMessageReadFilter{}} : windows)
            for (const auto* m : ring.kept())
                if ((window.messageKey == BRXMessageReadFilter::AnyKey ||
                     window.messageKey == m->key) &&
                    window.startTimestamp <= m->ticks && m->ticks <= window.endTimestamp)
                    out.push_back({m->id, m->ticks, m->data});
        return out;
    }
    // Every SD card read since the last clearRecords lies inside the area,
    // but for the script header's sector.
    void expectReadsInsideArea() const {
        for (const uint64_t sector : sectorsRead()) {
            if (sector != 0) {
                EXPECT_TRUE(sector >= AreaStart / 512 && sector < diskSize() / 512)
                    << "sector " << sector << " outside the area";
            }
        }
    }
    // What the bytes of a ring cannot show, so that its extraction may fail
    // with an error: times that fall by more than frames last (a clock set
    // back); a log that fills its area over no more time than that, where
    // every rotation reads without such a fall and the bytes may show no
    // one write point; a newest
    // spread message the bytes after it do not show ended there. The wrap
    // search still goes by times alone: a wrapped log whose times fall may
    // be refused too.
    static bool MayRefuse(const BRXRing& ring) {
        return TimesMayHideOrder(ring) || !ring.inDoubt().empty();
    }
    static bool TimesMayHideOrder(const BRXRing& ring) {
        return ring.largestFall() > BRXTimeFallBound ||
               (ring.fills() && ring.timesFall() && ring.wrapped()) ||
               (ring.fills() && ring.timeSpan() <= BRXTimeFallBound);
    }
    // Whether the windows hold a newest spread message the bytes after it
    // do not show ended there.
    static bool HoldsOneInDoubt(const BRXRing& ring,
                                const std::vector<BRXMessageReadFilter>& windows) {
        const auto doubted = ring.inDoubt();
        for (const auto& window : windows.empty() ? std::vector{BRXMessageReadFilter{}} : windows)
            for (const auto* m : doubted)
                if ((window.messageKey == BRXMessageReadFilter::AnyKey ||
                     window.messageKey == m->key) &&
                    window.startTimestamp <= m->ticks && m->ticks <= window.endTimestamp)
                    return true;
        return false;
    }
    // Probes the laid ring and extracts the windows: on true exactly the
    // kept messages of each, once, in order, no read outside the area, and
    // no error on the way. On false an error, and what came out before is
    // kept messages, in order: only where the ring cannot show its order or
    // its messages (MayRefuse), or holds a record no reader knows inside the
    // log, which must fail.
    void expectExtracted(const BRXRing& ring, const std::vector<BRXMessageReadFilter>& windows) {
        if (std::getenv("PD_BRX_DUMP"))
            Dump(ring);
        Collector collector(model);
        device->clearRecords();
        const bool mayRefuse = MayRefuse(ring);
        // Times that fall may hide the wrap from the probe too.
        BRXMetadata metadata;
        metadata.diskSize = diskSize();
        const bool probe = model->probeBRX(metadata, {});
        if (!mayRefuse) {
            EXPECT_TRUE(probe) << ::testing::PrintToString(Raised());
        }
        SCOPED_TRACE(::testing::Message()
                     << "probed: oldest at " << int64_t(metadata.firstRecordLocation - AreaStart)
                     << ", newest at " << int64_t(metadata.lastRecordLocation - AreaStart)
                     << ", end " << int64_t(metadata.bufferEnd - AreaStart) << ", wrapped "
                     << metadata.isOverlapped);
        // Without a timed record of each lap the ring reads as a full
        // unwrapped one, and a log of one time as either: both give the
        // same messages. So does one torn over the area's first record.
        const auto kept = ring.kept();
        const bool oneTime = std::all_of(kept.begin(), kept.end(), [&](const auto* m) {
            return m->ticks == kept.front()->ticks;
        });
        if (!oneTime && ring.torn == 0 && !ring.timesFall() &&
            (ring.showsWrap() || !ring.wrapped())) {
            EXPECT_EQ(metadata.isOverlapped, ring.wrapped());
        }
        if (!mayRefuse) {
            EXPECT_EQ(Raised(), Events{});
        }
        BRXExtractionSettings settings;
        settings.filters = windows;
        // Errors as they are raised: the fixture's downgrade would make
        // every one a warning.
        auto& events = EventManager::GetInstance();
        events.cancelErrorDowngradingOnCurrentThread();
        events.getLastError();
        const bool extracted = model->readBRX(settings);
        const auto error = events.getLastError();
        events.downgradeErrorsOnCurrentThread();
        const auto raised = Raised();
        expectReadsInsideArea();
        const auto seen = collector.take();
        const auto expected = ExpectedOf(ring, windows);
        const bool refusable = TimesMayHideOrder(ring) || HoldsOneInDoubt(ring, windows);
        if (ring.holdsUnknown() || (refusable && !extracted)) {
            EXPECT_FALSE(extracted);
            if (ring.holdsUnknown() && !mayRefuse) {
                EXPECT_EQ(error.getType(), Type::BRXRecordParse);
            } else {
                EXPECT_NE(error.getType(), Type::NoErrorFound);
            }
            auto next = expected.begin();
            for (const auto& m : seen) {
                next = std::find(next, expected.end(), m);
                ASSERT_NE(next, expected.end())
                    << "not logged, or out of order: " << Describe(m) << "; seen " << Ids(seen)
                    << "; logged " << Ids(expected);
                ++next;
            }
            return;
        }
        EXPECT_TRUE(extracted) << ::testing::PrintToString(raised);
        EXPECT_EQ(error.getType(), Type::NoErrorFound) << int(error.getType());
        EXPECT_EQ(seen.size(), expected.size());
        const auto differ =
            std::mismatch(seen.begin(), seen.end(), expected.begin(), expected.end());
        if (differ.first != seen.end() || differ.second != expected.end())
            ADD_FAILURE() << "from message " << differ.first - seen.begin() << " on: seen "
                          << (differ.first == seen.end() ? "nothing" : Describe(*differ.first))
                          << ", logged "
                          << (differ.second == expected.end() ? "nothing"
                                                              : Describe(*differ.second));
    }

    void extractRandomLogs(uint64_t seed, int rounds, bool newShapes);

    // The device answers every read: a chunk's reads end with their answers,
    // and on a loaded machine take longer than the shipped 2 s together.
    sim::ReplyWaitFloor answeredReads{sim::AnsweredReply};
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SimulatedScriptEngine engine{*device};
    std::shared_ptr<Device> model;
    uint64_t area = 0;
};

TEST_F(BRXLogFixture, TheDiskSizeComesFromTheRunningScript) {
    auto m = open();
    EXPECT_EQ(m->getBRXDiskSize(), diskSize());
    EXPECT_EQ(engine.starts() + engine.stops(), 0u);
    // A stopped script runs for one status and is stopped again.
    engine.set(0, 0);
    EXPECT_EQ(m->getBRXDiskSize(), diskSize());
    EXPECT_EQ(engine.starts(), 1u);
    EXPECT_EQ(engine.stops(), 1u);
    EXPECT_FALSE(engine.running());
    // Key 6 of 0, and an end at or before the area's start: no area, no
    // wrapped length.
    engine.set(0, 1);
    for (const uint64_t key6 : {uint64_t{0}, AreaStart / 512 - 1, AreaStart / 512 - 100}) {
        SCOPED_TRACE(key6);
        engine.set(6, key6);
        EXPECT_FALSE(m->getBRXDiskSize());
        EXPECT_EQ(Raised(), Events{Type::FailedToRead});
        std::vector<uint8_t> bytes(512);
        EXPECT_FALSE(m->brxReadLogicalDisk(AreaStart, bytes.data(), 512, std::nullopt));
        EXPECT_EQ(Raised(), Events{Type::FailedToRead});
        EXPECT_FALSE(m->readBRX({}));
        EXPECT_EQ(Raised(), Events{Type::FailedToRead});
    }
    EXPECT_TRUE(sectorsRead().empty());
}

TEST_F(BRXLogFixture, RingReads) {
    setArea(64 * 1024);
    std::vector<uint8_t> ring(area);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i] = uint8_t(i * 7 + (i >> 9));
    device->disk(1).write(AreaStart, ring);
    auto m = open();
    BRXMetadata metadata;
    metadata.diskSize = diskSize();
    const uint64_t end = diskSize();
    const auto ringBytes = [&](uint64_t from, size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(ring[(from - AreaStart + i) % area]);
        return out;
    };
    const struct {
        const char* name;
        uint64_t position;
        uint64_t amount;
        uint64_t expected; // bytes, from this ring position
        uint64_t from;
        std::vector<uint64_t> sectors;
    } cases[] = {
        {"across the end", end - 512, 1024, 1024, end - 512, {(end - 512) / 512, AreaStart / 512}},
        {"past the end", end + 100, 100, 100, AreaStart + 100, {AreaStart / 512}},
        {"before the start", AreaStart - 100, 100, 100, end - 100, {(end - 512) / 512}},
        {"laps before the start",
         AreaStart - 2 * area - 100,
         100,
         100,
         end - 100,
         {(end - 512) / 512}},
        {"more than the area", AreaStart, area + 4096, area, AreaStart, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->clearRecords();
        m->forgetReadBlocks();
        std::vector<uint8_t> bytes(c.amount);
        ASSERT_EQ(m->brxReadLogicalDisk(c.position, bytes.data(), c.amount, metadata), c.expected);
        bytes.resize(c.expected);
        EXPECT_EQ(bytes, ringBytes(c.from, c.expected));
        if (!c.sectors.empty()) {
            auto sectors = sectorsRead();
            sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
            EXPECT_EQ(sectors, c.sectors);
        }
    }
}

// One log and where its records should be found.
struct Placement {
    const char* name;
    size_t rounds;      // of MixedLog
    uint64_t wrapBytes; // bytes written past the area's end; 0: unwrapped
};

TEST_F(BRXLogFixture, FirstAndLastRecordsOfUnwrappedAndWrappedLogs) {
    setArea(1 << 20);
    // 32-byte records only where the ring wraps, so a lap's remnant is whole records.
    const auto wrappedLog = [&](uint64_t extra) {
        Log log;
        uint64_t ticks = ScriptTicks + 5000;
        while (log.bytes.size() < area + extra)
            log.message(uint16_t(log.messages.size() % 3), ticks += 400);
        return log;
    };
    const struct {
        const char* name;
        Log log;
        bool wrapped;
    } cases[] = {
        {"unwrapped, ends inside the area", MixedLog(3000, ScriptTicks + 10, 300), false},
        {"wrapped a little", wrappedLog(4096), true},
        {"wrapped to just below the middle", wrappedLog(area / 2 - 64), true},
        // The oldest record then starts the upper half: no drop in either half.
        {"wrapped to the middle", wrappedLog(area / 2), true},
        {"wrapped to near the end", wrappedLog(area - 2048), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        device->disk(1).write(AreaStart, std::vector<uint8_t>(area, 0));
        uint64_t newestEnd = 0;
        if (c.wrapped)
            newestEnd = writeWrapped(c.log);
        else
            write(c.log);
        auto m = open();

        EXPECT_EQ(m->isBRXOverlapped(std::nullopt), c.wrapped);
        const auto metadata = probed();
        EXPECT_EQ(metadata.isOverlapped, c.wrapped);
        EXPECT_EQ(metadata.scriptTimestamp, ScriptTicks);
        const auto& records = c.log.records;
        ASSERT_TRUE(metadata.firstRecord && metadata.lastRecord);
        EXPECT_EQ(metadata.lastRecord->getTimestamp(), records.back().second);
        if (!c.wrapped) {
            EXPECT_EQ(metadata.firstRecordLocation, AreaStart);
            EXPECT_EQ(metadata.firstRecord->getTimestamp(), records.front().second);
            EXPECT_EQ(metadata.lastRecordLocation, AreaStart + records.back().first);
            EXPECT_EQ(metadata.bufferEnd, AreaStart + c.log.bytes.size());
        } else {
            // The oldest record left is the first one after the newest.
            const uint64_t overwritten = c.log.bytes.size() - area;
            const auto oldest = std::find_if(records.begin(), records.end(),
                                             [&](const auto& r) { return r.first >= overwritten; });
            ASSERT_NE(oldest, records.end());
            EXPECT_EQ(metadata.firstRecordLocation, newestEnd);
            EXPECT_EQ(metadata.firstRecord->getTimestamp(), oldest->second);
            EXPECT_EQ(metadata.lastRecordLocation, newestEnd - 32);
            EXPECT_EQ(metadata.bufferEnd, metadata.firstRecordLocation);
        }
        EXPECT_TRUE(Raised().empty());
        m->close();
        model.reset();
    }
}

TEST_F(BRXLogFixture, OverlapFromTheAreasEnds) {
    setArea(256 * 1024);
    auto m = open();
    BRXMetadata metadata;
    metadata.diskSize = diskSize();
    metadata.scriptTimestamp = ScriptTicks;
    // A message spread across the area's start: wrapped, the last block unread.
    Log spread;
    spread.spread(1, ScriptTicks + 50);
    ASSERT_GE(spread.bytes.size(), 96u);
    device->disk(1).write(diskSize() - 64, {spread.bytes.begin(), spread.bytes.begin() + 64});
    device->disk(1).write(AreaStart, {spread.bytes.begin() + 64, spread.bytes.end()});
    device->clearRecords();
    EXPECT_EQ(m->isBRXOverlapped(metadata), true);
    EXPECT_EQ(sectorsRead(), std::vector<uint64_t>{AreaStart / 512});

    // Nothing at the start: the area holds no log.
    device->disk(1).write(AreaStart, std::vector<uint8_t>(512, 0));
    m->forgetReadBlocks();
    EXPECT_FALSE(m->isBRXOverlapped(metadata));
    EXPECT_EQ(Raised(), Events{Type::BRXRecordBufferCorrupted});
}

TEST_F(BRXLogFixture, BackwardSearches) {
    auto m = open();
    BRXMetadata metadata;
    metadata.diskSize = diskSize();
    BRXParser parser(m->getReportFunction());

    // A timestamped record exactly one chunk below the offset, nothing between.
    const uint64_t offset = AreaStart + 0x10000;
    device->disk(1).write(offset - 4096, BRXWriter::messageRecord(1, ScriptTicks + 9, RuneletCan));
    std::shared_ptr<BRX> record;
    uint64_t at = offset;
    device->clearRecords();
    ASSERT_TRUE(m->findPreviousRecordWithTimestamp(record, at, parser, metadata));
    EXPECT_EQ(at, offset - 4096);
    EXPECT_EQ(record->getTimestamp(), ScriptTicks + 9);
    // With the caller's metadata the area's size is not asked again: on a
    // stopped script each ask would run it.
    for (const auto& frame : device->frames())
        EXPECT_NE(frame.command(), Command::ScriptStatus);

    // From the consecutive record of index 3 back to its first record: 64
    // bytes back is record 1 of the same slot, 32 further the first.
    Log log;
    log.spread(1, ScriptTicks + 77, 5);
    ASSERT_GE(log.records_of_spread, 4u);
    const uint64_t first = AreaStart + 0x20000 + 64;
    device->disk(1).write(first, log.bytes);
    std::shared_ptr<BRX> found;
    ASSERT_EQ(parser.getRecordFromBytes(log.bytes.data() + 96, 32, found),
              BRXParser::RecordParseStatus::ConsecutiveRecord);
    auto message = std::static_pointer_cast<BRXExtendedMessage>(found);
    ASSERT_EQ(message->index, 3);
    uint64_t position = first + 96;
    device->clearRecords();
    ASSERT_TRUE(m->findFirstExtendedBRXFromConsecutive(message, position, parser, metadata));
    EXPECT_EQ(position, first);
    EXPECT_EQ(message->index, 0);
    EXPECT_EQ(message->getTimestamp(), ScriptTicks + 77);
    // No status request: the metadata held the size.
    for (const auto& frame : device->frames())
        EXPECT_NE(frame.command(), Command::ScriptStatus);

    // Nothing within reach: 100 passes, then 0x5003.
    at = AreaStart + area / 2;
    device->disk(1).write(AreaStart, std::vector<uint8_t>(area, 0));
    m->forgetReadBlocks();
    EXPECT_FALSE(m->findPreviousRecordWithTimestamp(record, at, parser, metadata));
    EXPECT_EQ(Raised(), Events{Type::BRXMaxReadAttempts});
}

TEST_F(BRXLogFixture, TheTimePointSearchOffersEveryBlockItLeftOpen) {
    // A block and a half of records 200000 ticks apart: the halving stops at
    // block 0 at once, with block 1 still open, where the nearest record is.
    Log log;
    for (int k = 0; k < 24; ++k)
        log.message(1, ScriptTicks + 10000 + 200000 * uint64_t(k));
    write(log);
    auto m = open();
    const auto metadata = probed();
    ASSERT_EQ(metadata.bufferEnd, AreaStart + 768);
    uint64_t offset = 0;
    std::shared_ptr<BRX> record;
    ASSERT_TRUE(
        m->findBRXOffsetFromTimepoint(log.records[20].second + 5, offset, record, {}, metadata));
    EXPECT_EQ(offset, AreaStart + log.records[20].first);
    EXPECT_EQ(record->getTimestamp(), log.records[20].second);
    // Without a probed log there is nothing to search.
    EXPECT_FALSE(m->findBRXOffsetFromTimepoint(1, offset, record, {}, std::nullopt));
    EXPECT_EQ(Raised(), Events{Type::RequiredParameterNull});
}

TEST_F(BRXLogFixture, ExtractsWindowsOfAnUnwrappedLog) {
    // Messages 1000 ticks apart, with a block record at 64 KiB: a window
    // that starts at the fourth record has its first chunk end inside it.
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    while (log.bytes.size() < 0x10000)
        log.message(uint16_t(1 + log.messages.size() % 2), ticks += 1000);
    log.block(ticks += 1000);
    for (size_t i = 0; i < 3000; ++i) {
        ticks += 1000;
        switch (i % 8) {
        case 3:
            log.spread(2, ticks, uint16_t(i % 5));
            break;
        case 5:
            log.data(ticks);
            break;
        case 7:
            log.block(ticks);
            break;
        default:
            log.message(i % 2 ? 1 : 2, ticks);
            break;
        }
    }
    ASSERT_EQ(log.bytes[0x10000 + 1], 0x6A);
    write(log);
    auto m = open();
    Collector collector(m);
    const uint64_t fourth = log.messages[3].ticks;
    const uint64_t newest = log.records.back().second;
    const uint64_t middle = log.messages[log.messages.size() / 2].ticks;

    using Window = BRXMessageReadFilter;
    const struct {
        const char* name;
        std::vector<Window> windows;
        bool result;
        std::vector<Window> expected; // the windows whose messages come out
        Events events;
    } cases[] = {
        {"none: the whole log, any key", {}, true, {Window{}}, {}},
        {"one key", {Window{1, 0, ~0ull}}, true, {Window{1, 0, ~0ull}}, {}},
        {"from before the oldest", {Window{2, 0, middle}}, true, {Window{2, 0, middle}}, {}},
        {"near the fourth record, across a block record at the chunk's end",
         {Window{0xFFFF, fourth - 1, middle}},
         true,
         {Window{0xFFFF, fourth - 1, middle}},
         {}},
        {"an exact time",
         {Window{0xFFFF, middle, middle + 20000}},
         true,
         {Window{0xFFFF, middle, middle + 20000}},
         {}},
        {"end before start, then another",
         {Window{0xFFFF, 9000, 10}, Window{1, middle, ~0ull}},
         true,
         {Window{1, middle, ~0ull}},
         {Type::ParameterOutOfRange}},
        {"after the newest, later windows skipped",
         {Window{0xFFFF, newest + 1, ~0ull}, Window{1, 0, ~0ull}},
         false,
         {},
         {Type::ParameterOutOfRange, Type::BRXNoValidTimestamp}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BRXExtractionSettings settings;
        settings.filters = c.windows;
        EXPECT_EQ(m->readBRX(settings), c.result);
        std::vector<Seen> expected;
        for (const auto& window : c.expected) {
            const auto part = Expected(log, window);
            expected.insert(expected.end(), part.begin(), part.end());
        }
        const auto seen = collector.take();
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(Raised(), c.events);
    }
    EXPECT_FALSE(m->isOnline());
}

// The walk over the whole log that an extraction by windows makes goes on
// over what its windows read and past them. A slot whose records do not
// follow each other, or a clock set back, fails the extraction wherever it
// lies: before a window, inside its reading where the window has not seen
// the slot's earlier records, or past its end. What came out before is
// logged messages of the window. A window of the whole log reads the card
// about once.
TEST_F(BRXLogFixture, TheWalksChecksHoldOverAndPastWhatTheWindowsRead) {
    constexpr uint64_t Step = 10000;
    // A mark of the walk: a window from the time of the record here reads
    // from here.
    constexpr uint64_t ReadStart = 8192;
    constexpr uint64_t Far = 150 << 10;
    enum class Break { None, SlotBefore, SlotInside, SlotPast, SetBackPast };
    // Whole CAN messages `Step` ticks apart, 200 KiB, and a CAN FD message on
    // slot 3: whole, or with its third record missing, its first two
    // records ending at `opened` and its last at `resumed`.
    const auto makeLog = [&](Break how, uint64_t opened, uint64_t resumed) -> Log {
        Log log;
        uint64_t ticks = ScriptTicks + 100;
        std::vector<BRXWriter::Record> fd;
        while (log.bytes.size() < (200 << 10)) {
            ticks += Step;
            const uint64_t at = log.bytes.size();
            if (how == Break::None && at == opened - 64) {
                log.spread(2, ticks, 3);
            } else if (how != Break::None && how != Break::SetBackPast && at == opened - 64) {
                const auto record = CanRecord(999, ticks, true);
                BRXWriter::Spread m{.type = 0x0E, .slot = 3, .key = 2, .network = RuneletCanFd};
                m.timestamp = ticks | uint64_t{1} << 63;
                m.body.assign(record.begin(), record.begin() + 16);
                m.body.insert(m.body.end(), record.begin() + 24, record.end());
                fd = BRXWriter::spread(m);
                EXPECT_EQ(fd.size(), 4u);
                log.add(fd[0], ticks);
                log.bytes.insert(log.bytes.end(), fd[1].begin(), fd[1].end());
            } else if (!fd.empty() && at == resumed) {
                log.bytes.insert(log.bytes.end(), fd[3].begin(), fd[3].end());
            } else {
                if (how == Break::SetBackPast && at == Far)
                    ticks -= 3 * BRXTimeFallBound;
                log.message(uint16_t(1 + log.messages.size() % 2), ticks);
            }
        }
        return log;
    };
    const struct {
        const char* name;
        Break how;
        uint64_t opened;
        uint64_t resumed;
    } cases[] = {
        {"whole", Break::None, ReadStart, 0},
        {"a slot broken before the window", Break::SlotBefore, 1024, 3072},
        {"a slot broken where the window reads", Break::SlotInside, ReadStart, ReadStart + 2048},
        // Past the chunk the walk read to find where the window starts: only
        // the window reads these bytes.
        {"a slot broken where only the window reads", Break::SlotInside, ReadStart,
         (64 << 10) + 2048},
        {"a slot broken past the window's end", Break::SlotPast, Far, Far + 2048},
        {"a clock set back past the window's end", Break::SetBackPast, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Log log = makeLog(c.how, c.opened, c.resumed);
        write(log);
        auto m = open();
        Collector collector(m);
        const auto at = std::find_if(log.records.begin(), log.records.end(),
                                     [&](const auto& r) { return r.first >= ReadStart; });
        ASSERT_NE(at, log.records.end());
        const BRXMessageReadFilter window{BRXMessageReadFilter::AnyKey, at->second,
                                          at->second + 50 * Step};
        BRXExtractionSettings settings;
        settings.filters = {window};
        const bool extracted = m->readBRX(settings);
        const auto events = RaisedEvents();
        const auto seen = collector.take();
        const auto expected = Expected(log, window);
        if (c.how == Break::None) {
            EXPECT_TRUE(extracted);
            EXPECT_EQ(seen, expected);
        } else {
            EXPECT_FALSE(extracted);
            EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const APIEvent& e) {
                return e.getType() == Type::BRXBufferFormat;
            }));
            ASSERT_LE(seen.size(), expected.size());
            EXPECT_TRUE(std::equal(seen.begin(), seen.end(), expected.begin()));
        }
        m->close();
        model.reset();
    }

    // The whole log as one window: the walk checks the bytes the window
    // reads, and no byte is read twice.
    const Log log = makeLog(Break::None, ReadStart, 0);
    write(log);
    auto m = open();
    Collector collector(m);
    device->clearRecords();
    ASSERT_TRUE(m->readBRX({}));
    const size_t alone = sectorsRead().size();
    device->clearRecords();
    BRXExtractionSettings settings;
    settings.filters = {BRXMessageReadFilter{}};
    ASSERT_TRUE(m->readBRX(settings));
    const size_t windowed = sectorsRead().size();
    EXPECT_EQ(collector.take().size(), 2 * log.messages.size());
    EXPECT_LE(windowed * 10, alone * 11) << windowed << " sectors, the log alone " << alone;
}

TEST_F(BRXLogFixture, AWrappedLogIsReadThroughTheAreasEnd) {
    setArea(256 * 1024);
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    while (log.bytes.size() < area + area / 3)
        log.message(uint16_t(1 + log.messages.size() % 2), ticks += 700);
    const uint64_t newestEnd = writeWrapped(log);
    auto m = open();
    Collector collector(m);
    ASSERT_TRUE(m->readBRX({}));
    // What the ring still holds: from the oldest record on.
    const uint64_t overwritten = log.bytes.size() - area;
    const auto expected = Expected(log, {}, overwritten);
    const auto seen = collector.take();
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, expected);
    // Read through the area's end and on to where the newest record ends.
    const auto sectors = sectorsRead();
    EXPECT_NE(std::find(sectors.begin(), sectors.end(), diskSize() / 512 - 1), sectors.end());
    EXPECT_NE(std::find(sectors.begin(), sectors.end(), (newestEnd - 512) / 512), sectors.end());
    EXPECT_TRUE(Raised().empty());
}

// A block record need not start a block: one begun 8 slots before the
// area's last block leaves that block's start inside its body, written
// bytes that start no record, and the ring wrapped all the same.
TEST_F(BRXLogFixture, AWrappedLogWhoseLastBlockStartsInsideABlockRecord) {
    setArea(64 * 1024);
    Log log;
    // The ring spans more time than a frame lasts, so that its times show
    // the write point.
    const uint64_t apart = 2 * BRXTimeFallBound / (area / 32);
    uint64_t ticks = ScriptTicks + 100;
    while (log.bytes.size() < area - 512 - 8 * 32)
        log.message(uint16_t(1 + log.messages.size() % 2), ticks += apart);
    ticks += apart;
    log.add(BRXWriter::blockRecord(ticks), ticks);
    while (log.bytes.size() < area + area / 3)
        log.message(uint16_t(1 + log.messages.size() % 2), ticks += apart);
    writeWrapped(log);
    auto m = open();
    EXPECT_EQ(m->isBRXOverlapped(std::nullopt), true);
    Collector collector(m);
    ASSERT_TRUE(m->readBRX({}));
    const auto expected = Expected(log, {}, log.bytes.size() - area);
    const auto seen = collector.take();
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_EQ(seen, expected);
    EXPECT_TRUE(Raised().empty());
}

// A block record begun inside a block covers the next block's start with
// its body. Here the halving settles on that block, by the first record of a
// frame spread across the block after it: its records start behind the
// body, and the log's last record is its newest.
TEST_F(BRXLogFixture, AnUnwrappedLogWhoseBlockStartsInsideABlockRecord) {
    setArea(256 * 1024);
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    const auto next = [&] {
        log.message(uint16_t(1 + log.messages.size() % 2), ticks += 10);
    };
    const uint64_t block = area / 2 - 512;
    while (log.bytes.size() < block - 512 + 3 * 32)
        next();
    ticks += 10;
    log.add(BRXWriter::blockRecord(ticks), ticks);
    ASSERT_EQ(log.bytes.size(), block + 3 * 32);
    while (log.bytes.size() < block + 512 - 32)
        next();
    log.spread(2, ticks += 10);
    ASSERT_GT(log.bytes.size(), block + 512);
    while (log.bytes.size() < block + 4096)
        next();
    write(log);
    auto m = open();
    Collector collector(m);
    ASSERT_TRUE(m->readBRX({}));
    EXPECT_EQ(collector.take(), Expected(log, {}));
    EXPECT_TRUE(Raised().empty());
}

// The same where the halving's first step reads such a block: the data
// goes on behind the body, and the search halves on to its end rather than
// walking there from the area's middle.
TEST_F(BRXLogFixture, TheEndSearchHalvesPastABlockStartInsideABlockRecord) {
    setArea(4 << 20);
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    log.bytes.reserve(area);
    while (log.bytes.size() < area / 2 - 512 + 3 * 32)
        log.message(1, ticks += 10);
    ticks += 10;
    log.add(BRXWriter::blockRecord(ticks), ticks);
    while (log.bytes.size() < area / 4 * 3)
        log.message(1, ticks += 10);
    write(log);
    auto m = open();
    device->clearRecords();
    const auto metadata = probed();
    EXPECT_EQ(metadata.lastRecordLocation, AreaStart + log.records.back().first);
    // 8192 blocks: a few reads for each halving step and a window's walk,
    // not the 2048 sectors from the middle on.
    EXPECT_LT(sectorsRead().size(), 400u);
}

TEST_F(BRXLogFixture, FailedChunkReadsAreRetriedAndAStoppedScriptRunsAgain) {
    const Log log = MixedLog(3000, ScriptTicks + 10, 300);
    write(log);
    auto m = open();
    Collector collector(m);
    // A sector of the second chunk that no search reads: nine failures,
    // then it comes.
    const uint64_t sector = (AreaStart + 0x10000) / 512 + 5;
    m->failReads(sector, 9);
    BRXExtractionSettings settings;
    settings.stopRuneletScript = true;
    ASSERT_TRUE(m->readBRX(settings));
    EXPECT_EQ(collector.take(), Expected(log, {}));
    const auto events = RaisedEvents();
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const APIEvent& e) {
                                return e.getType() == Type::FailedToRead &&
                                       e.getSeverity() == Severity::Warning;
                            }),
              9);
    // One stop and one start: the area's size is asked once, while the
    // script still runs.
    EXPECT_EQ(engine.stops(), 1u);
    EXPECT_EQ(engine.starts(), 1u);
    EXPECT_TRUE(engine.running());

    // Ten failures end the window; the script runs again all the same.
    m->failReads(sector, 10);
    EXPECT_FALSE(m->readBRX(settings));
    EXPECT_EQ(engine.stops(), 2u);
    EXPECT_EQ(engine.starts(), 2u);
    EXPECT_TRUE(engine.running());
    EXPECT_EQ(Raised().back(), Type::FailedToRead);
}

TEST_F(BRXLogFixture, TheTimePointSearchReadsLogarithmicallyMany) {
    setArea(16 << 20);
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    log.bytes.reserve(area);
    while (log.bytes.size() < area - 4096)
        log.message(1, ticks += 400);
    write(log);
    auto m = open();
    const auto metadata = probed();
    BRXParser parser(m->getReportFunction());
    for (const double at : {0.3, 0.77}) {
        SCOPED_TRACE(at);
        const auto& target = log.records[size_t(double(log.records.size()) * at)];
        device->clearRecords();
        uint64_t offset = 0;
        std::shared_ptr<BRX> record;
        ASSERT_TRUE(m->findBRXOffsetFromTimepoint(target.second + 1, offset, record, {}, metadata));
        EXPECT_EQ(offset, AreaStart + target.first);
        // 32768 blocks: about 15 halving steps and a short scan, not a walk.
        EXPECT_LT(sectorsRead().size(), 80u);
    }
}

TEST_F(BRXLogFixture, AWholeDiskModelFindsItsLogInTheFATVolume) {
    // The log file's start is position 0 of the log; the area lies beyond
    // the file's few bytes, where the card holds the records.
    FatImage card{{16, 4, 16, 0}};
    ASSERT_TRUE(card.ok());
    ASSERT_TRUE(card.add("LOG_DATA.BRX", std::vector<uint8_t>(4096, 0x11)));
    ASSERT_TRUE(device->disk(1).load(card.path()));
    const auto file = Disk::FindBRXInFAT(
        [&](uint64_t at, uint8_t* into, uint64_t n) { return card.read(at, into, n); });
    ASSERT_TRUE(file);
    std::vector<uint8_t> stamp(8);
    BRXWriter::putU64(stamp, 0, ScriptTicks);
    device->disk(1).write(*file + 48, stamp);
    const Log log = MixedLog(400, ScriptTicks + 10, 300);
    device->disk(1).write(*file + AreaStart, log.bytes);
    device->configure([&](DeviceState& s) {
        s.disk = {true, uint32_t(diskSize() / 512 + 4096), 0, 512};
    });

    auto m = open<VELTessel>("VELTessel");
    Collector collector(m);
    ASSERT_TRUE(m->readBRX({}));
    EXPECT_EQ(m->readOffset(), *file);
    EXPECT_EQ(collector.take(), Expected(log, {}));
}

// A window's end is inclusive: the records of its end's time on both sides
// of a 64 KiB chunk all come out, also when the window starts at the newest
// time of a wrapped log, beside the write point.
TEST_F(BRXLogFixture, AWindowTakesEveryRecordOfItsEndsAndStartsTime) {
    setArea(256 * 1024);
    Log log;
    uint64_t ticks = ScriptTicks + 100;
    for (int i = 0; i < 100; ++i)
        log.message(1, ticks += 1000);
    // From the window's first record, 2048 records to the first chunk's end:
    // the last two of them and the three after it share the end's time.
    const uint64_t start = log.messages.back().ticks;
    const uint64_t from = log.messages.back().at;
    while (log.bytes.size() < from + 0x10000 - 64)
        log.message(1, ticks += 10);
    const uint64_t end = ticks += 10;
    for (int i = 0; i < 5; ++i)
        log.message(1, end);
    for (int i = 0; i < 50; ++i)
        log.message(1, ticks += 1000);
    write(log);
    auto m = open();
    Collector collector(m);
    BRXExtractionSettings settings;
    settings.filters = {{BRXMessageReadFilter::AnyKey, start, end}};
    ASSERT_TRUE(m->readBRX(settings)) << ::testing::PrintToString(Raised());
    const auto expected = Expected(log, settings.filters.front());
    EXPECT_EQ(expected.size(), 2048u + 3);
    EXPECT_EQ(collector.take(), expected);

    // A spread message of the window's end time still open when a chunk ends
    // on a later record: the window reads on until it is complete.
    Log open;
    ticks = ScriptTicks + 100;
    const uint64_t at = 0x10000 - 64;
    while (open.bytes.size() < at)
        open.message(1, ticks += 10);
    const uint64_t last = ticks += 10;
    open.spread(1, last, 3);
    const std::vector<uint8_t> second(open.bytes.begin() + std::ptrdiff_t(at + 32),
                                      open.bytes.end());
    open.bytes.resize(at + 32);
    open.message(1, last + 10);
    open.bytes.insert(open.bytes.end(), second.begin(), second.end());
    for (int i = 0; i < 20; ++i)
        open.message(1, ticks += 1000);
    write(open);
    m->forgetReadBlocks();
    settings.filters = {{BRXMessageReadFilter::AnyKey, 0, last}};
    ASSERT_TRUE(m->readBRX(settings)) << ::testing::PrintToString(Raised());
    const auto seen = collector.take();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().ticks, last);
    EXPECT_EQ(seen.size(), Expected(open, settings.filters.front()).size());

    // Wrapped, the newest records sharing the window's start: every one of
    // them, not only those in the oldest record's block.
    Log wrapped;
    uint64_t t = ScriptTicks + 100;
    while (wrapped.bytes.size() < area + 1000)
        wrapped.message(1, t += 700);
    for (int i = 0; i < 5; ++i)
        wrapped.message(1, t);
    writeWrapped(wrapped);
    m->forgetReadBlocks();
    settings.filters = {{BRXMessageReadFilter::AnyKey, t, ~uint64_t{0}}};
    ASSERT_TRUE(m->readBRX(settings)) << ::testing::PrintToString(Raised());
    EXPECT_EQ(collector.take().size(), 6u);
}

// The newest spread message cut by the write point, with an older message of
// its slot and bytes behind it: the older records are not passed over to
// find a tail, so the newer message is dropped, not completed with them.
TEST_F(BRXLogFixture, AMessageCutByTheWritePointIsNotCompletedWithOlderRecords) {
    setArea(4096);
    // One CAN FD frame over four 0x0E records of slot 0.
    const auto frame = [](uint64_t ticks) {
        const auto record = CanRecord(7, ticks, true);
        BRXWriter::Spread m{.type = 0x0E, .slot = 0, .key = 1, .network = RuneletCanFd};
        m.timestamp = ticks | uint64_t{1} << 63;
        m.body.assign(record.begin(), record.begin() + 16);
        m.body.insert(m.body.end(), record.begin() + 24, record.end());
        return BRXWriter::spread(m);
    };
    uint64_t ticks = ScriptTicks + 100;
    Log older;
    while (older.bytes.size() < 1056)
        older.message(1, ticks += 300);
    const auto old = frame(ticks += 300);
    ASSERT_EQ(old.size(), 4u);
    for (const auto& r : old)
        older.bytes.insert(older.bytes.end(), r.begin(), r.end());
    while (older.bytes.size() < area)
        older.message(1, ticks += 300);
    Log newer;
    while (newer.bytes.size() < 1024)
        newer.message(1, ticks += 300);
    // Three records of the newest frame, then the write point: the older
    // frame's records 2 and 3 follow it.
    const auto cut = frame(ticks += 300);
    for (size_t i = 0; i < 3; ++i)
        newer.bytes.insert(newer.bytes.end(), cut[i].begin(), cut[i].end());
    std::vector<uint8_t> ring = older.bytes;
    std::copy(newer.bytes.begin(), newer.bytes.end(), ring.begin());
    device->disk(1).write(AreaStart, ring);
    auto m = open();
    Collector collector(m);
    ASSERT_TRUE(m->readBRX({})) << ::testing::PrintToString(Raised());
    auto expected = Expected(older, {}, 1184);
    const auto newest = Expected(newer, {});
    expected.insert(expected.end(), newest.begin(), newest.end());
    EXPECT_EQ(collector.take(), expected);
    const auto raised = Raised();
    EXPECT_NE(std::find(raised.begin(), raised.end(), Type::BRXExtendedSequenceParse),
              raised.end());
}

// The newest first record of a wrapped log, and after it three records of
// its slot that its check ties to it: a whole frame, or a new frame's first
// record over an older frame's of its slot, the power lost right after it.
// The bytes are the same either way; the frame's check does not cover its
// time. An older record after them fits both histories, the older frame's
// lap going on with it, and so does a first record of its slot: refused,
// with nothing the second one did not log. A record of its slot that
// neither frame at its place goes on with shows the end, and so does a
// message whose check covers its time completed after it: its bytes are
// newer; and so does a record torn right after it, which in a wrapped log
// only the newest can be.
TEST_F(BRXLogFixture, ANewestFrameStaysOnlyWhereTheBytesAfterItShowItsEnd) {
    setArea(4096);
    // The ring spans more than a fall a frame may leave, so that its times
    // show where it was written up to.
    constexpr uint64_t Apart = 2 * BRXTimeFallBound / 128;
    // One CAN FD frame over four 0x0E records of slot 0, its bytes the same
    // whenever it is sent.
    const auto frame = [](uint64_t ticks) {
        const auto record = CanRecord(7, ticks, true);
        BRXWriter::Spread m{.type = 0x0E, .slot = 0, .key = 1, .network = RuneletCanFd};
        m.timestamp = ticks | uint64_t{1} << 63;
        m.body.assign(record.begin(), record.begin() + 16);
        m.body.insert(m.body.end(), record.begin() + 24, record.end());
        return BRXWriter::spread(m);
    };
    const auto put = [&](Log& log, uint64_t ticks) {
        log.messages.push_back({log.bytes.size(), ticks, 1, 7, true});
        for (const auto& r : frame(ticks))
            log.bytes.insert(log.bytes.end(), r.begin(), r.end());
    };
    enum class After { Older, Torn, FirstOfItsSlot, LaterOfItsSlot, Tied };
    auto m = open();
    for (const After after :
         {After::Older, After::Torn, After::FirstOfItsSlot, After::LaterOfItsSlot, After::Tied}) {
        SCOPED_TRACE(after == After::Older            ? "an older record after it"
                     : after == After::Torn           ? "a torn record right after it"
                     : after == After::FirstOfItsSlot ? "a first record of its slot after it"
                     : after == After::LaterOfItsSlot ? "a later record of its slot after it"
                                                      : "a 0x0D message ending after it");
        uint64_t ticks = ScriptTicks + 100;
        Log older;
        while (older.bytes.size() < 1056)
            older.message(1, ticks += Apart);
        // The older frame the newest one's place held: overwritten.
        for (const auto& r : frame(ticks += Apart))
            older.bytes.insert(older.bytes.end(), r.begin(), r.end());
        if (after == After::LaterOfItsSlot) {
            // Record 6 of a longer frame of the slot.
            auto later = frame(ticks)[1];
            later[2] = 6;
            older.bytes.insert(older.bytes.end(), later.begin(), later.end());
        } else if (after == After::Torn) {
            // Its check broken, as power lost while it was written leaves it.
            older.message(1, ticks += Apart);
            older.messages.pop_back();
            older.records.pop_back();
            older.bytes[older.bytes.size() - 1] ^= 0x5A;
        } else if (after != After::Older) {
            if (after == After::Tied)
                older.message(1, ticks += Apart);
            put(older, ticks += Apart);
        }
        while (older.bytes.size() < area)
            older.message(1, ticks += Apart);
        Log newer;
        while (newer.bytes.size() < 1024)
            newer.message(1, ticks += Apart);
        // A CAN frame over two 0x0D records of slot 1, around the newest.
        std::vector<BRXWriter::Record> tied;
        const uint64_t before = ticks += Apart;
        if (after == After::Tied) {
            const auto record = CanRecord(8, before, false);
            BRXWriter::Spread d{.type = 0x0D, .slot = 1, .key = 1, .network = RuneletCan};
            d.timestamp = before;
            d.body.assign(record.begin(), record.begin() + 16);
            tied = BRXWriter::spread(d);
            ASSERT_EQ(tied.size(), 2u);
            newer.add(tied[0], before);
        } else {
            newer.message(1, before);
        }
        put(newer, ticks += Apart);
        if (after == After::Tied) {
            newer.messages.push_back({1024, before, 1, 8, false});
            newer.bytes.insert(newer.bytes.end(), tied[1].begin(), tied[1].end());
        }
        std::vector<uint8_t> ring = older.bytes;
        std::copy(newer.bytes.begin(), newer.bytes.end(), ring.begin());
        device->disk(1).write(AreaStart, ring);
        static_cast<LogModel<ZentraONYX2>&>(*model).forgetReadBlocks();
        RaisedEvents();
        Collector collector(m);
        const bool read = m->readBRX({});
        auto expected = Expected(older, {}, newer.bytes.size());
        const auto mine = Expected(newer, {});
        expected.insert(expected.end(), mine.begin(), mine.end());
        const auto got = collector.take();
        if (after == After::Torn || after == After::LaterOfItsSlot || after == After::Tied) {
            ASSERT_TRUE(read) << ::testing::PrintToString(Raised());
            EXPECT_EQ(got, expected);
            continue;
        }
        // Why it failed: the call's error comes with its events.
        EXPECT_FALSE(read);
        EXPECT_EQ(Raised(), Events{Type::BRXExtendedSequenceParse});
        // The second history did not log the newest frame.
        expected.pop_back();
        for (const auto& seen : got)
            EXPECT_NE(std::find(expected.begin(), expected.end(), seen), expected.end())
                << "made up: " << Describe(seen);
    }
}

// Windows over a ring's kept messages: random ones, some of one key only,
// and those that start or end on a time several records share, start at the
// newest time, or end one read chunk after they start.
std::vector<BRXMessageReadFilter> WindowsOver(const BRXRing& ring, std::mt19937_64& rng) {
    const auto kept = ring.kept();
    uint64_t oldest = ~uint64_t{0};
    uint64_t newest = 0;
    for (const auto* m : kept) {
        oldest = std::min(oldest, m->ticks);
        newest = std::max(newest, m->ticks);
    }
    const auto any = [&] {
        return kept[rng() % kept.size()];
    };
    std::vector<BRXMessageReadFilter> windows;
    for (int w = 0; w < 2; ++w) {
        uint64_t from = 0;
        uint64_t to = 0;
        switch (rng() % 6) {
        case 0:
            from = oldest - 50 + rng() % (newest - oldest + 51);
            to = from + rng() % (newest - oldest + 1);
            break;
        case 1:
            from = to = any()->ticks;
            break;
        case 2:
            from = any()->ticks;
            to = from + rng() % 5000;
            break;
        case 3:
            to = any()->ticks;
            from = to - std::min(to, uint64_t(rng() % 5000));
            break;
        case 4:
            from = newest;
            to = rng() % 2 ? newest : ~uint64_t{0};
            break;
        default: {
            // Its end on the message about one 64 KiB chunk on.
            const auto* start = any();
            from = start->ticks;
            const auto far = std::find_if(kept.begin(), kept.end(), [&](const auto* m) {
                return m->at >= start->at + 0x10000 - 96;
            });
            to = far == kept.end() ? newest : (*far)->ticks;
            break;
        }
        }
        const auto key = uint16_t(rng() % 4 == 0 ? 1 + rng() % 3 : BRXMessageReadFilter::AnyKey);
        windows.push_back({key, from, to});
    }
    // A window from the newest time the ring holds, a block record's too.
    const auto& stream = ring.stream;
    std::map<uint64_t, int> times;
    for (size_t i = 0; i < stream.timed.size(); ++i) {
        const uint64_t at = stream.timed[i];
        const bool block =
            std::binary_search(stream.blockRecords.begin(), stream.blockRecords.end(), at);
        if (at >= ring.from() && at + (block ? 512 : 32) <= ring.written)
            ++times[stream.timedTicks[i]];
    }
    if (!times.empty() && times.rbegin()->first >= newest)
        windows.push_back({BRXMessageReadFilter::AnyKey, times.rbegin()->first, ~uint64_t{0}});
    // A window whose end's time records share on both sides of the end of
    // its first read chunk, which starts at its first message: one of a time
    // no other record has.
    // And one whose end is the time of a spread message still open there,
    // with a later message completed before it.
    bool shared = false;
    bool open = false;
    for (size_t s = 0; s < kept.size() && !(shared && open); ++s) {
        const uint64_t chunkEnd = kept[s]->at + 0x10000;
        if (chunkEnd >= ring.written || times[kept[s]->ticks] != 1)
            continue;
        // The last message the chunk completes, and the next.
        const auto next = std::partition_point(kept.begin() + std::ptrdiff_t(s), kept.end(),
                                               [&](const auto* m) { return m->end <= chunkEnd; });
        if (next == kept.end() || next == kept.begin() + std::ptrdiff_t(s) + 1)
            continue;
        const auto* last = *std::prev(next);
        if (!shared && last->ticks == (*next)->ticks) {
            windows.push_back({BRXMessageReadFilter::AnyKey, kept[s]->ticks, last->ticks});
            shared = true;
        }
        for (auto m = next; m != kept.end() && !open && (*m)->end < chunkEnd + 0x4000; ++m)
            if ((*m)->at > kept[s]->at && (*m)->at < chunkEnd && (*m)->ticks < last->ticks) {
                windows.push_back({BRXMessageReadFilter::AnyKey, kept[s]->ticks, (*m)->ticks});
                open = true;
            }
    }
    return windows;
}

// The rounds of a random test; PD_BRX_ROUNDS asks for more, in a run by hand.
int SeedRounds(int rounds) {
    const char* asked = std::getenv("PD_BRX_ROUNDS");
    return asked ? std::max(1, std::atoi(asked)) : rounds;
}

// A random log of one of the shapes a device leaves, laid into a ring.
struct RandomLog {
    std::string kind;
    uint64_t area = 0;
    uint64_t script = 0;
    BRXLogGenerator::Stream stream;
    std::vector<uint8_t> behind; // an earlier script's log; empty: none
    uint64_t written = 0;
    uint64_t torn = 0;

    BRXRing ring() const {
        return BRXRing{stream, area, written, behind.empty() ? nullptr : &behind, torn};
    }
};

// Areas from one block up, small, odd and a power of two. Unwrapped logs
// ending anywhere, on a 32 KiB point, filling the area, or over an earlier
// script's full log with filler blocks anywhere in it; wrapped ones of up to
// 40 laps with their write point anywhere, within 64 KiB of either end of
// the area, in its first or last slot or at its end, inside an older block
// record, right after a block record, inside a spread message with older
// records of its slot behind it (one busy network in one slot among them:
// cut after each of its records), at a block start that holds an older
// consecutive record, at the area's last block with the area's start an
// orphan consecutive record, right after a broken data record among the
// newest message's records, at a block record it tears, or at the area's
// end with the first block record of the newest lap torn. Any of them may
// end in a torn record, of any length and kind, and may have its clock set
// back. Logs hold filler-only blocks, runs of equal times (also across the
// area's end), idle gaps, long frames interleaved over whole blocks,
// consecutive records at block starts, corrupt and unknown records.
RandomLog MakeRandomLog(std::mt19937_64& rng, uint64_t scriptTicks, bool newShapes = false) {
    RandomLog log;
    const uint64_t small[] = {1, 2, 3, 4, 6, 8, 11, 16, 23, 24, 32};
    const uint64_t large[] = {80, 129, 192, 263};
    uint64_t blocks =
        rng() % 24 == 0 ? large[rng() % std::size(large)] : small[rng() % std::size(small)];
    uint64_t area = blocks * 512;
    log.area = area;
    log.script = scriptTicks;
    enum Kind {
        Unwrapped,
        UnwrappedOn32K,
        OverEarlier,
        Anywhere,
        NearAreaEnds,
        FirstOrLastSlot,
        InBlockRecord,
        AfterBlockRecord,
        InSpread,
        Busy,
        OlderConsecutiveAtBlockStart,
        BrokenBeforeLast,
        TornBlockRecord,
        TornOverAreaStart,
        OrphanAtAreaStart,
        IdleOverEarlier,
        NewestWholeFrame,
        Kinds
    };
    // The shapes of frames stamped at their start, and of a whole frame
    // newest, come from rounds of their own: the other rounds keep their logs.
    auto kind = Kind(rng() % NewestWholeFrame);
    if (newShapes && rng() % 2)
        kind = NewestWholeFrame;
    // One kind only, in a run by hand.
    if (const char* only = std::getenv("PD_BRX_KIND"))
        kind = Kind(std::atoi(only) % Kinds);
    // An earlier log's filler block stops the end-of-data halving only in
    // an area it halves: over 32 KiB.
    if (kind == OverEarlier && rng() % 2) {
        blocks = large[rng() % std::size(large)];
        area = blocks * 512;
        log.area = area;
    }
    // The wrap halving narrows a large area in several steps before its
    // window: a write point in its last slot left an old record there.
    if (kind == FirstOrLastSlot && rng() % 8 == 0) {
        blocks = 2048;
        area = blocks * 512;
        log.area = area;
    }
    // A deep interleave over the older lap's last block, its start an orphan
    // consecutive record, the write point there: in an area the wrap search
    // halves most of all, where the first record of the orphan's slot found
    // across the write point once decided the half.
    const bool orphanAtLastBlock =
        kind == OrphanAtAreaStart || (kind == OlderConsecutiveAtBlockStart && rng() % 2);
    // Or the area's start an orphan, its first record overwritten, the older
    // records after the write point between; the write point in the last
    // block inside the newest message of the orphan's type and slot.
    const bool orphanAtStart = kind == OrphanAtAreaStart || (orphanAtLastBlock && rng() % 2);
    const bool blockBehindWritePoint = kind == OrphanAtAreaStart && rng() % 2;
    // The smaller areas the wrap search halves, where the shape is drawn
    // for itself: its rounds are many.
    if (kind == OrphanAtAreaStart) {
        blocks = large[1 + rng() % 2];
        area = blocks * 512;
        log.area = area;
    } else if (orphanAtStart || (orphanAtLastBlock && rng() % 2)) {
        blocks = large[1 + rng() % (std::size(large) - 1)];
        area = blocks * 512;
        log.area = area;
    }
    // A block record torn at the start of the wrap search's upper half,
    // the oldest records after it: the search takes that half's first
    // timed record for the oldest.
    const bool tornAtHalf = kind == TornBlockRecord && rng() % 2;
    if (tornAtHalf) {
        blocks = large[1 + rng() % 2];
        area = blocks * 512;
        log.area = area;
    }
    // A whole frame of up to 40 records newest, older bytes behind it: in an
    // area that holds it.
    if (kind == NewestWholeFrame && blocks < 8) {
        blocks = 16;
        area = blocks * 512;
        log.area = area;
    }
    const bool frameOverEarlier = kind == NewestWholeFrame && rng() % 3 == 0;
    BRXLogGenerator::Shape shape;
    shape.area = area;
    if (blocks >= 4) {
        for (const uint64_t block : {uint64_t{0}, blocks - 1, blocks / 2 - 1, blocks / 2})
            if (rng() % 3 == 0)
                shape.fillerBlocks.push_back(block * 512);
    }
    shape.tieAcrossAreaEnd = rng() % 3 == 0;
    shape.tieRunPercent = unsigned(rng() % 12);
    shape.longFramesPercent = blocks >= 32 && rng() % 2 ? 1 : 0;
    shape.unknownPercent = rng() % 5 == 0 ? 1 : 0;
    shape.corruptPercent = rng() % 3 == 0 ? 10 : 0;
    shape.repeatPercent = rng() % 3 == 0 ? 30 : 0;
    shape.slots = rng() % 2 ? uint16_t(1 + rng() % 3) : 0;
    shape.spreadAtBlockStarts =
        rng() % 3 == 0 || kind == OlderConsecutiveAtBlockStart || kind == OrphanAtAreaStart;
    // An idle bus now and then: times far apart, which the window search
    // halves over instead of scanning.
    shape.idlePercent = rng() % 3 == 0 ? 1 + unsigned(rng() % 3) : 0;
    if (kind == BrokenBeforeLast)
        shape.brokenBeforeLastPercent = 40;
    if (kind == Busy)
        shape = {.area = area, .busyType = uint8_t(rng() % 2 ? 0x0E : 0x0F)};
    // Many laps on small areas; a large one's laps take long to write.
    const bool overEarlier = kind == OverEarlier || kind == IdleOverEarlier || frameOverEarlier;
    const uint64_t laps = kind == Unwrapped || kind == UnwrappedOn32K || overEarlier ? 0
                          : kind == BrokenBeforeLast                                 ? rng() % 2
                          : blocks > 263                                             ? 1
                          : rng() % 3 == 0 ? 1 + rng() % (blocks <= 32 ? 40 : 3)
                                           : 1;
    // A block record that a torn record of the newest lap stands over: at
    // the newest lap's start (the ring then read from its end), or anywhere
    // in it.
    // Frames stamped when they started, written when they ended: in logs
    // that have not wrapped.
    if (newShapes && laps == 0 && rng() % 2)
        shape.stampedEarlyPercent = 20;
    if (kind == NewestWholeFrame) {
        shape.wholeFrameType = rng() % 2 ? 0x0E : 0x0F;
        shape.wholeFrameAt = laps * area + rng() % (area / 2);
    }
    if (kind == TornOverAreaStart)
        shape.blockRecordsAt = {laps * area};
    else if (kind == TornBlockRecord)
        shape.blockRecordsAt = {laps * area + (tornAtHalf ? area / 1024 : rng() % blocks) * 512};
    if (orphanAtStart) {
        shape.stretchedOver = {laps * area};
        shape.slots = 1;
        // The bus idle late in the newest lap: the time walked back to
        // from the area's start, across the write point, is far above the
        // lower half's end.
        if (kind == OrphanAtAreaStart)
            shape.idleAt = {laps * area + area / 2 + rng() % (area / 2 - 1024)};
        // Or the older lap's last block a block record, the write point at
        // its start: the only timed record walked over behind it.
        if (blockBehindWritePoint)
            shape.blockRecordsAt = {laps * area - 512};
    } else if (orphanAtLastBlock) {
        shape.longFramesOver = {laps * area - 512};
    }
    const uint64_t bytes = (laps + 1) * area + 2048;
    // An idle bus first, then the clock set back to the log's start: the
    // area's first records are newer than its last block's, as those of a
    // wrapped log, but its end is still unwritten.
    const bool backBelowFirst = kind == Unwrapped && blocks >= 4 && rng() % 3 == 0;
    // Or set back at the newest lap's start, the write point inside an
    // older block record: the ring reads as unwrapped up to the write
    // point, the older lap's records beyond it.
    // Drawn from what was drawn already: the rounds after keep their logs.
    const bool backAtLap = kind == InBlockRecord && laps > 0 && shape.tieRunPercent % 3 != 0;
    if (backBelowFirst) {
        shape.idleAt = {0};
        shape.clockBackAt = area / 4 + rng() % (area / 2);
        shape.clockBackBy = ~uint64_t{0};
    } else if (rng() % 8 == 0) {
        // At the newest lap's start too: the area's start then holds the
        // times set back, older than its end's.
        const uint64_t at = rng();
        shape.clockBackAt = laps * area + (at % 4 == 0 ? 0 : at % area);
        shape.clockBackBy = rng() % 2 ? 0 : 1 + rng() % (area / 32 * 100);
    }
    // Mostly idle: the window search halves over the whole log.
    if (kind == IdleOverEarlier)
        shape.idlePercent = 30;
    if (backAtLap) {
        shape.clockBackAt = laps * area;
        shape.clockBackBy = 0;
    }
    if (overEarlier) {
        // The earlier log fills the area (wrapped or not), with filler
        // blocks anywhere, the halving's first point among them.
        BRXLogGenerator::Shape earlier{.area = area};
        for (uint64_t b = 0; b < blocks; ++b)
            if (rng() % 6 == 0 || (b == blocks / 2 && rng() % 2))
                earlier.fillerBlocks.push_back(b * 512);
        BRXLogGenerator before(rng(), 10);
        const auto old = before.make(area + rng() % (area + 1), earlier);
        log.behind = BRXRing{old, area, old.bytes.size()}.image();
        log.script = old.lastTicks + 1 + rng() % 3;
    }
    BRXLogGenerator generator(rng(), log.script + 1 + rng() % 5000);
    log.stream = generator.make(bytes, shape);
    const auto& stream = log.stream;
    const auto below = [&](uint64_t limit, uint64_t position) {
        return std::min(stream.boundaryAtOrAfter(position), limit);
    };
    const uint64_t lap = laps * area; // the newest lap starts here
    bool tearNext = false;
    const auto inLap = [&](uint64_t at) {
        return at > lap + 32 && at < lap + area;
    };
    switch (kind) {
    case Unwrapped:
        log.kind = backBelowFirst ? "unwrapped, ending in the area's last block"
                                  : "unwrapped, ending anywhere";
        log.written = backBelowFirst ? below(area - 32, area - 480 + rng() % 448)
                                     : below(area, 32 + rng() % area);
        break;
    case UnwrappedOn32K:
        log.kind = "unwrapped, ending on a 32 KiB point or filling the area";
        log.written = std::min(area, (1 + rng() % (area / 0x8000 + 1)) * 0x8000);
        break;
    case OverEarlier:
        log.kind = "unwrapped over an earlier script's log";
        log.written = below(area, 32 + rng() % area);
        break;
    case IdleOverEarlier: {
        log.kind = "unwrapped over an earlier script's log, the last block no timed record";
        // The newest message's last records, alone in the log's last block:
        // the block's first timed record is the earlier script's.
        std::vector<uint64_t> ends;
        for (const auto& m : stream.messages) {
            const uint64_t block = m.end > 0 ? (m.end - 1) / 512 * 512 : 0;
            const auto timed = std::lower_bound(stream.timed.begin(), stream.timed.end(), m.at + 1);
            if (m.end <= area && m.at < block && (timed == stream.timed.end() || *timed >= m.end))
                ends.push_back(m.end);
        }
        log.written = ends.empty() ? below(area, 32 + rng() % area) : ends[rng() % ends.size()];
        break;
    }
    case NewestWholeFrame:
        log.kind = frameOverEarlier ? "a whole 0x0E or 0x0F frame newest, over an earlier log"
                                    : "wrapped, a whole 0x0E or 0x0F frame newest";
        log.written = stream.wholeFrame < stream.messages.size()
                          ? stream.messages[stream.wholeFrame].end
                          : below(lap + area - 32, lap + 32 + rng() % area);
        break;
    case Anywhere:
        log.kind = "wrapped anywhere";
        log.written = below(lap + area - 32, lap + 32 + rng() % area);
        break;
    case NearAreaEnds:
        log.kind = "wrapped within 64 KiB of either end of the area";
        log.written =
            below(lap + area - 32, rng() % 2 ? lap + 32 + rng() % std::min(area, 0x10000ul)
                                             : lap + area - rng() % std::min(area, 0x10000ul));
        break;
    case FirstOrLastSlot: {
        log.kind = "wrapped, the write point in the area's first or last slot or at its end";
        const uint64_t ends[] = {lap + 32, lap + area - 32, lap + area};
        log.written = ends[rng() % 3];
        break;
    }
    case InBlockRecord:
    case AfterBlockRecord: {
        log.kind = kind == InBlockRecord ? "wrapped inside an older block record"
                                         : "the newest record a block record";
        std::vector<uint64_t> at;
        for (const uint64_t b : stream.blockRecords) {
            const uint64_t cut = kind == InBlockRecord
                                     ? stream.boundaryAtOrAfter(b + area + 32 + rng() % 480)
                                     : b + 512;
            if ((kind == InBlockRecord ? cut < b + area + 512 : true) &&
                (laps == 0 ? cut <= area : inLap(cut)))
                at.push_back(cut);
        }
        log.written = at.empty() ? below(lap + area - 32, lap + area / 2) : at[rng() % at.size()];
        break;
    }
    case InSpread:
    case Busy: {
        log.kind = kind == Busy ? "one busy network in one slot, a frame cut"
                                : "wrapped inside a spread message";
        // A busy frame cut after its first record most of all: the older
        // frame's records behind it look like its own.
        std::vector<uint64_t> cuts;
        for (const auto& m : stream.messages)
            if (m.end > m.at + 32 && inLap(m.at) && inLap(m.end))
                cuts.push_back(stream.boundaryAtOrAfter(
                    m.at + 32 + (kind == Busy && rng() % 2 ? 0 : rng() % (m.end - m.at - 32))));
        log.written = cuts.empty() ? below(lap + area - 32, lap + 32 + rng() % area)
                                   : cuts[rng() % cuts.size()];
        break;
    }
    case BrokenBeforeLast: {
        log.kind = "the newest message's last record after a broken data record";
        std::vector<uint64_t> ends;
        for (const size_t i : stream.brokenBeforeLast) {
            const auto& m = stream.messages[i];
            if (laps == 0 ? m.end <= area : inLap(m.at) && inLap(m.end))
                ends.push_back(m.end);
        }
        log.written = !ends.empty() ? ends[rng() % ends.size()]
                      : laps == 0   ? below(area, 32 + rng() % area)
                                    : below(lap + area - 32, lap + 32 + rng() % area);
        break;
    }
    case TornBlockRecord: {
        log.kind = "wrapped, a block record torn at the write point";
        std::vector<uint64_t> at;
        for (const uint64_t b : stream.blockRecords)
            if (b >= lap && b < lap + area)
                at.push_back(b);
        const uint64_t half = shape.blockRecordsAt.front();
        log.written = tornAtHalf && std::find(at.begin(), at.end(), half) != at.end() ? half
                      : at.empty() ? below(lap + area - 32, lap + area / 2)
                                   : at[rng() % at.size()];
        tearNext = true;
        break;
    }
    case TornOverAreaStart:
        log.kind = "wrapped to the area's end, a record torn over the newest lap's first block";
        log.written = lap + area;
        tearNext = true;
        break;
    case OrphanAtAreaStart:
    default: {
        log.kind = "wrapped, the write point at a block start holding an older consecutive record";
        std::vector<uint64_t> starts;
        BRXParser parser(nullptr);
        std::shared_ptr<BRX> found;
        for (uint64_t b = lap + 512; b < lap + area; b += 512)
            if (parser.getRecordFromBytes(stream.bytes.data() + b - area, 32, found) ==
                BRXParser::RecordParseStatus::ConsecutiveRecord)
                starts.push_back(b);
        if (orphanAtStart) {
            log.kind += blockBehindWritePoint ? ", the area's start an orphan, a block behind"
                                              : ", the area's start an orphan";
            // Inside a message of the type of the one the area's start
            // continues: the only one of its slot.
            const auto over =
                std::find_if(stream.messages.begin(), stream.messages.end(),
                             [&](const auto& m) { return m.at < lap && m.end == lap + 32; });
            // Most of all one cut right after its first record in the last
            // block: walked back from the area's start, its first record
            // is the first of the slot's found.
            std::vector<uint64_t> cuts;
            std::vector<uint64_t> afterFirst;
            for (const auto& m : stream.messages) {
                const uint64_t cut =
                    stream.boundaryAtOrAfter(std::max(m.at + 32, lap + area - 512));
                if (over != stream.messages.end() && m.type == over->type && cut < m.end &&
                    cut < lap + area) {
                    cuts.push_back(cut);
                    if (cut == m.at + 32)
                        afterFirst.push_back(cut);
                }
            }
            if (!afterFirst.empty() && rng() % 4 != 0)
                cuts = afterFirst;
            // The newest message across the last block's start.
            const uint64_t lastBlock = lap + area - 512;
            if (blockBehindWritePoint && over != stream.messages.end()) {
                cuts.clear();
                for (const auto& m : stream.messages)
                    if (m.type == over->type && m.at < lastBlock && m.end > lastBlock)
                        cuts = {lastBlock};
            }
            if (!cuts.empty()) {
                log.written = cuts[rng() % cuts.size()];
                break;
            }
        }
        // The area's last block most of all.
        log.written = orphanAtLastBlock ? lap + area - 512
                      : starts.empty()  ? below(lap + area - 32, lap + area / 2)
                      : rng() % 2 && starts.back() == lap + area - 512
                          ? starts.back()
                          : starts[rng() % starts.size()];
        break;
    }
    }
    if (laps == 0)
        log.written = std::min(log.written, area);
    log.kind += std::string(shape.idlePercent ? ", idle gaps" : "");
    // A write point inside a record: that record torn.
    const auto starts = stream.recordStarts;
    const auto boundary = std::upper_bound(starts.begin(), starts.end(), log.written);
    if (boundary != starts.begin() && *std::prev(boundary) != log.written &&
        log.written < stream.bytes.size()) {
        log.torn = log.written - *std::prev(boundary);
        log.written = *std::prev(boundary);
        return log;
    }
    // The power lost while the next record was written.
    if ((tearNext || rng() % 4 == 0) && log.written < stream.bytes.size()) {
        const uint64_t next = stream.boundaryAtOrAfter(log.written + 1) - log.written;
        if (next > 1)
            log.torn = 1 + rng() % (next - 1);
    }
    return log;
}

// Every log shape a device leaves, its whole log and random windows: exactly
// its logged messages, reads inside the area only, and what it cannot show
// reported. `newShapes`: rounds of frames stamped at their start and of a
// whole frame newest.
void BRXLogFixture::extractRandomLogs(uint64_t seed, int rounds, bool newShapes) {
    std::mt19937_64 rng(seed);
    int tried = 0;
    // Rounds of a whole frame newest whose bytes after it show its end, and
    // those whose bytes an older frame's lap leaves as well.
    int wholeShown = 0, wholeInDoubt = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto log = MakeRandomLog(rng, ScriptTicks, newShapes);
        if (log.written < 32)
            continue;
        const auto ring = log.ring();
        const auto kept = ring.kept();
        // Nothing tells such a ring from one wrapped where the clock went back.
        if (kept.empty() || ring.timesHideWritePoint())
            continue;
        ++tried;
        if (log.kind.find("whole 0x0E or 0x0F frame newest") != std::string::npos)
            ++(ring.inDoubt().empty() ? wholeShown : wholeInDoubt);
        const auto windows = WindowsOver(ring, rng);
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << ", round " << round << ": " << log.kind << ", area "
                     << log.area << ", written " << log.written << ", torn " << log.torn
                     << ", clock back " << log.stream.clockBack << ", kept " << kept.size()
                     << ", times span " << ring.timeSpan() << ", fall " << ring.largestFall());
        if (const char* only = std::getenv("PD_BRX_ROUND"); only && std::atoi(only) != round)
            continue;
        scriptAt(log.script);
        lay(ring);
        // The whole log, then the windows, in one extraction; the windows
        // alone where the whole log is no read to end.
        auto all = windows;
        all.insert(all.begin(), BRXMessageReadFilter{});
        if (ring.holdsUnknown()) {
            expectExtracted(ring, {});
        } else if (MayRefuse(ring)) {
            // The whole log, then each window alone: the whole log is no
            // read to end.
            expectExtracted(ring, {});
            for (const auto& window : windows)
                expectExtracted(ring, {window});
        } else {
            expectExtracted(ring, all);
        }
        if (HasFailure())
            break;
    }
    EXPECT_GT(tried, rounds * 3 / 4);
    if (newShapes) {
        EXPECT_GT(wholeShown, 0);
        EXPECT_GT(wholeInDoubt, 0);
    }
}

TEST_F(BRXLogFixture, EveryLoggedMessageOfAWindowComesOutOnce) {
    const char* seedAsked = std::getenv("PD_BRX_SEED");
    const uint64_t seed = seedAsked ? std::strtoull(seedAsked, nullptr, 0) : 0x60A12;
    open();
    extractRandomLogs(seed, SeedRounds(300), false);
}

TEST_F(BRXLogFixture, FramesStampedAtTheirStartAndAWholeFrameNewest) {
    const char* seedAsked = std::getenv("PD_BRX_SEED");
    const uint64_t seed = seedAsked ? std::strtoull(seedAsked, nullptr, 0) : 0x60A13;
    open();
    extractRandomLogs(seed, SeedRounds(120), true);
}

// The shapes that lost or repeated messages, each as it stands.
TEST_F(BRXLogFixture, LogShapesThatLostOrRepeatedMessages) {
    open();
    BRXLogGenerator generator(0x60, ScriptTicks + 10);
    const auto stream = generator.make(2 << 20);
    const uint64_t mib = 1 << 20;
    // The newest write ends inside an older block record.
    const uint64_t small = 256 << 10;
    const auto block =
        std::find_if(stream.blockRecords.begin(), stream.blockRecords.end(), [&](uint64_t b) {
            return stream.boundaryAtOrAfter(b + small + 32) < b + small + 512;
        });
    ASSERT_NE(block, stream.blockRecords.end());
    // The newest message is spread, with a whole one between its records,
    // and no other message is being written when it ends.
    const auto interleaved = std::find_if(
        stream.messages.begin(), stream.messages.end(), [&](const BRXLogGenerator::Message& m) {
            if (m.end - m.at <= 32 || m.at < (64 << 10))
                return false;
            bool between = false;
            for (const auto& other : stream.messages) {
                if (other.at < m.end && other.end > m.end)
                    return false;
                between |= other.at > m.at && other.end == other.at + 32 && other.end < m.end;
            }
            return between;
        });
    ASSERT_NE(interleaved, stream.messages.end());
    const uint64_t odd = (256 << 10) + 3584;
    const struct {
        const char* name;
        uint64_t area;
        uint64_t written;
    } cases[] = {
        {"wrapped, ending inside an older block record", small,
         stream.boundaryAtOrAfter(*block + small + 32)},
        {"wrapped, the oldest record just below the area's end", odd,
         stream.boundaryAtOrAfter(2 * odd - 3584)},
        {"wrapped, the oldest record just above the area's start", odd,
         stream.boundaryAtOrAfter(odd + 2048)},
        {"ending after a spread message with a whole one among its records", mib, interleaved->end},
        {"1 MiB ending at 0x48000", mib, 0x48000},
        {"1 MiB ending at 0x80000", mib, 0x80000},
        {"1 MiB filled", mib, mib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BRXRing ring{stream, c.area, c.written};
        lay(ring);
        expectExtracted(ring, {});
    }
}

// Logs that were refused, truncated or read in the wrong order, each as the
// generator writes it: filler-only blocks at the area's ends and before its
// middle, the last block all records of interleaved long frames, a time
// shared across the area's end, an unknown record among the newest, areas of
// a few blocks.
TEST_F(BRXLogFixture, LogShapesThatWereRefusedOrTruncated) {
    open();
    using Shape = BRXLogGenerator::Shape;
    const auto filler = [](uint64_t blocks, std::vector<uint64_t> at) {
        Shape shape;
        shape.area = blocks * 512;
        for (auto& block : at)
            block *= 512;
        shape.fillerBlocks = at;
        return shape;
    };
    // Where a run of long frames covers a whole block, the area ends there.
    const Shape longFrames{.longFramesPercent = 2};
    const auto tie = [](uint64_t blocks) {
        return Shape{.area = blocks * 512, .tieAcrossAreaEnd = true};
    };
    enum class End { Half, Full, WrapEarly, WrapAtMiddle, WrapLate, LongFramesLast, AfterUnknown };
    const struct {
        const char* name;
        uint64_t blocks; // 0: from the stream
        Shape shape;
        End end;
        bool unwrapped;
    } cases[] = {
        {"the first block all filler, unwrapped", 64, filler(64, {0}), End::Half, true},
        {"the first block all filler, wrapped", 64, filler(64, {0}), End::WrapLate, false},
        {"the last block all filler, wrapped", 64, filler(64, {63}), End::WrapEarly, false},
        {"the last block all filler, filling the area", 64, filler(64, {63}), End::Full, true},
        {"filler before the halving boundary, the oldest record after it", 512, filler(512, {255}),
         End::WrapAtMiddle, false},
        {"filler after the halving boundary", 512, filler(512, {256}), End::WrapAtMiddle, false},
        {"the last block long frames' records, unwrapped", 0, longFrames, End::LongFramesLast,
         true},
        {"the last block long frames' records, wrapped", 0, longFrames, End::WrapEarly, false},
        {"a time shared across the area's end", 16, tie(16), End::WrapEarly, false},
        {"a time shared across the area's end, wrapped late", 16, tie(16), End::WrapLate, false},
        {"a time shared across a large area's end", 260, tie(260), End::WrapEarly, false},
        {"an unknown record among the newest", 128, Shape{.unknownPercent = 3}, End::AfterUnknown,
         true},
        {"an area of one block, unwrapped", 1, Shape{.area = 512}, End::Half, true},
        {"an area of one block, wrapped", 1, Shape{.area = 512}, End::WrapLate, false},
        {"an area of three blocks, wrapped", 3, Shape{.area = 3 * 512}, End::WrapEarly, false},
        {"an area of fifteen blocks, wrapped", 15, Shape{.area = 15 * 512}, End::WrapLate, false},
    };
    uint64_t seed = 0x69;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BRXLogGenerator generator(++seed, ScriptTicks + 10);
        const uint64_t bytes = c.blocks ? 2 * c.blocks * 512 + 2048 : 1 << 20;
        const auto stream = generator.make(bytes, c.shape);
        uint64_t area = c.blocks * 512;
        if (c.end == End::LongFramesLast || (!c.blocks && c.end == End::WrapEarly)) {
            // The first block holding only consecutive records.
            std::set<uint64_t> starts;
            std::shared_ptr<BRX> found;
            BRXParser parser(nullptr);
            for (uint64_t b = 0; b + 512 <= stream.bytes.size() && !area; b += 512) {
                bool consecutive = true;
                for (uint64_t o = 0; o < 512 && consecutive; o += 32)
                    consecutive =
                        parser.getRecordFromBytes(stream.bytes.data() + b + o, 32, found) ==
                        BRXParser::RecordParseStatus::ConsecutiveRecord;
                if (consecutive && b >= 8192)
                    area = b + 512;
            }
            ASSERT_NE(area, 0u);
        }
        uint64_t written = 0;
        switch (c.end) {
        case End::Half:
            written = stream.boundaryAtOrAfter(area / 2);
            break;
        case End::Full:
        case End::LongFramesLast:
            written = area;
            break;
        case End::WrapEarly:
            written = stream.boundaryAtOrAfter(area + std::min<uint64_t>(area / 4, 2048));
            break;
        case End::WrapAtMiddle:
            written = stream.boundaryAtOrAfter(area + area / 2);
            break;
        case End::WrapLate:
            written = stream.boundaryAtOrAfter(2 * area - std::min<uint64_t>(area / 4, 1024));
            break;
        case End::AfterUnknown: {
            ASSERT_FALSE(stream.unknown.empty());
            const auto u = std::find_if(stream.unknown.begin(), stream.unknown.end(),
                                        [&](uint64_t at) { return at > 0x8000; });
            ASSERT_NE(u, stream.unknown.end());
            area = (*u / 512 + 256) * 512;
            written = stream.boundaryAtOrAfter(*u + 4096);
            break;
        }
        }
        ASSERT_LT(written, 2 * area);
        const BRXRing ring{stream, area, written};
        ASSERT_EQ(ring.wrapped(), !c.unwrapped);
        ASSERT_FALSE(ring.kept().empty());
        lay(ring);
        std::mt19937_64 rng(seed);
        auto windows = WindowsOver(ring, rng);
        windows.insert(windows.begin(), BRXMessageReadFilter{});
        expectExtracted(ring, ring.holdsUnknown() ? std::vector<BRXMessageReadFilter>{} : windows);
    }
}

} // namespace
