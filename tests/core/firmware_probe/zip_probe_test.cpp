// Zip archives of every shape a file can take, through the firmware zip
// reader: what it gives, and what memory it takes for the bytes it has.
#include "qorzen/bootloader/fw_zip.h"
#include "tests/core/firmware_probe/alloc_meter.h"
#include "tests/core/firmware_probe/zip_shapes.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace qor::testing;
using qorzen::Bootloader::FWZip;
using zip::bytes;
using zip::entry;

constexpr std::uint64_t MiB = 1 << 20;

// One archive and what the reader must make of it. `opens` and `reads` stand apart because a
// declared size can be acceptable while the data behind it is not, as with a wrong CRC. `make` is
// a function so that each archive is built only when its turn comes, not held with the others
// while one is measured.
struct shape {
    char const* name;
    std::function<bytes()> make;
    bool opens;                     // size() has a value
    bool reads;                     // readAll succeeds
    std::optional<std::size_t> got; // the bytes readAll gives when it succeeds
};

bytes one(entry const& e) {
    return zip::writer().archive({e});
}

// A deflate stream cut after `keep` of its bytes, declaring `usize`.
entry cut_deflate(std::size_t plain, std::size_t keep, std::uint64_t usize) {
    // Pseudo-random bytes hardly compress, so the stream is about as long as `plain`. `keep` has
    // to be below that length, or `resize` would lengthen the stream instead of cutting it.
    entry e = zip::honest(zip::pseudo_random(plain));
    e.stored.resize(keep);
    // The compressed size follows the cut, so the entry agrees with the bytes present and only the
    // stream's end is missing.
    e.csize = keep;
    e.usize = usize;
    return e;
}

// The lambdas that use `small` capture it by value: they run after this function has returned,
// when a reference to it would dangle.
std::vector<shape> shapes() {
    bytes const small = zip::pseudo_random(5000);
    return {
        {"honest deflate", [=] { return one(zip::honest(small)); }, true, true, 5000},
        {"honest stored", [=] { return one(zip::honest(small, 0)); }, true, true, 5000},
        {"empty entry", [] { return one(zip::honest({})); }, true, true, 0},
        {"junk declaring 2 GiB",
         [] {
             entry e;
             // Deflate gives at most about 1032 bytes for one, so 2 MiB could become 2064 MiB. The
             // declared 2 GiB is therefore possible, `size()` has a value, and only reading shows
             // the junk.
             e.stored = zip::pseudo_random(2 * MiB, 7);
             e.csize = e.stored.size();
             e.usize = FWZip::MaxSize;
             return one(e);
         },
         true,
         false,
         {}},
        {"65 KiB of junk declaring 64 MiB",
         [] {
             entry e;
             // The same margin at a smaller scale: 65552 bytes times 1032 is 67649664, just above
             // the 67108864 declared.
             e.stored = zip::pseudo_random(65652 - 100, 9);
             e.csize = e.stored.size();
             e.usize = 64 * MiB;
             return one(e);
         },
         true,
         false,
         {}},
        {"deflate cut halfway, declaring 2 GiB",
         [] { return one(cut_deflate(4 * MiB, 2 * MiB, FWZip::MaxSize)); },
         true,
         false,
         {}},
        {"deflate that ends early, declaring 1 GiB",
         [=] {
             entry e = zip::honest(zip::pseudo_random(MiB));
             // The stream is whole but ends after 1 MiB, so the shortfall shows only once
             // everything has been inflated.
             e.usize = 1024 * MiB;
             return one(e);
         },
         true,
         false,
         {}},
        {"deflate that gives more than declared, CRC of all",
         [=] {
             entry e = zip::honest(small);
             e.usize = 1000;
             return one(e);
         },
         true,
         false,
         {}},
        {"stored larger than it holds",
         [=] {
             entry e = zip::honest(small, 0);
             // Stored data cannot grow, so 5001 bytes declared over 5000 held is refused before
             // any reading.
             e.usize = e.csize + 1;
             return one(e);
         },
         false,
         false,
         {}},
        {"stored compressed size past the archive",
         [=] {
             entry e = zip::honest(small, 0);
             e.csize = 1u << 30;
             return one(e);
         },
         false,
         false,
         {}},
        {"stored declaring less, CRC of what it declares",
         [=] {
             entry e = zip::honest(small, 0);
             // Here the declared size rules: the first 100 of 5000 bytes are given, and the CRC is
             // made over just those 100.
             e.usize = 100;
             e.crc = zip::crc_of(small, 100);
             return one(e);
         },
         true, true, 100},
        {"wrong CRC",
         [=] {
             entry e = zip::honest(small);
             e.crc ^= 1;
             return one(e);
         },
         true,
         false,
         {}},
        {"data descriptor",
         [=] {
             entry e = zip::honest(small);
             e.descriptor = true;
             return one(e);
         },
         true, true, 5000},
        // The system's unzip reads no zip64 field: the sizes stay at their
        // marker, which is refused as too large.
        {"zip64 sizes",
         [=] {
             entry e = zip::honest(small);
             e.zip64 = true;
             return one(e);
         },
         false,
         false,
         {}},
        {"zip64 declaring 8 GiB",
         [=] {
             entry e = zip::honest(small);
             e.zip64 = true;
             // Eight GiB does not fit the 32-bit size field of a plain zip entry, so it needs the
             // zip64 one.
             e.usize = 8ull << 30;
             return one(e);
         },
         false,
         false,
         {}},
        {"declared at the deflate bound",
         [] {
             entry e;
             e.stored = zip::pseudo_random(1000, 3);
             e.csize = 1000;
             // This case and the next differ by one declared byte. The junk fails to read in both,
             // so `opens` alone shows where the bound lies.
             e.usize = FWZip::MostInflated(8, 1000);
             return one(e);
         },
         true,
         false,
         {}},
        {"declared one past the deflate bound",
         [] {
             entry e;
             e.stored = zip::pseudo_random(1000, 3);
             e.csize = 1000;
             e.usize = FWZip::MostInflated(8, 1000) + 1;
             return one(e);
         },
         false,
         false,
         {}},
        {"declared one past the entry limit",
         [] {
             entry e;
             // Four MiB could inflate to about 4128 MiB, so the deflate bound allows this size and
             // the entry limit has to refuse it.
             e.stored = zip::pseudo_random(4 * MiB, 3);
             e.csize = e.stored.size();
             e.usize = FWZip::MaxSize + 1;
             return one(e);
         },
         false,
         false,
         {}},
        // Read raw, their CRC unchecked, these would hand out the archive's
        // bytes as the image.
        {"bzip2 method over deflated bytes",
         [=] {
             entry e = zip::honest(small);
             e.method = 12;
             return one(e);
         },
         true,
         false,
         {}},
        {"bzip2 method over the image itself",
         [=] {
             entry e = zip::honest(small, 0);
             // The bytes are the image itself, so a raw read would even match the CRC; the refusal
             // has to come from the method.
             e.method = 12;
             return one(e);
         },
         true,
         false,
         {}},
        {"unknown method",
         [=] {
             entry e = zip::honest(small);
             e.method = 14;
             return one(e);
         },
         true,
         false,
         {}},
        // Flagged encrypted, but plain: its CRC holds.
        {"encrypted flag over plain bytes",
         [=] {
             entry e = zip::honest(small);
             e.flags = 1;
             return one(e);
         },
         true, true, 5000},
        {"zip inside a zip", [=] { return one(zip::honest(one(zip::honest(small)), 0)); }, true,
         true, one(zip::honest(small)).size()},
        {"many entries, the first read",
         [=] {
             std::vector<entry> entries(20000, zip::honest(bytes(10, 1)));
             // Only the first entry holds 5000 bytes and the others 10, so the size read tells
             // which entry was taken.
             entries.front() = zip::honest(small);
             return zip::writer().archive(entries);
         },
         true, true, 5000},
        {"no archive", [] { return zip::pseudo_random(4096); }, false, false, {}},
        {"truncated central directory",
         [=] {
             bytes b = one(zip::honest(small));
             // The end record takes 22 bytes when it has no comment, so cutting 30 removes it and
             // the last 8 bytes of the directory.
             b.resize(b.size() - 30);
             return b;
         },
         false,
         false,
         {}},
    };
}

TEST(ZipProbe, MemoryFollowsWhatInflates) {
    for (auto const& s : shapes()) {
        SCOPED_TRACE(s.name);
        bytes archive = s.make();
        // Taken before the move below, after which `archive` no longer tells its size.
        std::size_t const archive_size = archive.size();
        meter::reset();
        // The archive is already held here, so `base` includes it and the peak counts only what
        // the reader adds.
        std::size_t const base = meter::live;
        FWZip zip(std::move(archive));
        EXPECT_EQ(zip.size().has_value(), s.opens);
        bytes out;
        bool const read = zip.readAll(out);
        EXPECT_EQ(read, s.reads);
        // A failed read is reported above; its size would say nothing more.
        if (s.got && read) {
            EXPECT_EQ(out.size(), *s.got);
        }
        // What inflated, at most three times over while the vector grows,
        // and one piece of it: never what the archive declares.
        std::size_t const held = meter::peak_above(base);
        // For 2 MiB of junk that leaves `out` empty, this allows about 3 + 1 + 0.25 MiB, far below
        // the 2 GiB declared.
        EXPECT_LE(held, 3 * (out.size() + MiB) + archive_size / 2 + 256 * 1024)
            << archive_size << " archive bytes took " << held;
    }
}

} // namespace
