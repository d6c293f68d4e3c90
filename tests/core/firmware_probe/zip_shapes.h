/*
 * Builds zip archives in memory from a list of entries, copying the declared CRC and sizes into
 * the headers without checking them against the stored bytes. `honest` yields an entry that agrees
 * with its data, with `deflated` and `crc_of` supplying the parts; changing a field afterwards
 * gives an archive that contradicts itself. `writer::archive` appends local headers and data to
 * one buffer while it collects the central directory in another, then joins the two and closes
 * with the end records.
 */
#pragma once
// A zip writer of its own for the probes: every header field as the test
// sets it, so an archive can say what its bytes do not hold.

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace qor::testing::zip {

using bytes = std::vector<std::uint8_t>;

struct entry {
    std::string name = "image.bin";
    // Written to the headers as given; the writer does not compress, so `stored` must already be
    // in the form this names.
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    bytes stored;            // the entry's bytes as the archive holds them
    std::uint32_t crc = 0;   // as declared
    std::uint64_t csize = 0; // as declared
    std::uint64_t usize = 0; // as declared
    bool zip64 = false;      // the sizes in a zip64 extra field
    bool descriptor = false; // sizes zero in the local header, a descriptor after
};

// An `n` beyond the end is clamped to the whole buffer, so the default covers everything and a
// smaller `n` gives the CRC of a prefix.
inline std::uint32_t crc_of(bytes const& b, std::size_t n = SIZE_MAX) {
    return static_cast<std::uint32_t>(
        ::crc32(0, b.data(), static_cast<uInt>(n < b.size() ? n : b.size())));
}

// Raw deflate of `plain`, as an entry of method 8 gives it.
inline bytes deflated(bytes const& plain, int level = 6) {
    z_stream z{};
    // The negative window size asks zlib for raw deflate, without the zlib header and checksum,
    // which a zip entry must not carry.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after the init because it depends on the level and window set there.
    // With that much room a single Z_FINISH call can take the whole input.
    bytes out(deflateBound(&z, static_cast<uLong>(plain.size())));
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An entry whose declared sizes and CRC are those of its bytes.
inline entry honest(bytes const& plain, std::uint16_t method = 8) {
    entry e;
    e.method = method;
    // Any method other than 8 keeps the plain bytes, so CRC and `usize` come from `plain` while
    // `csize` comes from what is stored.
    e.stored = method == 8 ? deflated(plain) : plain;
    e.crc = crc_of(plain);
    e.csize = e.stored.size();
    e.usize = plain.size();
    return e;
}

inline bytes pseudo_random(std::size_t n, std::uint32_t seed = 1) {
    bytes b(n);
    for (auto& c : b) {
        // The state wraps modulo 2^32 and the top byte is taken. Seed 1 gives the state 1015568748
        // and so a first byte of 60; equal seeds give equal data.
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<std::uint8_t>(seed >> 24);
    }
    return b;
}

class writer {
public:
    bytes archive(std::vector<entry> const& entries) {
        // Offsets are measured from the start of `out`, so bytes left by an earlier call would
        // shift them all.
        out.clear();
        bytes central;
        for (auto const& e : entries) {
            std::uint64_t const offset = out.size();
            bool const big = e.zip64;
            put32(out, 0x04034b50);
            put16(out, big ? 45 : 20);
            // Bit 3 tells a reader that CRC and sizes follow the data; it is added to the flags
            // the test chose.
            put16(out, e.flags | (e.descriptor ? 8 : 0));
            put16(out, e.method);
            put16(out, 0);
            // Day 1 of month 1 with a zero year field, the lowest valid DOS date. With a fixed
            // date and time, equal entries give equal archives.
            put16(out, 0x21);
            put32(out, e.descriptor ? 0 : e.crc);
            // A descriptor takes precedence and leaves zeros; otherwise zip64 puts all ones here,
            // which sends the reader to the extra field.
            put32(out, e.descriptor ? 0 : big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.csize));
            put32(out, e.descriptor ? 0 : big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.usize));
            put16(out, static_cast<std::uint16_t>(e.name.size()));
            // 20 is the 4-byte extra field header plus two 64-bit sizes.
            put16(out, big ? 20 : 0);
            out.insert(out.end(), e.name.begin(), e.name.end());
            if (big) {
                put16(out, 1);
                put16(out, 16);
                // The uncompressed size comes first here, the reverse of the order in the header
                // above.
                put64(out, e.usize);
                put64(out, e.csize);
            }
            out.insert(out.end(), e.stored.begin(), e.stored.end());
            if (e.descriptor) {
                put32(out, 0x08074b50);
                put32(out, e.crc);
                put32(out, static_cast<std::uint32_t>(e.csize));
                put32(out, static_cast<std::uint32_t>(e.usize));
            }
            put32(central, 0x02014b50);
            put16(central, big ? 45 : 20);
            put16(central, big ? 45 : 20);
            put16(central, e.flags | (e.descriptor ? 8 : 0));
            put16(central, e.method);
            put16(central, 0);
            put16(central, 0x21);
            // The central directory carries the declared values even when the local header left
            // them zero for a descriptor.
            put32(central, e.crc);
            put32(central, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.csize));
            put32(central, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.usize));
            put16(central, static_cast<std::uint16_t>(e.name.size()));
            // 28 is the 4-byte header plus three 64-bit values, since the offset joins the sizes
            // here.
            put16(central, big ? 28 : 0);
            put16(central, 0);
            put16(central, 0);
            put16(central, 0);
            put32(central, 0);
            put32(central, big ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
            central.insert(central.end(), e.name.begin(), e.name.end());
            if (big) {
                put16(central, 1);
                put16(central, 24);
                put64(central, e.usize);
                put64(central, e.csize);
                put64(central, offset);
            }
        }
        std::uint64_t const at = out.size();
        out.insert(out.end(), central.begin(), central.end());
        bool any64 = false;
        for (auto const& e : entries)
            any64 = any64 || e.zip64;
        if (any64) {
            // The zip64 end record and its locator, which readers look for
            // before they read zip64 fields.
            std::uint64_t const record = out.size();
            put32(out, 0x06064b50);
            // The record's length without its signature and this field: 2+2+4+4+8+8+8+8 = 44.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, entries.size());
            put64(out, entries.size());
            put64(out, central.size());
            put64(out, at);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, record);
            put32(out, 1);
        }
        auto const count =
            static_cast<std::uint16_t>(entries.size() > 0xFFFF ? 0xFFFF : entries.size());
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        put16(out, count);
        put16(out, count);
        put32(out, static_cast<std::uint32_t>(central.size()));
        put32(out, static_cast<std::uint32_t>(at));
        put16(out, 0);
        return out;
    }

private:
    // Keeps the low 16 bits, least significant byte first. The wider parameter lets callers pass a
    // flags expression without a cast.
    static void put16(bytes& b, std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(v));
        b.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    static void put32(bytes& b, std::uint32_t v) {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    }
    static void put64(bytes& b, std::uint64_t v) {
        put32(b, static_cast<std::uint32_t>(v));
        put32(b, static_cast<std::uint32_t>(v >> 32));
    }
    bytes out;
};

} // namespace qor::testing::zip
