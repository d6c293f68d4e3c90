/*
 * Runs the communication object against a simulated device and checks filter matching, callback
 * dispatch, pausing of reads, command framing and synchronous waits. A DeviceLink joins the two
 * sides: the device half sends reply frames, a read thread takes them from the driver's rxRing,
 * decodes them and runs the registered callbacks in id order, and an Inbox collects what its
 * callback gets so that the test thread can wait for it. Callbacks run on the read thread, so what
 * they share with a test body is atomic, guarded by a mutex or held in an Inbox. Command replies
 * travel on an internal network, which is why filters meant for them set allowInternal before use.
 * A DeviceLink made without arguments is already open; one made with false starts closed.
 */
#include "qorzen/communication/communication.h"
#include "qorzen/event/event_manager.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/reset_status_message.h"
#include "qorzen/message/version_message.h"
#include "sim/device_link.h"
#include "tests/support/inbox.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::DeviceLink;
using sim::DevicePacket;
using sim::Inbox;
namespace reply = sim::reply;

// Generous: the tests run on loaded two-core machines.
constexpr auto Patience = 5s;

// The id alone decides which kind of bus the frame claims to be on. The table also passes Device
// and LIN_01, which gives a CANMessage on a network that is not CAN and so separates the network
// rules of a filter from its type rules.
std::shared_ptr<Message> CanFrame(Network::NetID id) {
    auto m = std::make_shared<CANMessage>();
    m->network = Network(id);
    return m;
}

// Without a second argument the reply sits on Main51, an internal network, so a filter that leaves
// allowInternal unset refuses it whatever the command is.
std::shared_ptr<Message> CommandReply(Command cmd, Network::NetID id = Network::NetID::Main51) {
    auto m = std::make_shared<Main51Message>();
    m->command = cmd;
    m->network = Network(id);
    return m;
}

// Gives a message that shares a NetID with command replies but not their type. A filter for Main51
// messages must refuse RawOn(Main51), which shows that it looks at the type and not just at the
// network.
std::shared_ptr<Message> RawOn(Network::NetID id) {
    auto m = std::make_shared<RawMessage>();
    m->network = Network(id);
    return m;
}

// Lets a test write a command as a number, such as 0x55, without needing an enumerator for it.
Command Cmd(uint8_t code) {
    return static_cast<Command>(code);
}

// Each row pairs one filter with one message and the expected verdict. With the default filter a
// frame on DWCAN_01 passes while CommandReply(0xA1) does not; the same reply passes once
// allowInternal is set, so the rows differ in one condition at a time where they can.
TEST(MessageFilterTest, MatchTable) {
    // Changes nothing, so plain(any) tests a filter exactly as its constructor leaves it.
    auto any = [](MessageFilter&) {
    };
    auto internal = [](MessageFilter& f) {
        f.allowInternal = true;
    };
    // Sets the bus type and leaves netId at its default, which lets each CAN network in the table
    // through.
    auto canOnly = [](MessageFilter& f) {
        f.networkType = Network::Type::CAN;
    };
    // The filter is stored as a factory and built when its row runs, whereas the message is built
    // together with the table. No row can therefore alter a filter that another row uses.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<MessageFilter>()> filter;
        // May be null: the last row passes an empty pointer to match and expects a plain refusal,
        // even though allowInternal is set.
        std::shared_ptr<Message> message;
        bool matches;
    };
    // Turns a setter into a filter factory. The inner lambda copies set, since the parameter is
    // gone by the time the row calls the factory.
    auto plain = [](std::function<void(MessageFilter&)> set) {
        return [set] {
            auto f = std::make_shared<MessageFilter>();
            set(*f);
            return f;
        };
    };
    // Takes allowInternal as an argument, so rows with the same type can differ in that flag
    // alone: Main51 with false refuses the 0xA1 reply, with true it passes.
    auto typed = [](Message::Type t, bool allowInternal) {
        return [t, allowInternal] {
            auto f = std::make_shared<MessageFilter>(t);
            f->allowInternal = allowInternal;
            return f;
        };
    };
    // Hands the derived filter back as a pointer to its base, because the table stores one factory
    // type for both classes. The command check has to work through that base pointer for the 0xA1
    // against 0xA3 row to come out false.
    auto main51 = [](Command c) {
        return [c] {
            auto f = std::make_shared<Main51MessageFilter>(c);
            f->allowInternal = true;
            return std::shared_ptr<MessageFilter>(f);
        };
    };
    const Case cases[] = {
        {"default passes CAN frames", plain(any), CanFrame(Network::NetID::DWCAN_01), true},
        {"default passes any bus", plain(any), CanFrame(Network::NetID::DWCAN_08), true},
        {"default refuses command replies", plain(any), CommandReply(Cmd(0xA1)), false},
        {"default refuses frames on Internal networks", plain(any),
         CanFrame(Network::NetID::Device), false},
        {"default refuses internal types without network", plain(any),
         std::make_shared<ResetStatusMessage>(), false},
        {"allowInternal admits command replies", plain(internal), CommandReply(Cmd(0xA1)), true},
        {"allowInternal admits internal types", plain(internal),
         std::make_shared<ResetStatusMessage>(), true},
        {"naming 0x8005 does not lift the Internal rule", typed(Message::Type::Main51, false),
         CommandReply(Cmd(0xA1)), false},
        {"naming 0x8005 with allowInternal", typed(Message::Type::Main51, true),
         CommandReply(Cmd(0xA1)), true},
        {"a named type refuses other types", typed(Message::Type::Main51, true),
         RawOn(Network::NetID::Main51), false},
        {"CAN/any NetID passes every CAN network", plain(canOnly),
         CanFrame(Network::NetID::DWCAN_08), true},
        {"CAN/any NetID refuses other buses", plain(canOnly), CanFrame(Network::NetID::LIN_01),
         false},
        {"CAN type refuses version replies (no network)",
         [] {
             auto f = std::make_shared<MessageFilter>(Message::Type::DeviceVersion);
             f->networkType = Network::Type::CAN;
             return f;
         },
         std::make_shared<ResetStatusMessage>(), false},
        {"a NetID filter on its NetID",
         plain([](MessageFilter& f) { f.netId = Network::NetID::DWCAN_08; }),
         CanFrame(Network::NetID::DWCAN_08), true},
        {"a NetID filter on another NetID",
         plain([](MessageFilter& f) { f.netId = Network::NetID::DWCAN_08; }),
         CanFrame(Network::NetID::DWCAN_01), false},
        {"a NetID filter refuses messages without network", plain([](MessageFilter& f) {
             // With internal messages allowed, the missing network is the one remaining reason to
             // refuse. Without this line the row would be false anyway and would say nothing about
             // netId.
             f.allowInternal = true;
             f.netId = Network::NetID::Main51;
         }),
         std::make_shared<ResetStatusMessage>(), false},
        {"Internal/60 passes a raw message on 60", plain([](MessageFilter& f) {
             // Three conditions hold together here: internal messages allowed, the right bus type
             // and the right NetID. The message type is left at its default, so a raw message is
             // enough to pass.
             f.allowInternal = true;
             f.networkType = Network::Type::Internal;
             f.netId = Network::NetID::ReadSettings;
         }),
         RawOn(Network::NetID::ReadSettings), true},
        {"CAN error reports carry no network to match", plain(canOnly),
         std::make_shared<CANErrorMessage>(), false},
        {"Main51 0xA1 passes 0xA1", main51(Command::RequestSerialNumber),
         CommandReply(Command::RequestSerialNumber), true},
        {"Main51 0xA1 refuses 0xA3", main51(Command::RequestSerialNumber),
         CommandReply(Command::GetMainVersion), false},
        {"Main51 any passes 0xA3", main51(Main51MessageFilter::AnyCommand),
         CommandReply(Command::GetMainVersion), true},
        {"Main51 any refuses raw messages on NetID 11", main51(Main51MessageFilter::AnyCommand),
         RawOn(Network::NetID::Main51), false},
        {"an empty message matches nothing", plain(internal), nullptr, false},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's name
    // tells them apart in the output.
    for (const auto& c : cases)
        EXPECT_EQ(c.filter()->match(c.message), c.matches) << c.name;
}

// A null filter handed to the callback is replaced by a default one, so getFilter never gives null
// here. The default then does its usual work: the CAN frame is passed on and the command reply is
// held back, which leaves the counter at 1.
TEST(MessageCallbackTest, MissingFilterBecomesTheDefault) {
    // A plain int is enough, since callIfMatch runs the function on the calling thread before it
    // returns.
    int calls = 0;
    MessageCallback callback([&](std::shared_ptr<Message>) { ++calls; }, nullptr);
    ASSERT_NE(callback.getFilter(), nullptr);
    EXPECT_TRUE(callback.callIfMatch(CanFrame(Network::NetID::DWCAN_01)));
    EXPECT_FALSE(callback.callIfMatch(CommandReply(Cmd(0xA1))));
    EXPECT_EQ(calls, 1);
}

TEST(CommunicationTest, OpenAndCloseReportMisuse) {
    // Starts closed, so that the first open is made by the test itself, after the driver has been
    // told to refuse.
    DeviceLink link(false);
    link.driver().refuseOpen = true;
    EXPECT_FALSE(link.com->open());
    // Only the driver's own event.
    EXPECT_EQ(link.recorder->events(),
              (std::vector<sim::EventRecorder::Entry>{
                  {APIEvent::Type::DriverFailedToOpen, APIEvent::Severity::Error}}));
    // Empties the recorder so that the comparison at the end covers just the two misuses below and
    // not the driver's refusal.
    link.recorder->clear();

    link.driver().refuseOpen = false;
    // Closing a closed device fails and reports DeviceCurrentlyClosed. The failed open above must
    // have left the device closed for this to hold.
    EXPECT_FALSE(link.com->close());
    ASSERT_TRUE(link.com->open());
    // A second open fails and reports DeviceCurrentlyOpen but leaves the connection as it was,
    // because the close that follows still succeeds.
    EXPECT_FALSE(link.com->open());
    EXPECT_TRUE(link.com->close());
    EXPECT_FALSE(link.com->isOpen());
    EXPECT_EQ(link.recorder->events(),
              (std::vector<sim::EventRecorder::Entry>{
                  {APIEvent::Type::DeviceCurrentlyClosed, APIEvent::Severity::Error},
                  {APIEvent::Type::DeviceCurrentlyOpen, APIEvent::Severity::Error}}));
}

// Five callbacks are added, four of them on the object that receives the replies. The first reply
// reaches a and d, then a is removed and the second reaches d alone, which gives a, d, d. The
// default-filtered callback never shows up, as replies are internal, nor does x, which belongs to
// the other link.
TEST(CommunicationTest, CallbacksRunInIdOrderWithTheirFilters) {
    DeviceLink link;
    DeviceLink other;
    // Guards order, which the read thread appends to and the test thread compares.
    std::mutex lock;
    std::vector<std::string> order;
    // Makes a callback that records its own name. The name is copied into the inner lambda because
    // the parameter ends with this call; lock and order are taken by reference and must outlive
    // the callbacks' use.
    auto note = [&](std::string who) {
        return [&, who](std::shared_ptr<Message>) {
            std::lock_guard guard(lock);
            order.push_back(who);
        };
    };
    // Registered after the others and so called last. Once it holds a message, the earlier
    // callbacks have already run for that message, and order can be checked without a delay.
    Inbox last;
    // One filter object is shared by three callbacks, which works because matching leaves it
    // unchanged from one reply to the next.
    auto replies = std::make_shared<Main51MessageFilter>(Main51MessageFilter::AnyCommand);
    replies->allowInternal = true;
    const int a =
        link.com->addMessageCallback(std::make_shared<MessageCallback>(note("a"), replies));
    // Ids come from one counter for every object.
    const int b = other.com->addMessageCallback(std::make_shared<MessageCallback>(note("x")));
    // Has no filter of its own and so gets the default one, which refuses command replies.
    const int c = link.com->addMessageCallback(std::make_shared<MessageCallback>(note("bus only")));
    const int d =
        link.com->addMessageCallback(std::make_shared<MessageCallback>(note("d"), replies));
    const int e =
        link.com->addMessageCallback(std::make_shared<MessageCallback>(last.sink(), replies));
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
    EXPECT_LT(d, e);

    link.device->send(reply::Main51(Cmd(0x55), {1}));
    ASSERT_TRUE(last.waitFor(1));
    // Removal reports success whether or not the id is known: the second removal of a and the
    // made-up id also return true. A caller can't learn from the result that a callback was there.
    EXPECT_TRUE(link.com->removeMessageCallback(a));
    EXPECT_TRUE(link.com->removeMessageCallback(a));
    EXPECT_TRUE(link.com->removeMessageCallback(123456789));
    link.device->send(reply::Main51(Cmd(0x55), {2}));
    ASSERT_TRUE(last.waitFor(2));
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "d"}));
}

// Chunk borders must not matter to the parser. Two frames in one chunk have to give two messages,
// and one frame cut after its seventh byte has to give one, each delivered a single time and in
// the order sent.
TEST(CommunicationTest, CallbacksGetTheDecodedMessageOnce) {
    DeviceLink link;
    Inbox inbox;
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));
    // Two replies in one chunk, then one split across two chunks.
    auto first = reply::Main51(Cmd(0x55), {0x01, 0x02}).frame();
    // Built as its own frame and appended, so the parser has to find the second start inside the
    // same chunk.
    auto second = reply::Main51(Cmd(0x56), {0x03}).frame();
    first.insert(first.end(), second.begin(), second.end());
    link.device->sendBytes(first);
    const auto third = reply::Main51(Cmd(0x57), std::vector<uint8_t>(20, 0x33)).frame();
    // The first seven bytes go alone and the rest follows after 30 ms, so the read thread gets
    // time to see an incomplete frame and must keep it.
    link.device->sendBytes({third.begin(), third.begin() + 7});
    link.device->sendBytes({third.begin() + 7, third.end()}, 30ms);
    ASSERT_TRUE(inbox.waitFor(3));
    // Leaves time for a wrongly repeated message to arrive. Without the pause, the exact count of
    // three below could pass too early.
    std::this_thread::sleep_for(50ms);
    const auto got = inbox.taken();
    ASSERT_EQ(got.size(), 3u);
    const uint8_t commands[] = {0x55, 0x56, 0x57};
    for (size_t i = 0; i < 3; ++i) {
        // The cast proves that the callback got the decoded class and not a raw message that
        // merely has the right type tag.
        auto m = std::dynamic_pointer_cast<Main51Message>(got[i]);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(static_cast<uint8_t>(m->command), commands[i]);
    }
    // Looks at the frame that came in two pieces: its 20 data bytes must be whole. The static cast
    // is enough since the loop has already checked the class.
    EXPECT_EQ(std::static_pointer_cast<Main51Message>(got[2])->data,
              std::vector<uint8_t>(20, 0x33));
}

// The same thread raises errors in two places and they are treated differently. A parsing error on
// the read thread outside callbacks arrives as a Warning, while an Error that a callback adds
// stays an Error and can be fetched with getLastError from inside that callback.
TEST(CommunicationTest, CallbackErrorsKeepTheirSeverityOthersOnTheReadThreadAreDowngraded) {
    auto& events = EventManager::GetInstance();
    // Names a type but no severity, so it covers both warnings and errors of that type.
    const EventFilter readFailed{APIEvent::Type::FailedToRead};
    // The event manager is one instance for the whole process, and events left by an earlier test
    // would spoil the exact counts below.
    events.discard(readFailed);

    DeviceLink link;
    Inbox inbox;
    std::mutex lock;
    // Filled on the read thread and read on the test thread, both under lock. It stays empty if
    // the callback never ran or found no error.
    std::optional<APIEvent> raisedInCallback;
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(
        [&](std::shared_ptr<Message>) {
            // The error is added and fetched on the read thread, within the callback, before
            // control goes back to the dispatching code.
            events.add(APIEvent::Type::SyscallError, APIEvent::Severity::Error);
            std::lock_guard guard(lock);
            raisedInCallback = events.getLastError();
        },
        filter));
    // Has the higher id, so a message in the inbox means that the error-raising callback has
    // finished with it.
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));

    // A long header whose length is below 6 is reported on the read thread
    // outside any callback; then a reply runs the callbacks.
    link.device->sendBytes({0xAA, 0x00, 0x05, 0x00, 0x00, 0x00});
    // The valid reply directly follows the malformed header, whose length bytes 05 00 read as 5.
    // Its arrival shows that the parser got past the bad bytes and found the next frame.
    link.device->send(reply::Main51(Cmd(0x55), {0x01}));
    ASSERT_TRUE(inbox.waitFor(1));

    // One bad header must give exactly one event. Counting the Error severity as well rules out
    // that the event was reported twice, once before and once after the downgrade.
    EXPECT_EQ(events.count({APIEvent::Type::FailedToRead, APIEvent::Severity::Warning}), 1u);
    EXPECT_EQ(events.count({APIEvent::Type::FailedToRead, APIEvent::Severity::Error}), 0u);
    std::lock_guard guard(lock);
    ASSERT_TRUE(raisedInCallback);
    EXPECT_EQ(raisedInCallback->getType(), APIEvent::Type::SyscallError);
    EXPECT_EQ(raisedInCallback->getSeverity(), APIEvent::Severity::Error);
    // Takes the test's own read failure back out of the shared event manager, so that a later test
    // does not count it.
    events.discard(readFailed);
}

// While paused, the transport still fills the ring but nothing is parsed and no callback runs.
// Resuming must then deliver the waiting frame without further bytes having to arrive.
TEST(CommunicationTest, PausedReadsLeaveTheBytesInTheRing) {
    DeviceLink link;
    Inbox inbox;
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));

    link.com->pauseReads();
    EXPECT_TRUE(link.com->readsArePaused());
    const auto frame = reply::Main51(Cmd(0x55), {0x01, 0x02}).frame();
    link.device->sendBytes(frame);
    // The device must have finished sending first; otherwise an empty inbox would prove nothing
    // about the pause.
    ASSERT_TRUE(link.device->waitIdle(Patience));
    // Gives a read thread that ignored the pause time to take the bytes.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(inbox.size(), 0u);
    // Whoever paused may read the ring itself.
    std::vector<uint8_t> held(link.com->driver->rxRing.size());
    ASSERT_EQ(held.size(), frame.size());
    // Reading from offset 0 copies the bytes and leaves them in the ring. The same frame still
    // reaches the inbox after resumeReads.
    link.com->driver->rxRing.read(held.data(), 0, held.size());
    EXPECT_EQ(held, frame);

    link.com->resumeReads();
    EXPECT_FALSE(link.com->readsArePaused());
    ASSERT_TRUE(inbox.waitFor(1));
    link.com->resumeReads(); // not paused: nothing happens
    // Sent after the extra resume to show that it did not disturb the read thread.
    link.device->send(reply::Main51(Cmd(0x56), {0x03}));
    EXPECT_TRUE(inbox.waitFor(2));
}

// The bytes of a packet still arriving wait in the ring while the read
// thread sleeps; it parses again when more come, not over and over.
TEST(CommunicationTest, APacketStillArrivingIsNotParsedOverAndOver) {
    DeviceLink link;
    Inbox inbox;
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));
    const auto frame = reply::Main51(Cmd(0x55), std::vector<uint8_t>(40, 0x01)).frame();
    link.device->sendBytes({frame.begin(), frame.begin() + 10});
    ASSERT_TRUE(link.device->waitIdle(Patience));
    // The device being idle does not mean that the host has already stored the bytes, so the ring
    // is polled until the ten are in it.
    ASSERT_TRUE(sim::Eventually([&] { return link.com->driver->rxRing.size() == 10; }));

    // Sums the processor time of all threads in the process, which includes the read thread that
    // the test can't reach directly.
    const auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    const auto cpuBefore = cpu();
    const auto wallBefore = std::chrono::steady_clock::now();
    // The limit is a third of the time that really passed, about 100 ms here. A thread that spins
    // uses close to the full 300 ms, one that sleeps almost nothing. Measuring the elapsed time
    // keeps the limit fair when the sleep takes longer than asked.
    std::this_thread::sleep_for(300ms);
    const auto used = cpu() - cpuBefore;
    const auto passed = std::chrono::steady_clock::now() - wallBefore;
    // A read thread that parsed the same bytes again and again would use a
    // core all along, and keep the transport from handing in the rest.
    EXPECT_LT(used, passed / 3);

    // The remaining bytes must wake the sleeping read thread and complete the frame from the ten
    // that were kept.
    link.device->sendBytes({frame.begin() + 10, frame.end()});
    ASSERT_TRUE(inbox.waitFor(1));
}

// pauseReads may return only when no callback is running, since the caller may then read the ring
// itself. The test holds the read thread inside a callback, calls pauseReads from a second thread
// and checks that it stays blocked until the callback ends.
TEST(CommunicationTest, PauseWaitsForTheBatchBeingConsumed) {
    DeviceLink link;
    std::atomic<bool> inCallback{false};
    // Keeps the callback, and with it the read thread, in its loop until the test sets this.
    std::atomic<bool> release{false};
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(
        [&](std::shared_ptr<Message>) {
            inCallback = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
        },
        filter));
    link.device->send(reply::Main51(Cmd(0x55), {0x01}));
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    // Pausing before the callback has begun would succeed at once and test nothing, so the test
    // waits for it, with a limit in case it never runs.
    while (!inCallback && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(inCallback);

    std::atomic<bool> paused{false};
    // Needs a thread of its own, because pauseReads blocks and the test thread has to release the
    // callback.
    std::thread pauser([&] {
        link.com->pauseReads();
        paused = true;
    });
    std::this_thread::sleep_for(100ms);
    // The read thread is still consuming: pausing has not returned.
    EXPECT_FALSE(paused);
    // Must come before the join: the pauser waits for the callback, and the callback waits for
    // this flag.
    release = true;
    pauser.join();
    EXPECT_TRUE(paused);
    link.com->resumeReads();
}

// A paused read thread waits instead of reading, and close has to wake it to join it. The close
// also ends the pause, so the next open starts with reads running.
TEST(CommunicationTest, CloseWhilePausedEndsTheReadThread) {
    DeviceLink link;
    link.com->pauseReads();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(link.com->close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, Patience);
    EXPECT_FALSE(link.com->readsArePaused());
    EXPECT_FALSE(link.com->isOpen());
    // And it opens again with a working read thread.
    Inbox inbox;
    // Registered while the device is closed. The callback must still be in place after open, as
    // the reply at the end reaches it.
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));
    ASSERT_TRUE(link.com->open());
    link.device->send(reply::Main51(Cmd(0x55), {0x01}));
    EXPECT_TRUE(inbox.waitFor(1));
}

// A reconnect under a flashing protocol pauses between close and open: the
// new read thread must leave the ring to the protocol.
TEST(CommunicationTest, APauseBetweenCloseAndOpenHolds) {
    // The counterpart of closing while paused: close clears a pause made before it, but a pause
    // made after it survives open. The order close, pause, open is therefore the one that keeps
    // the new read thread off the ring.
    DeviceLink link;
    Inbox inbox;
    auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));
    ASSERT_TRUE(link.com->close());
    link.com->pauseReads();
    ASSERT_TRUE(link.com->open());
    // Checked straight after open, which must not reset the flag.
    EXPECT_TRUE(link.com->readsArePaused());
    const auto frame = reply::Main51(Cmd(0x55), {0x01}).frame();
    link.device->sendBytes(frame);
    ASSERT_TRUE(link.device->waitIdle(Patience));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(inbox.size(), 0u);
    // The whole frame is still in the ring, so the new read thread has not taken even a part of
    // it.
    EXPECT_EQ(link.com->driver->rxRing.size(), frame.size());
    link.com->resumeReads();
    EXPECT_TRUE(inbox.waitFor(1));
}

// The driver is closed directly, so the communication object never runs its own close and its old
// read thread still needs joining. Both the next open and the destructor have to do that, although
// isOpen already says false.
TEST(CommunicationTest, ReadThreadIsJoinedWhenTheDriverClosedUnderneath) {
    // Lives outside the block so that it outlasts the link, whose callback writes to it, and can
    // still be inspected afterwards.
    Inbox inbox;
    {
        DeviceLink link;
        auto filter = std::make_shared<MessageFilter>(Message::Type::Main51);
        filter->allowInternal = true;
        link.com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), filter));
        // The transport closes itself while the read thread runs.
        ASSERT_TRUE(link.driver().close());
        EXPECT_FALSE(link.com->isOpen());
        // Opening again replaces the old read thread instead of adding one.
        ASSERT_TRUE(link.com->open());
        link.device->send(reply::Main51(Cmd(0x55), {0x01}));
        ASSERT_TRUE(inbox.waitFor(1));
        ASSERT_TRUE(link.driver().close());
        // Destruction joins the thread although nothing reports open.
    }
    // Still one message after the link is gone: the single reply was delivered once, even though
    // the connection had been opened twice.
    EXPECT_EQ(inbox.size(), 1u);
}

// After the device vanishes, close still succeeds, clears the disconnected state and raises no
// event. It is thus not treated as closing a device that was never open.
TEST(CommunicationTest, CloseIsAllowedAfterADisconnect) {
    DeviceLink link;
    link.device->disconnect();
    EXPECT_TRUE(link.com->isDisconnected());
    EXPECT_TRUE(link.com->close());
    EXPECT_FALSE(link.com->isDisconnected());
    EXPECT_TRUE(link.recorder->events().empty());
}

TEST(CommunicationTest, CommandsOnTheWire) {
    struct Case {
        const char* name;
        std::function<bool(Communication&)> send;
        bool sent;
        std::vector<uint8_t> wire; // as the device received it, pad included
    };
    // The second byte holds the network in its low half, B for 11. In the short rows the high half
    // counts command and data bytes, and the last byte before the pad brings the sum after 0xAA to
    // zero: 1B + A1 = BC, and BC + 44 = 100. The long rows have a zero high half and a two-byte
    // length that equals the row's size, pad included: 6, 10 and 12. A pad of 0x41 makes an odd
    // frame even.
    const Case cases[] = {
        {"short command",
         [](Communication& c) { return c.sendCommand(Command::RequestSerialNumber); },
         true,
         {0xAA, 0x1B, 0xA1, 0x44}},
        {"boolean true",
         [](Communication& c) { return c.sendCommand(Command::EnableNetworkCommunication, true); },
         true,
         {0xAA, 0x2B, 0x07, 0x01, 0xCD, 0x41}},
        {"boolean false",
         [](Communication& c) { return c.sendCommand(Command::EnableNetworkCommunication, false); },
         true,
         {0xAA, 0x2B, 0x07, 0x00, 0xCE, 0x41}},
        {"long command",
         [](Communication& c) { return c.sendCommand(Command::RequestStatusUpdate); },
         true,
         {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}},
        {"extended without data",
         [](Communication& c) { return c.sendCommand(ExtendedCommand::GetSupportedFeatures); },
         true,
         {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x18, 0x00, 0x00, 0x00, 0x41}},
        {"extended with data",
         [](Communication& c) {
             // After F0 come the extended command 1C 00, the data length 02 00 and the two data
             // bytes.
             return c.sendCommand(ExtendedCommand::Reboot, {0x01, 0x02});
         },
         true,
         {0xAA, 0x0B, 0x0C, 0x00, 0xF0, 0x1C, 0x00, 0x02, 0x00, 0x01, 0x02, 0x41}},
        {"extended data beyond 16 bits",
         [](Communication& c) {
             // The data length travels in two bytes, which hold at most 65535. With 65536 bytes
             // sendCommand returns false and nothing reaches the device.
             return c.sendCommand(ExtendedCommand::Reboot, std::vector<uint8_t>(65536, 0x5A));
         },
         false,
         {}},
    };
    for (const auto& c : cases) {
        // A new link per row means that received() starts empty and holds one command's bytes.
        DeviceLink link;
        EXPECT_EQ(c.send(*link.com), c.sent) << c.name;
        // A refused command gives no frame to wait for, so that row waits a short while and then
        // relies on the empty wire to show that nothing was sent.
        if (c.sent)
            ASSERT_TRUE(link.device->waitForFrames(1, Patience)) << c.name;
        else
            std::this_thread::sleep_for(50ms);
        // The bytes are compared after the host has closed, when it sends nothing more.
        link.com->close();
        EXPECT_EQ(link.device->received(), c.wire) << c.name;
        EXPECT_EQ(link.device->protocolErrors(), 0u) << c.name;
        // Holds for the refused row as well: the oversized data is reported by the return value
        // alone.
        EXPECT_TRUE(link.recorder->events().empty()) << c.name;
    }
}

// Two matching replies arrive for one request, and the waiter must return the first. The second
// must not replace it, even when it comes before the waiting thread has looked at the result.
TEST(WaitForMessageSyncTest, KeepsTheFirstMatchThatWokeIt) {
    DeviceLink link;
    // Both replies are dispatched before the waiter can look at its result.
    link.device->answer(Cmd(0x55),
                        {reply::Main51(Cmd(0x55), {0x01}), reply::Main51(Cmd(0x55), {0x02})});
    // Tells the send function when both replies have been dispatched. It uses the same filter as
    // the wait, so it counts exactly the messages that the waiter could match.
    Inbox both;
    auto filter = std::make_shared<Main51MessageFilter>(Cmd(0x55));
    filter->allowInternal = true;
    link.com->addMessageCallback(std::make_shared<MessageCallback>(both.sink(), filter));

    // The send function does not return until both replies are in, so the first match is already
    // there before the wait proper begins.
    auto result = link.com->waitForMessageSync(
        [&] { return link.com->sendCommand(Cmd(0x55)) && both.waitFor(2); }, filter, 2s);
    auto reply = std::dynamic_pointer_cast<Main51Message>(result);
    ASSERT_NE(reply, nullptr);
    // The replies differ only in their data byte, 0x01 for the first and 0x02 for the second.
    EXPECT_EQ(reply->data, std::vector<uint8_t>{0x01});
}

// Three ways to an empty result: the send function fails, the reply comes too late, or the filter
// does not admit the reply.
TEST(WaitForMessageSyncTest, SendFailureAndTimeout) {
    DeviceLink link;
    auto filter = std::make_shared<Main51MessageFilter>(Cmd(0x55));
    filter->allowInternal = true;

    auto start = std::chrono::steady_clock::now();
    // A failed send must end the call at once. The timeout is 10 s and the limit below 5 s, so
    // waiting it out would be noticed.
    EXPECT_EQ(link.com->waitForMessageSync([] { return false; }, filter, 10s), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // Late reply: empty result after the timeout, and the late reply reaches
    // only the remaining callbacks.
    Inbox remaining;
    // Stays registered after the wait has given up, and so shows where the late reply goes.
    link.com->addMessageCallback(std::make_shared<MessageCallback>(remaining.sink(), filter));
    // The reply comes after 300 ms and the wait ends after 100 ms, so the timeout is certain to
    // come first.
    link.device->inject(Cmd(0x55), sim::Fault::Late(300ms));
    link.device->answer(Cmd(0x55), {reply::Main51(Cmd(0x55), {0x01})});
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.com->waitForMessageSync([&] { return link.com->sendCommand(Cmd(0x55)); }, filter,
                                           100ms),
              nullptr);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the call waited its full timeout. The upper one is loose, to
    // allow for a slow machine.
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 300ms + Patience);
    EXPECT_TRUE(remaining.waitFor(1));

    // No filter: the default one, which command replies do not pass.
    EXPECT_EQ(link.com->waitForMessageSync([&] { return link.com->sendCommand(Cmd(0x55)); },
                                           nullptr, 100ms),
              nullptr);
}

// Two threads ask for the same thing, and without turns one reply could satisfy both. The second
// request must not send before the first has its answer, which the log shows as send, reply, send,
// reply.
TEST(WaitForMessageSyncTest, TwoRequestersAreServedOneAfterTheOther) {
    DeviceLink link;
    // Every answer is delayed by 1000 ms, so the first request is still waiting when the second
    // thread starts.
    link.device->inject(Command::RequestSerialNumber, sim::Fault::Late(1000ms),
                        sim::SimulatedDevice::Always);
    auto filter = std::make_shared<Main51MessageFilter>(Command::RequestSerialNumber);
    filter->allowInternal = true;

    std::mutex lock;
    std::vector<std::string> log;
    // Called from the two request threads and from the read thread, hence the lock.
    auto note = [&](std::string what) {
        std::lock_guard guard(lock);
        log.push_back(std::move(what));
    };
    // Registered first, so it sees each reply before the waiting request does.
    link.com->addMessageCallback(std::make_shared<MessageCallback>(
        [&](std::shared_ptr<Message>) { note("reply"); }, filter));
    // Written by both request threads under the same lock as log.
    std::vector<bool> answered;
    // Notes the send from inside the send function, which runs only when the request gets its
    // turn. Noting it before the call would record when the thread arrived instead.
    auto request = [&](std::string who, std::chrono::milliseconds timeout) {
        auto got = link.com->waitForMessageSync(
            [&] {
                note(who + " sends");
                return link.com->sendCommand(Command::RequestSerialNumber);
            },
            filter, timeout);
        std::lock_guard guard(lock);
        answered.push_back(got != nullptr);
    };
    std::thread first([&] { request("first", 5s); });
    // Waits until the first request has sent. Starting the second thread earlier would leave it to
    // chance which of them goes first.
    for (;;) {
        {
            std::lock_guard guard(lock);
            if (!log.empty())
                break;
        }
        std::this_thread::yield();
    }
    // Its timeout is shorter than the two replies together: it counts only
    // from its own send.
    std::thread second([&] { request("second", 1600ms); });
    // From its call, the second request needs roughly 1000 ms for the first reply and 1000 ms for
    // its own, more than its 1600 ms. It is answered only if the timeout starts with its own send.
    first.join();
    second.join();
    EXPECT_EQ(log, (std::vector<std::string>{"first sends", "reply", "second sends", "reply"}));
    EXPECT_EQ(answered, (std::vector<bool>{true, true}));
}

} // namespace
} // namespace qorzen
