// The script engine's services over simulated devices: status, start and
// stop, the stored image (upload, clear, erase, header, timestamp), the
// prepare-load exchange and the status thread's callbacks.

#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/script_status_message.h"
#include "qorzen/models/small_models.h"
#include "qorzen/models/vel_models.h"
#include "qorzen/models/zentra_models.h"
#include "sim/simd/served_simulation.h"
#include "sim/simulated_model.h"
#include "sim/simulated_script_engine.h"
#include "sim/test_device.h"
#include "tests/support/waiting.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using namespace std::chrono_literals;
using Type = APIEvent::Type;
using Severity = APIEvent::Severity;
using Key = Device::ScriptStatus;
using Memory = Disk::MemoryType;
using Events = std::vector<Type>;
using Lines = std::vector<std::string>;

// The events raised since the last call, oldest first.
std::vector<APIEvent> RaisedEvents() {
    std::vector<APIEvent> events;
    EventManager::GetInstance().get(events);
    return events;
}
// Tests also call this for its side effect alone: a bare call drops what has gathered so far, so
// the next list holds only later events.
Events Raised() {
    Events out;
    for (const auto& event : RaisedEvents())
        out.push_back(event.getType());
    return out;
}
// The last of them, Any for none.
Type LastRaised() {
    // This drains the whole list, not just its last entry, so a test that checks several events
    // must take them in one call to Raised instead.
    const auto events = Raised();
    return events.empty() ? Type::Any : events.back();
}

// Two uppercase digits a byte, separated by spaces, so {0, 18} gives "00 12". The width lasts for
// one output only and is set again for each byte; the int conversion keeps a byte from being
// printed as a character.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); ++i)
        out << (i ? " " : "") << std::uppercase << std::hex << std::setw(2) << std::setfill('0')
            << int{bytes[i]};
    return out.str();
}

// The i >> 8 term keeps one 256-byte run from equalling the next, since i * 7 alone repeats after
// 256. The sector at offset 512 therefore starts with seed + 2, not seed, and a swapped or
// misplaced sector shows in a comparison.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    return bytes;
}

// An image for engine version `version`.
std::vector<uint8_t> Image(size_t size, uint16_t version) {
    auto bytes = Pattern(size, 0x31);
    // The version lies at bytes 2 and 3, low byte first: 0x0102 is stored as 02 01. A shorter
    // image has no room for it and stays plain pattern.
    if (size >= 4) {
        bytes[2] = static_cast<uint8_t>(version);
        bytes[3] = static_cast<uint8_t>(version >> 8);
    }
    return bytes;
}

// Built from the byte range, not from a C string, so zero bytes inside an image survive.
std::string AsText(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// What the device was asked that concerns scripts, one line a request:
// status, stop, start, disk info, erase with its bytes, and sector writes
// (memory, sector), a write of the cleared fill shown as "clear".
Lines Trace(const SimulatedDevice& device) {
    Lines out;
    for (const auto& frame : device.frames()) {
        const auto command = frame.command();
        if (!command)
            continue;
        // The first argument byte of a write is the memory and the next four are the sector, low
        // byte first: 00 00 12 00 00 is flash, sector 0x1200 = 4608.
        const auto args = frame.arguments();
        switch (*command) {
        case Command::ScriptStatus:
            out.push_back("status");
            break;
        case Command::ClearScript:
            out.push_back("stop");
            break;
        case Command::StartScript:
            out.push_back("start " + Hex(args));
            break;
        case Command::GetLogicalDiskInfo:
            out.push_back("disk info");
            break;
        case Command::EraseScriptMemory:
            out.push_back("erase " + Hex(args));
            break;
        case Command::WriteMemory: {
            // The top byte is widened to unsigned before the shift, because shifting a promoted
            // int by 24 could reach its sign bit.
            const uint32_t sector =
                args[1] | args[2] << 8 | args[3] << 16 | uint32_t{args[4]} << 24;
            // The data starts at byte 7. One byte other than 0xCD is enough to make the line a
            // "write", so test images must not consist of that fill alone.
            const bool cleared =
                std::all_of(args.begin() + 7, args.end(), [](uint8_t b) { return b == 0xCD; });
            out.push_back((cleared ? "clear " : "write ") + std::to_string(args[0]) + " " +
                          std::to_string(sector));
            break;
        }
        // Other commands, block reads among them, leave no line, so the expected traces do not
        // depend on how often a model reads the disk.
        default:
            break;
        }
    }
    return out;
}

// A model whose waits a test may shorten and whose script answers it may change.
template <class Model> class Scripted : public Model {
public:
    using Model::Model;
    void limitReplyWaits(std::chrono::milliseconds limit) { this->replyWaitLimit = limit; }
    // Lets a test choose the moment of a poll, so it can count polls instead of sleeping.
    void pollNow() { this->requestScriptStatusPoll(); }
    // Blocks read before stay in the reader's cache for a while; a test that
    // changes the disk behind the host's back drops them.
    void forgetReadBlocks() {
        this->diskReadDriver->clearCache(Memory::Flash);
        this->diskReadDriver->clearCache(Memory::SD);
    }
    bool watching() { return this->scriptStatusThreadRunning(); }
    // Three cases: no override gives the model's own answer, an override holding an address gives
    // that address, and an override holding an empty optional reports that this memory has no
    // start address.
    std::optional<uint64_t> getRuneletStartAddressFlash() const override {
        return flash ? *flash : Model::getRuneletStartAddressFlash();
    }
    std::optional<uint64_t> getRuneletStartAddressSD() const override {
        return sd ? *sd : Model::getRuneletStartAddressSD();
    }
    bool supportsEraseMemory() const override {
        return erase.value_or(Model::supportsEraseMemory());
    }

    // The outer optional says whether the test overrides the model, the inner one is the answer.
    // To take an address away, assign std::optional<uint64_t>{}; assigning std::nullopt would
    // empty the outer one and bring back the model's own address.
    std::optional<std::optional<uint64_t>> flash, sd;
    // Empty means that the model decides for itself.
    std::optional<bool> erase;
};

// Ties one simulated device and its script engine to the calling test. Each test opens its model
// through open or openPlain, which drop the requests and events of opening, so that traces and
// event lists start with the test's own calls.
class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Errors of this thread join the event list (as warnings) rather
        // than only replacing its last error.
        EventManager::GetInstance().downgradeErrorsOnCurrentThread();
        // The manager is shared by the whole process, so events left by earlier code would
        // otherwise be counted in this test.
        EventManager::GetInstance().discard();
        BehaveAsAttached(*device);
        // Installs the answers for disk requests. Tests that put their own read or write handler
        // in place call this again to get the served disks back.
        device->serveDisks();
    }
    void TearDown() override {
        // The downgrade belongs to the thread, which goes on to run further tests, so it has to be
        // undone here.
        EventManager::GetInstance().cancelErrorDowngradingOnCurrentThread();
        EventManager::GetInstance().discard();
    }

    // The class name must be one that ModelInfo knows, as the result of the lookup is dereferenced
    // at once. The device is framed for that model before it is opened.
    template <class Model> std::shared_ptr<Scripted<Model>> open(const char* className) {
        FrameAs(*device, *ModelInfo::Find(className));
        auto model = MakeModelOver<Scripted<Model>>(device, className);
        // EXPECT rather than ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_TRUE(model->open());
        device->clearRecords();
        Raised();
        return model;
    }
    // Builds the test device directly, without a model lookup; tests that need start addresses or
    // the erase command then set flash, sd and erase themselves.
    std::shared_ptr<Scripted<TestDevice>> openPlain() {
        auto model = std::make_shared<Scripted<TestDevice>>(DeviceType::VELPell3, device);
        EXPECT_TRUE(model->open());
        device->clearRecords();
        Raised();
        return model;
    }

    // Declared before the engine, which is bound to *device while the fixture is being
    // constructed.
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    SimulatedScriptEngine engine{*device};
    // Answered requests wait for their answer, however loaded the machine
    // (an answer ends the wait); a case limits the waits of its model before
    // it leaves requests unanswered.
    const ReplyWaitFloor answered{AnsweredReply};
};

TEST_F(ScriptFixture, StatusStartAndStop) {
    // The numbers are the engine's status keys: 0 comes back as the running flag, 10 as
    // recordHalf46, 11 as recordHalf48 and 12 as recordByte58.
    engine.set(0, 1);
    engine.set(10, 0x0102);
    engine.set(11, 512);
    engine.set(12, 3);
    auto model = openPlain();
    auto status = model->getScriptStatus();
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isRuneletRunning);
    EXPECT_EQ(status->recordHalf46, 0x0102);
    EXPECT_EQ(status->recordHalf48, 512);
    EXPECT_EQ(status->recordByte58, 3);

    EXPECT_TRUE(model->stopScript());
    EXPECT_FALSE(engine.running());
    EXPECT_TRUE(model->startScript(Memory::Flash));
    EXPECT_TRUE(model->startScript(Memory::SD));
    EXPECT_TRUE(engine.running());
    // One stop for a plain stopScript, and a start whose single argument is the memory: 00 for
    // flash, 01 for SD.
    EXPECT_EQ(Trace(*device), (Lines{"status", "stop", "start 00", "start 01"}));

    // Silence is reported, for each of the three.
    model->limitReplyWaits(200ms);
    // Status requests are silenced through the engine, while stop and start get an injected fault
    // each. All three calls must then fail with the same event and nothing else.
    engine.silence(true);
    device->inject(Command::ClearScript, Fault::NoAnswer());
    device->inject(Command::StartScript, Fault::NoAnswer());
    EXPECT_EQ(model->getScriptStatus(), nullptr);
    EXPECT_FALSE(model->stopScript());
    EXPECT_FALSE(model->startScript(Memory::SD));
    EXPECT_EQ(Raised(),
              (Events{Type::NoDeviceResponse, Type::NoDeviceResponse, Type::NoDeviceResponse}));
}

TEST_F(ScriptFixture, AClosedDeviceRunsNoScriptService) {
    // Made directly and never opened, so each service has to refuse before it sends anything.
    auto model = std::make_shared<Scripted<TestDevice>>(DeviceType::VELPell3, device);
    EXPECT_FALSE(model->startScript(Memory::Flash));
    EXPECT_FALSE(model->stopScript());
    EXPECT_FALSE(model->prepareScriptLoad());
    EXPECT_FALSE(model->readRuneletHeader(Memory::Flash));
    // The returned handle is an empty function here, which tests as false; a caller can tell from
    // it that nothing was registered.
    EXPECT_FALSE(model->addScriptStatusCallback(Key::Running, [](uint64_t) {}));
    EXPECT_FALSE(model->watching());
    // Five events for the five refused services. Asking whether the thread runs raises none.
    EXPECT_EQ(Raised(), (Events{Type::DeviceCurrentlyClosed, Type::DeviceCurrentlyClosed,
                                Type::DeviceCurrentlyClosed, Type::DeviceCurrentlyClosed,
                                Type::DeviceCurrentlyClosed}));
    EXPECT_TRUE(device->frames().empty());
}

// One upload and what it should come to.
struct UploadCase {
    const char* name;
    std::vector<uint8_t> image;
    // Puts the input stream into the bad state before the upload starts.
    bool badStream = false;
    Memory memory = Memory::Flash;
    bool diskConnected = true;
    std::optional<uint32_t> silentSector; // a sector whose write goes unanswered
    bool result;
    // For a failing upload these must be among the raised events, and others may come with them. A
    // successful one must raise none.
    Events events;
    // Compared exactly, so both the order and the number of requests count.
    Lines trace;
};

TEST_F(ScriptFixture, UploadOnAMemoryModel) {
    // The ONYX 2 keeps scripts at 0x240000 of flash (sector 4608) and at 0 of
    // the SD card, and erases flash.
    constexpr uint16_t version = 0x0102;
    const Lines stopped{"status", "stop", "stop"};
    const UploadCase cases[] = {
        {"version mismatch",
         Image(1000, 0x0103),
         false,
         Memory::Flash,
         true,
         {},
         false,
         {Type::RuneletVersionMismatch},
         {"status"}},
        {"SD not connected",
         Image(1000, version),
         false,
         Memory::SD,
         false,
         {},
         false,
         {Type::DiskNotConnected},
         {"status", "disk info"}},
        {"three bytes",
         Image(3, version),
         false,
         Memory::Flash,
         true,
         {},
         false,
         {Type::BufferInsufficient},
         {}},
        {"bad stream",
         Image(1000, version),
         true,
         Memory::Flash,
         true,
         {},
         false,
         {Type::RequiredParameterNull},
         {}},
        {"short write",
         Image(1000, version),
         false,
         Memory::Flash,
         true,
         4609,
         false,
         {Type::FailedToWrite},
         {"status", "stop", "stop", "clear 0 4608", "erase 00 00 12 00 00 F4 01 00 00",
          "write 0 4608", "write 0 4609"}},
        {"flash, odd length",
         Image(1001, version),
         false,
         Memory::Flash,
         true,
         {},
         true,
         {},
         {"status", "stop", "stop", "clear 0 4608", "erase 00 00 12 00 00 F5 01 00 00",
          "write 0 4608", "write 0 4609"}},
        {"SD card",
         Image(600, version),
         false,
         Memory::SD,
         true,
         {},
         true,
         {},
         {"status", "disk info", "stop", "stop", "clear 1 0", "write 1 0", "write 1 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set running anew for each case, since an upload that got far enough has stopped the
        // engine.
        engine.set(0, 1);
        engine.set(10, version);
        // Known bytes at both start addresses, four sectors long, let the checks below tell what
        // an upload changed and what it left alone.
        const auto before = Pattern(2048, 0x77);
        device->disk(0).write(0x240000, before);
        device->disk(1).write(0, before);
        device->configure([&](DeviceState& s) { s.disk.connected = c.diskConnected; });
        if (c.silentSector) {
            // Stands in for the served disk: an empty packet list means no answer, while other
            // sectors are stored and confirmed with the memory byte. Three address bytes are
            // enough for the sectors used here.
            device->on(Command::WriteMemory, [this, silent = *c.silentSector](const HostFrame& f) {
                const auto args = f.arguments();
                const uint32_t sector = args[1] | args[2] << 8 | args[3] << 16;
                if (sector == silent)
                    return std::vector<DevicePacket>{};
                device->disk(args[0]).write(uint64_t{sector} * 512, {args.begin() + 7, args.end()});
                return std::vector{DevicePacket{Network::NetID::ZenMemoryWriteDone, {args[0]}}};
            });
        }
        auto model = open<ZentraONYX2>("ZentraONYX2");
        std::istringstream image(AsText(c.image));
        if (c.badStream)
            image.setstate(std::ios::badbit);

        EXPECT_EQ(model->uploadRunelet(image, c.memory), c.result);
        const auto events = Raised();
        // Looks for each expected event instead of comparing lists, as a failed request may raise
        // events of its own before the upload reports.
        for (const auto type : c.events)
            EXPECT_NE(std::find(events.begin(), events.end(), type), events.end());
        if (c.result) {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(Trace(*device), c.trace);
        // Nothing stopped when the upload was refused before it began.
        EXPECT_EQ(engine.running(), c.trace.size() < 3);

        const uint64_t start = c.memory == Memory::Flash ? 0x240000 : 0;
        const auto stored = device->disk(c.memory == Memory::Flash ? 0 : 1).read(start, 2048);
        if (c.result) {
            // The image, then what the memory held after it in its last block.
            const size_t n = c.image.size();
            // Both images that succeed end in their second sector, hence the bound of 1024. After
            // the 1001-byte image, bytes 1001 to 1023 must still be the old ones, so the last
            // block has to be filled up from what the memory held, not with zeros or fill.
            EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + n), c.image);
            EXPECT_EQ(std::vector<uint8_t>(stored.begin() + n, stored.begin() + 1024),
                      std::vector<uint8_t>(before.begin() + n, before.begin() + 1024));
        } else if (c.trace.size() < 3) {
            // A refused upload must leave the memory untouched. The short write falls in neither
            // branch, because its first sectors have already been changed.
            EXPECT_EQ(stored, before);
        }
        // The case's model goes before the served disks replace its write handler, and the records
        // are cleared so that the next trace starts empty.
        model.reset();
        device->serveDisks();
        device->clearRecords();
    }
}

TEST_F(ScriptFixture, UploadOnAWholeDiskModelKeepsTheFlashAfterTheImage) {
    // The VEL-Tessel reads the SD card whole but writes its flash sectors
    // itself (scripts at 0x800, sector 4) and has no erase command. Its SD
    // card holds other bytes at the same places, which must not leak into
    // the image's last block.
    const auto flash = Pattern(2048, 0x10);
    // The two seeds differ by 0x90, so flash and SD differ at every offset and a block taken from
    // the wrong memory fails on any byte.
    device->disk(0).write(0x800, flash);
    device->disk(1).write(0x800, Pattern(2048, 0xA0));
    engine.set(10, 7);
    auto model = open<VELTessel>("VELTessel");
    const auto image = Image(1001, 7);
    std::istringstream stream(AsText(image));
    ASSERT_TRUE(model->uploadRunelet(stream, Memory::Flash));
    // Sector 4 is 0x800 / 512, and 1001 bytes reach into sector 5. Without an erase command the
    // writes follow the clear directly, and the upload still succeeds.
    EXPECT_EQ(Trace(*device),
              (Lines{"status", "stop", "stop", "clear 0 4", "write 0 4", "write 0 5"}));
    const auto stored = device->disk(0).read(0x800, 1024);
    EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 1001), image);
    // The last 23 bytes of the second sector must come from the flash pattern.
    EXPECT_EQ(std::vector<uint8_t>(stored.begin() + 1001, stored.end()),
              std::vector<uint8_t>(flash.begin() + 1001, flash.begin() + 1024));
    EXPECT_TRUE(Raised().empty());
}

TEST_F(ScriptFixture, ClearWritesOneBlockOfFillAtTheStart) {
    auto model = open<ZentraONYX2>("ZentraONYX2");
    const auto before = Pattern(1024, 5);
    device->disk(0).write(0x240000, before);
    ASSERT_TRUE(model->clearScript(Memory::Flash));
    // One stop here, where an upload shows two.
    EXPECT_EQ(Trace(*device), (Lines{"stop", "clear 0 4608"}));
    EXPECT_EQ(device->disk(0).read(0x240000, 512), std::vector<uint8_t>(512, 0xCD));
    // 0x240200 is the sector after the start; it keeps its bytes, so clearing reaches no further
    // than one block.
    EXPECT_EQ(device->disk(0).read(0x240200, 512),
              std::vector<uint8_t>(before.begin() + 512, before.end()));
    // A memory without a start address, or none at all: false without an event.
    model->sd = std::optional<uint64_t>{};
    EXPECT_FALSE(model->clearScript(Memory::SD));
    EXPECT_FALSE(model->clearScript(static_cast<Memory>(7)));
    EXPECT_TRUE(Raised().empty());
}

TEST_F(ScriptFixture, WithoutDiskAccessClearAndUploadFailWithTheDriversEvent) {
    auto model = open<PlainModel<DeviceType::Lanclip>>("Lanclip");
    std::istringstream image(AsText(Image(100, 0)));
    EXPECT_FALSE(model->clearScript(Memory::Flash));
    EXPECT_FALSE(model->uploadRunelet(image, Memory::Flash));
    const auto events = Raised();
    // One event for each of the two calls. Only this type is counted, so other events do not
    // disturb the test.
    EXPECT_EQ(std::count(events.begin(), events.end(), Type::DiskNotSupported), 2);
}

TEST_F(ScriptFixture, EraseSendsWordsAndSkipsWhereItCannot) {
    auto model = openPlain();
    // This address is sector 4, seen as 04 00 00 00 in the erase requests below.
    model->flash = 0x800;
    model->sd = 0;
    model->erase = true;
    EXPECT_TRUE(model->eraseScriptMemory(Memory::Flash, 1000));
    EXPECT_TRUE(model->eraseScriptMemory(Memory::Flash, 1001));
    // The length travels in 16-bit words, rounded up: 1000 bytes give F4 01 (500) and 1001 give F5
    // 01 (501), so an odd last byte is erased too.
    EXPECT_EQ(Trace(*device),
              (Lines{"erase 00 04 00 00 00 F4 01 00 00", "erase 00 04 00 00 00 F5 01 00 00"}));
    device->clearRecords();
    // The SD card is not erased: whether it can hold a script is the answer.
    EXPECT_TRUE(model->eraseScriptMemory(Memory::SD, 1000));
    model->sd = std::optional<uint64_t>{};
    EXPECT_FALSE(model->eraseScriptMemory(Memory::SD, 1000));
    EXPECT_FALSE(model->eraseScriptMemory(static_cast<Memory>(2), 1000));
    // Without the erase command the call succeeds and sends nothing, which lets an upload go on to
    // its writes.
    model->erase = false;
    EXPECT_TRUE(model->eraseScriptMemory(Memory::Flash, 1000));
    // Covers every call since the records were cleared: SD, the unknown memory and the model
    // without erase all stay silent.
    EXPECT_TRUE(device->frames().empty());
    // No answer: false.
    model->erase = true;
    model->limitReplyWaits(200ms);
    device->inject(Command::EraseScriptMemory, Fault::NoAnswer());
    EXPECT_FALSE(model->eraseScriptMemory(Memory::Flash, 2));
}

// Builds one sector that begins with a header of 64 bytes, with its numbers stored low byte first:
// the magic at 0, the engine version 0x1234 at 2, an eight-byte value at 4, the flags at 12, two
// 16-byte fields at 16 and 32, and the ticks at 48.
std::vector<uint8_t> Header(uint16_t magic, uint64_t ticks) {
    std::vector<uint8_t> bytes(512);
    bytes[0] = static_cast<uint8_t>(magic);
    bytes[1] = static_cast<uint8_t>(magic >> 8);
    bytes[2] = 0x34, bytes[3] = 0x12;
    for (size_t i = 0; i < 8; ++i) {
        // The bytes run 11, 22 up to 88, all different, so a wrong byte order or offset changes
        // the value read back.
        bytes[4 + i] = static_cast<uint8_t>(0x11 * (i + 1));
        bytes[48 + i] = static_cast<uint8_t>(ticks >> (8 * i));
    }
    // Only bit 1 is set, so flag0 must read false and flag1 true.
    bytes[12] = 0x02;
    for (size_t i = 0; i < 16; ++i) {
        bytes[16 + i] = static_cast<uint8_t>(0xA0 + i);
        bytes[32 + i] = static_cast<uint8_t>(0xC0 + i);
    }
    return bytes;
}

TEST_F(ScriptFixture, HeaderAndTimestamp) {
    auto model = open<ZentraONYX2>("ZentraONYX2");
    const auto epoch = std::chrono::sys_days{std::chrono::year{2007} / 1 / 1};
    // Forty ticks make a microsecond, counted from the start of 2007: 40000000 ticks are one
    // second, and 39 are less than a microsecond and drop to zero.
    const struct {
        uint64_t ticks;
        std::chrono::seconds after;
    } times[] = {{40000000, 1s}, {39, 0s}, {0, 0s}};
    for (const auto& t : times) {
        SCOPED_TRACE(t.ticks);
        device->disk(0).write(0x240000, Header(0x0907, t.ticks));
        // The loop writes the same address each time; without this, a later pass could be given
        // the header of the one before.
        model->forgetReadBlocks();
        const auto header = model->readRuneletHeader(Memory::Flash);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->createdAt, epoch + t.after);
        EXPECT_EQ(header->engineVersion, 0x1234);
        EXPECT_EQ(header->value4, 0x8877665544332211u);
        EXPECT_FALSE(header->flag0);
        EXPECT_TRUE(header->flag1);
        EXPECT_EQ(header->field16[0], 0xA0);
        EXPECT_EQ(header->field32[15], 0xCF);
    }
    // The largest tick count neither overflows nor wraps.
    device->disk(0).write(0x240000, Header(0x0907, ~0ull));
    model->forgetReadBlocks();
    // The quotient is about 4.6e17 microseconds, which fits a signed 64-bit count. The same span
    // in nanoseconds would not, so the conversion must not pass through a finer unit.
    EXPECT_EQ(model->readRuneletHeader(Memory::Flash)->createdAt,
              epoch + std::chrono::microseconds(~0ull / 40));

    // The magic with its two bytes swapped has to be refused.
    device->disk(0).write(0x240000, Header(0x0709, 0));
    model->forgetReadBlocks();
    EXPECT_FALSE(model->readRuneletHeader(Memory::Flash));
    // The exact list also shows that the valid headers read before raised nothing.
    EXPECT_EQ(Raised(), Events{Type::MessageFormattingError});

    // A header across a block boundary whose second block does not come:
    // 32 bytes of 64.
    model->flash = 0x240000 + 480;
    device->on(Command::ReadMemory, [this](const HostFrame& frame) {
        const auto args = frame.arguments();
        const uint16_t sector = static_cast<uint16_t>(args[1] | args[2] << 8);
        if (sector != 4608)
            return std::vector<DevicePacket>{};
        // The reply repeats the two low sector bytes ahead of the 512 bytes of data.
        DevicePacket reply{Network::NetID::TEALIntMemoryRead, {args[1], args[2]}};
        const auto data = device->disk(0).read(uint64_t{sector} * 512, 512);
        reply.payload.insert(reply.payload.end(), data.begin(), data.end());
        return std::vector{reply};
    });
    model->forgetReadBlocks();
    EXPECT_FALSE(model->readRuneletHeader(Memory::Flash));
    EXPECT_EQ(LastRaised(), Type::FailedToRead);
    device->serveDisks();

    // The timestamp is read at SD position 48, whatever the start address.
    device->clearRecords();
    device->disk(1).write(0, Header(0x0907, 0x0102030405060708));
    model->forgetReadBlocks();
    EXPECT_EQ(model->getRuneletScriptTimestamp(), 0x0102030405060708u);
    for (const auto& frame : device->frames()) {
        if (frame.command() == Command::ReadMemory) {
            // The first byte is the SD card and the next four are sector 0, so the read goes to
            // the block that holds position 48 and not to the flash address set above.
            EXPECT_EQ(Hex(frame.arguments()), "01 00 00 00 00 00 01 00 00");
        }
    }
    model->limitReplyWaits(200ms);
    // The fault stays in place for each read that follows, however many the reader sends before it
    // gives up.
    device->inject(Command::ReadMemory, Fault::NoAnswer(), SimulatedDevice::Always);
    // Block 0 has just been read; from the cache the timestamp would still be found and the
    // failure never seen.
    model->forgetReadBlocks();
    EXPECT_FALSE(model->getRuneletScriptTimestamp());
    EXPECT_EQ(LastRaised(), Type::FailedToRead);
}

TEST_F(ScriptFixture, PrepareLoadWaitsWhileTheDeviceSaysNotYet) {
    auto model = openPlain();
    const struct {
        const char* name;
        // The payloads the device sends in answer to one prepare request. A first byte of 0 means
        // not yet and keeps the host waiting; 1 and 2 both end the wait as ready, and a byte after
        // it does no harm.
        std::vector<std::vector<uint8_t>> replies;
        bool result;
        Events events;
    } cases[] = {
        {"ready at once", {{1}}, true, {}},
        // Sent back to back: the answer must not slip between two waits.
        {"not yet, then ready", {{0}, {0}, {2, 9}}, true, {}},
        {"not yet, then silence", {{0}}, false, {Type::NoDeviceResponse}},
        {"silence", {}, false, {Type::NoDeviceResponse}},
        {"no data bytes", {{}}, false, {Type::MessageFormattingError}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine.preloadReplies(c.replies);
        EXPECT_EQ(model->prepareScriptLoad(), c.result);
        EXPECT_EQ(Raised(), c.events);
    }
    size_t requests = 0;
    // One request a case, even where several replies come: the host waits on for the next answer
    // and does not ask again.
    for (const auto& frame : device->frames())
        requests += frame.command() == Command::PrepareScriptLoad;
    EXPECT_EQ(requests, std::size(cases));
}

// What the status callbacks saw, from the status thread.
struct Seen {
    // Mutable so that the const size() can take it too.
    mutable std::mutex lock;
    std::vector<std::pair<Key, uint64_t>> calls;

    // The returned callback keeps a pointer to this object, so the object must stay alive until
    // the callback is removed or the device is gone.
    std::function<void(uint64_t)> on(Key key) {
        return [this, key](uint64_t value) {
            std::lock_guard lk(lock);
            calls.emplace_back(key, value);
        };
    }
    std::vector<std::pair<Key, uint64_t>> take() {
        std::lock_guard lk(lock);
        // Hands over the calls and leaves the list empty in one step under the lock, so a call
        // arriving meanwhile lands in the next take.
        return std::exchange(calls, {});
    }
    size_t size() const {
        std::lock_guard lk(lock);
        return calls.size();
    }
};
using Calls = std::vector<std::pair<Key, uint64_t>>;

// Makes the status thread predictable by keeping the engine silent except for the polls a test
// asks for. The seen member is destroyed before the model, so a test must remove its callbacks, or
// release the model, before it ends.
class ScriptStatusFixture : public ScriptFixture {
protected:
    // One answered poll with its callbacks done: the engine falls silent
    // again and the next poll has begun, which changes nothing.
    void pollAndWait() {
        ASSERT_TRUE(engine.waitForPolls(1, 5s)); // the thread's first, silent poll has come
        engine.silence(false);
        // Read before the poll is requested, so the new one cannot be missed. With one poll so
        // far, the waits below are for the second, answered poll and the third, silent one; the
        // start of the third proves that the callbacks of the second have returned.
        const size_t polls = engine.polls();
        model->pollNow();
        ASSERT_TRUE(engine.waitForPolls(polls + 1, 5s));
        engine.silence(true);
        model->pollNow();
        ASSERT_TRUE(engine.waitForPolls(polls + 2, 5s));
    }
    // The engine stays silent until the test's callbacks are all in, so
    // none misses the first answered poll; then it answers.
    void SetUp() override {
        // The base part comes first: it attaches the device and serves its disks before the model
        // is opened.
        ScriptFixture::SetUp();
        engine.silence(true);
        model = openPlain();
        // Its polls are silent but for the answered ones.
        model->limitReplyWaits(200ms);
    }
    void answer() { pollAndWait(); }

    std::shared_ptr<Scripted<TestDevice>> model;
    Seen seen;
};

TEST_F(ScriptStatusFixture, TheFirstPollReportsEveryWatchedKeyInOrder) {
    // Engine keys 1 to 14 get 101 to 114, so each value in the expected list shows which key it
    // came from. Key 0 stays unset and reads as 0.
    for (uint8_t key = 1; key <= 14; ++key)
        engine.set(key, 100 + key);
    // Replaces 108 with a value that fills all eight bytes, so a cut to 32 bits would show.
    engine.set(8, 0x0102030405060708);
    std::vector<std::function<void()>> handles;
    // Registered from the highest key down, so the rising order of the calls must come from the
    // poll and not from the order of registration.
    for (int key = 16; key >= 0; --key)
        handles.push_back(
            model->addScriptStatusCallback(static_cast<Key>(key), seen.on(static_cast<Key>(key))));
    answer();
    // The first poll reports zeros as well, since there is no earlier value to compare with.
    // Word12Changed is 1 for the same reason: the first value of key 3 counts as a change.
    const Calls expected{{Key::Running, 0},
                         {Key::Byte1Bit7, 0},
                         {Key::Word4, 101},
                         {Key::Word8, 102},
                         {Key::Word12, 103},
                         {Key::Word12Changed, 1},
                         {Key::Word16, 104},
                         {Key::Word20, 105},
                         {Key::Word24, 106},
                         {Key::Word28, 107},
                         {Key::Long32, 0x0102030405060708},
                         {Key::Half44, 109},
                         {Key::EngineVersion, 110},
                         {Key::Half48, 111},
                         {Key::Byte58, 112},
                         {Key::Byte59, 113},
                         {Key::Half62, 114}};
    EXPECT_EQ(seen.take(), expected);
    for (auto& handle : handles)
        handle();
    EXPECT_FALSE(model->watching());
}

TEST_F(ScriptStatusFixture, ChangedFlagFollowsKeyThreeAndOnlyChangesAreReported) {
    engine.set(3, 5);
    auto word12 = model->addScriptStatusCallback(Key::Word12, seen.on(Key::Word12));
    auto changed = model->addScriptStatusCallback(Key::Word12Changed, seen.on(Key::Word12Changed));
    answer();
    pollAndWait(); // key 3 stays: the flag drops to 0
    engine.set(3, 6);
    pollAndWait(); // key 3 changed
    pollAndWait(); // and stays
    // By poll: the first gives 5 and flag 1; the second has no new value and the flag falls to 0;
    // the third gives 6 and flag 1; the fourth drops the flag again. Word12 itself appears only
    // when its value differs.
    EXPECT_EQ(seen.take(), (Calls{{Key::Word12, 5},
                                  {Key::Word12Changed, 1},
                                  {Key::Word12Changed, 0},
                                  {Key::Word12, 6},
                                  {Key::Word12Changed, 1},
                                  {Key::Word12Changed, 0}}));
    word12();
    changed();
}

TEST_F(ScriptStatusFixture, RemovingOneOfTwoKeepsTheOtherWatched) {
    auto first = model->addScriptStatusCallback(Key::Word4, seen.on(Key::Word4));
    auto second = model->addScriptStatusCallback(Key::Word8, seen.on(Key::Word8));
    // A second registration for the same key has its own entry.
    Seen again;
    auto third = model->addScriptStatusCallback(Key::Word4, again.on(Key::Word4));
    answer();
    EXPECT_EQ(seen.take(), (Calls{{Key::Word4, 0}, {Key::Word8, 0}}));
    first();
    first(); // a second call removes nothing more
    EXPECT_TRUE(model->watching());
    engine.set(1, 9);
    engine.set(2, 9);
    pollAndWait();
    EXPECT_EQ(seen.take(), (Calls{{Key::Word8, 9}}));
    // The entry left for Word4 still gets the change to 9, so a handle removes its own
    // registration and not all those of its key.
    EXPECT_EQ(again.take(), (Calls{{Key::Word4, 0}, {Key::Word4, 9}}));
    second();
    EXPECT_TRUE(model->watching());
    third();
    // The thread ends with the last registration, whichever key that was for.
    EXPECT_FALSE(model->watching());

    // A later registration starts a new thread; values are kept, so only
    // changes against them are reported.
    const size_t polls = engine.polls();
    auto fourth = model->addScriptStatusCallback(Key::Word8, seen.on(Key::Word8));
    // pollAndWait waits only for a total of one poll, which the earlier thread has long reached.
    // The new thread's first, silent poll is therefore awaited here, before the engine is made to
    // answer.
    ASSERT_TRUE(engine.waitForPolls(polls + 1, 5s));
    engine.set(2, 10);
    pollAndWait();
    // Word8 was last seen as 9, so the new registration gets 10 and no report of the old value.
    EXPECT_EQ(seen.take(), (Calls{{Key::Word8, 10}}));
    fourth();
}

TEST_F(ScriptStatusFixture, AThrowingCallbackIsReportedAndTheNextRuns) {
    auto thrower = model->addScriptStatusCallback(
        Key::Word4, [](uint64_t) { throw std::runtime_error("from a callback"); });
    // Same key as the throwing one, so both are due in the same poll and the second shows that the
    // exception did not end the round.
    auto next = model->addScriptStatusCallback(Key::Word4, seen.on(Key::Word4));
    answer();
    EXPECT_EQ(seen.take(), (Calls{{Key::Word4, 0}}));
    // Both callbacks are removed, which ends the status thread, before the events are read.
    thrower();
    next();
    const auto events = RaisedEvents();
    // Raised on the status thread: a warning.
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const APIEvent& e) {
                                return e.getType() == Type::Unknown &&
                                       e.getSeverity() == Severity::Warning;
                            }),
              1);
}

TEST_F(ScriptStatusFixture, AHandleCalledInsideItsCallbackEndsTheThreadWithoutJoiningItself) {
    std::function<void()> handle;
    // Held during the registration below, so a callback that runs early waits until handle has
    // been assigned and never calls an empty function.
    std::mutex handleLock;
    std::atomic<int> calls{0};
    {
        std::lock_guard lk(handleLock);
        handle = model->addScriptStatusCallback(Key::Word4, [&](uint64_t) {
            ++calls;
            std::lock_guard lk(handleLock);
            handle();
        });
    }
    engine.silence(false);
    model->pollNow();
    // The handle cannot join the thread it runs on, so the end of the thread is awaited from here
    // instead.
    ASSERT_TRUE(Eventually([&] { return !model->watching(); }));
    EXPECT_EQ(calls.load(), 1);
    // The next registration joins the finished thread and starts another.
    auto again = model->addScriptStatusCallback(Key::Word4, seen.on(Key::Word4));
    EXPECT_TRUE(model->watching());
    // The engine is still answering at this point, so the new thread may poll before this line. It
    // would then read 0, the value already kept, and report nothing; either way only the 3 is
    // seen.
    engine.set(1, 3);
    pollAndWait();
    EXPECT_EQ(seen.take(), (Calls{{Key::Word4, 3}}));
    again();
}

TEST_F(ScriptStatusFixture, ReleasingTheDeviceStopsTheThreadAndLeavesHandlesHarmless) {
    auto handle = model->addScriptStatusCallback(Key::Word4, seen.on(Key::Word4));
    answer();
    EXPECT_EQ(seen.size(), 1u);
    model.reset(); // joins the thread while the callback is registered
    const size_t polls = engine.polls();
    // The handle outlives the device and must do nothing then; the unchanged poll count shows that
    // no thread is left asking.
    handle();
    EXPECT_EQ(engine.polls(), polls);
}

TEST_F(ScriptStatusFixture, ReleasedFromInsideACallback) {
    // The callback holds the last reference at its end: the device goes away
    // on the status thread, which then leaves without touching it.
    std::weak_ptr<Device> weak = model;
    std::atomic<bool> released{false};
    // The callback shares this box, and the box holds a reference to the model that owns the
    // callback. Emptying the box inside the callback breaks that circle; otherwise the device
    // would keep itself alive.
    auto holder = std::make_shared<std::shared_ptr<Scripted<TestDevice>>>(model);
    auto handle = model->addScriptStatusCallback(Key::Word4, [holder, &released](uint64_t) {
        // The exchange lets only the first call empty the box.
        if (!released.exchange(true))
            holder->reset();
    });
    engine.silence(false);
    model->pollNow();
    model.reset();
    // The device goes only when both the fixture's reference and the one in the box are dropped,
    // at a moment set by the status thread, so the test watches a weak pointer.
    ASSERT_TRUE(Eventually([&] { return weak.expired(); }));
    handle();
}

} // namespace
