// Reading, writing and resetting the settings block against the simulated
// device: the commands in their order and the bytes of every write.

#include "qorzen/device/device.h"
#include "qorzen/device/idevice_settings.h"
#include "qorzen/message/read_settings_message.h"
#include "sim/device_link.h"
#include "sim/named_device.h"
#include "tests/support/pattern_settings.h"
#include "tests/support/waiting.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

using qorzen::APIEvent;
using qorzen::Command;
using qorzen::IDeviceSettings;
using qorzen::sim::DevicePacket;
using qorzen::sim::Fault;
using qorzen::sim::HostFrame;
using Type = qorzen::APIEvent::Type;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

namespace {

constexpr auto Error = APIEvent::Severity::Error;
constexpr auto Info = APIEvent::Severity::Info;

// A device object over the link, whose liveness watch the test can see.
class LinkedDevice : public pd_testing::NamedDevice {
public:
    // Takes over the link's communication object and reporter, so that commands go to the
    // simulated device and events end up in the link's recorder.
    explicit LinkedDevice(qorzen::sim::DeviceLink& link) : NamedDevice("Test device", "TS1234") {
        com = link.com;
        report = link.recorder->reporter();
    }
    // The watch counts as running for as long as a heartbeat object exists.
    bool watching() const {
        std::lock_guard lk(watchLock);
        return heartbeat != nullptr;
    }
    // Lets a test begin with a running watch, so that a write has something to pause and resume.
    void startWatch() {
        std::lock_guard lk(watchLock);
        startHeartbeat();
    }

    // Taken by watching() and startWatch(), which can run on different threads: the simulator's
    // command handlers ask for the state while the test starts the watch. It is mutable so that
    // the const watching() can lock it.
    mutable std::mutex watchLock;
};

// The device's side of the settings commands: a stored block that a well
// formed 0xA4 replaces, 0xA8 resets it to the defaults, and each command is
// answered with the next code of its list (1 once the list is used up).
struct SettingsMemory {
    Bytes defaults;
    // The answers for SetSettings, SaveSettings and SetDefaultSettings in that order, where 1
    // means accepted. With a4Answers {1, 0} the first write is taken, the second refused and later
    // ones taken again.
    std::vector<uint8_t> a4Answers, a6Answers, a8Answers;
    // Whether the device's liveness watch ran as each write command arrived.
    std::vector<bool> watchedDuringWrites;
    // Guards the lists and the defaults between the test and the simulator's handlers. Next() does
    // not take it; the handlers hold it when they call.
    std::mutex lock;

    static uint8_t Next(std::vector<uint8_t>& answers) {
        if (answers.empty())
            return 1;
        const uint8_t a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

// Builds the arguments a correct SetSettings must carry: three fixed bytes, then length and
// checksum with the low byte first, then the block. Ten bytes of settings give the length bytes
// 0x0A, 0x00 and 17 bytes in all.
Bytes WriteBlock(const Bytes& block) {
    // The block must be one that has a checksum, which in these tests means an even length.
    const auto sum = *qorzen::sim::GSChecksum(block);
    const auto n = static_cast<uint16_t>(block.size());
    Bytes out = {0x00,
                 0x05,
                 0x00,
                 static_cast<uint8_t>(n),
                 static_cast<uint8_t>(n >> 8),
                 static_cast<uint8_t>(sum),
                 static_cast<uint8_t>(sum >> 8)};
    out.insert(out.end(), block.begin(), block.end());
    return out;
}

// A settings reply whose header carries `version`, followed by `block`.
DevicePacket SettingsReply(uint16_t version, const Bytes& block) {
    // Ten zero bytes come first, the version follows at offset 10 with its low byte first, and
    // after four more zero bytes the block starts at offset 16.
    DevicePacket p{qorzen::Network::NetID::ReadSettings, Bytes(10, 0x00)};
    p.payload.push_back(static_cast<uint8_t>(version));
    p.payload.push_back(static_cast<uint8_t>(version >> 8));
    p.payload.insert(p.payload.end(), 4, 0x00);
    p.payload.insert(p.payload.end(), block.begin(), block.end());
    return p;
}

class SettingsBlock : public ::testing::Test {
protected:
    SettingsBlock() {
        link.device->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = stored; });
        memory->defaults = defaults;
        // Wraps what the three write commands share: take the lock, note whether the watch is
        // running, let change pick the answer and act on it, and reply with that one byte. As
        // change runs with memory->lock held, it must not take that lock itself.
        auto write = [this](Command cmd, auto&& change) {
            link.device->on(cmd, [this, cmd, change](const HostFrame& frame) {
                std::lock_guard lk(memory->lock);
                memory->watchedDuringWrites.push_back(host->watching());
                const uint8_t answer = change(frame);
                return std::vector{qorzen::sim::reply::Main51(cmd, {answer})};
            });
        };
        write(Command::SetSettings, [this](const HostFrame& frame) {
            const uint8_t answer = SettingsMemory::Next(memory->a4Answers);
            const Bytes args = frame.arguments();
            // The size test keeps the cut after the seven header bytes within the arguments.
            if (answer == 1 && args.size() >= 7) {
                const Bytes block(args.begin() + 7, args.end());
                // Rebuilds the arguments from the block alone and compares. A wrong length or
                // checksum leaves the stored block as it was, although the command is still
                // answered with 1, so such a mistake shows in deviceHolds().
                if (args == WriteBlock(block))
                    link.device->configure(
                        [&](qorzen::sim::DeviceState& s) { s.settingsBlock = block; });
            }
            return answer;
        });
        write(Command::SaveSettings,
              [this](const HostFrame&) { return SettingsMemory::Next(memory->a6Answers); });
        write(Command::SetDefaultSettings, [this](const HostFrame&) {
            const uint8_t answer = SettingsMemory::Next(memory->a8Answers);
            // A refused reset leaves the stored block alone.
            if (answer == 1)
                link.device->configure(
                    [&](qorzen::sim::DeviceState& s) { s.settingsBlock = memory->defaults; });
            return answer;
        });
        // The first value limits the wait for a read, the second the wait for a write command's
        // answer.
        settings.setTimeouts(2000ms, 5000ms);
        // The liveness watch asks for status reports while the device is offline.
        link.device->answer(Command::RequestStatusUpdate,
                            {DevicePacket{qorzen::Network::NetID::ResetStatus, Bytes(22, 0x00)}});
    }

    // The settings commands the device saw, in order, with their arguments.
    std::vector<std::pair<Command, Bytes>> commands() const {
        std::vector<std::pair<Command, Bytes>> out;
        for (const auto& f : link.device->frames()) {
            const auto cmd = f.command();
            // Leaves out other traffic, above all the status requests of the liveness watch, which
            // would turn up at unpredictable places in the sequence.
            if (cmd == Command::ReadSettings || cmd == Command::SetSettings ||
                cmd == Command::SaveSettings || cmd == Command::SetDefaultSettings)
                out.emplace_back(*cmd, f.arguments());
        }
        return out;
    }
    std::vector<Command> sequence() const {
        std::vector<Command> out;
        for (const auto& [cmd, args] : commands())
            out.push_back(cmd);
        return out;
    }
    Bytes deviceHolds() const { return link.device->state().settingsBlock; }
    // Copies under the lock because the handlers append from the simulator's side.
    std::vector<bool> watched() {
        std::lock_guard lk(memory->lock);
        return memory->watchedDuringWrites;
    }
    // Reads the block and forgets the traffic and events that took.
    void load() {
        // A failed ASSERT leaves load() but not the test that called it, which then runs on with
        // the failure recorded.
        ASSERT_TRUE(settings.refresh());
        link.device->clearRecords();
        link.recorder->clear();
    }

    // Ten bytes: longer than the structure, and even so that a checksum exists. The defaults below
    // differ from it at every position, so the two blocks cannot be mistaken for each other.
    Bytes stored{0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0x01, 0x23};
    Bytes defaults{0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9};

    // Declaration order matters from here on: host is built from link, and settings keeps a
    // pointer to host, so each must exist before the next and be destroyed after it.
    qorzen::sim::DeviceLink link;
    std::shared_ptr<SettingsMemory> memory = std::make_shared<SettingsMemory>();
    std::shared_ptr<LinkedDevice> host = std::make_shared<LinkedDevice>(link);
    pd_testing::PatternSettings settings{host.get(), {}, 8};
};

using Ev = std::vector<qorzen::sim::EventRecorder::Entry>;

} // namespace

TEST_F(SettingsBlock, RefreshLoadsBothCopiesAtTheDevicesLength) {
    // Longer than the structure: kept whole.
    EXPECT_TRUE(settings.refresh());
    EXPECT_TRUE(settings.blockLoaded);
    EXPECT_EQ(settings.deviceBlock, stored);
    EXPECT_EQ(settings.editableBlock, stored);
    EXPECT_EQ(sequence(), std::vector{Command::ReadSettings});
    EXPECT_TRUE(link.recorder->events().empty());

    // Shorter than the structure, and fallen back to defaults (still a read).
    const Bytes shortBlock{0xAA, 0xBB, 0xCC, 0xDD};
    link.device->configure([&](qorzen::sim::DeviceState& s) {
        s.settingsBlock = shortBlock;
        s.settingsResponse = 7;
    });
    EXPECT_TRUE(settings.refresh());
    EXPECT_EQ(settings.deviceBlock, shortBlock);
    EXPECT_EQ(settings.editableBlock, shortBlock);
    // Falling back to defaults is reported as information, not as an error, because the block that
    // came is still usable.
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsDefaultsUsed, Info}}));
}

TEST_F(SettingsBlock, FailedRefreshKeepsWhatWasLoaded) {
    load();
    settings.editableBlock[0] = 0x99; // an edit survives a failed read
    // Differs from stored in its first byte, so the checks below can tell the device copy from the
    // edited one.
    const auto editable = settings.editableBlock;
    // Versions 4 and 6 lie on either side of the accepted 5, so the version must match exactly.
    // Response 1 leaves two SettingsReadError entries, silence just one.
    struct Case {
        const char* name;
        std::optional<DevicePacket> reply; // none: no answer
        Ev events;
    } cases[] = {
        {"version 4", SettingsReply(4, {1, 2, 3, 4}), {{Type::SettingsVersionError, Error}}},
        {"version 6", SettingsReply(6, {1, 2, 3, 4}), {{Type::SettingsVersionError, Error}}},
        {"response 1",
         qorzen::sim::reply::Settings(1, {}),
         {{Type::SettingsReadError, Error}, {Type::SettingsReadError, Error}}},
        {"no answer", std::nullopt, {{Type::SettingsReadError, Error}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.recorder->clear();
        if (c.reply)
            link.device->answer(Command::ReadSettings, {*c.reply});
        else
            link.device->inject(Command::ReadSettings, Fault::NoAnswer());
        EXPECT_FALSE(settings.refresh());
        EXPECT_EQ(link.recorder->events(), c.events);
        // A failed read does not undo an earlier good one: the block still counts as loaded and
        // could be applied.
        EXPECT_TRUE(settings.blockLoaded);
        EXPECT_EQ(settings.deviceBlock, stored);
        EXPECT_EQ(settings.editableBlock, editable);
    }
}

TEST_F(SettingsBlock, ApplyWritesTwiceWithReadBackThenSaves) {
    load();
    host->startWatch();
    Bytes edited = stored;
    edited[3] = 0x5A;
    settings.editableBlock = edited;

    EXPECT_TRUE(settings.apply(false));
    const auto cmds = commands();
    // The sequence is write, read back, write what was read, save, and a last read that refreshes
    // both copies.
    ASSERT_EQ(sequence(),
              (std::vector{Command::SetSettings, Command::ReadSettings, Command::SetSettings,
                           Command::SaveSettings, Command::ReadSettings}));
    EXPECT_EQ(cmds[0].second, WriteBlock(edited));
    EXPECT_EQ(cmds[2].second, WriteBlock(edited)); // as read back
    // The save command names no block; it acts on what the device was last sent.
    EXPECT_TRUE(cmds[3].second.empty());
    EXPECT_EQ(deviceHolds(), edited);
    EXPECT_EQ(settings.deviceBlock, edited);
    EXPECT_EQ(settings.editableBlock, edited);
    EXPECT_TRUE(link.recorder->events().empty());
    // No liveness watch while writing, and it runs again afterwards.
    EXPECT_EQ(watched(), std::vector<bool>(3, false));
    EXPECT_TRUE(host->watching());
}

TEST_F(SettingsBlock, TemporaryApplySendsNoSave) {
    load();
    settings.editableBlock[0] = 0x77;
    EXPECT_TRUE(settings.apply(true));
    // The same steps as a permanent apply without SaveSettings; the closing read stays.
    EXPECT_EQ(sequence(), (std::vector{Command::SetSettings, Command::ReadSettings,
                                       Command::SetSettings, Command::ReadSettings}));
    // Temporary means unsaved: the device does use the new value.
    EXPECT_EQ(deviceHolds()[0], 0x77);
}

// The decoder takes no settings data shorter than ten bytes, so these replies
// are handed to the communication object as decoded messages.
TEST_F(SettingsBlock, HeaderOnlyReplyLoadsAnEmptyBlockThatIsWrittenAsHeaderOnly) {
    Bytes data;
    // The handler reads data on the simulator's side while the test replaces it between reads.
    std::mutex dataLock;
    link.device->on(Command::ReadSettings, [&](const HostFrame&) {
        auto message = std::make_shared<qorzen::ReadSettingsMessage>();
        message->network = qorzen::Network(qorzen::Network::NetID::ReadSettings);
        {
            // The lock covers just the copy and is released before the message is dispatched, so
            // receivers do not run under it.
            std::lock_guard lk(dataLock);
            message->data = data;
        }
        link.com->dispatchMessage(message);
        // No packet is returned, since the reply has already been delivered as a message one line
        // up.
        return std::vector<DevicePacket>{};
    });
    auto reply = [&](Bytes d) {
        std::lock_guard lk(dataLock);
        data = std::move(d);
    };

    // Five bytes are one short of the six-byte header, so the read fails and nothing is loaded.
    reply({0x05, 0x00, 0x00, 0x00, 0x00});
    EXPECT_FALSE(settings.refresh());
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsReadError, Error}}));
    EXPECT_FALSE(settings.blockLoaded);

    link.recorder->clear();
    // Exactly the header: 0x05, 0x00 and four more bytes. Their values do not end up in the block,
    // which is empty.
    reply({0x05, 0x00, 0xAA, 0xBB, 0xCC, 0xDD});
    EXPECT_TRUE(settings.refresh());
    // This flag, not the size of the block, tells an empty block that was read from one that was
    // not read yet.
    EXPECT_TRUE(settings.blockLoaded);
    EXPECT_TRUE(settings.deviceBlock.empty());
    EXPECT_TRUE(settings.editableBlock.empty());

    EXPECT_TRUE(settings.apply(true));
    const auto cmds = commands();
    // The first two reads are the two refreshes above, whose records were not cleared; apply
    // begins at index 2.
    ASSERT_EQ(sequence(),
              (std::vector{Command::ReadSettings, Command::ReadSettings, Command::SetSettings,
                           Command::ReadSettings, Command::SetSettings, Command::ReadSettings}));
    // An empty block goes out as the seven header bytes with length 0 and checksum 0.
    EXPECT_EQ(cmds[2].second, (Bytes{0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(cmds[4].second, cmds[2].second);
    EXPECT_TRUE(link.recorder->events().empty());
}

// Blocks that cannot be written are refused before anything is sent and
// before the liveness watch is touched.
TEST_F(SettingsBlock, UnwritableBlocksAreRefusedBeforeAnyTraffic) {
    // In 16 bits 65536 would wrap to 0 and 65537 to 1. The last case is odd as well but must
    // report the length, so the length is checked before the checksum.
    struct Case {
        const char* name;
        size_t length;
        Type event;
    } cases[] = {
        {"odd", 11, Type::SettingsChecksumError},
        // The length field has 16 bits; a longer block must not go out with a
        // wrapped length.
        {"65536 bytes", 65536, Type::SettingsLengthError},
        {"65537 bytes", 65537, Type::SettingsLengthError},
    };
    load();
    host->startWatch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.recorder->clear();
        // Only the editable copy is changed, as a caller would do it; the device copy still holds
        // what load() read.
        settings.editableBlock.assign(c.length, 0x5A);
        EXPECT_FALSE(settings.apply(false));
        EXPECT_EQ(link.recorder->events(), (Ev{{c.event, Error}}));
        EXPECT_TRUE(host->watching());
    }
    // Checked once after the loop: no record was cleared in between, so this covers all three
    // lengths.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(deviceHolds(), stored);
}

TEST_F(SettingsBlock, RefusedWritesReadTheDeviceAgain) {
    using C = Command;
    // An empty answer list means accepted, so each case refuses a single command, and both 0 and 2
    // count as a refusal. The sequence stops at the refused command and ends with one read. A
    // refused write reports NoDeviceResponse, a refused save FailedToWrite.
    struct Case {
        const char* name;
        std::vector<uint8_t> a4, a6;
        bool temporary;
        std::vector<Command> sequence;
        Ev events;
    } cases[] = {
        {"first write",
         {0},
         {},
         false,
         {C::SetSettings, C::ReadSettings},
         {{Type::NoDeviceResponse, Error}}},
        {"second write",
         {1, 0},
         {},
         false,
         {C::SetSettings, C::ReadSettings, C::SetSettings, C::ReadSettings},
         {{Type::NoDeviceResponse, Error}}},
        {"second write, temporary",
         {1, 2},
         {},
         true,
         {C::SetSettings, C::ReadSettings, C::SetSettings, C::ReadSettings},
         {{Type::NoDeviceResponse, Error}}},
        {"save",
         {},
         {0},
         false,
         {C::SetSettings, C::ReadSettings, C::SetSettings, C::SaveSettings, C::ReadSettings},
         {{Type::FailedToWrite, Error}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left its edit in the device, so each case puts the original
        // block back before loading.
        link.device->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = stored; });
        load();
        {
            std::lock_guard lk(memory->lock);
            memory->a4Answers = c.a4;
            memory->a6Answers = c.a6;
            // Keeps the entries of earlier cases out of the check on the watch below.
            memory->watchedDuringWrites.clear();
        }
        host->startWatch();
        settings.editableBlock[1] = 0xEE;
        EXPECT_FALSE(settings.apply(c.temporary));
        EXPECT_EQ(sequence(), c.sequence);
        EXPECT_EQ(link.recorder->events(), c.events);
        // Both copies hold what the device now has.
        EXPECT_EQ(settings.deviceBlock, deviceHolds());
        EXPECT_EQ(settings.editableBlock, deviceHolds());
        for (bool w : watched())
            EXPECT_FALSE(w);
        EXPECT_TRUE(host->watching());
    }
}

TEST_F(SettingsBlock, WriteUnansweredByADeviceThatIsGoneReportsTheFailedRead) {
    load();
    link.device->inject(Command::SetSettings, Fault::NoAnswer());
    // The write's missing answer leads to a read of the device, and this fault makes that read
    // fail as well.
    link.device->inject(Command::ReadSettings, Fault::NoAnswer());
    // 200 ms for the read and 300 ms for the write, so the call must take at least 500 ms in all.
    settings.setTimeouts(200ms, 300ms);
    settings.editableBlock[1] = 0xEE;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(settings.apply(false));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms + 200ms) << "both waits run out";
    EXPECT_EQ(sequence(), (std::vector{Command::SetSettings, Command::ReadSettings}));
    // The failed read is the one thing reported; the unanswered write adds no NoDeviceResponse of
    // its own.
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsReadError, Error}}));
    // No reply came to replace the editable copy, so the caller's edit survives.
    EXPECT_EQ(settings.editableBlock[1], 0xEE);
    // This test did not start the watch itself: apply leaves it running at the end even when both
    // commands fail.
    EXPECT_TRUE(host->watching());
}

TEST_F(SettingsBlock, ApplyDefaultsWritesTheDefaultsBack) {
    // No earlier read is needed.
    host->startWatch();
    // Unlike apply, which needs a loaded block, this works on a fresh object, because it reads the
    // block it writes back from the device after the reset.
    EXPECT_TRUE(settings.applyDefaults(false));
    const auto cmds = commands();
    ASSERT_EQ(sequence(),
              (std::vector{Command::SetDefaultSettings, Command::ReadSettings, Command::SetSettings,
                           Command::SaveSettings, Command::ReadSettings}));
    EXPECT_TRUE(cmds[0].second.empty());
    // The block sent is the one read after the reset, so the defaults come from the device and are
    // not known to the host beforehand.
    EXPECT_EQ(cmds[2].second, WriteBlock(defaults));
    EXPECT_EQ(settings.deviceBlock, defaults);
    EXPECT_EQ(settings.editableBlock, defaults);
    EXPECT_TRUE(link.recorder->events().empty());
    // The reset, the write and the save each found the watch stopped.
    EXPECT_EQ(watched(), std::vector<bool>(3, false));
    EXPECT_TRUE(host->watching());

    link.device->clearRecords();
    // As with apply, temporary drops the save and nothing else.
    EXPECT_TRUE(settings.applyDefaults(true));
    EXPECT_EQ(sequence(), (std::vector{Command::SetDefaultSettings, Command::ReadSettings,
                                       Command::SetSettings, Command::ReadSettings}));
}

TEST_F(SettingsBlock, RefusedDefaults) {
    using C = Command;
    // Each case refuses one of reset, write and save in turn. Later steps are skipped, but a read
    // still follows, so the host ends up with the block the device really holds.
    struct Case {
        const char* name;
        std::vector<uint8_t> a8, a4, a6;
        std::vector<Command> sequence;
        Ev events;
    } cases[] = {
        {"defaults",
         {0},
         {},
         {},
         {C::SetDefaultSettings, C::ReadSettings},
         {{Type::NoDeviceResponse, Error}}},
        {"write",
         {},
         {0},
         {},
         {C::SetDefaultSettings, C::ReadSettings, C::SetSettings, C::ReadSettings},
         {{Type::NoDeviceResponse, Error}}},
        {"save",
         {},
         {},
         {0},
         {C::SetDefaultSettings, C::ReadSettings, C::SetSettings, C::SaveSettings, C::ReadSettings},
         {{Type::FailedToWrite, Error}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A case that got past the reset leaves the defaults in the device, so the original block
        // is restored first.
        link.device->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = stored; });
        load();
        {
            std::lock_guard lk(memory->lock);
            memory->a8Answers = c.a8;
            memory->a4Answers = c.a4;
            memory->a6Answers = c.a6;
        }
        EXPECT_FALSE(settings.applyDefaults(false));
        EXPECT_EQ(sequence(), c.sequence);
        EXPECT_EQ(link.recorder->events(), c.events);
        // After the refused reset this is the stored block, in the other two cases the defaults.
        EXPECT_EQ(settings.editableBlock, deviceHolds());
        EXPECT_TRUE(host->watching());
    }
}

TEST_F(SettingsBlock, DefaultsThatCannotBeReadAreNotWrittenBack) {
    // Without the defaults in hand, writing the held block back would keep
    // the old settings and call them the defaults.
    settings.setTimeouts(300ms, 5000ms);
    const Ev unread{{Type::SettingsReadError, Error}};
    const struct Case {
        const char* name;
        Fault read;
        Ev events;
    } cases[] = {
        {"unanswered", Fault::NoAnswer(), unread},
        {"cut short",
         Fault::ShortPayload(3),
         {{Type::PacketDecodingError, Error}, {Type::SettingsReadError, Error}}},
        {"past the wait", Fault::Late(900ms), unread},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        link.device->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = stored; });
        load();
        host->startWatch();
        // Injected after load(), so that it hits the read following the reset and not the one
        // load() makes.
        link.device->inject(Command::ReadSettings, c.read);
        EXPECT_FALSE(settings.applyDefaults(false));
        EXPECT_EQ(sequence(), (std::vector{Command::SetDefaultSettings, Command::ReadSettings}))
            << "nothing is written back";
        // The reset itself did take place, so device and host differ at this point: the device has
        // the defaults, the editable copy still the old block.
        EXPECT_EQ(deviceHolds(), defaults);
        EXPECT_EQ(link.recorder->events(), c.events);
        EXPECT_EQ(settings.editableBlock, stored);
        EXPECT_TRUE(host->watching());
        ASSERT_TRUE(link.device->waitIdle(5s)) << "a late reply is delivered before the next case";
    }
}

// Every way the read after the reload can go wrong on the wire (its frame
// cut at each length, its payload cut inside the header, its last byte
// flipped, no answer): Write Defaults succeeds only with the device holding
// the block it read, and never sends the old block back; the next read,
// answered whole, succeeds.
TEST_F(SettingsBlock, DefaultsAreCalledWrittenOnlyWhenReadAndWritten) {
    // Names travel with the faults so that SCOPED_TRACE can tell which cut length failed.
    std::vector<std::pair<std::string, Fault>> faults = {{"no answer", Fault::NoAnswer()},
                                                         {"corrupt", Fault::Corrupt()}};
    for (size_t n = 1; n < 40; ++n)
        faults.emplace_back("frame cut at " + std::to_string(n), Fault::Truncated(n));
    for (size_t n = 0; n < 6; ++n)
        faults.emplace_back("payload cut at " + std::to_string(n), Fault::ShortPayload(n));
    for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        link.device->configure([&](qorzen::sim::DeviceState& s) { s.settingsBlock = stored; });
        // The answered reads wait for their answer, however loaded the
        // machine; only the Write Defaults, whose read the fault hits, waits
        // briefly.
        settings.setTimeouts(qorzen::sim::AnsweredReply, 5000ms);
        load();
        host->startWatch();
        link.device->inject(Command::ReadSettings, fault);
        settings.setTimeouts(100ms, 5000ms);
        const bool done = settings.applyDefaults(false);
        settings.setTimeouts(qorzen::sim::AnsweredReply, 5000ms);
        // Lets replies still under way arrive before the commands are counted and the next case
        // begins.
        ASSERT_TRUE(link.device->waitIdle(5s));
        for (const auto& [cmd, args] : commands()) {
            if (cmd == Command::SetSettings) {
                EXPECT_NE(args, WriteBlock(stored)) << "the old block went back";
            }
        }
        // Whether a given fault makes the call fail is left open. What is fixed is that success
        // means device and host hold the same block, and that the old one is gone either way.
        if (done) {
            EXPECT_EQ(deviceHolds(), settings.editableBlock);
            EXPECT_NE(deviceHolds(), stored);
        } else {
            EXPECT_NE(deviceHolds(), stored) << "the device loaded its defaults";
        }
        EXPECT_TRUE(host->watching());
        // The fault applied to one read and is used up, so this read gets its full answer and
        // brings the host back in step with the device.
        EXPECT_TRUE(settings.refresh()) << "the read after it";
        EXPECT_EQ(settings.deviceBlock, deviceHolds());
    }
}

TEST_F(SettingsBlock, OddDefaultsAreNotWrittenBack) {
    // Five bytes, an odd length, for which no checksum can be formed.
    memory->defaults = {1, 2, 3, 4, 5};
    host->startWatch();
    EXPECT_FALSE(settings.applyDefaults(false));
    EXPECT_EQ(sequence(), (std::vector{Command::SetDefaultSettings, Command::ReadSettings}));
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsChecksumError, Error}}));
    // The read after the reset did succeed, so the odd block is loaded; just the write back is
    // refused, before any SetSettings goes out.
    EXPECT_EQ(settings.editableBlock, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_TRUE(host->watching());
}

TEST_F(SettingsBlock, StatesThatRefuseBeforeAnyTraffic) {
    // Not read yet.
    EXPECT_FALSE(settings.apply(false));
    // Without a loaded block there is nothing to write, and that is reported as a read error.
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsReadError, Error}}));

    // Read-only: reading still works, writing does not.
    link.recorder->clear();
    // Set by hand here; both ways of writing must then refuse, each with its own event.
    settings.readOnly = true;
    EXPECT_FALSE(settings.apply(false));
    EXPECT_FALSE(settings.applyDefaults(false));
    EXPECT_EQ(link.recorder->events(),
              (Ev{{Type::SettingsReadOnly, Error}, {Type::SettingsReadOnly, Error}}));
    EXPECT_TRUE(commands().empty());
    EXPECT_TRUE(settings.refresh());

    // Disabled: read-only too, and apply says so first.
    link.device->clearRecords();
    link.recorder->clear();
    // With a null first argument the object is disabled and its device stays null. The host in the
    // second argument still receives the events, as the recorder shows below.
    IDeviceSettings none(nullptr, host.get());
    EXPECT_TRUE(none.disabled);
    EXPECT_TRUE(none.readOnly);
    EXPECT_EQ(none.device, nullptr);
    EXPECT_EQ(none.structureSize, 0u);
    EXPECT_FALSE(none.refresh());
    EXPECT_FALSE(none.apply(false));
    EXPECT_FALSE(none.applyDefaults(false));
    // One entry per call in order: refresh and applyDefaults find the object disabled, while apply
    // meets the read-only state first.
    EXPECT_EQ(link.recorder->events(), (Ev{{Type::SettingsNotAvailable, Error},
                                           {Type::SettingsReadOnly, Error},
                                           {Type::SettingsNotAvailable, Error}}));
    EXPECT_TRUE(commands().empty());
    EXPECT_FALSE(none.blockLoaded);
}
