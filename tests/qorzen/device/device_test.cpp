#include "qorzen/device/device.h"
#include "qorzen/event/event_manager.h"
#include "sim/named_device.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

using qorzen::Device;
using qorzen::zendevice_t;

TEST(DeviceSerial, NumberToText) {
    struct Case {
        uint32_t number;
        const char* text;
    } cases[] = {
        {0, "0"},
        {1, "1"},
        {999999, "999999"},
        {1000000, "1000000"},    // seven characters
        {16796159, "16796159"},  // eight: the last decimal serial
        {16796160, "0A0000"},    // the first base-36 serial
        {60466176, "100000"},    // 36^5
        {604661760, "A00000"},   // 10 * 36^5
        {2176782335u, "ZZZZZZ"}, // 36^6 - 1
        {2176782336u, "0"},
        {0xFFFFFFFFu, "0"},
        {1234567890u, "KF12OI"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Device::SerialNumToString(c.number), c.text) << c.number;
}

TEST(DeviceSerial, RecordCopiesAreBoundedAndReadsStayInsideTheRecord) {
    struct Case {
        const char* text;
        const char* kept;
    } cases[] = {
        {"", ""},
        {"VP1234", "VP1234"},
        {"1000000", "100000"},
        {"16796159", "167961"},
    };
    for (const auto& c : cases) {
        zendevice_t record;
        std::memset(record.serial, 'x', sizeof(record.serial));
        record.setSerial(c.text);
        EXPECT_EQ(record.getSerial(), c.kept);
        EXPECT_EQ(record.serial[6], '\0');
    }
    // A record filled to the brim is read without running past it.
    zendevice_t full;
    std::memcpy(full.serial, "ABCDEFG", 7);
    EXPECT_EQ(full.getSerial(), "ABCDEFG");

    static_assert(sizeof(zendevice_t) == 8 + 4 + 4 + 7);
}

TEST(Device, DescribeAndEventsNameTheWholeSerial) {
    zendevice_t record;
    record.setSerial("VL0300");
    auto fromRecord = std::make_shared<pd_testing::NamedDevice>("VEL-Lark 2", record);
    EXPECT_EQ(fromRecord->getSerial(), "VL0300");
    EXPECT_EQ(fromRecord->describe(), "VEL-Lark 2 VL0300");
    EXPECT_EQ(fromRecord->getRecord().device, fromRecord.get());

    auto longer = pd_testing::NamedDevice::Make("Tollbus 3", "1000000");
    EXPECT_EQ(longer->describe(), "Tollbus 3 1000000");
    EXPECT_EQ(longer->getRecord().getSerial(), "100000");

    auto& mgr = qorzen::EventManager::GetInstance();
    mgr.ResetInstance();
    auto report = longer->makeEventHandler();
    report(qorzen::APIEvent::Type::DeviceDisconnected, qorzen::APIEvent::Severity::Warning);
    longer.reset(); // the handler does not keep the device alive
    report(qorzen::APIEvent::Type::DeviceDisconnected, qorzen::APIEvent::Severity::Warning);

    std::vector<qorzen::APIEvent> events;
    mgr.get(events);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].getSerial(), "1000000");
    EXPECT_TRUE(events[1].getSerial().empty());
    EXPECT_EQ(events[1].describe(), "API Warning: The device was disconnected.");
    mgr.ResetInstance();
}

TEST(DeviceSerial, TextToNumber) {
    struct Case {
        const char* text;
        uint32_t number;
        bool numeric;
    } cases[] = {
        {"123456", 123456, true},
        {"ABCDEF", 623714775, false},
        {"abcdef", 623714775, false},                     // lowercase counts as uppercase
        {"AB-DEF", 623714775 - 12 * 36 * 36 * 36, false}, // '-' counts as 0
        {"ABCDE", 0, false},
        {"", 0, false},
        {"12ABCD", 12, true}, // two leading digits make it decimal
        {"1", 1, true},
        {"A", 0, false},
        {"1A2345", 1 * 60466176u + 10 * 1679616u + 2 * 46656u + 3 * 1296u + 4 * 36u + 5, false},
        {"99999999999", 0, true}, // outside the int range
        {"2147483647", 2147483647u, true},
        {"0A0000", 16796160, false},
        // The decimal rule wins over base 36: the two leading digits make
        // "001ZZZ" the number 1, not the base-36 value an older example gave.
        {"001ZZZ", 1, true},
        {"ZZZZZZ", 2176782335u, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Device::SerialStringIsNumeric(c.text), c.numeric) << c.text;
        EXPECT_EQ(Device::SerialStringToNum(c.text), c.number) << c.text;
    }
    // Base-36 serials survive the round trip unless their text begins with
    // two digits, which reads as decimal: 36^5 prints as "100000".
    for (uint32_t n : {16796160u, 604661760u, 1234567890u, 2176782335u})
        EXPECT_EQ(Device::SerialStringToNum(Device::SerialNumToString(n)), n) << n;
    EXPECT_EQ(Device::SerialStringToNum(Device::SerialNumToString(60466176u)), 100000u);
}
