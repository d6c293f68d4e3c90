// Key file lines with each field at and past its bounds, and files that
// are no key file at all.
#include "qorzen/bootloader/handshake_keys.h"
#include "sim/temp_dir.h"
#include "tests/core/firmware_probe/alloc_meter.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace {

using qorzen::Bootloader::HandshakeKeys;

TEST(KeyFileProbe, EachFieldAtAndPastItsBounds) {
    struct line {
        char const* text;
        bool read;
    };
    line const lines[] = {
        {"model 0xFF 1 2 3 4", true},
        {"model 0x100 1 2 3 4", false},
        {"model 0x21 0xFFFFFFFF 0 0 0", true},
        {"model 0x21 0x100000000 0 0 0", false},
        {"model 0x21 1 2 3", false},
        {"model 0x21 1 2 3 4 5", false},
        {"device-key 4294967295 010 0x7", true},
        {"device-key 4294967296 0 0", false},
        {"seed-key 99999999999999999999999 0 0", false},
        {"seed-word 0x", false},
        {"seed-word 12abc", false},
        {"seed-word +5", true},
        {"schedule image 256 0x9E3779B9 0", true},
        {"schedule image 257 0x9E3779B9 0", false},
        {"schedule image 4294967295 1 0", false},
        {"schedule nothing 32 1 0", false},
        {"schedule", false},
        {"periph-key 1 2 3 # a comment", true},
        {"   # only a comment", true},
        {"unknown 1", false},
        // A minus sign wraps in strtoull: these would read as 1, 256 and
        // 2^32 - 1 without their sign.
        {"seed-word -18446744073709551615", false},
        {"schedule image -18446744073709551360 1 0", false},
        {"device-key -1 0 0", false},
        {"model -0 1 2 3 4", false},
    };
    for (auto const& l : lines) {
        SCOPED_TRACE(l.text);
        HandshakeKeys keys = HandshakeKeys::Placeholders();
        std::string error;
        EXPECT_EQ(keys.overlay(l.text, error), l.read);
        if (!l.read) {
            EXPECT_EQ(error, "line 1");
        }
    }
}

// A word that holds a zero byte, as a binary file's do, is no number,
// whatever stands before the zero.
TEST(KeyFileProbe, AZeroByteInAWordMakesItsLineUnreadable) {
    std::string const lines[] = {
        std::string("seed-word 0x2B7E1516\0junk", 25),
        std::string("model 0x21 1 2 3 4\0", 19),
        std::string("device-key 1 2\0\x7f 3", 18),
    };
    for (auto const& text : lines) {
        SCOPED_TRACE(text.size());
        HandshakeKeys keys = HandshakeKeys::Placeholders();
        std::string error;
        EXPECT_FALSE(keys.overlay(text, error));
        EXPECT_EQ(error, "line 1");
    }
}

// A file far longer than keys take, or one without end, is refused with its
// reason once the longest key file has been read, and no more of it is held.
TEST(KeyFileProbe, AFileLongerThanKeysTakeIsRefusedUnreadToItsEnd) {
    using qorzen::Bootloader::MaxKeyFileSize;
    qor::testing::temp_dir dir("pd-key-size");
    std::string const longest = (dir / "longest.keys").string();
    {
        std::ofstream out(longest);
        std::string const line = "seed-word 0x2B7E1516\n";
        for (std::size_t size = 0; size + line.size() <= MaxKeyFileSize; size += line.size())
            out << line;
    }
    std::string const sparse = (dir / "sparse.keys").string();
    std::ofstream(sparse) << "seed-word 0x2B7E1516\n";
    std::filesystem::resize_file(sparse, 256u << 20);
    struct {
        std::string path;
        std::string why; // empty: used
    } const cases[] = {
        {longest, ""},
        {sparse, "it is longer than 1048576 bytes"},
        {"/dev/zero", "it is longer than 1048576 bytes"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        std::string problem;
        qor::testing::meter::reset();
        std::size_t const base = qor::testing::meter::live;
        HandshakeKeys::Load(c.path.c_str(), problem);
        EXPECT_LT(qor::testing::meter::peak_above(base), 4 * MaxKeyFileSize);
        EXPECT_EQ(problem, c.why.empty()
                               ? std::string()
                               : "The bootloader key file " + c.path + " cannot be used: " + c.why);
    }
}

} // namespace
