// The parts the BRX searches are made of, on bytes laid out by hand: the
// record scan of a run of bytes, the walk back round the ring of blocks to
// the newest record, and the wrap decision between two halves.

#include "qorzen/brx/brx_search.h"
#include "sim/brx_writer.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace qorzen;
using qorzen::test::BRXWriter;
using Record = BRXWriter::Record;

constexpr uint64_t AreaStart = BRXAreaStart;

Record Data(uint64_t ticks) {
    return BRXWriter::dataRecord(0x02, ticks);
}
// An 0xAA head with type byte 0: it fills one 32-byte slot and gives the searches no time.
Record Filler() {
    Record r(32, 0);
    r[0] = 0xAA;
    return r;
}
Record Block(uint64_t ticks) {
    return BRXWriter::blockRecord(ticks);
}
// The head of a block record that the power cut short.
Record TornBlockHead(uint64_t ticks) {
    // Byte 1 still announces a block record, but whatever is joined after these 32 bytes takes the
    // place of the rest, so it cannot check out as one.
    auto r = Block(ticks);
    r.resize(32);
    return r;
}
// The time is still in the bytes, so a scan that skipped the checksum test would wrongly report
// it.
Record BrokenData(uint64_t ticks) {
    auto r = Data(ticks);
    BRXWriter::breakRecordChecksum(r);
    return r;
}
// Record 1 of a spread message: it carries no time of its own.
Record Consecutive() {
    // The body must be too long for one record, or there would be no index 1 to return.
    BRXWriter::Spread m{.type = 0x0E, .slot = 3, .key = 1, .timestamp = 77};
    m.body.assign(60, 0x42);
    return BRXWriter::spread(m)[1];
}
std::vector<uint8_t> Join(const std::vector<Record>& records) {
    return BRXWriter::join(records);
}

// Offsets and times of the records a scan found.
std::vector<std::pair<uint64_t, uint64_t>> Times(const std::vector<brx::TimedAt>& timed) {
    std::vector<std::pair<uint64_t, uint64_t>> out;
    for (const auto& t : timed)
        out.emplace_back(t.at, t.record->getTimestamp());
    return out;
}

// Offsets in the results count from the start of the buffer. An intact block record moves the scan
// on by 512 bytes, while filler, torn, broken or foreign bytes move it on by one slot of 32, so
// good records behind them are still found.
TEST(BRXSearchParts, TheRecordScanWalksRecordByRecord) {
    const BRXParser parser(nullptr);
    // The joined bytes are 32 + 512 = 544 long; cutting them to 288 leaves the block record 256 of
    // its 512 bytes.
    auto cutBlock = Join({Data(1), Block(2)});
    cutBlock.resize(32 + 256);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t until; // 0: all
        // Pairs of offset and time. In the first case the filler takes the slot at 32, so the
        // second record is found at 64.
        std::vector<std::pair<uint64_t, uint64_t>> expected;
    } cases[] = {
        {"data records between filler",
         Join({Data(10), Filler(), Data(20)}),
         0,
         {{0, 10}, {64, 20}}},
        {"a block record takes its 512 bytes", Join({Block(5), Data(6)}), 0, {{0, 5}, {512, 6}}},
        {"a torn block-record head takes its slot only",
         Join({TornBlockHead(5), Data(7), Data(8)}),
         0,
         {{32, 7}, {64, 8}}},
        {"consecutive and broken records hold no time",
         Join({Consecutive(), BrokenData(3), Data(9)}),
         0,
         {{64, 9}}},
        {"bytes that are no record are stepped over a slot at a time",
         Join({Record(32, 0x11), Data(4)}),
         0,
         {{32, 4}}},
        {"only records that start before the bound",
         Join({Data(1), Data(2), Data(3)}),
         64,
         {{0, 1}, {32, 2}}},
        {"a block record that starts before the bound", Join({Block(5), Data(6)}), 32, {{0, 5}}},
        {"a block record cut off by the end has no time", cutBlock, 0, {{0, 1}}},
        {"fewer bytes than a slot", std::vector<uint8_t>(31, 0xAA), 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound limits where a record may start, not where it ends: with a bound of 32, the
        // block record at 0 is still read in full from the 1024 or fewer bytes that the buffer
        // holds.
        const uint64_t until = c.until ? c.until : c.bytes.size();
        EXPECT_EQ(Times(brx::ScanTimed(parser, c.bytes.data(), c.bytes.size(), until)), c.expected);
    }
}

// The walk starts in the block that holds the limit and goes backwards, passing from the area's
// first block to its last. With a limit of 32 in the third case, block 0 has only filler below it,
// so the answer is the last time in block 3, at 1536 + 32 = 1568. Data(4) in block 1 is not the
// answer, because it lies further back.
TEST(BRXSearchParts, TheRingWalkFindsTheNewestRecordBelowALimit) {
    const BRXParser parser(nullptr);
    // Blocks of an area of four, each 16 slots of filler unless given.
    const auto area = [](std::vector<std::vector<Record>> blocks) {
        std::vector<uint8_t> bytes;
        for (auto& block : blocks) {
            auto b = Join(block);
            const auto filler = Filler();
            // Pads with whole slots up to the block size. A block record already fills its 512
            // bytes and gets no filler, and an empty list becomes a block of 16 fillers.
            while (b.size() < 512)
                b.insert(b.end(), filler.begin(), filler.end());
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        // A record counts when it starts below the limit, even if it runs past it: 600 falls
        // inside the block record at 512, which is still the answer. The limit may also equal the
        // area's end, as 2048 does for four blocks.
        uint64_t limit; // from the area's start
        std::optional<std::pair<uint64_t, uint64_t>> expected;
    } cases[] = {
        {"in the limit's own block, the record at the limit left out",
         area({{Data(1), Data(2), Data(3)}, {}, {}, {}}),
         64,
         {{32, 2}}},
        {"back over a block of filler",
         area({{Data(1), Data(2)}, {}, {Data(9)}, {}}),
         1024,
         {{32, 2}}},
        {"round the area's end",
         area({{Filler(), Data(8)}, {Data(4)}, {}, {Data(5), Data(6)}}),
         32,
         {{1568, 6}}},
        {"a block record below the limit",
         area({{Data(1)}, {Block(2)}, {Data(3)}, {}}),
         1024,
         {{512, 2}}},
        {"a limit inside a block record", area({{Data(1)}, {Block(2)}, {}, {}}), 600, {{512, 2}}},
        {"past a torn block-record head",
         area({{Data(1)}, {TornBlockHead(2)}, {}, {}}),
         1024,
         {{0, 1}}},
        {"nothing with a time in the whole ring", area({{}, {Consecutive()}, {}, {}}), 2048,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint64_t> reads;
        // Stands in for the device: it logs each position asked for and turns it into an index by
        // taking off AreaStart, because the walk works with absolute positions.
        const brx::BlockReader read = [&](uint64_t position, uint8_t* into) {
            reads.push_back(position);
            std::copy_n(c.bytes.begin() + std::ptrdiff_t(position - AreaStart), 512, into);
            return true;
        };
        brx::TimedAt newest;
        const auto found = brx::NewestBelow(read, parser, AreaStart, AreaStart + c.bytes.size(),
                                            AreaStart + c.limit, newest);
        ASSERT_EQ(found == brx::Found::Yes, c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(newest.at, AreaStart + c.expected->first);
            EXPECT_EQ(newest.record->getTimestamp(), c.expected->second);
        } else {
            // One lap and no more.
            EXPECT_EQ(found, brx::Found::No);
            // Four blocks allow five reads; the extra one leaves room for visiting the limit's own
            // block again at the end of the lap, for the part above the limit.
            EXPECT_LE(reads.size(), c.bytes.size() / 512 + 1);
        }
        // Reads must stay inside the area and start on a block boundary, also when the walk wraps.
        for (const uint64_t at : reads)
            EXPECT_TRUE(at >= AreaStart && at < AreaStart + c.bytes.size() && at % 512 == 0);
    }

    // A read that fails ends the walk.
    const auto bytes = area({{Data(1)}, {}, {}, {}});
    brx::TimedAt newest;
    // A failed read must be told apart from a finished lap that found nothing, which gives
    // Found::No.
    EXPECT_EQ(brx::NewestBelow([](uint64_t, uint8_t*) { return false; }, parser, AreaStart,
                               AreaStart + bytes.size(), AreaStart + 1024, newest),
              brx::Found::ReadFailed);
}

// A half's drop is its first time minus its last, when the last is lower. In the third case the
// halves fall by 500 - 100 = 400 and 300 - 250 = 50, so half 0 wins the drop, while half 1 has the
// lowest start with 300.
TEST(BRXSearchParts, TheWrapDecisionTakesTheHalfWhoseTimesFallMost) {
    using Times = brx::HalfTimes;
    constexpr auto none = std::nullopt;
    const struct {
        const char* name;
        Times halves[2];
        // Times below this belong to an earlier log unless old is set. With 150, the fall from 300
        // to 120 is ignored and so is the start at 100, leaving 300 as the lowest start; with old
        // set, the same halves give a drop of 180 and a lowest start of 100.
        uint64_t script;
        bool old;
        uint64_t drop;
        int dropHalf;
        uint64_t lowestStart;
        int lowestHalf;
    } cases[] = {
        {"times rise through both halves", {{100, 200}, {300, 400}}, 0, false, 0, 0, 100, 0},
        {"the second half falls", {{100, 200}, {300, 50}}, 0, false, 250, 1, 100, 0},
        {"both fall: the larger fall", {{500, 100}, {300, 250}}, 0, false, 400, 0, 300, 1},
        {"a half without a time compares nothing",
         {{none, 200}, {300, 50}},
         0,
         false,
         250,
         1,
         300,
         1},
        {"a fall to the script's time or below is an earlier log's",
         {{100, 200}, {300, 120}},
         150,
         false,
         0,
         0,
         300,
         1},
        {"old records count when asked for", {{100, 200}, {300, 120}}, 150, true, 180, 1, 100, 0},
        {"a start at the script's time is the lowest",
         {{150, 200}, {300, 160}},
         150,
         false,
         140,
         1,
         150,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto choice = brx::ChooseHalf(c.halves, c.script, c.old);
        EXPECT_EQ(choice.drop, c.drop);
        // Without a drop no half is chosen, so the 0 in the table is only a placeholder and is not
        // compared.
        if (c.drop) {
            EXPECT_EQ(choice.dropHalf, c.dropHalf);
        }
        EXPECT_EQ(choice.lowestStart, c.lowestStart);
        EXPECT_EQ(choice.lowestHalf, c.lowestHalf);
    }
}

// A drop between neighbours marks the oldest record, not the lowest value: in the last case 350000
// at index 2 is chosen although 300000 at index 0 is lower.
TEST(BRXSearchParts, TheOldestRecordOfAWindowStartsTheRunOfItsTime) {
    const struct {
        const char* name;
        std::vector<uint64_t> times;
        // When set, the last record is followed by the first, so a run of equal times can cross
        // the end. In {3, 5, 3} the run of 3s starts at index 2 and goes on at index 0. If all
        // times are equal there is no start to find, and index 0 is taken.
        bool wholeArea;
        size_t expected;
    } cases[] = {
        {"rising: the first", {5, 6, 7}, false, 0},
        {"the drop", {7, 8, 3, 4}, false, 2},
        {"a run of the oldest time on both sides of the drop", {3, 3, 5, 3, 3}, false, 3},
        {"the same round the whole area", {3, 3, 5, 3, 3}, true, 3},
        {"the run's start behind the area's end", {3, 5, 3}, true, 2},
        {"after a newer record", {4, 3, 3}, true, 1},
        {"one time only: the first", {3, 3}, true, 0},
        {"a drop no larger than times fall inside a lap",
         {300000, 400000, 350000, 360000},
         false,
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<brx::TimedAt> timed;
        for (size_t i = 0; i < c.times.size(); ++i) {
            const auto bytes = Data(c.times[i]);
            std::shared_ptr<BRX> record;
            // The assertion ends the test on a parse failure, before a record that was not filled
            // in could reach the list.
            ASSERT_EQ(BRXParser(nullptr).getRecordFromBytes(bytes.data(), 32, record),
                      BRXParser::RecordParseStatus::Success);
            timed.push_back({32 * i, record});
        }
        // The result is an index into the list, not a byte offset such as the 32 * i stored with
        // each record.
        EXPECT_EQ(brx::OldestOfWindow(timed, c.wholeArea), c.expected);
    }
}

} // namespace
