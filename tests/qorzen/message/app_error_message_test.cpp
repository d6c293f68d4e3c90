/*
 * Checks how a 12-byte error report is decoded and how its code and network become text. The
 * report helper builds a well-formed report and insists that decoding raises no event, so the
 * tests that use it deal with content alone. Short input is tested apart from it, because there
 * the decoder must return null and raise one event.
 */
#include "qorzen/message/app_error_message.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

namespace qorzen {
namespace {

using pd_testing::putLE;
using pd_testing::ReportLog;

// Both numbers go in little-endian, and bytes 4 to 11 each hold their own index so that a shifted
// copy would show. The cast is unchecked and relies on the decoder returning this message type; a
// null result stays null.
std::shared_ptr<AppErrorMessage> report(uint16_t type, uint16_t network) {
    std::vector<uint8_t> b(12, 0);
    putLE(b, 0, type, 2);
    putLE(b, 2, network, 2);
    for (size_t i = 4; i < 12; ++i)
        b[i] = static_cast<uint8_t>(i);
    ReportLog log;
    auto msg = AppErrorMessage::DecodeToMessage(b, log.function());
    EXPECT_TRUE(log.events.empty());
    return std::static_pointer_cast<AppErrorMessage>(msg);
}

TEST(AppErrorMessage, DecodesTheReport) {
    auto m = report(0x0102, 0x0304);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::AppError);
    EXPECT_EQ(m->errorType, 0x0102);
    EXPECT_EQ(m->errorNetworkId, 0x0304);
    EXPECT_EQ(m->trailingBytes, (std::array<uint8_t, 8>{4, 5, 6, 7, 8, 9, 10, 11}));
    // The message belongs to the fixed error network. The network named in the report, 0x0304
    // here, is kept separately in errorNetworkId.
    EXPECT_EQ(m->network.getNetID(), Network::NetID::AppError);
    EXPECT_EQ(m->network.getType(), Network::Type::Internal);
    EXPECT_TRUE(m->data.empty());
    EXPECT_EQ(m->timestamp, 0u);
}

TEST(AppErrorMessage, ShortReportsAreRefusedWithTheirEvent) {
    // 11 is the largest length that is still too short; the report needs all 12 bytes.
    for (size_t n : {0, 1, 4, 11}) {
        SCOPED_TRACE(n);
        ReportLog log;
        const std::vector<uint8_t> b(n, 0x0B);
        EXPECT_FALSE(AppErrorMessage::DecodeToMessage(b, log.function()));
        EXPECT_EQ(log.events,
                  (std::vector<ReportLog::Entry>{
                      {APIEvent::Type::AppErrorParsingFailure, APIEvent::Severity::Error}}));
    }
}

TEST(AppErrorMessage, TextsAndTypes) {
    struct Case {
        uint16_t type;
        uint16_t network;
        const char* text;
        // Codes above 255 become 255 and are not cut to their low byte: 300 is 0x012C, which would
        // otherwise give 44. The text follows the original code, so 300 reads "Unknown error"
        // although 255 itself reads "No error".
        uint8_t appType;
    };
    const Case cases[] = {
        {11, 42, "DW CAN 02: Network not enabled", 11},
        {11, 118, "DW CAN 02: Network not enabled", 11}, // first virtual network's copy
        {11, 218, "DW CAN 02: Network not enabled", 11},
        {11, 4650, "DW CAN 02: Network not enabled", 11}, // 0x1200 + 42
        {11, 8746, "DW CAN 02: Network not enabled", 11}, // 0x2200 + 42
        {0, 43, "Invalid Network: RX message buffer full", 0},
        {0, 100, "Zentra: RX message buffer full", 0},
        {3, 1, "Received bad packet from DSP IC", 3},
        {13, 1, "Loaded default settings", 13},
        {32, 1, "Watchdog event occured", 32},
        {39, 532, "WBMS 01: Connected to managers in a invalid state", 39},
        {43, 1, "Device rebooted to recover from an unexpected error condition", 43},
        {44, 1, "Unknown error", 44},
        {48, 93, "Ethernet 01: Attempted Ethernet transmit without link", 48},
        {49, 1, "Unknown error", 49},
        {253, 1, "Unknown error", 253},
        {254, 1, "Device error buffer overflow", 254},
        {255, 1, "No error", 255},
        {300, 1, "Unknown error", 255},
        {0xFFFF, 1, "Unknown error", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto m = report(c.type, c.network);
        EXPECT_EQ(m->getAppErrorString(), c.text);
        EXPECT_EQ(static_cast<uint8_t>(m->getAppErrorType()), c.appType);
    }
    // Code 14 is a sentence of its own, without a network.
    auto m = report(14, 42);
    EXPECT_EQ(m->getAppErrorString().find("DW CAN"), std::string::npos);
    EXPECT_NE(m->getAppErrorString(), "Unknown error");
}

} // namespace
} // namespace qorzen
