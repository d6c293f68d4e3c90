/*
 * Feeds hand-built byte strings to KXF::load and checks the header fields, the records found and
 * the point at which a body is refused. Cat and Record assemble an image from a six-byte header
 * and records of nine bytes plus data. Sectors are views into the bytes the KXF object holds, so
 * they must not be used after it is gone.
 */
#include "qorzen/bootloader/kxf.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

using qorzen::Bootloader::KXF;
using Bytes = std::vector<uint8_t>;

// Version 1.2, product 0x21, chip 5, no header extension.
const Bytes Header{0xAA, 0x01, 0x02, 0x21, 0x05, 0x00};

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A record is 0xAA, the address and the length as little-endian words, then the data. The length
// is a parameter of its own so that a test can declare more than it supplies.
Bytes Record(uint32_t address, const Bytes& data, uint32_t declared) {
    Bytes r{0xAA};
    for (uint32_t v : {address, declared})
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return Cat(r, data);
}

Bytes Record(uint32_t address, const Bytes& data) {
    return Record(address, data, static_cast<uint32_t>(data.size()));
}

TEST(KXFLoad, HeaderAndRecordsAreReadInPlace) {
    KXF image;
    ASSERT_TRUE(image.load(Cat(Header, Record(0, {0x7F}))));
    EXPECT_EQ(image.major(), 1);
    EXPECT_EQ(image.minor(), 2);
    EXPECT_EQ(image.productId(), 0x21);
    EXPECT_EQ(image.chipId(), 5);
    ASSERT_EQ(image.getSectors().size(), 1u);
    EXPECT_EQ(image.getSectors()[0].first, 0u);
    EXPECT_EQ(image.getSectors()[0].second.copy(), Bytes{0x7F});
    // A view, not a copy: it points into the image's own bytes.
    EXPECT_EQ(image.getSectors()[0].second.data, image.bytes().data() + 6 + 9);
}

TEST(KXFLoad, ExtensionRecordsInFileOrderAndTheIgnoredTail) {
    // The sixth byte, 0x02, is the length of the extension, so the records start at offset 8
    // instead of 6.
    Bytes header{0xAA, 0x03, 0x04, 0x12, 0x27, 0x02, 0xE1, 0xE2};
    const Bytes body = Cat(Record(0x80001000, {1, 2, 3}), Record(0x10, {}));
    KXF image;
    // The tail is made of sync bytes, yet 8 bytes are too few for a record's 9-byte head, so they
    // are ignored and not refused.
    ASSERT_TRUE(image.load(Cat(Cat(header, body), Bytes(8, 0xAA))));
    EXPECT_EQ(image.headerExtension().copy(), (Bytes{0xE1, 0xE2}));
    ASSERT_EQ(image.getSectors().size(), 2u);
    EXPECT_EQ(image.getSectors()[0].first, 0x80001000u);
    EXPECT_EQ(image.getSectors()[0].second.copy(), (Bytes{1, 2, 3}));
    EXPECT_EQ(image.getSectors()[1].first, 0x10u);
    EXPECT_TRUE(image.getSectors()[1].second.empty());
}

TEST(KXFLoad, BodiesTheReaderAcceptsOrRefuses) {
    // At least one byte must follow the header. Fewer than 9 bytes left end the scan quietly; from
    // 9 on they must form a full record, which is why 8 bytes load and 9 zero bytes do not.
    const struct {
        const char* what;
        Bytes bytes;
        bool loads;
        size_t sectors;
    } cases[] = {
        {"five bytes", {0xAA, 1, 2, 3, 4}, false, 0},
        {"nothing after the header", Header, false, 0},
        {"wrong first byte", Cat({0xAB, 1, 2, 0x21, 5, 0}, Record(0, {1})), false, 0},
        {"extension past the end", {0xAA, 1, 2, 0x21, 5, 0x09, 1, 2}, false, 0},
        {"a body of 1 byte", Cat(Header, {0x00}), true, 0},
        {"a body of exactly 8 bytes", Cat(Header, Bytes(8, 0xAA)), true, 0},
        {"a record of length 0", Cat(Header, Record(0, {})), true, 1},
        {"a record without its sync byte", Cat(Header, Bytes(9, 0)), false, 0},
        {"a length one past the end", Cat(Header, Record(0, {1, 2}, 3)), false, 0},
        {"a huge declared length", Cat(Header, Record(0, {1, 2}, 0xFFFFFFFF)), false, 0},
        {"a good record, then a bad one", Cat(Cat(Header, Record(4, {9})), Record(8, {1}, 2)),
         false, 1},
    };
    for (const auto& c : cases) {
        KXF image;
        EXPECT_EQ(image.load(Bytes(c.bytes)), c.loads) << c.what;
        // Records read before a bad one stay in the list, as the last case shows with one sector.
        // Callers must therefore go by the result of load, not by the sectors.
        EXPECT_EQ(image.getSectors().size(), c.sectors) << c.what;
    }
}

} // namespace
