/*
 * Checks the tables that say where each settings structure keeps its records, and the functions
 * that find, read and write them in a raw byte block. The tests fill a block with a known pattern,
 * call the layout on it, and then compare offsets, single bytes or the whole block with a copy
 * taken before. The layout holds no block of its own: the caller passes one in with each call, so
 * a short or empty block is an ordinary input that must give no answer and no write. Offsets in
 * the expectations are fixed numbers, and a change to a table must be matched here.
 */
#include "qorzen/models/settings/settings_layout.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qorzen;
using N = Network::NetID;

namespace {

// Byte i holds i * 7 + 3 modulo 256, so byte 37 is 262 - 256 = 6. As 7 is odd, no value repeats
// within 256 bytes, and a read from a wrong offset nearby shows up as a wrong value.
std::vector<uint8_t> patterned(size_t size) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = uint8_t(i * 7 + 3);
    return block;
}

struct Events {
    std::vector<APIEvent::Type> seen;
    // The returned function keeps a pointer to this object, so the Events must outlive every call
    // made with it. Severity is dropped.
    ReportFunction fn() {
        return [this](APIEvent::Type t, APIEvent::Severity) {
            seen.push_back(t);
        };
    }
};

// Looks up each place by its network rather than by its position in the list, so two places with
// the same network would fail here unless they also shared an offset.
template <class Record>
void checkPlaces(const SettingsLayout& l, const std::vector<SettingsLayout::Place>& places) {
    const auto block = patterned(l.structureSize);
    for (const auto& place : places) {
        SCOPED_TRACE(int(place.id));
        EXPECT_LE(place.offset + sizeof(Record), l.structureSize);
        const Record* r = SettingsLayout::RecordFor<Record>(places, std::span(block), place.id);
        // Compares addresses, not contents: the record is a view into the caller's block and is
        // valid only as long as that block.
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(r), block.data() + place.offset);
        // A copy that ends inside the record gives none; ASan sees no read past it.
        const std::vector<uint8_t> shortBlock(
            block.begin(), block.begin() + long(place.offset + sizeof(Record) - 1));
        EXPECT_EQ(SettingsLayout::RecordFor<Record>(places, std::span(shortBlock), place.id),
                  nullptr);
    }
    // A network that is not in the list gives null even when the block is complete.
    EXPECT_EQ(SettingsLayout::RecordFor<Record>(places, std::span(block), N::Invalid), nullptr);
}

// Every place of every class: inside the structure, found at its offset in a
// full block, and absent (never read) in a block one byte too short.
TEST(SettingsLayout, EveryRecordLiesInsideItsStructure) {
    EXPECT_EQ(SettingsLayout::All().size(), 34u);
    for (const SettingsLayout& l : SettingsLayout::All()) {
        SCOPED_TRACE(l.className);
        checkPlaces<CANSettings>(l, l.can);
        checkPlaces<CANFDSettings>(l, l.canfd);
        // LSFT CAN places hold the same record type as the CAN ones.
        checkPlaces<CANSettings>(l, l.lsftcan);
        checkPlaces<SWCANSettings>(l, l.swcan);
        checkPlaces<LINSettings>(l, l.lin);
        checkPlaces<EthernetSettings>(l, l.ethernet);
        checkPlaces<AESettings>(l, l.ae);
        // Each pair is an optional offset and the width in bytes. Only the perf test flag has a
        // width that differs between layouts; a layout without the member has no offset and is
        // skipped.
        const std::pair<std::optional<size_t>, size_t> words[] = {{l.perfTest, l.perfTestWidth},
                                                                  {l.gptp, 36},
                                                                  {l.linuxSettings, 8},
                                                                  {l.terminationWord, 8},
                                                                  {l.terminationWord16, 2}};
        for (const auto& [offset, size] : words)
            if (offset) {
                EXPECT_LE(*offset + size, l.structureSize);
                // WordAt takes the block's size first and gives the offset back only when the
                // whole word fits. For the 36-byte gptp member at offset 100, a size of 135 gives
                // nothing and 136 gives 100.
                EXPECT_EQ(SettingsLayout::WordAt(*offset + size - 1, offset, size), std::nullopt);
                EXPECT_EQ(SettingsLayout::WordAt(*offset + size, offset, size), offset);
            }
        for (const auto& port : l.t1sPorts) {
            EXPECT_LE(port.record + SettingsLayout::T1SRecordSize, l.structureSize);
            // Not each port has a multi-ID record, and where there is one it lies apart from the
            // port's own record.
            if (port.multiId) {
                EXPECT_LE(*port.multiId + SettingsLayout::MultiIDRecordSize, l.structureSize);
            }
        }
        // The width of these words is in bits, unlike the byte widths above.
        for (const auto& word : l.phyEnable)
            EXPECT_LE(word.offset + word.width / 8, l.structureSize);
    }
}

TEST(SettingsLayout, RecordsByNetwork) {
    // Many offsets are written as a base plus slots of 22 bytes, a 12-byte CAN record followed by
    // a 10-byte CANFD one. The canfd record of DWCAN_07 in ZentraONYX2Settings is thus at 2 + 7 *
    // 22 + 12 = 168. The slot is not always the network's number, so take it from the table. An
    // empty offset means that this accessor does not serve the network.
    struct Case {
        const char* cls;
        const char* accessor;
        N net;
        std::optional<size_t> offset;
    } cases[] = {
        {"ZentraONYX2Settings", "can", N::LSFTCAN_01, 210},
        {"ZentraONYX2Settings", "canfd", N::LSFTCAN_01, std::nullopt},
        {"ZentraONYX2Settings", "lsft", N::DWCAN_01, 2},
        {"ZentraONYX2Settings", "canfd", N::DWCAN_07, 2 + 7 * 22 + 12},
        {"ZentraONYX2Settings", "lin", N::LIN_06, 872},
        {"ZentraONYX3Settings", "can", N::DWCAN_16, 668 + 7 * 22},
        {"ZentraONYX3FlexRaySettings", "can", N::DWCAN_09, std::nullopt},
        {"ZentraTEAL2Settings", "can", N::DWCAN_08, 36 + 7 * 22},
        {"ZentraONYX3Settings", "can", N::DWCAN_08, 36 + 22},
        {"ZentraONYX3T1SLINSettings", "lin", N::LIN_10, 1020 + 70},
        {"VELBrontal2Settings", "lin", N::LIN_11, 2080},
        {"VELLark3Settings", "eth", N::AE_07, 540},
        {"VELLark3Settings", "ae", N::AE_01, 384},
        {"GlimbusSettings", "lsft", N::LSFTCAN_01, 30},
        {"GlimbusSettings", "lsft", N::DWCAN_01, std::nullopt},
        {"GlimbusSettings", "swcan", N::SWCAN_01, 16},
        {"Tollbus4_1Settings", "canfd", N::DWCAN_01, std::nullopt},
        {"VELKite2Settings", "can", N::DWCAN_08, 76},
        {"VELKite2Settings", "can", N::DWCAN_02, std::nullopt},
    };
    for (const Case& c : cases) {
        const SettingsLayout* l = SettingsLayout::Find(c.cls);
        ASSERT_NE(l, nullptr) << c.cls;
        const std::string a = c.accessor;
        // The last branch catches whatever is left, so a misspelt accessor name in the table would
        // be looked up among the ae places.
        const auto& places = a == "can"     ? l->can
                             : a == "canfd" ? l->canfd
                             : a == "lsft"  ? l->lsftPlaces()
                             : a == "lin"   ? l->lin
                             : a == "swcan" ? l->swcan
                             : a == "eth"   ? l->ethernet
                                            : l->ae;
        EXPECT_EQ(SettingsLayout::Lookup(places, c.net), c.offset) << c.cls << " " << a;
    }
    const auto* onyx3 = SettingsLayout::Find("ZentraONYX3Settings");
    EXPECT_EQ(onyx3->terminationGroups.front(),
              (std::vector<N>{N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04, N::DWCAN_05,
                              N::DWCAN_06, N::DWCAN_07, N::DWCAN_08}));
    EXPECT_TRUE(SettingsLayout::Find("VELKite2Settings")->terminationGroups.empty());
}

// The flag changes its own byte only where it shares a word with a neighbour.
TEST(SettingsLayout, PerfTestFlagTouchesOnlyItsBytes) {
    const std::pair<const char*, size_t> cases[] = {
        {"ZentraONYX3Settings", 1}, {"ZentraSpanSettings", 1}, {"VELLark2Settings", 1},
        {"VELA2BSettings", 1},      {"VELPellT1SSettings", 1}, {"ZentraONYXSettings", 2},
        {"VELTessel2Settings", 2},  {"Tollbus3Settings", 2},   {"GlimbusSettings", 2}};
    for (const auto& [cls, width] : cases) {
        SCOPED_TRACE(cls);
        const SettingsLayout* l = SettingsLayout::Find(cls);
        ASSERT_TRUE(l && l->perfTest);
        EXPECT_EQ(l->perfTestWidth, width);
        auto block = patterned(l->structureSize);
        const auto before = block;
        // Writing false must clear the full width of the flag, not just its low byte, and the loop
        // below checks all the other bytes against the copy.
        ASSERT_TRUE(l->setPerfTestEnabled(block, false));
        for (size_t i = 0; i < block.size(); ++i)
            if (i < *l->perfTest || i >= *l->perfTest + width)
                EXPECT_EQ(block[i], before[i]) << i;
            else
                EXPECT_EQ(block[i], 0) << i;
        EXPECT_EQ(l->perfTestEnabled(block), false);
        ASSERT_TRUE(l->setPerfTestEnabled(block, true));
        EXPECT_EQ(block[*l->perfTest], 1);
        EXPECT_EQ(l->perfTestEnabled(block), true);
        // One byte too short for the flag. With offset 4 and width 1 this is a block of 4 bytes;
        // with offset 0 and width 1 it is empty.
        std::vector<uint8_t> shortBlock(*l->perfTest + width - 1, 0xFF);
        EXPECT_EQ(l->perfTestEnabled(shortBlock), std::nullopt);
        EXPECT_FALSE(l->setPerfTestEnabled(shortBlock, true));
        EXPECT_EQ(l->perfTestEnabled({}), std::nullopt);
    }
}

TEST(SettingsLayout, T1SBytesAndFlags) {
    const auto* lark3 = SettingsLayout::Find("VELLark3Settings");
    const auto* pell = SettingsLayout::Find("VELPellT1SSettings");
    const auto* onyx = SettingsLayout::Find("ZentraONYX3T1SLINSettings");
    const auto* lark2 = SettingsLayout::Find("VELLark2Settings");
    Events ev;
    auto block = patterned(lark3->structureSize);
    auto before = block;

    // Lark 3 ports start at AE 02.
    EXPECT_FALSE(lark3->setT1SFlag(block, N::AE_01, 0, true, ev.fn()));
    EXPECT_EQ(ev.seen, std::vector{APIEvent::Type::ParameterOutOfRange});
    EXPECT_EQ(block, before);

    ev.seen.clear();
    // The fourth argument picks the multi-ID record instead of the port's own. Its byte 0 is the
    // enable mask and the IDs follow, so ID 6 is byte 1 + 6; the record for AE_04 starts at 610,
    // which gives 617.
    EXPECT_TRUE(lark3->setT1SByte(block, N::AE_04, 1 + 6, true, 0x12, ev.fn()));
    EXPECT_EQ(block[617], 0x12);
    // Putting the one byte back and comparing whole blocks proves that nothing else was written.
    block[617] = before[617];
    EXPECT_EQ(block, before);
    // With false the byte comes from the port's own record, which starts at 416 for AE_02.
    EXPECT_EQ(lark3->t1sByte(before, N::AE_02, 3, false, ev.fn()), before[416 + 3]);

    auto pellBlock = patterned(pell->structureSize);
    pellBlock[101] = 0xF0;
    // The third argument is a bit number: flag 0 turns 0xF0 into 0xF1, and flag 3 below adds 0x08.
    EXPECT_TRUE(pell->setT1SFlag(pellBlock, N::AE_01, 0, true, ev.fn()));
    EXPECT_EQ(pellBlock[101], 0xF1);
    EXPECT_TRUE(pell->setT1SFlag(pellBlock, N::AE_01, 3, true, ev.fn()));
    EXPECT_EQ(pellBlock[101], 0xF9); // bit 6 and the high nibble stay
    EXPECT_EQ(pell->t1sFlag(pellBlock, N::AE_01, 3, ev.fn()), true);
    EXPECT_TRUE(pell->setT1SFlag(pellBlock, N::AE_01, 0, false, ev.fn()));
    EXPECT_EQ(pellBlock[101], 0xF8);

    auto onyxBlock = patterned(onyx->structureSize);
    EXPECT_EQ(onyx->t1sByte(onyxBlock, N::AE_01, 0, true, ev.fn()), onyxBlock[696]);
    EXPECT_TRUE(ev.seen.empty());
    // AE_09 is no T1S port of this layout, so the answer is empty and one event is reported.
    EXPECT_EQ(onyx->t1sByte(onyxBlock, N::AE_09, 0, true, ev.fn()), std::nullopt);
    EXPECT_EQ(ev.seen.size(), 1u);

    // No block: empty without an event.
    ev.seen.clear();
    EXPECT_EQ(lark3->t1sByte({}, N::AE_02, 0, false, ev.fn()), std::nullopt);
    EXPECT_FALSE(lark3->setT1SByte({}, N::AE_02, 0, false, 1, ev.fn()));
    EXPECT_TRUE(ev.seen.empty());

    // A block ending before the port's record: nothing read or written.
    std::vector<uint8_t> shortBlock(420, 0);
    // The record starts at 416, so a block of 420 bytes holds only its first four.
    EXPECT_EQ(lark3->t1sByte(shortBlock, N::AE_02, 5, false, ev.fn()), std::nullopt);
    EXPECT_FALSE(lark3->setT1SFlag(shortBlock, N::AE_02, 1, true, ev.fn()));

    // These bits tell which optional T1S members a layout has; the settings objects fall back to
    // their base answer for a slot that is not there.
    EXPECT_FALSE(lark2->t1sSlots & SettingsLayout::T1SMultiID);
    EXPECT_TRUE(lark2->t1sSlots & SettingsLayout::T1STermination);
    EXPECT_FALSE(lark3->t1sSlots & SettingsLayout::T1STermination);
}

} // namespace
