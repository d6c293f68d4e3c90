#include "qorzen/bootloader/fw_zip.h"
#include "qorzen/bootloader/log_error.h"
#include "sim/zip_archive.h"
#include "tests/support/child_stderr.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace qorzen;
using namespace qorzen::sim;
using Bootloader::FWZip;
using Bytes = std::vector<uint8_t>;

Bytes Pattern(size_t length) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return out;
}

// Offset of the first record with this 4-byte signature.
size_t Find(const Bytes& zip, uint32_t signature) {
    for (size_t i = 0; i + 4 <= zip.size(); ++i)
        if ((zip[i] | zip[i + 1] << 8 | zip[i + 2] << 16 | uint32_t{zip[i + 3]} << 24) == signature)
            return i;
    return zip.size();
}

void Put32(Bytes& zip, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        zip[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(FWZipRead, FirstEntryOnly) {
    const Bytes first = Pattern(100000), second{9, 9, 9};
    FWZip zip(ZipArchive({{"a.bin", first}, {"b.bin", second}}));
    ASSERT_EQ(zip.size(), first.size());
    Bytes out{1, 2};
    ASSERT_TRUE(zip.readAll(out));
    EXPECT_EQ(out, first);
}

// Zeros inflate at nearly deflate's largest ratio, and are still believed.
TEST(FWZipRead, EntryNearTheLargestRatio) {
    const Bytes zeros(4u << 20, 0);
    FWZip zip(ZipOf(zeros));
    ASSERT_EQ(zip.size(), zeros.size());
    Bytes out;
    ASSERT_TRUE(zip.readAll(out));
    EXPECT_EQ(out, zeros);
}

TEST(FWZipRead, EmptyEntry) {
    FWZip zip(ZipArchive({{"empty", {}}}));
    ASSERT_EQ(zip.size(), 0u);
    Bytes out{1, 2, 3};
    EXPECT_TRUE(zip.readAll(out));
    EXPECT_TRUE(out.empty());
}

TEST(FWZipRead, NotAnArchiveLogsOnce) {
    const std::string log = StderrOf(
        [] {
            FWZip zip(Bytes(300, 0x42));
            Bytes out{5};
            if (zip.size() || zip.readAll(out) || out != Bytes{5})
                std::_Exit(1);
        },
        Bootloader::LogErrorVariable, "1");
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(log.find("[child failed]"), std::string::npos);
    EXPECT_FALSE(FWZip(Bytes{}).size());
}

TEST(FWZipRead, DamagedArchives) {
    const Bytes data = Pattern(4000);
    // A stored entry: a flipped data byte shows only in the CRC.
    {
        Bytes bytes = ZipArchive({{"image.bin", data}}, true);
        const size_t local = Find(bytes, 0x04034b50);
        ASSERT_LT(local, bytes.size());
        const size_t dataAt = local + 30 + (bytes[local + 26] | bytes[local + 27] << 8) +
                              (bytes[local + 28] | bytes[local + 29] << 8);
        bytes[dataAt + 1000] ^= 0x01;
        FWZip zip(std::move(bytes));
        ASSERT_EQ(zip.size(), data.size());
        Bytes out;
        EXPECT_FALSE(zip.readAll(out));
    }
    // A declared size that the archive's bytes cannot hold fails at open,
    // before readAll would allocate it: a 2 GiB entry in a zip of a few
    // hundred bytes, and a stored entry one byte longer than its data.
    const struct {
        const char* name;
        bool stored;
        std::function<uint32_t(uint32_t compressed)> declared;
    } lies[] = {
        {"beyond the limit", false,
         [](uint32_t) {
             return 0x80000000u;
         }},
        {"2 GiB from a few bytes", false,
         [](uint32_t) {
             return 0x7FFFFFFFu;
         }},
        {"past deflate's largest ratio", false,
         [](uint32_t compressed) {
             return (compressed + 1) * 1032 + 1;
         }},
        {"stored, one byte more", true,
         [](uint32_t compressed) {
             return compressed + 1;
         }},
    };
    for (const auto& lie : lies) {
        SCOPED_TRACE(lie.name);
        Bytes bytes = ZipArchive({{"image.bin", lie.stored ? data : Bytes{1, 2, 3}}}, lie.stored);
        ASSERT_LT(bytes.size(), lie.stored ? 4200u : 200u);
        const size_t central = Find(bytes, 0x02014b50);
        ASSERT_LT(central, bytes.size());
        const uint32_t compressed = bytes[central + 20] | bytes[central + 21] << 8 |
                                    bytes[central + 22] << 16 | uint32_t{bytes[central + 23]} << 24;
        Put32(bytes, central + 24, lie.declared(compressed));
        Put32(bytes, Find(bytes, 0x04034b50) + 22, lie.declared(compressed));
        FWZip zip(std::move(bytes));
        EXPECT_FALSE(zip.size());
        Bytes out{3};
        EXPECT_FALSE(zip.readAll(out));
        EXPECT_EQ(out, Bytes{3});
    }
    // Cut short: the central directory is gone.
    {
        Bytes bytes = ZipOf(data);
        bytes.resize(bytes.size() / 2);
        EXPECT_FALSE(FWZip(std::move(bytes)).size());
    }
}

// An archive of 2 MiB whose entry declares nearly 2 GiB, which its 2 MiB of
// compressed bytes could hold at deflate's best ratio. Reading it costs the
// memory of what inflates, not of what was declared.
TEST(FWZipRead, MemoryFollowsWhatInflates) {
    for (const bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "the stream does not inflate" : "the stream ends early");
        const Bytes bytes = ZipDeclaring(0x7FFFFFFFu, broken);
        ASSERT_GT(bytes.size(), 2u << 20);
        const long grown = PeakGrowthMiB([&bytes] {
            FWZip zip{Bytes(bytes)};
            Bytes out;
            return zip.size() == 0x7FFFFFFFu && !zip.readAll(out) && out.size() <= (2u << 20);
        });
        EXPECT_GE(grown, 0);
        EXPECT_LT(grown, 64) << "MiB grown";
    }
}

} // namespace
