// The device form of the disk layout record, both ways.

#include "qorzen/base/disk_details.h"

#include <gtest/gtest.h>
#include <vector>

namespace qorzen {
namespace {

// Collects the types of reported events and drops their severity. The function from fn() holds a
// pointer to this object, so the object must outlive it and stay where it is.
struct Raised {
    std::vector<APIEvent::Type> events;
    ReportFunction fn() {
        return [this](APIEvent::Type type, APIEvent::Severity) {
            events.push_back(type);
        };
    }
};

// The two disks have opposite values in all three flags, and the first sector count has distinct
// low bytes, so a swapped flag or a wrong byte order shows.
DiskDetails TwoDisks() {
    DiskDetails details;
    details.layout = 0x03;
    details.fullFormat = true;
    details.disks = {{true, false, true, 0x0000'0001'0203'0405, 512},
                     {false, true, false, 7, 4096}};
    return details;
}

TEST(DiskDetailsForm, EncodesEveryFieldInPlace) {
    const auto bytes = DiskDetails::Encode(TwoDisks());
    // A 16-byte head and twelve disk slots of 14 bytes each make 184, however many disks are in
    // use.
    ASSERT_EQ(bytes.size(), 184u);
    std::vector<uint8_t> expected(184, 0);
    expected[0] = 0x03;
    expected[1] = 1;
    expected[2] = 0x01; // disk 0 enabled, disk 1 not
    expected[14] = 1;
    // A slot has two flag bytes (bit 0 present, bit 1 initialized), eight for the sectors and four
    // for the sector size, all little-endian: 512 is 00 02 00 00. The enabled flag is not here but
    // in the head.
    const std::vector<uint8_t> disk0 = {0x01, 0x00, 0x05, 0x04, 0x03, 0x02, 0x01,
                                        0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
    const std::vector<uint8_t> disk1 = {0x02, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x10, 0, 0};
    std::copy(disk0.begin(), disk0.end(), expected.begin() + 16);
    std::copy(disk1.begin(), disk1.end(), expected.begin() + 30);
    EXPECT_EQ(bytes, expected);
}

TEST(DiskDetailsForm, DecodesWhatWasEncoded) {
    Raised raised;
    const auto decoded = DiskDetails::Decode(DiskDetails::Encode(TwoDisks()), 2, raised.fn());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->layout, 0x03);
    EXPECT_TRUE(decoded->fullFormat);
    ASSERT_EQ(decoded->disks.size(), 2u);
    const auto& first = decoded->disks[0];
    EXPECT_TRUE(first.present && !first.initialized && first.enabled);
    EXPECT_EQ(first.sectors, 0x0000'0001'0203'0405u);
    EXPECT_EQ(first.bytesPerSector, 512u);
    const auto& second = decoded->disks[1];
    EXPECT_TRUE(!second.present && second.initialized && !second.enabled);
    EXPECT_EQ(second.sectors, 7u);
    EXPECT_EQ(second.bytesPerSector, 4096u);
    EXPECT_TRUE(raised.events.empty());
}

TEST(DiskDetailsForm, StaysInsideItsBytes) {
    Raised raised;
    // Fewer than 184 bytes: nothing decoded.
    EXPECT_FALSE(DiskDetails::Decode(std::vector<uint8_t>(183, 0), 1, raised.fn()));
    EXPECT_EQ(raised.events, std::vector{APIEvent::Type::BufferInsufficient});

    // Asked for more disks than the form holds: its twelve.
    DiskDetails many;
    // Encoding keeps indexes 0 to 11 and drops the other two, so the size does not grow.
    many.disks.resize(14);
    many.disks[11].sectors = 11;
    many.disks[12].sectors = 12;
    const auto bytes = DiskDetails::Encode(many);
    EXPECT_EQ(bytes.size(), 184u);
    const auto decoded = DiskDetails::Decode(bytes, 40, raised.fn());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->disks.size(), 12u);
    EXPECT_EQ(decoded->disks[11].sectors, 11u);

    // Only bit 0 of the full-format word counts; byte 1 is not read.
    std::vector<uint8_t> odd(184, 0);
    odd[1] = 0x7F;
    // 0xFE sets all bits but bit 0, so the format must read as not full.
    odd[14] = 0xFE;
    EXPECT_FALSE(DiskDetails::Decode(odd, 0, raised.fn())->fullFormat);
}

} // namespace
} // namespace qorzen
