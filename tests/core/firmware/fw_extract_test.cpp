// The extract file's three readers over files made by the test writer: what
// loads, what is recognised as a package, and which chip versions are listed.
#include "core/firmware/fw_extract.h"
#include "core/utils.h"
#include "sim/extract_file.h"
#include "sim/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <unistd.h>

namespace {

using qor::core::fw_build_type;
using qor::core::fw_extract;
using qor::core::fw_extract_header;
using qor::core::fw_version;
using qor::core::hash_djb2;
using qor::testing::extract_file;
using bytes = std::vector<std::uint8_t>;

// Four different numbers, so that a swapped byte or a mixed-up field changes the text compared
// below.
fw_version const v1234{1, 2, 3, 4};
fw_version const chip_a{2, 1, 0, 0};
fw_version const chip_b{5, 3, 0, 7};

bytes two_chips() {
    return extract_file(v1234).chip("a_kxf", chip_a, {1, 2, 3}).chip("b_kxf", chip_b, {9}).bytes();
}

// Versions as "key:major.minor.patch.build[b]", sorted, to compare listings.
std::map<std::uint32_t, std::string>
listed(std::unordered_map<std::uint32_t, fw_version> const& m) {
    std::map<std::uint32_t, std::string> out;
    // to_string() gives the four numbers only, so the build type is added by hand; without the "b"
    // a beta listing would compare equal to a release one.
    for (auto const& [key, v] : m)
        out[key] = v.to_string() + (v.type == fw_build_type::beta ? "b" : "");
    return out;
}

TEST(fw_extract, readers_agree_on_what_a_file_holds) {
    // A listing knows a chip by the hash of its name, not by the name itself, so the expected maps
    // are keyed the same way.
    auto const a = hash_djb2("a_kxf");
    auto const b = hash_djb2("b_kxf");
    // One bit is flipped after the file was finished and it is not sealed again, so the stored CRC
    // no longer fits the content.
    auto bad_crc = two_chips();
    bad_crc[5] ^= 0x40;
    auto bad_magic = two_chips();
    bad_magic[1] = 'X';
    // Sealed again after the edit, so that the CRC fits and the wrong magic is the only reason
    // left to refuse the file.
    extract_file::seal(bad_magic);
    // A package without records is 13 bytes long; dropping one byte gives the longest file that is
    // still too short for a header.
    auto twelve = extract_file(v1234).bytes();
    twelve.pop_back();
    auto unsealed_twelve = twelve; // even with any CRC a 12-byte file is none

    // Each row gives the answers of all readers for one file, since they look at different parts
    // of it. The row with length 0xFFFFFFF8 is there for offset arithmetic: added to a 32-bit
    // offset of 40 it would wrap round to 32, and the image would seem to end inside the file.
    struct {
        char const* name;
        bytes file;
        bool loads;
        // Differs from loads for the header-only file, which loads but holds no record. A record
        // with an empty image does count.
        bool has_images;
        // Depends on the header alone: files with broken records or a bad CRC are still
        // recognised, while a short file or a wrong magic is not.
        bool recognised;
        // Empty as soon as the records do not end exactly at the end of the file, even if the
        // first record is whole, as in the rows with stray bytes.
        std::map<std::uint32_t, std::string> chips;
    } const cases[] = {
        {"header only", extract_file(v1234).bytes(), true, false, true, {}},
        {"two chips", two_chips(), true, true, true, {{a, "2.1.0.0"}, {b, "5.3.0.7"}}},
        {"12 bytes", twelve, false, false, false, {}},
        {"empty file", {}, false, false, false, {}},
        // The CRC is checked by loading only; the magic is not checked by the listing.
        {"bad CRC", bad_crc, false, false, true, {{a, "2.1.0.0"}, {b, "5.3.0.7"}}},
        {"bad magic", bad_magic, false, false, false, {{a, "2.1.0.0"}, {b, "5.3.0.7"}}},
        {"five stray bytes",
         extract_file(v1234).chip("a_kxf", chip_a, {1}).append({1, 2, 3, 4, 5}).bytes(),
         false,
         false,
         true,
         {}},
        {"eleven stray bytes",
         extract_file(v1234).chip("a_kxf", chip_a, {1}).append(bytes(11, 0)).bytes(),
         false,
         false,
         true,
         {}},
        {"image overruns the file",
         extract_file(v1234).record(a, chip_a, 4, {1, 2, 3}).bytes(),
         false,
         false,
         true,
         {}},
        {"length near 2^32",
         extract_file(v1234)
             .chip("a_kxf", chip_a, {1})
             .record(b, chip_b, 0xFFFFFFF8u, {1, 2, 3, 4})
             .bytes(),
         false,
         false,
         true,
         {}},
        {"empty image",
         extract_file(v1234).chip("a_kxf", chip_a, {}).bytes(),
         true,
         true,
         true,
         {{a, "2.1.0.0"}}},
        // The listing keeps the first record of a key; loading the last.
        {"repeated key",
         extract_file(v1234).chip("a_kxf", chip_a, {1}).chip("a_kxf", chip_b, {2, 2}).bytes(),
         true,
         true,
         true,
         {{a, "2.1.0.0"}}},
        {"beta package",
         extract_file(v1234, true).chip("a_kxf", chip_a, {1}).chip("b_kxf", chip_b, {2}).bytes(),
         true,
         true,
         true,
         {{a, "2.1.0.0b"}, {b, "5.3.0.7b"}}},
    };
    qor::testing::temp_dir dir("pd-extract");
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const path = dir / "package.bin";
        ASSERT_TRUE(extract_file::write(path, c.file));
        // A new object for each file, so that images of the previous row cannot make has_images
        // true.
        fw_extract extract;
        EXPECT_EQ(extract.load(path), c.loads);
        EXPECT_EQ(static_cast<bool>(extract), c.has_images);
        fw_extract_header header{};
        EXPECT_EQ(fw_extract::is_fw_extract(path, &header), c.recognised);
        // The header is an optional output; asking without it must give the same answer.
        EXPECT_EQ(fw_extract::is_fw_extract(path, nullptr), c.recognised);
        EXPECT_EQ(listed(fw_extract::get_chip_versions(path)), c.chips);
        if (!c.loads) {
            // Nothing of a failed load is served.
            bytes image{7};
            // The 7 put into the image beforehand must still be there: a failed lookup does not
            // clear the caller's buffer.
            EXPECT_FALSE(extract.get_fw("a_kxf", image));
            EXPECT_EQ(image, bytes{7});
        }
    }
    fw_extract missing;
    EXPECT_FALSE(missing.load(dir / "none.bin"));
    EXPECT_FALSE(fw_extract::is_fw_extract(dir / "none.bin", nullptr));
    EXPECT_TRUE(fw_extract::get_chip_versions(dir / "none.bin").empty());
    // A folder is no package.
    EXPECT_FALSE(missing.load(dir.path()));
    EXPECT_FALSE(fw_extract::is_fw_extract(dir.path(), nullptr));
    EXPECT_TRUE(fw_extract::get_chip_versions(dir.path()).empty());
}

// The package is marked beta and holds one name twice, so that this test can show where loading
// differs from reading the header or listing the chips.
TEST(fw_extract, serves_images_and_versions_by_name) {
    qor::testing::temp_dir dir("pd-extract");
    auto const path = dir / "package.bin";
    ASSERT_TRUE(extract_file(v1234, true)
                    .chip("a_kxf", chip_a, {1, 2, 3})
                    .chip("empty_kxf", chip_a, {})
                    .chip("twice_kxf", chip_a, {1})
                    .chip("twice_kxf", chip_b, {4, 4})
                    .write(path));
    fw_extract extract;
    ASSERT_TRUE(extract.load(path));
    // Bytes 04 03 02 01 are 1.2.3.4; the header's build type is not read here.
    EXPECT_EQ(extract.get_version().to_string(), "1.2.3.4");
    EXPECT_EQ(extract.get_version().type, fw_build_type::release);

    bytes image;
    EXPECT_TRUE(extract.get_fw("a_kxf", image));
    EXPECT_EQ(image, (bytes{1, 2, 3}));
    // The buffer still holds 1, 2, 3 from the lookup before, so an empty result proves that a
    // found image replaces the old content and that an empty image counts as found.
    EXPECT_TRUE(extract.get_fw("empty_kxf", image));
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(extract.get_fw("twice_kxf", image));
    EXPECT_EQ(image, (bytes{4, 4}));
    fw_version version{9, 9, 9, 9};
    // The second record of the repeated name wins for the version as it does for the image, so the
    // two always belong together. The type is release although the package is beta; only the
    // listing marks its chips as beta.
    EXPECT_TRUE(extract.get_chip_version("twice_kxf", version));
    EXPECT_EQ(version.to_string(), "5.3.0.7");
    EXPECT_EQ(version.type, fw_build_type::release);

    image = {7};
    version = {9, 9, 9, 9};
    // Names are matched by case: A_kxf is not a_kxf. Neither output may change on a miss.
    EXPECT_FALSE(extract.get_fw("A_kxf", image));
    EXPECT_FALSE(extract.get_chip_version("A_kxf", version));
    EXPECT_EQ(image, bytes{7});
    EXPECT_EQ(version.to_string(), "9.9.9.9");

    fw_extract_header header{};
    ASSERT_TRUE(fw_extract::is_fw_extract(path, &header));
    EXPECT_EQ(header.version().to_string(), "1.2.3.4");
    // The same file gave release through get_version() above; the build type has to be taken from
    // the header.
    EXPECT_EQ(header.version().type, fw_build_type::beta);
}

// A size taken as 32 bits would see the first 13 bytes of this sparse file
// as a whole, valid package.
TEST(fw_extract, files_of_4_gib_or_more_are_refused_unread) {
    qor::testing::temp_dir dir("pd-extract");
    auto const path = dir / "huge.bin";
    ASSERT_TRUE(extract_file(v1234).write(path));
    int const fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // The size becomes 2^32 + 13, whose low 32 bits are 13, the length of the package just
    // written. The cast to off_t comes before the shift, because shifting a 32-bit int by 32 is
    // undefined.
    ASSERT_EQ(::ftruncate(fd, (off_t{1} << 32) + 13), 0);
    ::close(fd);
    fw_extract extract;
    // All three readers open the file on their own, so each has to refuse the size itself.
    EXPECT_FALSE(extract.load(path));
    EXPECT_FALSE(fw_extract::is_fw_extract(path, nullptr));
    EXPECT_TRUE(fw_extract::get_chip_versions(path).empty());
}

} // namespace
