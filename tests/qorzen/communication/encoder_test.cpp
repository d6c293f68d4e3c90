/*
 * Checks that messages and commands turn into the right wire bytes, or are refused with the right
 * event and an empty buffer. A Fixture pairs a packetizer with an encoder and collects the
 * encoder's reports; a test calls encode and compares the output with literal bytes or with what a
 * message's own codec yields. Frames begin with the sync byte 0xAA, then a short header with the
 * length in its high nibble, or a long one with a two-byte length, low byte first. Events pile up
 * inside a fixture until a test clears them.
 */
#include "qorzen/base/packetizer.h"
#include "qorzen/communication/encoder.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_iso9141_packet.h"
#include "qorzen/message/codec/hardware_spi_packet.h"
#include "qorzen/message/eth_phy_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/flexray_message.h"
#include "qorzen/message/iso9141_message.h"
#include "qorzen/message/lin_message.h"
#include "qorzen/message/live_data_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/spi_message.h"
#include "qorzen/message/status_messages.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qorzen;
using Bytes = std::vector<uint8_t>;
using NetID = Network::NetID;
using EventType = APIEvent::Type;

namespace {

constexpr auto DWCAN_01 = static_cast<NetID>(1);
constexpr auto LIN_01 = static_cast<NetID>(16);
// 93 is 0x5D, the byte that names the network in the expected Ethernet payload below.
constexpr auto ETHERNET_01 = static_cast<NetID>(93);
constexpr auto AE_01 = static_cast<NetID>(17);
constexpr auto FLEXRAY_01 = static_cast<NetID>(85);
constexpr auto SPI_01 = static_cast<NetID>(72);
constexpr auto ISO9141_01 = static_cast<NetID>(9);

struct Fixture {
    std::vector<EventType> events;
    // Reports made through the packetizer are dropped; events holds what comes through the
    // encoder's callback.
    Packetizer packetizer{[](APIEvent::Type, APIEvent::Severity) {
    }};
    // The callback keeps this, so a Fixture must stay where it was built; a copy would report into
    // the original's events.
    Encoder encoder{[this](APIEvent::Type type, APIEvent::Severity severity) {
        EXPECT_EQ(severity, APIEvent::Severity::Error);
        events.push_back(type);
    }};

    Fixture(bool padToEven = true, bool omitChecksum = false) {
        packetizer.padToEven = padToEven;
        packetizer.omitChecksum = omitChecksum;
    }
};

std::shared_ptr<CANMessage> can(NetID id, uint32_t arbId, bool extended, Bytes data) {
    auto m = std::make_shared<CANMessage>();
    m->network = Network(id);
    m->arbitrationId = arbId;
    m->isExtended = extended;
    m->data = std::move(data);
    return m;
}

std::shared_ptr<RawMessage> raw(NetID id, Bytes data) {
    auto m = std::make_shared<RawMessage>();
    m->network = Network(id);
    m->data = std::move(data);
    return m;
}

std::shared_ptr<ISO9141Message> kline(size_t n) {
    auto m = std::make_shared<ISO9141Message>();
    m->network = Network(ISO9141_01);
    for (size_t i = 0; i < n; ++i)
        m->data.push_back(static_cast<uint8_t>(i));
    return m;
}

// 42 bytes are less than the 60 an Ethernet frame needs without its checksum, so encoding has to
// add 18 zero bytes.
std::shared_ptr<EthernetMessage> ethernet(NetID id) {
    auto m = std::make_shared<EthernetMessage>();
    m->network = Network(id);
    m->description = 0x0102;
    for (uint8_t i = 0; i < 42; ++i)
        m->data.push_back(i);
    return m;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(Encoder, CommandGoldenBytes) {
    struct Case {
        const char* name;
        bool padToEven, omitChecksum;
        Command command;
        // For the LED command only the first argument reaches the frame: 01 follows 00 06, under
        // the header 30 of a three-byte raw message.
        Bytes arguments;
        // In 1B the high nibble counts the command and its arguments, and the low nibble is the
        // network. The checksum brings the sum of the bytes after AA to zero: 1B + A1 = BC, and
        // 100 - BC = 44. A zero high nibble, as in 0B, means a two-byte length follows; it is one
        // more than the unpadded frame, so 06 for five bytes. These long frames carry no checksum,
        // and the pad byte 41 is not counted.
        Bytes expected;
    } cases[] = {
        {"serial number", true, false, Command::RequestSerialNumber, {}, {0xAA, 0x1B, 0xA1, 0x44}},
        {"serial number, no checksum",
         true,
         true,
         Command::RequestSerialNumber,
         {},
         {0xAA, 0x1B, 0xA1, 0x00}},
        {"long command",
         false,
         false,
         Command::RequestStatusUpdate,
         {},
         {0xAA, 0x0B, 0x06, 0x00, 0xBC}},
        {"long command, padded",
         true,
         false,
         Command::RequestStatusUpdate,
         {},
         {0xAA, 0x0B, 0x06, 0x00, 0xBC, 0x41}},
        {"LED state as raw message",
         true,
         false,
         Command::UpdateLEDState,
         {0x01, 0x02},
         {0xAA, 0x30, 0x00, 0x06, 0x01, 0xC9}},
        {"extended command",
         false,
         false,
         Command::Extended,
         {0x18, 0x00, 0x00, 0x00},
         {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x18, 0x00, 0x00, 0x00}},
        {"extended command, padded",
         true,
         false,
         Command::Extended,
         {0x18, 0x00, 0x00, 0x00},
         {0xAA, 0x0B, 0x0A, 0x00, 0xF0, 0x18, 0x00, 0x00, 0x00, 0x41}},
        {"short command with arguments",
         false,
         false,
         Command::EnableNetworkCommunication,
         {0x01},
         {0xAA, 0x2B, 0x07, 0x01, 0xCD}},
    };
    for (const auto& c : cases) {
        Fixture f(c.padToEven, c.omitChecksum);
        Bytes out = {0xEE}; // emptied first
        ASSERT_TRUE(f.encoder.encode(f.packetizer, out, c.command, c.arguments)) << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
        EXPECT_TRUE(f.events.empty()) << c.name;
    }
}

// The high nibble holds at most 15. A command takes one place itself, so 14 arguments give F and
// the header FB, while 15 would need 16. A raw message counts its data alone: 15 bytes give F0, 16
// are refused.
TEST(Encoder, ShortFormLengthMustFitItsNibble) {
    struct Case {
        const char* name;
        std::function<bool(Fixture&, Bytes&)> encode;
        bool accepted;
        uint8_t header;
    } cases[] = {
        {"command with 14 arguments",
         [](Fixture& f, Bytes& out) {
             return f.encoder.encode(f.packetizer, out, Command::RequestSerialNumber, Bytes(14, 1));
         },
         true, 0xFB},
        {"command with 15 arguments",
         [](Fixture& f, Bytes& out) {
             return f.encoder.encode(f.packetizer, out, Command::RequestSerialNumber, Bytes(15, 1));
         },
         false, 0},
        {"raw message of 15 bytes",
         [](Fixture& f, Bytes& out) {
             return f.encoder.encode(f.packetizer, out, raw(NetID::Device, Bytes(15, 2)));
         },
         true, 0xF0},
        {"raw message of 16 bytes",
         [](Fixture& f, Bytes& out) {
             return f.encoder.encode(f.packetizer, out, raw(NetID::Device, Bytes(16, 2)));
         },
         false, 0},
    };
    for (const auto& c : cases) {
        Fixture f;
        Bytes out;
        ASSERT_EQ(c.encode(f, out), c.accepted) << c.name;
        if (c.accepted) {
            ASSERT_GE(out.size(), 2u);
            EXPECT_EQ(out[1], c.header) << c.name;
            EXPECT_TRUE(f.events.empty()) << c.name;
        } else {
            EXPECT_TRUE(out.empty()) << c.name;
            EXPECT_EQ(f.events, std::vector<EventType>{EventType::MessageMaxLengthExceeded})
                << c.name;
        }
    }
}

TEST(Encoder, RawMessageOnOldFormatNetwork) {
    Fixture f(false);
    Bytes out;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, raw(static_cast<NetID>(37), {7, 8, 9})));
    // 37 is 0x25, sent low byte first as 25 00. The length 0C is 12, one more than the 11 bytes of
    // the frame.
    EXPECT_EQ(out, (Bytes{0xAA, 0x0C, 0x0C, 0x00, 0x25, 0x00, 0x02, 0x00, 7, 8, 9}));
}

TEST(Encoder, BusFrameGoldenBytes) {
    Fixture f;
    Bytes out;
    // Standard identifier 0x123, two data bytes.
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, can(DWCAN_01, 0x123, false, {0x11, 0x22})));
    // The identifier is shifted left by five: 0x123 << 5 = 0x2460, hence 24 60. The 02 after it is
    // the data length. The frame has 14 bytes, an even number, and so gets no pad byte.
    EXPECT_EQ(out, (Bytes{0xAA, 0x0C, 0x0F, 0x00, 0x01, 0x00, 0x81, 0x00, 0x00, 0x24, 0x60, 0x02,
                          0x11, 0x22}));
    // Extended identifier 0x123, no data.
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, can(DWCAN_01, 0x123, true, {})));
    // 08 marks the extended form; the identifier's upper bits are zero and its low 16 bits follow
    // as 01 23. The last 00 is the data length.
    EXPECT_EQ(out, (Bytes{0xAA, 0x0C, 0x0F, 0x00, 0x01, 0x00, 0x81, 0x00, 0x00, 0x00, 0x08, 0x01,
                          0x23, 0x00}));

    // LIN, kind 1 without data: the classic checksum of nothing is FF.
    auto lin = std::make_shared<LINMessage>();
    lin->network = Network(LIN_01);
    lin->id = 0x3C;
    lin->linMsgType = 1;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, lin));
    // The parity bits for 0x3C are both zero, so the protected identifier is 3C as well.
    EXPECT_EQ(out, (Bytes{0xAA, 0x0C, 0x0D, 0x00, 0x10, 0x00, 0x00, 0x83, 0x00, 0x00, 0x3C, 0xFF}));

    // Ethernet goes out on the transmit-wrap network whatever its own network.
    Bytes payload = {0x3C, 0x00, 0x01, 0x02, 0x00, 0x0E, 0x5D, 0x00, 0x01};
    for (uint8_t i = 0; i < 42; ++i)
        payload.push_back(i);
    // The payload is 9 leading bytes, 42 of data and 18 of fill. The 3C 00 at its front is the
    // filled length, 42 + 18 = 60.
    payload.resize(payload.size() + 18, 0);
    ASSERT_EQ(payload.size(), 69u);
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, ethernet(ETHERNET_01)));
    // 6 + 69 = 75 bytes give the length 0x4C, which is 76; the pad byte 41 is not counted. 09 02
    // is the network, low byte first.
    EXPECT_EQ(out, concat(concat({0xAA, 0x0C, 0x4C, 0x00, 0x09, 0x02}, payload), {0x41}));
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, ethernet(AE_01)));
    EXPECT_EQ(Bytes(out.begin() + 4, out.begin() + 6), (Bytes{0x09, 0x02}));
    EXPECT_EQ(out[6 + 6], 17); // the frame's own NetID inside the payload

    // SPI: the codec writes the whole extended command; only the sync byte is added.
    auto spi = std::make_shared<SPIMessage>();
    spi->network = Network(SPI_01);
    spi->payload = {0x01020304, 0x05060708};
    Bytes expected;
    ASSERT_TRUE(HardwareSPIPacket::EncodeFromMessage(*spi, expected));
    expected.insert(expected.begin(), 0xAA);
    // The fixture has padToEven on, so an odd frame gains one byte.
    if (expected.size() % 2)
        expected.push_back(0x41);
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, spi));
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(f.events.empty());
}

TEST(Encoder, PhyRegisterBatch) {
    auto batch = std::make_shared<EthPhyMessage>();
    ASSERT_TRUE(batch->appendPhyMessage(false, false, 1, 0, 2, 0, true));
    Fixture f;
    Bytes out;
    EXPECT_FALSE(f.encoder.encode(f.packetizer, out, batch));
    EXPECT_EQ(f.events, std::vector<EventType>{EventType::EthPhyRegisterControlNotAvailable});
    EXPECT_TRUE(out.empty());

    // Cleared so that the last check sees the empty batch's event alone; the good encode in
    // between must report nothing.
    f.events.clear();
    f.encoder.ethPhySupported = true;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, batch));
    EXPECT_EQ(out, (Bytes{0xAA, 0x0C, 0x13, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x08, 0x01, 0x10,
                          0x01, 0x00, 0x02, 0x00, 0x00, 0x00}));
    // An empty batch: the codec reports and nothing is sent.
    EXPECT_FALSE(f.encoder.encode(f.packetizer, out, std::make_shared<EthPhyMessage>()));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.events, std::vector<EventType>{EventType::RequiredParameterNull});
}

TEST(Encoder, KLineFramesAreTheCodecsOwn) {
    for (size_t n : {size_t{0}, size_t{5}, size_t{21}}) {
        Fixture f;
        const auto m = kline(n);
        Bytes expected;
        // The codec takes the packetizer and returns a finished frame with its sync byte, so the
        // encoder must pass it on without wrapping it again.
        ASSERT_TRUE(
            HardwareISO9141Packet::EncodeFromMessage(*m, expected, f.encoder.report, f.packetizer));
        Bytes out;
        ASSERT_TRUE(f.encoder.encode(f.packetizer, out, m)) << n;
        EXPECT_EQ(out, expected) << n;
        EXPECT_EQ(out.front(), 0xAA);
    }
    Fixture f;
    Bytes out;
    // 4201 bytes are over the limit, and the refusal has to show up as one event, not as two.
    EXPECT_FALSE(f.encoder.encode(f.packetizer, out, kline(4201)));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(f.events, std::vector<EventType>{EventType::MessageMaxLengthExceeded});
}

TEST(Encoder, Refusals) {
    struct Case {
        const char* name;
        // The kind of message has to match the kind of network: a CAN message on LIN_01 and a LIN
        // message on DWCAN_01 both fail. The identifier 0x800 is one above the largest 11-bit
        // value, 0x7FF.
        std::shared_ptr<Message> message;
        // Compared with the last event reported, so earlier reports for the same message are
        // allowed.
        EventType expected;
    } cases[] = {
        {"FlexRay frame",
         [] {
             auto m = std::make_shared<FlexRayMessage>();
             m->network = Network(FLEXRAY_01);
             return m;
         }(),
         EventType::UnexpectedNetworkType},
        {"raw message on another network", raw(static_cast<NetID>(5), {1}),
         EventType::UnexpectedNetworkType},
        {"CAN FD without support",
         [] {
             // The fixture leaves canFdSupported at its default, so setting isCanFd is enough for
             // a refusal.
             auto m = can(DWCAN_01, 1, false, {1});
             m->isCanFd = true;
             return m;
         }(),
         EventType::CANFDNotSupported},
        {"CAN frame on a LIN network", can(LIN_01, 1, false, {}),
         EventType::MessageFormattingError},
        {"LIN frame on a CAN network",
         [] {
             auto m = std::make_shared<LINMessage>();
             m->network = Network(DWCAN_01);
             return m;
         }(),
         EventType::MessageFormattingError},
        {"CAN codec refusal (identifier too large)", can(DWCAN_01, 0x800, false, {}),
         EventType::MessageFormattingError},
        {"empty Ethernet frame",
         [] {
             auto m = ethernet(ETHERNET_01);
             m->data.clear();
             return m;
         }(),
         EventType::MessageFormattingError},
        {"SPI with too many words",
         [] {
             auto m = std::make_shared<SPIMessage>();
             m->network = Network(SPI_01);
             m->payload.resize(256);
             return m;
         }(),
         EventType::MessageMaxLengthExceeded},
        {"message of a reply type", std::make_shared<ClientIdMessage>(),
         EventType::MessageFormattingError},
        {"no message", nullptr, EventType::RequiredParameterNull},
    };
    for (const auto& c : cases) {
        Fixture f;
        // The leftover byte shows that a refusal empties the caller's buffer, so stale bytes
        // cannot be sent by mistake.
        Bytes out = {0xEE};
        EXPECT_FALSE(f.encoder.encode(f.packetizer, out, c.message)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
        // Calling back() on an empty vector is undefined, so a missing event stops the test here.
        ASSERT_FALSE(f.events.empty()) << c.name;
        EXPECT_EQ(f.events.back(), c.expected) << c.name;
    }
    Fixture f;
    Bytes out;
    // The LED command takes its value from the first argument, so an empty list is refused.
    EXPECT_FALSE(f.encoder.encode(f.packetizer, out, Command::UpdateLEDState, {}));
    EXPECT_EQ(f.events, std::vector<EventType>{EventType::MessageFormattingError});
}

TEST(Encoder, CanFdWhenSupported) {
    Fixture f(false);
    f.encoder.canFdSupported = true;
    // CAN FD has no length code for 10 bytes; the next size up is 12, with code 9.
    auto m = can(DWCAN_01, 0x10, false, Bytes(10, 0x55));
    m->isCanFd = true;
    m->bitRateSwitch = true;
    Bytes out;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, m));
    // Two fill bytes up to the 12 of DLC 9; 0F and BRS | 9 follow the identifier.
    ASSERT_EQ(out.size(), 6u + 1 + 2 + 2 + 2 + 12);
    // Padding is off, so the frame is 25 bytes and the low length byte reads 26.
    EXPECT_EQ(out[2], out.size() + 1);
    // 89 is 0x80 for the bit rate switch together with code 9. The pair sits at offset 11, after 6
    // + 1 + 2 + 2 bytes.
    EXPECT_EQ(Bytes(out.begin() + 11, out.begin() + 13), (Bytes{0x0F, 0x89}));
}

TEST(Encoder, LeavesTheMessageUnchanged) {
    auto main51 = std::make_shared<Main51Message>();
    main51->network = Network(NetID::Main51);
    main51->command = Command::RequestSerialNumber;
    main51->useShortForm = true;
    main51->data = {0x05};

    auto lin = std::make_shared<LINMessage>();
    lin->network = Network(LIN_01);
    lin->id = 0x01;
    lin->linMsgType = 1;
    lin->data = {0x4A, 0x55};
    lin->protectedId = 0x77; // stale values the encoder must not overwrite
    lin->checksum = 0x66;

    const std::shared_ptr<Message> messages[] = {
        main51,
        raw(NetID::Device, {0x00, 0x06, 0x01}),
        raw(static_cast<NetID>(37), {1, 2, 3}),
        can(DWCAN_01, 0x123, true, {1, 2, 3}),
        lin,
        ethernet(ETHERNET_01),
        kline(30),
    };
    for (const auto& m : messages) {
        Fixture f;
        // The cast gives access to data, so an entry added to the list has to derive from
        // RawMessage.
        const auto* before = dynamic_cast<const RawMessage*>(m.get());
        ASSERT_TRUE(before);
        const Bytes data = before->data;
        Bytes first, second;
        ASSERT_TRUE(f.encoder.encode(f.packetizer, first, m));
        // Encoding twice finds changes that one pass would hide: had the first call put a header
        // or fill into the message's own data, the second frame would differ.
        ASSERT_TRUE(f.encoder.encode(f.packetizer, second, m));
        EXPECT_EQ(first, second) << static_cast<int>(before->network.getNetID());
        EXPECT_EQ(before->data, data);
        EXPECT_EQ(first.front(), 0xAA);
    }
    EXPECT_EQ(lin->protectedId, 0x77);
    EXPECT_EQ(lin->checksum, 0x66);
    EXPECT_TRUE(main51->useShortForm);
}

TEST(Encoder, LiveDataIsTheCodecsExtendedCommand) {
    // The length 0x16 is 22, one more than these 20 bytes and the sync byte. 0C 00 counts the 12
    // bytes after it, the last four of which are the handle 7, low byte first.
    const Bytes unsubscribe = {0x0B, 0x16, 0x00, 0xF0, 0x35, 0x00, 0x0C, 0x00, 0x01, 0x00,
                               0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    auto m = std::make_shared<LiveDataMessage>();
    m->cmd = LiveDataCommand::Unsubscribe;
    m->handle = 7;
    for (bool pad : {false, true}) {
        Fixture f(pad);
        Bytes out;
        ASSERT_TRUE(f.encoder.encode(f.packetizer, out, m));
        Bytes expected = {0xAA};
        expected.insert(expected.end(), unsubscribe.begin(), unsubscribe.end());
        if (pad)
            expected.push_back(0x41); // the packetizer's pad byte
        EXPECT_EQ(out, expected) << "padToEven " << pad;
        EXPECT_TRUE(f.events.empty());
    }
}

TEST(Encoder, LiveDataRequestIsNotChangedByEncoding) {
    auto sub = std::make_shared<LiveDataCommandMessage>();
    sub->cmd = LiveDataCommand::Subscribe;
    auto arg = std::make_shared<LiveDataArgument>();
    arg->bytes.fill(0x5C);
    sub->args = {arg};

    Fixture f(false);
    Bytes out;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, out, sub));
    // The codec issued a handle for the frame, not for the caller's message.
    EXPECT_EQ(sub->handle, 0u);
    // The total is 47 bytes, so the length field reads 0x30, or 48. The inner length 0x26 is 38,
    // the 24 + 14 bytes after the first nine.
    ASSERT_EQ(out.size(), 1u + 8 + 24 + 14);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 9),
              (Bytes{0xAA, 0x0B, 0x30, 0x00, 0xF0, 0x35, 0x00, 0x26, 0x00}));
    // The handle starts at offset 17: nine bytes up to the inner length, then eight more. The
    // caller left it at 0, so a nonzero value here is the one the codec issued.
    EXPECT_NE(Bytes(out.begin() + 17, out.begin() + 21), Bytes(4, 0x00));

    // A handle the caller chose goes to the wire unchanged, every time.
    sub->handle = 0x01020304;
    Bytes first, second;
    ASSERT_TRUE(f.encoder.encode(f.packetizer, first, sub));
    ASSERT_TRUE(f.encoder.encode(f.packetizer, second, sub));
    EXPECT_EQ(first, second);
    EXPECT_EQ(Bytes(first.begin() + 17, first.begin() + 21), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(sub->handle, 0x01020304u);
    EXPECT_TRUE(f.events.empty());
}

TEST(Encoder, LiveDataRefusalLeavesNothingToSend) {
    auto sub = std::make_shared<LiveDataCommandMessage>();
    sub->cmd = LiveDataCommand::Subscribe;
    // A null argument makes the request unusable, while the status message is refused for its
    // type; either way exactly one report is expected.
    sub->args = {nullptr};
    auto status = std::make_shared<LiveDataStatusMessage>(); // a reply, not a request

    for (const std::shared_ptr<Message>& m :
         {std::shared_ptr<Message>(sub), std::shared_ptr<Message>(status)}) {
        Fixture f;
        Bytes out = {1, 2, 3};
        EXPECT_FALSE(f.encoder.encode(f.packetizer, out, m));
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(f.events.size(), 1u);
    }
}
