/*
 * Feeds hand-built replies to the decoders for versions, hardware info, logical disk, script
 * status, supported features and component versions, and compares the decoded members with the
 * bytes put in. Distinct byte values show which offset and byte order a member comes from. The
 * decoders differ in how they treat a bad reply: some return null, while the secondary version,
 * feature and component decoders still return a message, only with an empty list. Callers of those
 * must look at the contents, not at the pointer.
 */
#include "qorzen/message/codec/component_version_packet.h"
#include "qorzen/message/codec/hardware_info_packet.h"
#include "qorzen/message/codec/hardware_version_packet.h"
#include "qorzen/message/codec/logical_disk_info_packet.h"
#include "qorzen/message/codec/script_status.h"
#include "qorzen/message/codec/supported_features_packet.h"
#include "tests/support/wire_bytes.h"

#include <gtest/gtest.h>

namespace qorzen {
namespace {

using pd_testing::hex;
using pd_testing::putLE;
using Bytes = std::vector<uint8_t>;
using Versions = std::vector<std::optional<DeviceAppVersion>>;

TEST(VersionReplies, MainAndSecondary) {
    auto main = HardwareVersionPacket::DecodeMainToMessage(hex("A3 05 02"));
    ASSERT_TRUE(main);
    EXPECT_EQ(main->type, Message::Type::DeviceVersion);
    EXPECT_FALSE(main->secondary);
    EXPECT_EQ(main->versions, (Versions{DeviceAppVersion{5, 2}}));
    EXPECT_FALSE(HardwareVersionPacket::DecodeMainToMessage(hex("A3 05")));

    struct Case {
        Bytes reply;
        Versions versions;
    };
    // After the leading A9 come groups of three bytes: a presence byte, then major and minor. 01
    // 03 04 gives 3.4, 00 00 00 keeps its place as an empty optional, and 01 07 01 gives 7.1. One
    // or two bytes left over form no group and are ignored.
    const Versions three{DeviceAppVersion{3, 4}, std::nullopt, DeviceAppVersion{7, 1}};
    const Case cases[] = {
        {hex("A9 01 03 04 00 00 00 01 07 01"), three},
        {hex("A9 01 03 04 00 00 00 01 07 01 05"), three},
        {hex("A9 01 03 04 00 00 00 01 07 01 05 06"), three},
        {hex("A9"), {}},
        {hex("A9 01 02"), {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.size());
        auto m = HardwareVersionPacket::DecodeSecondaryToMessage(c.reply);
        // Even an empty reply gives a message, unlike the main version, where a missing byte gives
        // null.
        ASSERT_TRUE(m);
        EXPECT_TRUE(m->secondary);
        EXPECT_EQ(m->versions, c.versions);
    }
}

TEST(HardwareInfoReply, Layout) {
    // The year is little-endian: E7 07 is 0x07E7, or 2023. The zeros at offsets 1 and 8 are
    // skipped by the members checked below.
    auto m = HardwareInfoPacket::DecodeToMessage(hex("B7 00 0F 06 E7 07 02 01 00 03 05"));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->type, Message::Type::HardwareInfo);
    EXPECT_EQ(m->manufactureDate.day, 15);
    EXPECT_EQ(m->manufactureDate.month, 6);
    EXPECT_EQ(m->manufactureDate.year, 2023);
    EXPECT_EQ(m->hardwareRevision.major, 2);
    EXPECT_EQ(m->hardwareRevision.minor, 1);
    EXPECT_EQ(m->bootloaderVersion.major, 3);
    EXPECT_EQ(m->bootloaderVersion.minor, 5);
    // The same reply without its last byte, the bootloader's minor version, is refused as a whole.
    EXPECT_FALSE(HardwareInfoPacket::DecodeToMessage(hex("B7 00 0F 06 E7 07 02 01 00 03")));
}

TEST(LogicalDiskReply, Layout) {
    Bytes b(14, 0);
    putLE(b, 0, 1, 2);
    putLE(b, 2, 1048576, 4);
    putLE(b, 6, 0xDEADBEEF, 4);
    putLE(b, 10, 512, 4);
    auto m = LogicalDiskInfoPacket::DecodeToMessage(b);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->connected);
    EXPECT_EQ(m->recordWord6, 0xDEADBEEFu);
    // The size is the product of the words at offsets 2 and 10: 1048576 x 512 = 2^29 bytes, which
    // is 512 shifted left by 20.
    EXPECT_EQ(m->getDiskSize(), 512ull << 20);
    putLE(b, 0, 0x0100, 2); // either byte marks the disk connected
    EXPECT_TRUE(LogicalDiskInfoPacket::DecodeToMessage(b)->connected);
    putLE(b, 0, 0, 2);
    EXPECT_FALSE(LogicalDiskInfoPacket::DecodeToMessage(b)->connected);
    // Filled with ones rather than zeros, but one byte short of the 14 needed, so null comes from
    // the length.
    EXPECT_FALSE(LogicalDiskInfoPacket::DecodeToMessage(Bytes(13, 1)));
}

TEST(ScriptStatusReply, Layout) {
    // Each byte holds its own offset, so an expected value names the bytes it was read from:
    // 0x07060504 is offsets 4 to 7 in little-endian order. Only bytes 0 and 1 are then replaced,
    // for the flags.
    Bytes b(66);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i);
    b[0] = 0x04;
    b[1] = 0x80;
    auto m = ScriptStatus::DecodeToMessage(b);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->isRuneletRunning);
    EXPECT_TRUE(m->byte1Bit7);
    EXPECT_EQ(m->recordWord4, 0x07060504u);
    EXPECT_EQ(m->recordWord28, 0x1F1E1D1Cu);
    // Not a plain little-endian 64-bit value: the word at offset 32 is the upper half and the word
    // at 36 the lower, each little-endian in itself.
    EXPECT_EQ(m->recordLong32, 0x2322'2120'2726'2524ull);
    EXPECT_EQ(m->recordHalf44, 0x2D2C);
    EXPECT_EQ(m->recordHalf48, 0x3130);
    EXPECT_EQ(m->recordByte58, 58);
    EXPECT_EQ(m->recordByte59, 59);
    EXPECT_EQ(m->recordHalf62, 0x3F3E);
    // 0xFB and 0x7F are the complements of 0x04 and 0x80. With every other bit set, both flags
    // must still be false, so each depends on its one bit.
    b[0] = 0xFB;
    b[1] = 0x7F;
    m = ScriptStatus::DecodeToMessage(b);
    EXPECT_FALSE(m->isRuneletRunning);
    EXPECT_FALSE(m->byte1Bit7);
    // The length must be exactly 66; one byte fewer or more is refused.
    EXPECT_FALSE(ScriptStatus::DecodeToMessage(Bytes(65, 0)));
    EXPECT_FALSE(ScriptStatus::DecodeToMessage(Bytes(67, 0)));
}

TEST(SupportedFeaturesReply, OnlyKnownBitsOfAWellFormedReply) {
    using F = std::set<SupportedFeature>;
    auto f = [](unsigned i) {
        return static_cast<SupportedFeature>(i);
    };
    struct Case {
        const char* name;
        Bytes reply;
        F features;
    };
    // The version is at offset 4, the bit count N at offset 6 and the bits start at offset 8. In
    // the first case 05 00 08 00 is 0x00080005, with bits 0, 2 and 19 set; N = 20 admits all
    // three, but the known codes end at 18, so bit 19 is dropped.
    const Case cases[] = {
        {"N = 20, bit 19 beyond the known codes",
         hex("18 00 00 00 01 00 14 00 05 00 08 00"),
         {f(0), f(2)}},
        {"all known bits", hex("18 00 00 00 01 00 13 00 FF FF FF FF"),
         [&] {
             F s;
             for (unsigned i = 0; i < 19; ++i)
                 s.insert(f(i));
             return s;
         }()},
        {"N limits the bits read", hex("18 00 00 00 01 00 02 00 07 00 00 00"), {f(0), f(1)}},
        {"N = 40 with a second word",
         hex("18 00 00 00 01 00 28 00 01 00 00 00 FF FF FF FF"),
         {f(0)}},
        {"version 2", hex("18 00 00 00 02 00 14 00 05 00 00 00"), {}},
        {"N = 40 in 10 bytes", hex("18 00 00 00 01 00 28 00 01 00"), {}},
        {"N = 0", hex("18 00 00 00 01 00 00 00"), {}},
        {"7 bytes", hex("18 00 00 00 01 00 14"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = SupportedFeaturesPacket::DecodeToMessage(c.reply);
        // Malformed replies also give a message, with an empty feature set.
        ASSERT_TRUE(m);
        EXPECT_EQ(m->type, Message::Type::SupportedFeatures);
        EXPECT_EQ(m->features, c.features);
    }
}

TEST(ComponentVersionsReply, EntriesOnlyWhenAllFit) {
    // Builds a 6-byte header and 16 bytes per entry. `count` is written independently of
    // `entries`, so the announced and the carried number can disagree.
    auto reply = [](uint16_t count, size_t entries) {
        Bytes b(6 + 16 * entries, 0);
        putLE(b, 0, 0x1A, 2);
        putLE(b, 4, count, 2);
        for (size_t k = 0; k < entries; ++k) {
            const size_t at = 6 + 16 * k;
            b[at] = k == 0 ? 1 : 0;
            b[at + 1] = 0x11;
            b[at + 2] = 0x22;
            b[at + 3] = 0x33;
            // Identifiers count up from 0xA0, so a swapped or repeated entry would show.
            putLE(b, at + 4, 0xA0 + k, 4);
            putLE(b, at + 8, 0x01020304, 4);
            putLE(b, at + 12, 0xCAFE, 4);
        }
        return b;
    };
    auto two = ComponentVersionPacket::DecodeToMessage(reply(2, 2));
    ASSERT_EQ(two->versions.size(), 2u);
    const ComponentVersion& v = two->versions[0];
    EXPECT_TRUE(v.valid);
    EXPECT_EQ(v.recordByte1, 0x11);
    EXPECT_EQ(v.recordByte2, 0x22);
    EXPECT_EQ(v.identifier, 0xA0u);
    EXPECT_EQ(v.dotVersion, 0x01020304u);
    EXPECT_EQ(v.recordWord12, 0xCAFEu);
    EXPECT_FALSE(two->versions[1].valid);
    EXPECT_EQ(two->versions[1].identifier, 0xA1u);

    Bytes cut = reply(2, 2);
    // 30 of 38 bytes hold the first entry whole (offsets 6 to 21) but only 8 bytes of the second.
    // The result is no entries at all, not one.
    cut.resize(30);
    EXPECT_TRUE(ComponentVersionPacket::DecodeToMessage(cut)->versions.empty());
    // The announced count decides: a second entry beyond it is ignored.
    EXPECT_EQ(ComponentVersionPacket::DecodeToMessage(reply(1, 2))->versions.size(), 1u);
    EXPECT_TRUE(ComponentVersionPacket::DecodeToMessage(reply(0, 1))->versions.empty());
    EXPECT_TRUE(ComponentVersionPacket::DecodeToMessage(hex("1A 00 00 00 01"))->versions.empty());
}

} // namespace
} // namespace qorzen
