/*
 * Feeds hand-built packets to a Decoder and checks which message comes out, which events a refusal
 * reports, and that cut or reused data never leaks into a result. The builder functions lay out
 * device records byte by byte, packet() puts them on a network, and the fixture's run() clears the
 * old log and result before it decodes, so each check sees one packet's outcome. Tables cover
 * routing by NetID and by extended command, then the failures, then each prefix of valid packets.
 * The decoder keeps state from packet to packet: K-Line messages build up over several, and a
 * message that nobody holds is used again. The order of packets within a test therefore matters.
 */
#include "commands/generic/v1/client_id.pb.h"
#include "common/v1/proto_header.pb.h"
#include "qorzen/communication/decoder.h"
#include "qorzen/message/app_error_message.h"
#include "qorzen/message/can_message.h"
#include "qorzen/message/codec/hardware_can_packet.h"
#include "qorzen/message/component_versions_message.h"
#include "qorzen/message/disk_data_message.h"
#include "qorzen/message/ethernet_message.h"
#include "qorzen/message/extended_data_message.h"
#include "qorzen/message/extended_response_message.h"
#include "qorzen/message/flash_memory_message.h"
#include "qorzen/message/gptp_status_message.h"
#include "qorzen/message/hardware_info_message.h"
#include "qorzen/message/iso9141_message.h"
#include "qorzen/message/live_data_message.h"
#include "qorzen/message/logical_disk_info_message.h"
#include "qorzen/message/main51_message.h"
#include "qorzen/message/network_mutex_message.h"
#include "qorzen/message/read_settings_message.h"
#include "qorzen/message/reset_status_message.h"
#include "qorzen/message/status_messages.h"
#include "qorzen/message/supported_features_message.h"
#include "qorzen/message/version_message.h"
#include "qorzen/protocol/protoapi.h"
#include "tests/support/same_message.h"
#include "tests/support/wire_bytes.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace qorzen {
namespace {

using pd_testing::hex;
using pd_testing::putLE;
using pd_testing::ReportLog;
using NetID = Network::NetID;
using Tag = Message::Type;
using Ev = APIEvent::Type;
using Sev = APIEvent::Severity;
using Bytes = std::vector<uint8_t>;

constexpr auto E = Sev::Error;
constexpr auto W = Sev::Warning;

// Lets the tables name networks by number, including 300, which has no type and must be refused.
NetID id(unsigned n) {
    return static_cast<NetID>(n);
}

// A packet as the byte-stream framing makes it: network by the plain rule.
std::shared_ptr<Packet> packet(unsigned netId, Bytes payload) {
    auto p = std::make_shared<Packet>();
    p->network = Network(id(netId), false);
    // The payload is taken by value and moved in, so a packet owns its bytes and decoding may take
    // them over without touching the table.
    p->data = std::move(payload);
    return p;
}

// The 24-byte CAN receive record of a standard frame.
Bytes canRecord(uint16_t arbId, uint64_t ticks, const Bytes& data = {}) {
    // Starts with zeros, so flags that a test does not set are clear.
    Bytes b(24, 0);
    // The 11-bit id sits above two flag bits. 0x123 becomes 0x48C, stored as 8C 04, and the
    // largest id, 0x7FF, still fits in two bytes.
    putLE(b, 0, uint16_t(arbId << 2), 2);
    b[4] = static_cast<uint8_t>(data.size());
    // Data starts at byte 6 and the ticks at byte 16, so more than ten bytes would be partly
    // overwritten by the next line. The callers pass eight at most.
    std::copy(data.begin(), data.end(), b.begin() + 6);
    putLE(b, 16, ticks, 8);
    return b;
}

Bytes canErrorRecord() {
    Bytes b = canRecord(0x10, 5);
    // Bit 0 of byte 5 turns the record into an error report. On a CAN network it decodes to a
    // CANErrorMessage, on network 0 it is refused.
    b[5] = 0x01;
    return b;
}

// A receive record with a frame after byte 28, as Ethernet, A2B and SPI use.
Bytes ethernetRecord(uint64_t ticks, size_t frameLength) {
    // The whole buffer gets the frame's fill byte first and the 28 header bytes are then cleared,
    // so a decoder that started at the wrong offset would show zeros in its data.
    Bytes b(28 + frameLength, 0x5A);
    std::fill(b.begin(), b.begin() + 28, 0);
    putLE(b, 16, ticks, 8);
    // The frame length is stored on its own in two bytes, which lets a test shorten the buffer
    // afterwards and keep the larger claim.
    putLE(b, 26, frameLength, 2);
    return b;
}

// I2C and MDIO records name their own network by its script-engine number.
Bytes i2cRecord(uint8_t runelet, uint64_t ticks) {
    // The header takes 28 bytes and two data bytes follow, matching the length written at byte 26.
    // The number at byte 24 names the network: 54 comes out as NetID 517.
    Bytes b(30, 0);
    putLE(b, 16, ticks, 8);
    b[24] = runelet;
    putLE(b, 26, 2, 2);
    return b;
}

Bytes mdioRecord(uint8_t runelet, uint64_t ticks) {
    // A header without data. Its network number is at byte 24 as for I2C, but the decoded message
    // takes the packet's network instead.
    Bytes b(28, 0);
    putLE(b, 16, ticks, 8);
    b[24] = runelet;
    return b;
}

// Puts the four-byte reply header before the body: command and body length, each two bytes, low
// byte first. extended(0x1B, {01}) gives 1B 00 01 00 01.
Bytes extended(uint16_t command, Bytes body) {
    Bytes b;
    putLE(b, 0, command, 2);
    putLE(b, 2, body.size(), 2);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Reply byte 0, nine header bytes, then the block.
Bytes settingsReply(uint8_t response, size_t blockSize, uint16_t sizeField) {
    // Block byte i holds i + 1, so a shifted or shortened block shows in its content.
    // settingsReply(0, 40, 39) is 50 bytes long with 27 00 at bytes 18 and 19.
    Bytes b(10 + blockSize, 0);
    b[0] = response;
    for (size_t i = 0; i < blockSize; ++i)
        b[10 + i] = static_cast<uint8_t>(i + 1);
    // The size field takes bytes 8 and 9 of the block, which is 18 and 19 of the reply. A shorter
    // block has no room for it, and writing it would run past the buffer.
    if (blockSize >= 10)
        putLE(b, 18, sizeField, 2);
    return b;
}

// Holds one decoder for a whole test, so state left by one packet is still there for the next.
struct DecoderTest : ::testing::Test {
    // Must stay above decoder: members are built in the order they are declared, and the decoder's
    // initializer already calls log.function().
    ReportLog log;
    Decoder decoder{log.function()};
    std::shared_ptr<Message> result;

    // Decodes one packet after clearing what the last one left. An event or a result seen
    // afterwards comes from this packet.
    bool run(const std::shared_ptr<Packet>& p) {
        log.events.clear();
        // Also lets go of the previous message. The decoder can use it again only when no other
        // pointer holds it, which the reuse tests depend on.
        result.reset();
        return decoder.decode(result, p);
    }
};

// Checks the class and gives a reference that is valid as long as the message is held. It throws
// on a mismatch because a function with a return value can't use a fatal assertion.
template <typename M> const M& as(const std::shared_ptr<Message>& m) {
    auto* p = dynamic_cast<const M*>(m.get());
    if (!p)
        throw std::runtime_error("unexpected message class");
    return *p;
}

// One packet and the message it must become. The tag is compared for each row, and check looks at
// the fields that matter for that row.
struct RouteCase {
    std::string name;
    unsigned netId;
    Bytes payload;
    Tag tag;
    std::function<void(const Message&)> check;
    // Nanoseconds per tick, with 25 for rows that don't name another value.
    uint16_t resolution = 25;
};

TEST_F(DecoderTest, RoutesPacketsToTheirMessages) {
    // The same byte that ethernetRecord fills its frame with, in the same length.
    const Bytes ethData(1500, 0x5A);
    const RouteCase cases[] = {
        {"CAN frame, ticks scaled by 25", 1, canRecord(0x123, 1000, hex("11 22")), Tag::Frame,
         [](const Message& m) {
             // The cast to a reference throws if the class is wrong, so the field checks below
             // never run on another kind of message.
             auto& c = dynamic_cast<const CANMessage&>(m);
             EXPECT_EQ(c.arbitrationId, 0x123u);
             EXPECT_EQ(c.data, hex("11 22"));
             EXPECT_EQ(c.network.getNetID(), id(1));
             EXPECT_EQ(c.timestamp, 25000u);
         }},
        {"CAN frame, ticks scaled by 10", 42, canRecord(0x7FF, 1000), Tag::Frame,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const CANMessage&>(m).network.getNetID(), id(42));
             EXPECT_EQ(m.timestamp, 10000u);
         },
         10},
        {"CAN error report on a CAN network", 1, canErrorRecord(), Tag::CANError,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const CANErrorMessage&>(m).network.getNetID(), id(1));
             // The error record carries 5 ticks, and 5 times 25 is 125: error reports are scaled
             // like frames.
             EXPECT_EQ(m.timestamp, 125u);
         }},
        {"single-wire CAN", 3, canRecord(1, 2), Tag::Frame,
         [](const Message& m) {
             EXPECT_EQ(m.timestamp, 50u);
         }},
        {"fault-tolerant CAN", 4, canRecord(1, 2), Tag::Frame,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const CANMessage&>(m).network.getType(),
                       Network::Type::LSFTCAN);
         }},
        {"Ethernet frame of 1500 bytes", 93, ethernetRecord(7, 1500), Tag::Frame,
         [&](const Message& m) {
             // The 28 header bytes must be gone from the data, and 7 ticks become 175 ns.
             auto& e = dynamic_cast<const EthernetMessage&>(m);
             EXPECT_EQ(e.data, ethData);
             EXPECT_EQ(e.network.getNetID(), id(93));
             EXPECT_EQ(e.timestamp, 175u);
         }},
        {"automotive Ethernet", 17, ethernetRecord(1, 60), Tag::Frame,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const EthernetMessage&>(m).network.getNetID(), id(17));
         }},
        {"I2C keeps its own network and time", 88, i2cRecord(54, 9), Tag::Frame,
         [](const Message& m) {
             // The packet arrives on 88, but the record names its own network and that one wins.
             // The 9 ticks stay 9, unlike on CAN or Ethernet.
             EXPECT_EQ(dynamic_cast<const RawMessage&>(m).network.getNetID(), id(517));
             EXPECT_EQ(m.timestamp, 9u);
         }},
        {"MDIO takes the packet's network, time unscaled", 545, mdioRecord(76, 9), Tag::Frame,
         [](const Message& m) {
             // The record's 76 is ignored in favour of the packet's 545, the reverse of the I2C
             // rule, while the time is left unscaled just the same.
             EXPECT_EQ(dynamic_cast<const RawMessage&>(m).network.getNetID(), id(545));
             EXPECT_EQ(m.timestamp, 9u);
         }},
        {"Zentra record that is a frame", 0, canRecord(0x100, 4, hex("01")), Tag::Frame,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const CANMessage&>(m).network.getNetID(), id(0));
             EXPECT_EQ(m.timestamp, 100u);
         }},
        {"Zentra record carrying Ethernet status", 0,
         canRecord(0x162, 1000, hex("01 02 01 5D 00 00")), Tag::EthernetStatus,
         [](const Message& m) {
             // The record looks like a CAN frame on network 0, but id 0x162 makes it a status. Its
             // bytes 5D 00 name network 93, which replaces the packet's own, and 1000 ticks still
             // become 25000 ns.
             auto& s = dynamic_cast<const EthernetStatusMessage&>(m);
             EXPECT_EQ(s.network.getNetID(), id(93));
             EXPECT_EQ(s.mode, 4);
             EXPECT_EQ(s.speed, 3);
             EXPECT_EQ(s.timestamp, 25000u);
         }},
        {"short Zentra record", 0, hex("01 02 03"), Tag::RawMessage,
         [](const Message& m) {
             // On network 0 a packet too short for a record is passed on as raw bytes. On a CAN
             // network a short record is an error instead.
             auto& r = dynamic_cast<const RawMessage&>(m);
             EXPECT_EQ(r.network.getNetID(), id(0));
             EXPECT_EQ(r.data, hex("01 02 03"));
         }},
        {"unlisted internal NetID", 25, hex("01 02"), Tag::RawMessage,
         [](const Message& m) {
             // Raw messages of this kind have no time to take from the packet, so the timestamp
             // stays 0.
             auto& r = dynamic_cast<const RawMessage&>(m);
             EXPECT_EQ(r.network.getNetID(), id(25));
             EXPECT_EQ(r.data, hex("01 02"));
             EXPECT_EQ(r.timestamp, 0u);
         }},
        {"device status", 513, hex("09"), Tag::RawMessage,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const RawMessage&>(m).network.getNetID(), id(513));
         }},
        {"flash read of 514 bytes", 21,
         [] {
             // Two address bytes and 512 data bytes. Sizes of 513 and 515 appear among the
             // failures, so the length must match exactly.
             Bytes b(514, 7);
             putLE(b, 0, 0x1234, 2);
             return b;
         }(),
         Tag::RawMessage,
         [](const Message& m) {
             auto& f = dynamic_cast<const FlashMemoryMessage&>(m);
             EXPECT_EQ(f.startAddress, 0x1234);
             EXPECT_EQ(f.data, Bytes(512, 7));
         }},
        {"SD read of 516 bytes", 23,
         [] {
             // The same scheme with a four-byte address, hence 516 bytes.
             Bytes b(516, 8);
             putLE(b, 0, 0x89ABCDEF, 4);
             return b;
         }(),
         Tag::RawMessage,
         [](const Message& m) {
             auto& f = dynamic_cast<const ZenReadMemorySDMessage&>(m);
             EXPECT_EQ(f.startAddress, 0x89ABCDEFu);
             EXPECT_EQ(f.data, Bytes(512, 8));
         }},
        {"reset status, 22 bytes", 54,
         [] {
             // Both words come out as 25 times their input, kept to 16 bits: 0x0A00 gives 0xFA00,
             // while 0x1000 gives 0x19000, of which 0x9000 remains.
             Bytes b(22, 0);
             putLE(b, 0, 0x0A00, 2);
             putLE(b, 2, 0x1000, 2);
             // 0x81 has just bits 0 and 7 set, so the check can tell a set flag from a clear one
             // beside it.
             b[4] = 0x81;
             b[5] = 0xFF;
             return b;
         }(),
         Tag::ResetStatus,
         [](const Message& m) {
             auto& r = dynamic_cast<const ResetStatusMessage&>(m);
             EXPECT_EQ(r.scaledWord0, 0xFA00);
             EXPECT_EQ(r.scaledWord1, 0x9000);
             EXPECT_TRUE(r.byte4Bit0 && r.byte4Bit7 && !r.byte4Bit1);
             EXPECT_TRUE(r.byte5Bit1 && r.byte5Bit5);
             EXPECT_FALSE(r.optionalWord11 || r.optionalWord12);
         }},
        {"reset status, 26 bytes", 54,
         [] {
             // Four bytes more than the short form, which hold the two optional words. With 22
             // bytes both stay empty.
             Bytes b(26, 0);
             putLE(b, 22, 0x1122, 2);
             putLE(b, 24, 0x3344, 2);
             return b;
         }(),
         Tag::ResetStatus,
         [](const Message& m) {
             auto& r = dynamic_cast<const ResetStatusMessage&>(m);
             EXPECT_EQ(r.optionalWord11, 0x1122);
             EXPECT_EQ(r.optionalWord12, 0x3344);
         }},
        {"serial number, no MAC", 11, hex("A1 40 E2 01 00"), Tag::Main51,
         [](const Message& m) {
             // 40 E2 01 00 is 0x0001E240 with the low byte first, which is 123456. The payload
             // ends up in the fields, and data stays empty.
             auto& s = dynamic_cast<const SerialNumberMessage&>(m);
             EXPECT_EQ(s.serial, "123456");
             EXPECT_EQ(s.command, Command::RequestSerialNumber);
             EXPECT_TRUE(s.data.empty());
             EXPECT_FALSE(s.macAddress || s.boardSerial);
             EXPECT_EQ(s.network.getNetID(), id(11));
         }},
        {"serial number with MAC", 11, hex("A1 40 E2 01 00 0 0 0 0 1 2 3 4 5 6"), Tag::Main51,
         [](const Message& m) {
             // The address begins at byte 9, after the command, four serial bytes and four that
             // are skipped. With 15 bytes in all there is nothing left for a board serial.
             auto& s = dynamic_cast<const SerialNumberMessage&>(m);
             EXPECT_EQ(s.macAddress, (std::array<uint8_t, 6>{1, 2, 3, 4, 5, 6}));
             EXPECT_FALSE(s.boardSerial);
         }},
        {"serial number with board bytes", 11,
         [] {
             Bytes b = hex("A1 40 E2 01 00");
             // Fills up to 31 bytes: 15 for the fields up to the MAC address and 16 for the board
             // serial, whose last byte the check reads.
             b.resize(31, 0xB0);
             return b;
         }(),
         Tag::Main51,
         [](const Message& m) {
             auto& s = dynamic_cast<const SerialNumberMessage&>(m);
             EXPECT_TRUE(s.macAddress);
             ASSERT_TRUE(s.boardSerial);
             EXPECT_EQ((*s.boardSerial)[15], 0xB0);
         }},
        {"main version", 11, hex("A3 05 02"), Tag::DeviceVersion,
         [](const Message& m) {
             // Command 0xA3 leaves the Main51 type behind: version replies become a VersionMessage
             // with its own tag, and main and secondary replies differ by a flag.
             auto& v = dynamic_cast<const VersionMessage&>(m);
             ASSERT_EQ(v.versions.size(), 1u);
             EXPECT_EQ(v.versions[0], (DeviceAppVersion{5, 2}));
             EXPECT_FALSE(v.secondary);
         }},
        {"secondary versions", 11, hex("A9 01 03 04 00 00 00"), Tag::DeviceVersion,
         [](const Message& m) {
             auto& v = dynamic_cast<const VersionMessage&>(m);
             EXPECT_TRUE(v.secondary);
             EXPECT_EQ(v.versions.size(), 2u);
         }},
        {"hardware information", 11, hex("B7 00 0F 06 E7 07 02 01 00 03 05"), Tag::HardwareInfo,
         [](const Message& m) {
             // The year is the byte pair E7 07, which is 0x07E7 or 2023.
             EXPECT_EQ(dynamic_cast<const HardwareInfo&>(m).manufactureDate.year, 2023);
         }},
        {"other command reply", 11, hex("42 09 08"), Tag::Main51,
         [](const Message& m) {
             // Commands without a class of their own keep their bytes in data, with the command
             // byte taken off the front.
             auto& r = dynamic_cast<const Main51Message&>(m);
             EXPECT_EQ(r.command, Command::ClearScript);
             EXPECT_EQ(r.data, hex("09 08"));
             EXPECT_FALSE(r.useShortForm);
         }},
        {"application error", 52, hex("0B 00 2A 00 1 2 3 4 5 6 7 8"), Tag::AppError,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const AppErrorMessage&>(m).getAppErrorString(),
                       "DW CAN 02: Network not enabled");
         }},
        {"log data", 70, hex("48 00 69 00"), Tag::LogData,
         [](const Message& m) {
             // The text comes as two bytes for each character, low byte first: 48 00 is H and 69
             // 00 is i. This is why an odd length is refused.
             EXPECT_EQ(dynamic_cast<const LogDataMessage&>(m).logText, L"Hi");
         }},
        {"logical disk", 187, hex("01 00 00 00 10 00 00 00 00 00 00 02 00 00"),
         Tag::LogicalDiskInfo,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const LogicalDiskInfoMessage&>(m).getDiskSize(), 512u << 20);
         }},
        {"script status", 224, Bytes(66, 0x04), Tag::ScriptStatus,
         [](const Message&) {
         }},
        {"extended data, length capped at 2048", 242,
         [] {
             // The 16-byte header claims 5000 bytes, the packet holds 3000 and the message keeps
             // 2048. The cap is applied before the length is checked against the packet, otherwise
             // 5000 would be refused here.
             Bytes b(16 + 3000, 0xEE);
             putLE(b, 0, 13, 4);
             putLE(b, 4, 2, 4);
             putLE(b, 8, 4096, 4);
             putLE(b, 12, 5000, 4);
             return b;
         }(),
         Tag::Frame,
         [](const Message& m) {
             auto& x = dynamic_cast<const ExtendedDataMessage&>(m);
             EXPECT_EQ(x.data.size(), 2048u);
             EXPECT_EQ(x.header.binaryIndex, 2u);
             EXPECT_EQ(x.header.offset, 4096u);
             EXPECT_EQ(x.network.getType(), Network::Type::Internal);
         }},
        {"extended data with another sub-command", 242, Bytes(20, 0), Tag::RawMessage,
         [](const Message& m) {
             // Sub-command 0 is not the 13 that marks a data block, so the packet stays raw,
             // header included.
             EXPECT_EQ(dynamic_cast<const RawMessage&>(m).data.size(), 20u);
         }},
        {"generic extended reply", 240, extended(0, hex("1C 00 FE FF FF FF")),
         Tag::ExtendedResponse,
         [](const Message& m) {
             // The command that was answered is in the body, since the header's own command is 0.
             // FE FF FF FF is -2 as a signed 32-bit number, and data keeps the complete ten bytes.
             auto& r = dynamic_cast<const ExtendedResponseMessage&>(m);
             EXPECT_EQ(r.command, ExtendedCommand::Reboot);
             EXPECT_EQ(r.response, -2);
             EXPECT_EQ(r.data.size(), 10u);
         }},
        {"generic extended reply of 9 bytes", 240, extended(0, hex("1C 00 FE FF FF")),
         Tag::RawMessage,
         [](const Message&) {
         }},
        {"disk details", 240, extended(0x10, hex("AB CD")), Tag::ExtendedResponse,
         [](const Message& m) {
             // This reply has no status of its own, so response is 0, and data holds the body
             // without the four header bytes.
             auto& r = dynamic_cast<const ExtendedResponseMessage&>(m);
             EXPECT_EQ(r.command, ExtendedCommand::GetDiskDetails);
             EXPECT_EQ(r.response, 0);
             EXPECT_EQ(r.data, hex("AB CD"));
         }},
        {"firmware update", 240, extended(0x1B, hex("01")), Tag::ExtendedResponse,
         [](const Message& m) {
             // Here response is -4, and data keeps the header as well: 1B 00 01 00 followed by the
             // one body byte.
             auto& r = dynamic_cast<const ExtendedResponseMessage&>(m);
             EXPECT_EQ(r.response, -4);
             EXPECT_EQ(r.data, hex("1B 00 01 00 01"));
         }},
        {"unlisted extended command", 240, extended(0x22, hex("05")), Tag::RawMessage,
         [](const Message& m) {
             // An extended command without a class of its own is kept as received, with its
             // header, rather than refused.
             auto& r = dynamic_cast<const RawMessage&>(m);
             EXPECT_EQ(r.data, hex("22 00 01 00 05"));
             EXPECT_EQ(r.network.getNetID(), id(240));
         }},
        {"extended command above 0x41", 240, extended(0x42, {}), Tag::RawMessage,
         [](const Message&) {
         }},
        {"extended reply under 4 bytes", 240, hex("18 00 00"), Tag::RawMessage,
         [](const Message&) {
         }},
        {"supported features", 240, hex("18 00 00 00 01 00 14 00 05 00 08 00"),
         Tag::SupportedFeatures,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const SupportedFeaturesMessage&>(m).features.size(), 2u);
         }},
        {"gPTP status", 240, extended(0x19, Bytes(145, 0)), Tag::GPTPStatus,
         [](const Message& m) {
             EXPECT_FALSE(dynamic_cast<const GPTPStatus&>(m).shortReply);
         }},
        {"component versions", 240,
         extended(0x1A,
                  [] {
                      // The body starts with a two-byte count, followed by 16 bytes for each
                      // version, so one version needs 18 bytes.
                      Bytes b(2 + 16, 0);
                      b[0] = 1;
                      b[2] = 1;
                      return b;
                  }()),
         Tag::ComponentVersions,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const ComponentVersionsMessage&>(m).versions.size(), 1u);
         }},
        {"live-data status", 240,
         hex("35 00 14 00 01 00 00 00 00 00 00 00 07 00 00 00 01 00 00 00 04 00 00 00"),
         Tag::LiveData,
         [](const Message& m) {
             // The handle is the 07 at byte 12 and the status the last four bytes. The message
             // carries network 81, not the 240 that the packet came on.
             auto& s = dynamic_cast<const LiveDataStatusMessage&>(m);
             EXPECT_EQ(s.handle, 7u);
             EXPECT_EQ(s.status, LiveDataStatus::MaxSignalsReached);
             EXPECT_EQ(s.network.getVnetAgnosticNetid(), id(81));
         }},
        {"generic binary status", 240, extended(0x30, Bytes(12, 1)), Tag::GenericBinaryStatus,
         [](const Message&) {
         }},
        {"TC10 status", 240, extended(0x3F, hex("0A 0B")), Tag::TC10Status,
         [](const Message& m) {
             EXPECT_EQ(dynamic_cast<const TC10StatusMessage&>(m).statusByte5, 0x0B);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one decoder, so the value is set for each of them. Otherwise the row with
        // 10 would change the ones after it.
        decoder.timestampResolution = c.resolution;
        // Stops the test on a failure, since the lines below use result.
        ASSERT_TRUE(run(packet(c.netId, c.payload)));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->type, c.tag);
        // A packet that decodes must leave no event behind, not even a warning.
        EXPECT_TRUE(log.events.empty());
        c.check(*result);
    }
}

// events is the exact list in order, which may be empty for a codec that declines without a
// report.
struct FailCase {
    std::string name;
    unsigned netId;
    Bytes payload;
    std::vector<ReportLog::Entry> events;
};

TEST_F(DecoderTest, PacketsWithoutAMessageReportWhy) {
    // The two severities are part of the expectation: some networks report the same decoding
    // failure as an error, others as a warning.
    const ReportLog::Entry decodeE{Ev::PacketDecodingError, E};
    const ReportLog::Entry decodeW{Ev::PacketDecodingError, W};
    const FailCase cases[] = {
        {"CAN record of 23 bytes", 1, Bytes(23, 0), {decodeE}},
        {"FlexRay record of 23 bytes", 80, Bytes(23, 0), {decodeE}},
        {"Ethernet record too short", 93, Bytes(27, 0), {decodeE}},
        {"Ethernet frame longer than the packet",
         93,
         [] {
             // The header claims 100 bytes, but of the 128-byte record only 100 remain, so 72
             // belong to the frame.
             Bytes b = ethernetRecord(0, 100);
             b.resize(100);
             return b;
         }(),
         {decodeE}},
        {"empty I2C packet", 88, {}, {decodeE}},
        {"MOST network", 90, Bytes(24, 0), {{Ev::UnexpectedNetworkType, E}}},
        {"network of type Other", 5, Bytes(24, 0), {{Ev::UnexpectedNetworkType, E}}},
        {"NetID without a type", 300, hex("01 02"), {{Ev::UnexpectedNetworkType, E}}},
        {"Zentra error record", 0, canErrorRecord(), {decodeE}},
        {"Zentra Ethernet status with a bad speed",
         0,
         canRecord(0x162, 1, hex("01 07 01 5D 00 00")),
         {decodeE}},
        {"flash read of 513 bytes", 21, Bytes(513, 0), {decodeE}},
        {"flash read of 515 bytes", 21, Bytes(515, 0), {decodeE}},
        {"SD read of 515 bytes", 23, Bytes(515, 0), {decodeE}},
        {"reset status of 21 bytes", 54, Bytes(21, 0), {decodeE}},
        {"empty command reply", 11, {}, {decodeE}},
        {"serial number of 4 bytes", 11, hex("A1 01 02 03"), {decodeE}},
        {"main version of 2 bytes", 11, hex("A3 05"), {decodeE}},
        {"hardware information of 10 bytes", 11, hex("B7 0 0 0 0 0 0 0 0 0"), {decodeE}},
        {"empty application error", 52, {}, {{Ev::AppErrorParsingFailure, E}, decodeW}},
        {"application error of 11 bytes",
         52,
         Bytes(11, 0),
         {{Ev::AppErrorParsingFailure, E}, decodeW}},
        {"log data of odd length", 70, hex("48 00 69"), {decodeW}},
        {"logical disk of 13 bytes", 187, Bytes(13, 0), {decodeW}},
        {"Airtap reply of 3 bytes", 221, hex("01 02 03"), {decodeW}},
        {"empty PHY register reply", 239, {}, {{Ev::RequiredParameterNull, E}, decodeW}},
        {"K-Line record of 23 bytes", 9, Bytes(23, 0), {decodeE}},
        {"script status of 65 bytes", 224, Bytes(65, 0), {decodeW}},
        {"script status of 67 bytes", 224, Bytes(67, 0), {decodeW}},
        {"extended data shorter than its length",
         242,
         [] {
             // One byte fewer than the claimed 100. The claim lies below the 2048 cap, so nothing
             // shortens it and the packet is refused.
             Bytes b(16 + 99, 0);
             putLE(b, 0, 13, 4);
             putLE(b, 12, 100, 4);
             return b;
         }(),
         {decodeE}},
        {"gPTP body length beyond the reply",
         240,
         [] {
             // Raises the claimed body length to 145 while 20 bytes follow, so the header's number
             // can't be taken at face value.
             Bytes b = extended(0x19, Bytes(20, 0));
             putLE(b, 2, 145, 2);
             return b;
         }(),
         {decodeE}},
        {"live-data values beyond the reply",
         240,
         hex("35 00 00 00 01 00 00 00 03 00 00 00 07 00 00 00 02 00 00 00 "
             "00 00 00 00 00 00 00 00 00 00 00 00"),
         {{Ev::LiveDataDecoding, E}}},
        {"live-data status without its status",
         240,
         hex("35 00 00 00 01 00 00 00 00 00 00 00 07 00 00 00 01 00 00 00"),
         {{Ev::LiveDataDecoding, E}}},
        {"live-data reply of 15 bytes",
         240,
         Bytes{0x35, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {{Ev::RequiredParameterNull, E}}},
        {"protobuf reply whose header does not parse", 240, hex("41 00 03 00 05 FF FF"), {decodeE}},
        {"TC10 status too short: the codec declines silently", 240, extended(0x3F, hex("0A")), {}},
        {"wrapped packet under 3 bytes", 37, hex("18 00"), {decodeE}},
        {"wrapped packet for short id 5", 37, hex("01 00 05 AA"), {{Ev::UnexpectedNetworkType, E}}},
        {"empty settings reply", 60, {}, {decodeE}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(run(packet(c.netId, c.payload)));
        // Compares the whole list, so an additional event fails the row just as a missing one
        // does.
        EXPECT_EQ(log.events, c.events);
    }
}

// A settings reply is one response byte, nine header bytes and the block. If the block is one byte
// longer than its size field, that last byte is dropped; if the two agree, the block is kept
// whole. Responses 0 and 7 follow this rule. The reply with response 1 is passed on unparsed.
TEST_F(DecoderTest, SettingsReplies) {
    struct Case {
        std::string name;
        Bytes payload;
        bool decodes;
        uint8_t response;
        Bytes data;
    };
    // Builds the block that settingsReply puts after its header, with a size field of n - 1, which
    // is the case where the last byte gets dropped.
    auto block = [](size_t n) {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = static_cast<uint8_t>(i + 1);
        putLE(b, 8, n - 1, 2);
        return b;
    };
    Bytes full = block(40);
    // Overwrites the size field with 40 to match the reply that is not trimmed. The field is part
    // of the block and therefore part of the comparison.
    putLE(full, 8, 40, 2);
    Bytes trimmed = block(40);
    // Expects 39 bytes: the block of 40 with its size field of 39, less the last byte.
    trimmed.pop_back();
    const Case cases[] = {
        {"block one byte longer than its size field", settingsReply(0, 40, 39), true, 0, trimmed},
        {"block as long as its size field", settingsReply(0, 40, 40), true, 0, full},
        // The device applied its defaults; they are the block.
        {"defaults applied", settingsReply(7, 40, 39), true, 7, trimmed},
        {"defaults applied, untrimmed", settingsReply(7, 40, 40), true, 7, full},
        {"read failure keeps the whole reply", hex("01 02 03"), true, 1, hex("01 02 03")},
        {"header cut short", Bytes(9, 0), false, 0, {}},
        {"block too short for its size field", settingsReply(0, 9, 0), false, 0, {}},
        {"defaults applied, block too short", settingsReply(7, 5, 0), false, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(packet(60, c.payload)), c.decodes);
        // A refused reply must report exactly one error. The remaining checks need a message and
        // are skipped.
        if (!c.decodes) {
            EXPECT_EQ(log.events, (std::vector<ReportLog::Entry>{{Ev::PacketDecodingError, E}}));
            continue;
        }
        auto& s = as<ReadSettingsMessage>(result);
        EXPECT_EQ(s.type, Tag::ReadSettings);
        EXPECT_EQ(s.network.getNetID(), id(60));
        EXPECT_EQ(s.response, c.response);
        EXPECT_EQ(s.data, c.data);
    }
}

// NetID 37 carries another packet inside: a two-byte length, a one-byte network id and the
// payload. The inner packet goes through the decoder again and gives the message that it would
// have given on its own network.
TEST_F(DecoderTest, WrappedPacketsAreUnwrappedAndDecodedAgain) {
    // [inner length][short id][inner payload]
    Bytes wrapped = hex("18 00 01");
    // The record is 24 bytes long, which is the 18 00 at the front of the wrapper.
    const Bytes record = canRecord(0x55, 4, hex("AB"));
    wrapped.insert(wrapped.end(), record.begin(), record.end());
    wrapped.push_back(0x99); // beyond the inner length: cut off
    ASSERT_TRUE(run(packet(37, wrapped)));
    auto& frame = as<CANMessage>(result);
    EXPECT_EQ(frame.arbitrationId, 0x55u);
    // The frame is on network 1, the inner short id, and not on 37. The inner record's 4 ticks are
    // scaled as usual to 100 ns.
    EXPECT_EQ(frame.network.getNetID(), id(1));
    EXPECT_EQ(frame.timestamp, 100u);

    // An inner length beyond the payload is filled with zero bytes.
    ASSERT_TRUE(run(packet(37, hex("05 00 0B 42 07"))));
    // The inner length says 5 but two bytes follow, so three zeros are added: 42 07 00 00 00. The
    // first is the command, the other four are the data.
    auto& reply = as<Main51Message>(result);
    EXPECT_EQ(reply.command, Command::ClearScript);
    EXPECT_EQ(reply.data, hex("07 00 00 00"));
}

// One K-Line message over two packets: the first yields nothing and no event.
TEST_F(DecoderTest, KLineMessagesSpanPackets) {
    // All flags are clear, in particular the one that ends a message, so the decoder has to hold
    // on to the content.
    Bytes first(24, 0);
    first[4] = 0x06; // six content bytes: three header, three data
    for (size_t i = 0; i < 6; ++i)
        first[6 + i] = static_cast<uint8_t>(0x10 + i);
    Bytes last(24, 0);
    // The low bits still count the content bytes, two here, next to the end flag 0x20.
    last[4] = 0x20 | 0x02; // ends the message
    last[6] = 0x21;
    last[7] = 0x22;
    // The first packet has a time of 0, so the expected 100 ns (4 ticks times 25) must come from
    // the packet that ends the message.
    putLE(last, 16, 4, 8);
    // False without an event means that more is needed. A caller can tell this from a failure only
    // by the silent log.
    EXPECT_FALSE(run(packet(9, first)));
    EXPECT_TRUE(log.events.empty());
    ASSERT_TRUE(run(packet(9, last)));
    auto& k = as<ISO9141Message>(result);
    // The three header bytes 10 11 12 are left out of data, and the bytes of the second packet
    // follow directly on those of the first.
    EXPECT_EQ(k.data, hex("13 14 15 21 22"));
    EXPECT_EQ(k.network.getNetID(), id(9));
    EXPECT_EQ(k.timestamp, 100u);
}

TEST_F(DecoderTest, DiskDataTakesThePayloadOver) {
    auto p = packet(10, Bytes(4096, 0x3C));
    // Remembers where the bytes are before decoding, to tell a move from a copy afterwards.
    const uint8_t* bytes = p->data.data();
    ASSERT_TRUE(run(p));
    auto& disk = as<DiskDataMessage>(result);
    // The same address means that the buffer changed hands and 4096 bytes were not copied. As a
    // result the packet is empty afterwards, and a caller can't use its payload again.
    EXPECT_EQ(disk.data.data(), bytes);
    EXPECT_EQ(disk.data.size(), 4096u);
    EXPECT_TRUE(p->data.empty());
    EXPECT_EQ(disk.network.getNetID(), id(10));
}

// Every prefix of a well-formed packet is decoded or reported, never read past
// its end (the sanitizer catches that: each prefix is its own allocation).
TEST_F(DecoderTest, CutPacketsAreReportedNotOverread) {
    // The payload must decode when whole. Its prefixes may decode, fail with an event or, where
    // silentDecline is set, fail without one. A K-Line packet would not fit this check, since an
    // unfinished message gives neither a result nor an event.
    struct Case {
        unsigned netId;
        Bytes payload;
        bool silentDecline = false; // codecs that may decline without an event
    };
    Bytes gptp = extended(0x19, Bytes(145, 0x11));
    Bytes extData(16 + 64, 0);
    putLE(extData, 0, 13, 4);
    putLE(extData, 12, 64, 4);
    Bytes wrapped = hex("18 00 01");
    const Bytes record = canRecord(0x55, 4, hex("AB"));
    wrapped.insert(wrapped.end(), record.begin(), record.end());
    const Case cases[] = {
        {1, canRecord(1, 1, hex("1 2 3 4 5 6 7 8"))},
        {16, Bytes(24, 0x08)},
        {80,
         [] {
             Bytes b(40, 0);
             b[23] = 0x80;
             return b;
         }()},
        {93, ethernetRecord(1, 64)},
        {522, Bytes(40, 0)},
        {72, Bytes(40, 0)},
        {88, i2cRecord(54, 9)},
        {545, mdioRecord(76, 9)},
        {0, canRecord(0x162, 1, hex("01 02 01 5D 00 00"))},
        {11,
         [] {
             Bytes b = hex("A1 40 E2 01 00");
             b.resize(31);
             return b;
         }()},
        {11, hex("A3 01 02")},
        {11, hex("B7 00 0F 06 E7 07 02 01 00 03 05")},
        {21, Bytes(514, 0)},
        {23, Bytes(516, 0)},
        {37, wrapped},
        {52, Bytes(12, 0)},
        {54, Bytes(26, 0)},
        {60, settingsReply(0, 40, 39)},
        {60, settingsReply(7, 40, 39)},
        {187, Bytes(14, 0)},
        {224, Bytes(66, 0)},
        {242, extData},
        {240, extended(0, hex("1C 00 FE FF FF FF"))},
        {240, gptp},
        {240, extended(0x1A,
                       [] {
                           Bytes b(2 + 32, 0);
                           b[0] = 2;
                           return b;
                       }())},
        {240, hex("35 00 00 00 01 00 00 00 03 00 00 00 07 00 00 00 01 00 00 00 "
                  "00 00 00 00 00 00 00 00 00 00 00 00")},
        {240,
         extended(0x40,
                  [] {
                      Bytes b(2 + 16, 0);
                      b[0] = 2;
                      return b;
                  }()),
         true},
        {240, extended(0x2E, hex("03 00 00 00 09 01 02 03")), true},
        {240, extended(0x1D, Bytes(6, 1)), true},
        {240, extended(0x3C, Bytes(20, 1)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "NetID " << c.netId << ", " << c.payload.size() << " bytes");
        // Proves first that the uncut packet is valid, without which its prefixes would say
        // little.
        ASSERT_TRUE(run(packet(c.netId, c.payload)));
        // Starts with the empty packet and ends one byte short of the full one, so each field
        // border is cut once.
        for (size_t n = 0; n < c.payload.size(); ++n) {
            SCOPED_TRACE(::testing::Message() << "cut to " << n);
            const bool ok = run(packet(c.netId, Bytes(c.payload.begin(), c.payload.begin() + n)));
            // A shorter prefix can still be a valid packet of another form, such as a raw message,
            // so success is allowed here. What fails the test is a refusal that nobody hears
            // about.
            EXPECT_TRUE(ok || !log.events.empty() || c.silentDecline);
            // The return value and the pointer must agree for each cut: no message after false,
            // and none missing after true.
            EXPECT_EQ(ok, result != nullptr);
        }
    }
}

// Extended command 0x41: [length][ProtoHeader][length][command message].
Bytes protobufReply(common::v1::ProtoId protoId, const google::protobuf::MessageLite& body) {
    // The id in the header and the type of the body are independent arguments, so a caller can
    // pair an id with a body of another type.
    common::v1::ProtoHeader header;
    header.set_proto_id(protoId);
    Bytes payload;
    const std::string h = header.SerializeAsString();
    // Each part is preceded by its length as a varint, which is how the decoder finds where the
    // header ends and the command message begins.
    protoapi::writeVarint(payload, static_cast<uint32_t>(h.size()));
    payload.insert(payload.end(), h.begin(), h.end());
    const std::string b = body.SerializeAsString();
    protoapi::writeVarint(payload, static_cast<uint32_t>(b.size()));
    payload.insert(payload.end(), b.begin(), b.end());
    // The outer reply header adds the command 0x41 and the length of both parts together.
    return extended(0x41, payload);
}

// The proto id in the header chooses the message. The same body is sent under three ids and gives
// a ClientIdMessage, a network mutex message and a refusal with one error.
TEST_F(DecoderTest, ProtobufRepliesByProtoId) {
    commands::generic::v1::ClientId id;
    // Any value that needs more than two bytes would do; it shows that the number comes through
    // whole.
    id.set_client_id(0x12345);
    ASSERT_TRUE(run(packet(240, protobufReply(common::v1::PROTO_ID_GET_CLIENT_ID, id))));
    EXPECT_EQ(as<ClientIdMessage>(result).clientId, 0x12345u);
    EXPECT_TRUE(log.events.empty());

    ASSERT_TRUE(run(packet(240, protobufReply(common::v1::PROTO_ID_NETWORK_MUTEX, id))));
    EXPECT_EQ(result->type, Tag::NetworkMutex);

    EXPECT_FALSE(run(packet(240, protobufReply(common::v1::PROTO_ID_CPU_ID, id))));
    EXPECT_EQ(log.events, (std::vector<ReportLog::Entry>{{Ev::PacketDecodingError, E}}));
}

// Any frame record the device may send: every bit drawn, the error-state flag
// left clear, and room for a long FD frame's bytes after offset 28.
Bytes anyFrameRecord(uint32_t seed) {
    // Eight data bytes sit at offset 6 and the other 56 of a 64-byte frame at offset 28, so the
    // longest length that the random bits can ask for is covered.
    Bytes b(28 + 56);
    // The same seed always gives the same record. Adding 1 keeps seed 0 from a zero state, which
    // the shifts and xors below would never leave.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    // With this bit set the record would decode to a CANErrorMessage, and the checks for a
    // CANMessage would fail.
    b[5] &= 0xFE;
    return b;
}

// `m` is what the record decodes to on its own: the frame of a fresh message,
// on the packet's network, its time in nanoseconds.
void expectDecodedFrom(const std::shared_ptr<Message>& m, const Bytes& record, NetID net) {
    // Decodes the record a second time without the fixture's decoder, so the reference message
    // can't hold anything from earlier packets.
    auto fresh = std::dynamic_pointer_cast<CANMessage>(HardwareCANPacket::DecodeToMessage(record));
    // Ends only this helper on failure, not the calling test, which therefore asks HasFailure
    // itself.
    ASSERT_TRUE(fresh);
    const auto& got = as<CANMessage>(m);
    EXPECT_EQ(got.network.getNetID(), net);
    // The direct decode gives plain ticks, whereas the decoder has multiplied them by its 25 ns.
    EXPECT_EQ(got.timestamp, fresh->timestamp * 25);
    EXPECT_EQ(got.data, fresh->data);
    EXPECT_EQ(got.arbitrationId, fresh->arbitrationId);
    EXPECT_EQ(got.dlc, fresh->dlc);
    EXPECT_EQ(got.description, fresh->description);
    // Gathers the flags so that one comparison covers them. A flag left set by an earlier frame
    // would show here.
    const auto flags = [](const CANMessage& c) {
        return std::vector<bool>{
            c.isRemote, c.isExtended, c.isCanFd,  c.bitRateSwitch, c.errorStateIndicator,
            c.txFault1, c.txFault2,   c.txFault3, c.transmitted,   c.error};
    };
    EXPECT_EQ(flags(got), flags(*fresh));
}

// Frames are reused once let go: a reused one carries nothing of the frame
// before, and one still held is never overwritten, however many follow it.
TEST_F(DecoderTest, ReusedFramesCarryOnlyTheirOwnRecord) {
    // With 0 nothing is held and each frame can be reused, with 1 nothing can, and with 3 held and
    // free frames alternate. The last mix would reveal a held frame that is taken by mistake.
    for (uint32_t keepEvery : {0u, 1u, 3u}) {
        SCOPED_TRACE(keepEvery);
        // Keeps the record beside the message, so the message can be checked against its own bytes
        // after later frames have been decoded.
        struct Kept {
            std::shared_ptr<Message> message;
            Bytes record;
            NetID net;
        };
        std::vector<Kept> kept;
        for (uint32_t i = 0; i < 6000; ++i) {
            // Changing the network with each frame makes a network left over from the previous one
            // visible.
            const NetID net = i % 2 ? NetID::DWCAN_01 : NetID::DWCAN_02;
            const Bytes record = anyFrameRecord(i);
            ASSERT_TRUE(run(packet(static_cast<unsigned>(net), record)));
            expectDecodedFrom(result, record, net);
            // The test for 0 comes first and guards the remainder, which would otherwise divide by
            // zero.
            if (keepEvery != 0 && i % keepEvery == 0)
                kept.push_back({result, record, net});
            // One fault would likely repeat for thousands of frames, so the first one ends the
            // test.
            if (HasFailure())
                return;
        }
        // Runs after the last of the 6000 frames: a held message that had been overwritten in the
        // meantime no longer matches its record.
        for (const auto& k : kept)
            expectDecodedFrom(k.message, k.record, k.net);
    }
}

// A record that sets every member its kind has, then one that sets few: the
// message reused for the second carries nothing of the first.
TEST_F(DecoderTest, AReusedMessageOfEveryKindCarriesOnlyItsOwnRecord) {
    // Takes the record by value and returns the changed copy, so one base record can serve several
    // rows. The positions are not checked and must lie within it.
    const auto set = [](Bytes b, std::initializer_list<std::pair<size_t, uint8_t>> bytes) {
        for (const auto& [at, value] : bytes)
            b[at] = value;
        return b;
    };
    // Extended, FD with 64 bytes, every flag.
    const Bytes fullCan =
        set(anyFrameRecord(7), {{0, 0xFD}, {1, 0xE0}, {3, 0xF0}, {4, 0x0F}, {23, 0x80}});
    Bytes fullFlexRay(36, 0xFF);
    fullFlexRay = set(fullFlexRay,
                      {{2, 0x08}, {6, 0x10}, {7, 0xE7}, {8, 0x10}, {23, 0x80}, {26, 12}, {27, 0}});
    Bytes fullI2C =
        set(i2cRecord(54, ~0ull),
            {{0, 0xFF}, {1, 0xFF}, {2, 0x07}, {4, 0xFF}, {14, 0xFF}, {15, 0xFF}, {26, 12}});
    // The length 12 set above and the 28 header bytes give these 40. The resize happens
    // afterwards, so the ten added bytes hold 0xEE.
    fullI2C.resize(40, 0xEE);
    // The packet full sets as much as its kind allows and bare as little. What the second message
    // still has from the first can only come from reuse.
    struct Case {
        const char* name;
        unsigned netId;
        Bytes full, bare;
    };
    const Case cases[] = {
        {"CAN", 1, fullCan, canRecord(0x10, 5)},
        {"CAN error", 1, set(canErrorRecord(), {{0, 0xFF}, {1, 0xFF}, {6, 0xFF}, {7, 9}, {8, 7}}),
         canErrorRecord()},
        {"Ethernet", 93,
         set(ethernetRecord(9, 104),
             {{0, 0x0F}, {1, 0xB0}, {3, 0xF0}, {4, 0x03}, {6, 1}, {7, 2}, {14, 5}}),
         ethernetRecord(1, 60)},
        {"LIN", 16, Bytes(24, 0xFF), set(Bytes(24, 0), {{4, 1}})},
        {"FlexRay", 85, fullFlexRay, set(Bytes(24, 0), {{8, 0xFF}, {9, 0xFF}, {23, 0x80}})},
        {"I2C", 88, fullI2C, i2cRecord(54, 1)},
        {"A2B", 522, Bytes(80, 0xFF), Bytes(29, 0)},
        {"SPI", 72, Bytes(73, 0xFF), Bytes(33, 0)},
        {"MDIO", 545, set(Bytes(28, 0xFF), {{24, 76}, {26, 0}, {27, 0}}), mdioRecord(76, 1)},
        {"the device's own CAN", 0, fullCan, canRecord(0x10, 5)},
        {"disk data", 10, Bytes(600, 0x77), Bytes(3, 0x11)},
        {"K-Line", 9, set(Bytes(24, 0xFF), {{4, 0xEC}}), set(Bytes(24, 0), {{4, 0x23}})},
        // Records past what a message keeps between records.
        {"jumbo Ethernet", 93,
         set(ethernetRecord(9, 9000),
             {{0, 0x0F}, {1, 0xB0}, {3, 0xF0}, {4, 0x03}, {6, 1}, {7, 2}, {14, 5}}),
         ethernetRecord(1, 60)},
        {"A2B of 4,000 bytes", 522, Bytes(4000, 0xFF), Bytes(29, 0)},
        {"SPI of 20,000 bytes", 72, Bytes(20000, 0xFF), Bytes(33, 0)},
        {"disk data of 65,024 bytes", 10, Bytes(65024, 0x77), Bytes(3, 0x11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(packet(c.netId, c.full)));
        // Kept for its address alone. It must not be followed, since run() lets go of the message
        // before decoding the next packet.
        const Message* first = result.get();
        ASSERT_TRUE(run(packet(c.netId, c.bare)));
        EXPECT_EQ(result.get(), first); // the same message, reused
        // Decodes bare a second time, apart from the fixture's decoder, to get a message without a
        // past. The reused one has to equal it in what SameMessage compares.
        const auto fresh = pd_testing::FreshDecode(*packet(c.netId, c.bare));
        ASSERT_TRUE(fresh);
        EXPECT_TRUE(pd_testing::SameMessage(*result, *fresh));
    }
}

// Nine bytes go in and eight count: EF is the lowest and 01 the highest. The FF after them must
// not show in the result. The function gets only a pointer, so a caller has to provide eight
// readable bytes.
TEST(DecoderStatics, LittleEndianU64) {
    const Bytes b = hex("EF CD AB 89 67 45 23 01 FF");
    EXPECT_EQ(Decoder::GetUInt64FromLEBytes(b.data()), 0x0123456789ABCDEFull);
}

} // namespace
} // namespace qorzen
