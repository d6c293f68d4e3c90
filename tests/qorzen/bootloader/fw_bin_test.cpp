/*
 * Writes firmware bundles built by FWBinWriter to a temporary file, loads them with FWBin and
 * checks what can be read back. The load tests settle which bundles are accepted: the structure of
 * the entry list, the smallest size and the effect of a cut at each byte. The read tests then look
 * images up by name, since the bundle stores hashes of names rather than the names. Loading and
 * reading are judged apart, because a bundle may load and still hold an entry whose bytes cannot
 * be read.
 */
#include "qorzen/bootloader/fw_bin.h"
#include "sim/fw_bin_writer.h"
#include "sim/memory_package.h"
#include "sim/temp_dir.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using Bootloader::FWBin;
using Bytes = std::vector<uint8_t>;

// Loads the bytes as a bundle file.
struct Bundle {
    // Declared before bin and so destroyed after it: the directory with the file outlives the
    // object that loaded from it.
    qor::testing::temp_dir dir{"pd-fwbin"};
    FWBin bin;
    bool loaded = false;

    // Keeps the result of load in loaded instead of asserting it, because many cases expect a
    // refusal. Only a failed write counts as a test failure here.
    explicit Bundle(const Bytes& bytes) {
        const auto path = dir / "FW.bin";
        EXPECT_TRUE(FWBinWriter::Write(path, bytes));
        loaded = bin.load(path.string());
    }
};

TEST(FWBinHash, Djb2OfSignedBytes) {
    // Each step is hash * 33 + byte, starting from 5381. For "a" that is 5381 * 33 + 97 = 177670;
    // for the byte 0xFF it is 177573 - 1 = 177572, where an unsigned byte would have added 255.
    const std::pair<std::string, uint32_t> cases[] = {
        {"", 5381u},
        {"a", 177670u},
        {"abc", 193485963u},
        {"\xFF", 177572u}, // the byte counts as -1
    };
    for (const auto& [text, hash] : cases)
        EXPECT_EQ(FWBin::HashDjb2(text), hash) << '"' << text << '"';
}

TEST(FWBinLoad, ServesImagesAndVersions) {
    const Bytes kxf = KXFImage(0x21, 5, {{0x100, {1, 2, 3}}}, 7, 9);
    Bundle b(FWBinWriter("3.1.4.1", "VEL bundle")
                 .tag("VELLark_SW_bin", {0xDE, 0xAD})
                 .version("VELLark_SW_Version_Major", "VELLark_SW_Version_Minor", 5, 3)
                 .tag("some_chip_kxf", kxf, 1)
                 .tag("VELTessel_SG2_SW_Version_Minor", {4})
                 .tag("VELTessel_SG2_FFG_SW_Version_Major", {8})
                 .tag("VELA2B_SW_Version_Major", {1, 2}) // two bytes: no version
                 .tag("VELA2B_SW_Version_Minor", {0})
                 .signature()
                 .bytes());
    ASSERT_TRUE(b.loaded);
    EXPECT_EQ(b.bin.getVersion(), (Bootloader::FirmwareSourceVersion{3, 1, 4, 1}));
    EXPECT_EQ(b.bin.getName(), "VEL bundle");

    Bytes image;
    EXPECT_TRUE(b.bin.getFW("VELLark_SW_bin", image));
    EXPECT_EQ(image, (Bytes{0xDE, 0xAD}));
    // The preset 9 shows that a failed lookup leaves the caller's buffer as it was.
    image = {9};
    EXPECT_FALSE(b.bin.getFW("VELLark3_SW_bin", image));
    EXPECT_EQ(image, Bytes{9});

    // An image with a pair of version tags needs both of them, each one byte long. The others are
    // read as KXF images and give the version in their header.
    const struct {
        const char* image;
        std::optional<DeviceAppVersion> version;
    } versions[] = {
        {"VELLark_SW_bin", DeviceAppVersion{5, 3}},
        {"some_chip_kxf", DeviceAppVersion{7, 9}},            // from the KXF header
        {"VELTessel_SG2_FFG_SW_bin", DeviceAppVersion{8, 4}}, // the shared minor tag
        {"VELTessel_SG2_SW_bin", std::nullopt},               // its major is missing
        {"VELA2B_SW_bin", std::nullopt},                      // a two-byte major
        {"VELLark_SW_Version_Major", std::nullopt},           // one byte is no KXF
        {"missing_kxf", std::nullopt},
    };
    for (const auto& c : versions)
        EXPECT_EQ(b.bin.getChipVersion(c.image), c.version) << c.image;
}

// Tag names cannot be formed by swapping the end of the image name: here the Z7010 part is
// dropped, and below the _p2 ending goes too. Hence the lookup by row.
TEST(FWBinLoad, VersionTableRows) {
    const auto row = FWBin::GetVersionTags("VELBrontal_USBz_Z7010_SW_bin");
    ASSERT_NE(row.major, nullptr);
    EXPECT_STREQ(row.major, "VELBrontal_USBz_SW_Version_Major");
    EXPECT_STREQ(row.minor, "VELBrontal_USBz_SW_Version_Minor");
    const auto p2 = FWBin::GetVersionTags("VELTessel2_SW_bin_p2");
    EXPECT_STREQ(p2.major, "VELTessel2_SW_Version_Major");
    // Two null pointers mean that the name has no version tags, so callers must test for null
    // before using them.
    EXPECT_EQ(FWBin::GetVersionTags("tessel2_sysmon_kxf").major, nullptr);
    EXPECT_EQ(FWBin::GetVersionTags("tessel2_sysmon_kxf").minor, nullptr);
}

TEST(FWBinLoad, StructureRules) {
    // As many bytes as the writer's default signature, so the entry of type 0 is not refused for
    // its length.
    const auto sig = [] {
        return std::vector<uint8_t>(128, 1);
    };
    // The signature may stand anywhere, but it must be there exactly once. Keys must be unique
    // whatever their types. The unsigned bundle carries 200 bytes to clear the 128-byte minimum,
    // which leaves the absent signature as the ground for refusal.
    const struct {
        const char* what;
        FWBinWriter bundle;
        bool loads;
    } cases[] = {
        {"signature first", FWBinWriter().signature().tag("a", {1}), true},
        {"signature last", FWBinWriter().tag("a", {1}).signature(), true},
        {"no signature", FWBinWriter().tag("a", Bytes(200, 0)), false},
        {"signature of type 0", FWBinWriter().raw(0, 0, sig()), false},
        {"type 3 on another key", FWBinWriter().signature().tag("a", {1}, 3), false},
        {"type 4", FWBinWriter().signature().tag("a", {1}, 4), false},
        {"type 2", FWBinWriter().signature().tag("a", {1}, 2), true},
        {"a key twice, other types", FWBinWriter().signature().tag("a", {1}, 0).tag("a", {2}, 1),
         false},
        {"the signature twice", FWBinWriter().signature().signature(), false},
        {"version of three numbers", FWBinWriter("1.2.3").signature(), false},
    };
    for (const auto& c : cases) {
        Bundle b(c.bundle.bytes());
        EXPECT_EQ(b.loaded, c.loads) << c.what;
    }
}

TEST(FWBinLoad, SizeAgainstTheTrailer) {
    // Header 9 bytes, signature head 9: 110 bytes of signature make 128.
    for (const auto& [length, loads] : {std::pair{size_t{110}, true}, {size_t{109}, false}}) {
        const Bytes bytes = FWBinWriter("1.2.3.4", "").signature(length).bytes();
        // Pins the 18 bytes of overhead. If the writer's layout changed, the two lengths would no
        // longer fall on 128 and 127 bytes, and the limit would go untested.
        ASSERT_EQ(bytes.size(), length + 18);
        Bundle b(bytes);
        EXPECT_EQ(b.loaded, loads) << bytes.size() << " bytes";
    }
}

TEST(FWBinLoad, CutAtEveryByte) {
    const FWBinWriter writer = FWBinWriter("1.0.0.2", "n").signature().tag("img", {1, 2, 3, 4, 5});
    const Bytes whole = writer.bytes();
    const size_t header = writer.headerSize();
    // An entry's head is 9 bytes: key of 4, type of 1, length of 4. The cuts below follow these
    // fields.
    const size_t sigEnd = header + 9 + 128;
    const size_t imgData = sigEnd + 9;
    // The last round, with cut equal to the size, is the whole file.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        bool loads;
        if (cut < sigEnd)
            loads = false; // inside the header or the signature
        else if (cut < sigEnd + 4)
            loads = true; // the list ends inside a key
        else if (cut < imgData)
            loads = false; // inside the type or the length
        else
            loads = true; // the image runs past the end: indexed all the same
        Bundle b(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        ASSERT_EQ(b.loaded, loads) << "cut at " << cut;
        if (loads) {
            Bytes image;
            // An image is served only when all its bytes are there. With 3 of its 5 bytes left the
            // bundle loads, yet the read must fail.
            EXPECT_EQ(b.bin.getFW("img", image), cut == whole.size()) << "cut at " << cut;
        }
    }
}

TEST(FWBinLoad, MissingFile) {
    FWBin bin;
    EXPECT_FALSE(bin.load("/nonexistent/FW.bin"));
    EXPECT_EQ(bin.getVersion(), Bootloader::FirmwareSourceVersion{});
}

TEST(FWBinRead, OversizedLengthFailsBeforeAllocating) {
    // The last argument of raw is the declared length, given apart from the data: three bytes
    // follow a head that claims 0xFFFFFFF0.
    Bundle b(FWBinWriter()
                 .signature()
                 .raw(FWBin::HashDjb2("huge_kxf"), 0, {1, 2, 3}, 0xFFFFFFF0u)
                 .bytes());
    // Loading does not hold the last entry's length against the end of the file, so the check has
    // to come when the entry is read.
    ASSERT_TRUE(b.loaded);
    Bytes image{7};
    EXPECT_FALSE(b.bin.getFW("huge_kxf", image));
    EXPECT_EQ(image, Bytes{7});
    EXPECT_FALSE(b.bin.getChipVersion("huge_kxf"));
}

TEST(FWBinRead, TagsFromTwoThreads) {
    // Different lengths and fill bytes, so that a read which picked up the other thread's position
    // or data shows as a mismatch.
    const Bytes first(5000, 0x11), second(3000, 0x22);
    Bundle b(FWBinWriter().tag("first", first).tag("second", second).signature().bytes());
    ASSERT_TRUE(b.loaded);
    // Each thread counts into an int of its own, and the counts are compared only after both
    // joins, so the counters need no lock.
    auto reader = [&b](const char* name, const Bytes& expected, int& mismatches) {
        for (int i = 0; i < 200; ++i) {
            Bytes got;
            if (!b.bin.readTag(name, got) || got != expected)
                ++mismatches;
        }
    };
    int bad1 = 0, bad2 = 0;
    // std::thread copies its arguments; the wrappers pass the vector and the counter by reference
    // instead.
    std::thread one(reader, "first", std::cref(first), std::ref(bad1));
    std::thread two(reader, "second", std::cref(second), std::ref(bad2));
    one.join();
    two.join();
    EXPECT_EQ(bad1, 0);
    EXPECT_EQ(bad2, 0);
}

} // namespace
