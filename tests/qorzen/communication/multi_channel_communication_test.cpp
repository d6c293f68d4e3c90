// The QUARTZ/JADE link: MultiChannelFrames cut from the driver's bytes, the
// first channel's payloads decoded into messages, packets sent in 0x20 frames.

#include "qorzen/communication/decoder.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/communication/multi_channel_communication.h"
#include "qorzen/communication/multi_channel_frame_reader.h"
#include "qorzen/device/device.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/flash_memory_message.h"
#include "qorzen/message/main51_message.h"
#include "sim/channel_framing.h"
#include "sim/device_link.h"
#include "tests/support/inbox.h"
#include "tests/support/waiting.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qorzen {
namespace {

using namespace std::chrono_literals;
using sim::ChannelFraming;
using sim::DevicePacket;
using sim::EventRecorder;
using sim::Eventually;
using sim::Inbox;
using sim::LoopbackDriver;
using sim::SimulatedDevice;
using Bytes = std::vector<uint8_t>;

Bytes Frame(uint8_t command, const Bytes& payload) {
    return ChannelFraming::Frame(command, payload);
}

Bytes Join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---- the frame reader ----

struct FrameCase {
    const char* name;
    Bytes wire;
    size_t headerLength; // what the reader skips before the payload
    size_t payloadLength;
};

// One frame of every header form, each followed by nothing.
const std::vector<FrameCase> FrameCases = {
    {"side data 0x10", Frame(0x10, {1, 2, 3}), 3, 3},
    {"fixed-size 0x11", {0x11, 0xAB, 0xCD}, 1, 2},
    {"host data 0x20", Frame(0x20, {4}), 3, 1},
    {"empty channel 0x21", Frame(0x21, {}), 3, 0},
    {"channel 0x31", Frame(0x31, {5, 6}), 3, 2},
    {"channel 0x41", Frame(0x41, {7}), 3, 1},
    {"long header 0x50", Frame(0x50, {8, 9, 10, 11}), 7, 4},
    {"long header 0x61", Frame(0x61, {}), 7, 0},
    {"SD memory 0x52", Frame(0x52, {12, 13}), 3, 2},
    {"status 0x81", Frame(0x81, {14}), 3, 1},
};

// Takes frames until next() has no whole one left, and leaves an unfinished frame in the reader
// for a later append. The drop count is added to and not reset, so several calls over one stream
// give one total.
std::vector<MultiChannelFrameReader::Frame> ReadAll(MultiChannelFrameReader& reader,
                                                    size_t* dropped) {
    std::vector<MultiChannelFrameReader::Frame> frames;
    while (auto frame = reader.next([&] { ++*dropped; }))
        frames.push_back(std::move(*frame));
    return frames;
}

TEST(MultiChannelFrameReader, ReadsEveryHeaderForm) {
    for (const auto& c : FrameCases) {
        SCOPED_TRACE(c.name);
        // Tests the table before the reader: for 0x50 with four bytes, 7 + 4 must be the 11 bytes
        // that Frame() built. If the listed header length were off, the payload comparison below
        // would cut at the wrong place.
        EXPECT_EQ(c.wire.size(), c.headerLength + c.payloadLength);
        MultiChannelFrameReader reader;
        size_t dropped = 0;
        // Holding back one byte hits a different spot in each form. For the empty 0x21 frame it is
        // the last header byte, so the length is not known yet; for 0x11 it is the second of its
        // two payload bytes.
        reader.append(c.wire.data(), c.wire.size() - 1);
        EXPECT_TRUE(ReadAll(reader, &dropped).empty()) << "a frame before its last byte";
        reader.append(&c.wire.back(), 1);
        const auto frames = ReadAll(reader, &dropped);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_EQ(frames[0].command, c.wire[0]);
        EXPECT_EQ(frames[0].payload,
                  Bytes(c.wire.begin() + static_cast<long>(c.headerLength), c.wire.end()));
        // The reader must stop exactly at the end of the frame. Header or payload bytes left
        // behind would be read as the start of the next one.
        EXPECT_EQ(reader.buffered(), 0u);
        EXPECT_EQ(dropped, 0u);
    }
}

TEST(MultiChannelFrameReader, EverySplitOfAStreamGivesTheSameFrames) {
    // Garbage between frames: bytes that start no frame are dropped one by one.
    std::vector<Bytes> parts = {{0x00, 0xFF, 0x22}};
    for (const auto& c : FrameCases) {
        parts.push_back(c.wire);
        parts.push_back({0x99});
    }
    const Bytes stream = Join(parts);
    // Three bytes at the front and one 0x99 after each of the ten frames make 13. A reader that
    // loses its place in a frame would drop some of that frame's bytes too and miss this number.
    const size_t garbage = 3 + FrameCases.size();

    // Both ends are included: at 0 the first append is empty, at stream.size() the second is. The
    // cuts between them fall inside headers, payloads and garbage alike.
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        MultiChannelFrameReader reader;
        size_t dropped = 0;
        reader.append(stream.data(), cut);
        auto frames = ReadAll(reader, &dropped);
        reader.append(stream.data() + cut, stream.size() - cut);
        // The frame that the cut went through is completed by the second append and comes out
        // here, so the joined list keeps the order of FrameCases and can be compared by index.
        for (auto& frame : ReadAll(reader, &dropped))
            frames.push_back(std::move(frame));
        ASSERT_EQ(frames.size(), FrameCases.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].command, FrameCases[i].wire[0]);
            EXPECT_EQ(frames[i].payload.size(), FrameCases[i].payloadLength);
        }
        EXPECT_EQ(dropped, garbage);
        EXPECT_EQ(reader.buffered(), 0u);
    }
}

// ---- the communication object over the loopback driver ----

class MultiChannelLink : public testing::Test {
protected:
    // `framed`: the simulated device speaks through the framing adapter;
    // otherwise the tests put raw link bytes on the wire themselves.
    void make(bool framed, size_t ringSize = MultiChannelCommunication::ChannelRingSize) {
        auto report = recorder->reporter();
        auto driver = std::make_unique<LoopbackDriver>(report, device);
        // Taken before the driver is moved into com, which owns it from then on. The pointer may
        // be used only as long as com lives.
        loopback = driver.get();
        if (framed)
            framing = ChannelFraming::Install(*driver);
        com = std::make_shared<MultiChannelCommunication>(
            report, std::move(driver), [report] { return std::make_unique<Packetizer>(report); },
            std::make_unique<Encoder>(report), std::make_unique<Decoder>(report), 1, ringSize);
        // The packetizer is made here by hand, from the same factory that com was given, and must
        // be in place before a test opens the link.
        com->packetizer = com->packetizerFactory();
        // The messages awaited here travel on internal ids, such as 10 for disk data and 23 for SD
        // memory, so the filter has to admit internal networks explicitly.
        auto everything = std::make_shared<MessageFilter>();
        everything->allowInternal = true;
        com->addMessageCallback(std::make_shared<MessageCallback>(inbox.sink(), everything));
    }

    // A test may have closed the link itself, or have stopped before make() or open(), so both the
    // pointer and the open state are checked.
    void TearDown() override {
        if (com && com->isOpen())
            com->close();
    }

    // Waits until the demultiplexing thread has taken everything delivered.
    void drain() {
        // The device has to finish sending first, since an empty ring means nothing while bytes
        // are still on their way. An empty ring shows only that the bytes were taken, not that
        // their events were reported, which is why callers wait for error counts with Eventually.
        // A failed assertion here leaves drain() but not the calling test.
        ASSERT_TRUE(device->waitIdle(5s));
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (loopback->rxRing.size() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }

    size_t readErrors() {
        return recorder->count(APIEvent::Type::FailedToRead, APIEvent::Severity::Error);
    }

    std::shared_ptr<EventRecorder> recorder = std::make_shared<EventRecorder>();
    std::shared_ptr<SimulatedDevice> device = std::make_shared<SimulatedDevice>();
    LoopbackDriver* loopback = nullptr;
    std::shared_ptr<ChannelFraming> framing;
    std::shared_ptr<MultiChannelCommunication> com;
    Inbox inbox;
};

// The bare device packet, without a channel frame around it. The caller wraps it, which lets the
// same kind of reply be put on different channels or be split over two frames.
Bytes SerialReply(uint32_t serial) {
    return sim::reply::SerialNumber(serial).frame();
}

// Replies with serials 1 to 4 go out on other channels and 100 and 200 on 0x21. The serial in each
// message thus tells which channel it came through.
TEST_F(MultiChannelLink, OnlyTheConfiguredChannelIsDecodedAndGarbageCountsAfterItsFirstPayload) {
    make(false);
    ASSERT_TRUE(com->open());
    const Bytes first = SerialReply(100);
    const Bytes second = SerialReply(200);
    // Garbage before the first payload: dropped without an event.
    device->sendBytes(Join({{0x00, 0x13, 0xFE},
                            Frame(0x31, SerialReply(1)),
                            Frame(0x41, SerialReply(2)),
                            Frame(0x10, SerialReply(3)),
                            Frame(0x50, SerialReply(4))}));
    drain();
    EXPECT_EQ(readErrors(), 0u);
    EXPECT_EQ(inbox.size(), 0u);

    // The first packet cut over two channel frames, the second whole.
    const auto cut = static_cast<long>(first.size() / 2);
    // The pieces of the first packet must be joined across frames. The 0x11 frame between them has
    // a fixed size of two and carries two 0x21 bytes; if its size were misread, these would pass
    // for channel headers. The empty 0x21 frame adds nothing to the packet stream.
    device->sendBytes(
        Join({Frame(0x21, Bytes(first.begin(), first.begin() + cut)), Frame(0x11, {0x21, 0x21}),
              Frame(0x21, Bytes(first.begin() + cut, first.end())), Frame(0x21, {}),
              Frame(0x21, second)}));
    // Waiting for both messages also proves that payloads of the channel have been delivered. Only
    // after that is garbage reported, so the next bytes must not be sent earlier.
    ASSERT_TRUE(inbox.waitFor(2));
    EXPECT_EQ(readErrors(), 0u);
    // From now on each byte that starts no frame is one event.
    device->sendBytes({0x00, 0x01, 0x02});
    drain();
    EXPECT_TRUE(Eventually([&] { return readErrors() == 3u; })) << readErrors();

    const auto messages = inbox.taken();
    // Exactly two: a message decoded from one of the other four channels would raise the count.
    ASSERT_EQ(messages.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const auto serial = std::dynamic_pointer_cast<SerialNumberMessage>(messages[i]);
        ASSERT_TRUE(serial) << i;
        EXPECT_EQ(serial->serial, Device::SerialNumToString(i == 0 ? 100 : 200));
    }
}

TEST_F(MultiChannelLink, SDMemoryFramesAreDispatchedAsMessages) {
    make(false);
    ASSERT_TRUE(com->open());
    const Bytes data(512, 0x5A);
    // The payload is plain memory content and no device packet. It has to become a message
    // directly, with all 512 bytes as its data.
    device->sendBytes(Frame(0x52, data));
    ASSERT_TRUE(inbox.waitFor(1));
    const auto message = std::dynamic_pointer_cast<ZenReadMemorySDMessage>(inbox.taken()[0]);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->network.getNetID(), Network::NetID::ZenMemorySDRead);
    // Pins the number behind the name, so that renumbering the enum is noticed here.
    EXPECT_EQ(static_cast<int>(message->network.getNetID()), 23);
    EXPECT_EQ(message->data, data);
}

TEST_F(MultiChannelLink, PacketsGoOutInHostFramesAndOversizedOnesAreRefused) {
    make(false);
    ASSERT_TRUE(com->open());
    Bytes packet = {1, 2, 3, 4, 5};
    ASSERT_TRUE(com->sendPacket(packet));
    // Three header bytes and five of payload. The length is stored low byte first, hence 0x05,
    // 0x00.
    ASSERT_TRUE(Eventually([&] { return device->received().size() >= 8; }));
    EXPECT_EQ(device->received(), (Bytes{0x20, 0x05, 0x00, 1, 2, 3, 4, 5}));

    // The length field has two bytes and can state at most 65535, so 70000 cannot be sent in one
    // frame.
    Bytes tooLong(70000, 0xAA);
    EXPECT_FALSE(com->sendPacket(tooLong));
    EXPECT_EQ(recorder->count(APIEvent::Type::MessageMaxLengthExceeded, APIEvent::Severity::Error),
              1u);
    // A refused packet must be left as the caller passed it, neither emptied nor given a header.
    EXPECT_EQ(tooLong.size(), 70000u);
    // The marker makes the absence of the refused packet testable: once its frame has arrived, 8 +
    // 3 + 1 = 12 bytes in all, anything sent before it would stand ahead of it from offset 8 on.
    Bytes marker = {9};
    ASSERT_TRUE(com->sendPacket(marker));
    ASSERT_TRUE(Eventually([&] { return device->received().size() >= 12; }));
    // Nothing of the refused packet went out before the next one.
    const Bytes received = device->received();
    EXPECT_EQ(Bytes(received.begin() + 8, received.end()), (Bytes{0x20, 0x01, 0x00, 9}));
}

TEST_F(MultiChannelLink, APayloadNearTheFrameLimitIsDelivered) {
    make(false);
    ASSERT_TRUE(com->open());
    // A disk-data packet close to the frame limit in one channel frame.
    const Bytes big =
        DevicePacket{Network::NetID::DiskData, Bytes(59990, 0x33), DevicePacket::Form::DiskData}
            .frame();
    // Guards the test data: 59990 data bytes plus the packet's own framing must still fit the
    // two-byte length of a single channel frame.
    ASSERT_LE(big.size(), 0xFFFFu);
    device->sendBytes(Frame(0x21, big));
    ASSERT_TRUE(inbox.waitFor(1));
    const auto disk = std::dynamic_pointer_cast<DiskDataMessage>(inbox.taken()[0]);
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->data.size(), 59990u);
    EXPECT_EQ(readErrors(), 0u);
}

TEST_F(MultiChannelLink, APayloadTheRingCannotTakeIsReportedTheFirstOneToo) {
    // A ring of 64 bytes makes overflow easy to reach: 100 bytes never fit, while 40 fit only if
    // there is room.
    make(false, 64);
    ASSERT_TRUE(com->open());
    // Before any payload was delivered, and still told.
    device->sendBytes(Frame(0x21, Bytes(100, 0x00)));
    drain();
    // One event for the whole payload, not one for each of its 100 bytes.
    EXPECT_TRUE(Eventually([&] { return readErrors() == 1u; })) << readErrors();
    // A packet begun and not finished stays in the ring and takes its room.
    Bytes begun = {0xAA, 0x00, 0x00, 0x04, 0x01, 0x00};
    // The packet header announces 0x0400, which is 1024 bytes, and only 40 arrive. They wait in
    // the ring for the rest and leave at most 64 - 40 = 24 bytes free, too few for the next
    // payload of 40.
    begun.resize(40, 0x77);
    device->sendBytes(Join({Frame(0x21, begun), Frame(0x21, Bytes(40, 0x11))}));
    drain();
    EXPECT_TRUE(Eventually([&] { return readErrors() == 2u; })) << readErrors();
    EXPECT_EQ(inbox.size(), 0u);
}

TEST_F(MultiChannelLink, ClosesPromptlyAndAReopenedLinkStartsBetweenFrames) {
    make(true);
    ASSERT_TRUE(com->open());
    // A frame cut short, unframed by the adapter: its header promises more
    // than ever arrives.
    loopback->toHost = nullptr;
    // The header promises 0x0040, that is 64 bytes, and two arrive. The reader is now in the
    // middle of a frame with 62 bytes outstanding.
    device->sendBytes({0x21, 0x40, 0x00, 0x99, 0x99});
    drain();
    loopback->toHost = &ChannelFraming::wrap;

    const auto start = std::chrono::steady_clock::now();
    // Closing must not wait for the outstanding bytes, which will never come; the time limit below
    // checks that.
    ASSERT_TRUE(com->close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 150ms);

    ASSERT_TRUE(com->open());
    // Through the framing adapter: request and reply both framed.
    const auto serial = com->getSerialNumberSync(2s);
    ASSERT_TRUE(serial);
    EXPECT_EQ(serial->serial, Device::SerialNumToString(device->state().serial));
    // The adapter counts what it could not read as a frame, so zero means that the request left
    // the host correctly framed.
    EXPECT_EQ(framing->malformed(), 0u);
    EXPECT_EQ(readErrors(), 0u);
}

} // namespace
} // namespace qorzen
