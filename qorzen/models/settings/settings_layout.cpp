/*
 * Builds the table that tells, for a settings class name, at which byte offsets of the settings
 * block the records of its networks start. Small helpers turn a start offset, a stride and an
 * ordered network list into lookup entries, and makeLayouts combines these into one SettingsLayout
 * per class. All builds the table once, on first use, and Find searches it by name. The offsets
 * are plain data: the accessors of SettingsLayout check them against the size of the copy they are
 * given, so a wrong offset that still fits reads or overwrites another member without any error.
 */
#include "qorzen/models/settings/settings_layout.h"

#include <cstring>
#include <initializer_list>

namespace qorzen {

namespace {

using N = Network::NetID;
using Places = std::vector<SettingsLayout::Place>;
using E = EthPhyLinkMode;

// The CAN FD half begins 12 bytes into the channel, where a bare CAN record would end, which
// leaves it 10 of the 22 bytes.
constexpr size_t CANChannel = 22; // CAN record followed by its CAN FD record
constexpr size_t CANOnly = 12;

// Consecutive records of `stride` bytes from `offset`.
Places run(size_t offset, size_t stride, std::initializer_list<N> ids) {
    // The by-value `offset` serves as a running cursor, so the order of `ids` must be the order in
    // memory: run(0, 12, {01, 08, 02, 03}) places them at 0, 12, 24 and 36.
    Places places;
    for (N id : ids) {
        places.push_back({id, offset});
        offset += stride;
    }
    return places;
}

// Keeps the order of the parts. The result is a new table, so a caller may join a table with more
// places and assign the result back to it.
Places join(std::initializer_list<Places> parts) {
    Places all;
    for (const Places& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The CAN FD half of each 22-byte channel.
Places fdOf(const Places& can) {
    // Pass only places that really are 22-byte channels. For a bare 12-byte record, offset + 12 is
    // already the start of whatever follows it.
    Places fd;
    for (const auto& place : can)
        fd.push_back({place.id, place.offset + 12});
    return fd;
}

// Memory order of the blocks that store channel 08 directly after 01. Swapping this list for the
// ascending one moves every channel except 01 to another network's record.
const std::initializer_list<N> dwcan1To8 = {N::DWCAN_01, N::DWCAN_08, N::DWCAN_02, N::DWCAN_03,
                                            N::DWCAN_04, N::DWCAN_05, N::DWCAN_06, N::DWCAN_07};
const std::initializer_list<N> dwcanInOrder = {N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04,
                                               N::DWCAN_05, N::DWCAN_06, N::DWCAN_07, N::DWCAN_08};
// Termination groups list networks only and carry no offsets, so the order here is independent of
// the channel order in the block.
const std::vector<N> zentraGroup = {N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04,
                                    N::DWCAN_05, N::DWCAN_06, N::DWCAN_07, N::DWCAN_08};
const std::vector<std::vector<N>> oddEvenGroups = {
    {N::DWCAN_01, N::DWCAN_03, N::DWCAN_05, N::DWCAN_07},
    {N::DWCAN_08, N::DWCAN_02, N::DWCAN_04, N::DWCAN_06}};
const std::vector<std::vector<N>> twoSingleGroups = {{N::DWCAN_01}, {N::DWCAN_02}};
const std::vector<EthPhyLinkMode> zentraLinkModes = {E::AutoNegotiation, E::Speed10Full,
                                                     E::Speed10Half,     E::Speed100Full,
                                                     E::Speed100Half,    E::Speed1000Full};

// Advances the port record and the multi-ID record with separate strides, because some blocks
// interleave the two and others keep the multi-ID records in an array of their own. An empty
// `multiId` stays empty for all ports, and multi-ID access to them then reports out of range.
std::vector<SettingsLayout::T1SPort> t1sPorts(std::initializer_list<N> ids, size_t record,
                                              size_t recordStride, std::optional<size_t> multiId,
                                              size_t multiStride) {
    std::vector<SettingsLayout::T1SPort> ports;
    for (N id : ids) {
        ports.push_back({id, record, multiId});
        record += recordStride;
        if (multiId)
            *multiId += multiStride;
    }
    return ports;
}

// The flags are 1, 2, 4 and 8, so the full set is 15 and the set without termination is 13.
constexpr uint8_t allT1SSlots = SettingsLayout::T1SAlternateID | SettingsLayout::T1STermination |
                                SettingsLayout::T1SBusDecoding | SettingsLayout::T1SMultiID;
constexpr uint8_t t1sWithoutTermination = allT1SSlots & ~SettingsLayout::T1STermination;

// Tables and optional offsets left unset mean the class lacks that record, and lookups for it come
// back empty. The name is kept as a pointer, not copied, so it has to outlive the table; the
// callers pass string literals.
SettingsLayout layout(const char* name, size_t size) {
    SettingsLayout l;
    l.className = name;
    l.structureSize = size;
    return l;
}

// Three Zentra classes share their first eight channels, LIN 01/02 and the
// feature records.
SettingsLayout zentraBase(const char* name, size_t size, std::initializer_list<N> order) {
    // Only the channel order differs between callers. Eight channels from 36 end at 36 + 8 * 22 =
    // 212, exactly where LIN 01 starts. CAN FD places are not filled in here: the caller derives
    // them once its CAN table is complete.
    SettingsLayout l = layout(name, size);
    l.can = run(36, CANChannel, order);
    l.lin = join({run(212, 10, {N::LIN_01}), run(222, 10, {N::LIN_02})});
    l.perfTest = 0;
    // One byte instead of the default two, so writing the flag leaves the byte after it untouched.
    l.perfTestWidth = 1;
    l.gptp = 632;
    l.linuxSettings = 624;
    l.terminationWord = 16;
    l.terminationGroups = {zentraGroup};
    return l;
}

std::vector<SettingsLayout> makeLayouts() {
    std::vector<SettingsLayout> all;

    {
        auto l = layout("ZentraONYXSettings", 744);
        // These are bare 12-byte CAN records, so no CAN FD table is set. The four end at 48, where
        // SWCAN 01 sits, and LSFT CAN 01 follows at 62.
        l.can = join({run(0, CANOnly, {N::DWCAN_01, N::DWCAN_08, N::DWCAN_02, N::DWCAN_03}),
                      run(62, CANOnly, {N::LSFTCAN_01})});
        // Sends LSFT lookups to the CAN table, which is why `lsftcan` can stay empty.
        l.lsftThroughCan = true;
        l.swcan = run(48, 14, {N::SWCAN_01});
        l.lin = run(74, 10, {N::LIN_01, N::LIN_02, N::LIN_03, N::LIN_04});
        l.perfTest = 266;
        all.push_back(l);
    }
    {
        auto l = layout("ZentraONYX2Settings", 936);
        // Kept apart from the LSFT records so that fdOf sees the DW CAN channels alone. Run over
        // the joined table, it would give LSFTCAN_01 a CAN FD place at 210 + 12 = 222, which is
        // the CAN record of LSFTCAN_02.
        const Places dw = run(2, CANChannel, dwcan1To8);
        l.can = join({dw, run(210, CANOnly, {N::LSFTCAN_01, N::LSFTCAN_02})});
        l.canfd = fdOf(dw);
        l.lsftThroughCan = true;
        l.swcan = {{N::SWCAN_01, 178}, {N::SWCAN_02, 194}};
        l.lin = join({run(234, 12, {N::LIN_01, N::LIN_02, N::LIN_03, N::LIN_04, N::LIN_05}),
                      run(872, 10, {N::LIN_06})});
        l.perfTest = 0;
        l.terminationWord = 864;
        l.terminationGroups = oddEvenGroups;
        all.push_back(l);
    }
    {
        auto l = zentraBase("ZentraONYX3Settings", 1722, dwcan1To8);
        // The second bank of eight channels lies far behind the first. It has to be joined before
        // fdOf runs, or channels 09 to 16 would get no CAN FD places; channel 09 gets 668 + 12 =
        // 680.
        l.can = join({l.can, run(668, CANChannel,
                                 {N::DWCAN_09, N::DWCAN_10, N::DWCAN_11, N::DWCAN_12, N::DWCAN_13,
                                  N::DWCAN_14, N::DWCAN_15, N::DWCAN_16})});
        l.canfd = fdOf(l.can);
        l.lin =
            join({l.lin, run(920, 10,
                             {N::LIN_03, N::LIN_04, N::LIN_05, N::LIN_06, N::LIN_07, N::LIN_08})});
        l.ethernet = {{N::Ethernet_01, 584}, {N::Ethernet_02, 608}, {N::Ethernet_03, 904}};
        // Appended as a second group, after the one zentraBase has set.
        l.terminationGroups.push_back({N::DWCAN_09, N::DWCAN_10, N::DWCAN_11, N::DWCAN_12,
                                       N::DWCAN_13, N::DWCAN_14, N::DWCAN_15, N::DWCAN_16});
        for (N id : {N::Ethernet_01, N::Ethernet_02, N::Ethernet_03})
            l.linkModes.push_back({id, zentraLinkModes});
        all.push_back(l);
    }
    {
        auto l = zentraBase("ZentraONYX3FlexRaySettings", 1372, dwcan1To8);
        l.canfd = fdOf(l.can);
        l.lin = join({l.lin, run(846, 10, {N::LIN_03}), run(856, 10, {N::LIN_04})});
        l.terminationGroups.push_back({N::DWCAN_09, N::DWCAN_10, N::DWCAN_11, N::DWCAN_12,
                                       N::DWCAN_13, N::DWCAN_14, N::DWCAN_15});
        all.push_back(l);
    }
    {
        auto l = zentraBase("ZentraONYX3T1SLINSettings", 1594, dwcan1To8);
        l.canfd = fdOf(l.can);
        l.lin = join({l.lin, run(1020, 10,
                                 {N::LIN_03, N::LIN_04, N::LIN_05, N::LIN_06, N::LIN_07, N::LIN_08,
                                  N::LIN_09, N::LIN_10})});
        // Port record and multi-ID record alternate within a 44-byte stride, the latter 12 bytes
        // after the former. The eighth port starts at 684 + 7 * 44 = 992 and its multi-ID record
        // at 1004, which ends at 1020, where LIN 03 begins.
        l.t1sPorts = t1sPorts(
            {N::AE_01, N::AE_02, N::AE_03, N::AE_04, N::AE_05, N::AE_06, N::AE_07, N::AE_08}, 684,
            44, 696, 44);
        l.t1sSlots = t1sWithoutTermination;
        all.push_back(l);
    }
    {
        // Shares the Zentra offsets but stores its channels in ascending order, so channel 02 is
        // at 58, where the other Zentra users of zentraBase have channel 08.
        auto l = zentraBase("ZentraTEAL2Settings", 918, dwcanInOrder);
        l.canfd = fdOf(l.can);
        l.ethernet = {{N::Ethernet_01, 584}, {N::Ethernet_02, 608}};
        for (N id : {N::Ethernet_01, N::Ethernet_02})
            l.linkModes.push_back({id, zentraLinkModes});
        all.push_back(l);
    }
    {
        auto l = layout("ZentraSpanSettings", 628);
        l.can = run(24, CANChannel, dwcanInOrder);
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 200}, {N::LIN_02, 210}};
        l.perfTest = 0;
        l.perfTestWidth = 1;
        l.gptp = 588;
        l.linuxSettings = 580;
        all.push_back(l);
    }
    {
        auto l = layout("VELTesselSettings", 776);
        l.can = run(214, CANChannel, dwcan1To8);
        l.canfd = fdOf(l.can);
        l.swcan = {{N::SWCAN_01, 390}, {N::SWCAN_02, 406}};
        l.lin = {{N::LIN_01, 422}};
        l.perfTest = 0;
        l.gptp = 732;
        all.push_back(l);
    }
    {
        auto l = layout("VELTessel2Settings", 960);
        l.can = run(6, CANChannel, dwcan1To8);
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 410}, {N::LIN_02, 830}};
        l.perfTest = 4;
        l.gptp = 786;
        // The 128 enable bits are scattered over five words: bits 0 to 63 in four 16-bit pieces,
        // bits 64 to 127 in one 64-bit word. Bit 40, for example, is bit 8 of the word at 320.
        l.phyEnable = {{0, 16, 182}, {16, 16, 184}, {32, 16, 320}, {48, 16, 768}, {64, 64, 822}};
        all.push_back(l);
    }
    {
        auto l = layout("VELDornSettings", 666);
        l.can = run(6, CANChannel, dwcan1To8);
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 512}};
        l.terminationWord = 396;
        l.terminationGroups = oddEvenGroups;
        all.push_back(l);
    }
    {
        auto l = layout("VELBrontalSettings", 1026);
        l.can = run(6, CANChannel,
                    {N::DWCAN_01, N::DWCAN_08, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04, N::DWCAN_05});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 412}};
        l.perfTest = 4;
        l.gptp = 666;
        l.terminationWord = 352;
        l.terminationGroups = {{N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04},
                               {N::DWCAN_08, N::DWCAN_05}};
        all.push_back(l);
    }
    {
        auto l = layout("VELBrontal2Settings", 2156);
        l.can = run(10, CANChannel, {N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04});
        l.canfd = fdOf(l.can);
        // The sixteen LIN records lie in two separate runs; the first ends at 1556, well before
        // the second starts at 2080.
        l.lin = join(
            {run(1456, 10,
                 {N::LIN_01, N::LIN_02, N::LIN_03, N::LIN_04, N::LIN_05, N::LIN_06, N::LIN_07,
                  N::LIN_08, N::LIN_09, N::LIN_10}),
             run(2080, 10, {N::LIN_11, N::LIN_12, N::LIN_13, N::LIN_14, N::LIN_15, N::LIN_16})});
        l.perfTest = 4;
        l.perfTestWidth = 1;
        l.gptp = 1330;
        l.terminationWord = 1294;
        l.terminationGroups = {{N::DWCAN_01}, {N::DWCAN_02}, {N::DWCAN_03}, {N::DWCAN_04}};
        l.t1sPorts = t1sPorts(
            {N::AE_03, N::AE_04, N::AE_05, N::AE_06, N::AE_07, N::AE_08, N::AE_09, N::AE_10}, 1688,
            44, 1700, 44);
        l.t1sSlots = allT1SSlots;
        // Two 64-bit words back to back, ending at 1294, where the termination word starts.
        l.phyEnable = {{0, 64, 1278}, {64, 64, 1286}};
        all.push_back(l);
    }
    {
        auto l = layout("VELLark2Settings", 498);
        l.can = run(10, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.perfTest = 4;
        l.perfTestWidth = 1;
        l.gptp = 216;
        // No multi-ID records here, so the multi-ID stride is unused.
        l.t1sPorts = t1sPorts({N::AE_02, N::AE_03}, 408, 28, std::nullopt, 0);
        l.t1sSlots = SettingsLayout::T1STermination;
        all.push_back(l);
    }
    {
        auto l = layout("VELLark3Settings", 674);
        l.can = run(10, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.perfTest = 4;
        l.perfTestWidth = 1;
        l.gptp = 224;
        // AE 02 to 07 use a 28-byte stride because each 16-byte Ethernet part is followed by the
        // port's 12-byte T1S record. That is why the T1S records below start at 400 + 16 = 416
        // with the same stride.
        l.ethernet =
            join({run(332, 16, {N::Ethernet_01}), run(368, 16, {N::AE_01}),
                  run(400, 28, {N::AE_02, N::AE_03, N::AE_04, N::AE_05, N::AE_06, N::AE_07})});
        l.ae = {{N::AE_01, 384}};
        // The multi-ID records form their own array of 16-byte entries: six from 578 end at 674,
        // the structure size.
        l.t1sPorts = t1sPorts({N::AE_02, N::AE_03, N::AE_04, N::AE_05, N::AE_06, N::AE_07}, 416, 28,
                              578, 16);
        l.t1sSlots = t1sWithoutTermination;
        l.phyEnable = {{0, 64, 172}, {64, 64, 180}};
        l.linkModes = {{N::AE_01, {E::AutoNegotiation, E::Speed100Full, E::Speed1000Full}}};
        for (N id : {N::AE_02, N::AE_03, N::AE_04, N::AE_05, N::AE_06, N::AE_07})
            l.linkModes.push_back({id, {E::Speed10Half}});
        l.linkModes.push_back(
            {N::Ethernet_01,
             {E::AutoNegotiation, E::Speed10Full, E::Speed100Full, E::Speed1000Full}});
        all.push_back(l);
    }
    {
        auto l = layout("VELPellT1SSettings", 160);
        l.perfTest = 0;
        l.perfTestWidth = 1;
        l.gptp = 124;
        // With a single port neither stride matters, so both are 0.
        l.t1sPorts = t1sPorts({N::AE_01}, 96, 0, 108, 0);
        l.t1sSlots = t1sWithoutTermination;
        all.push_back(l);
    }
    {
        auto l = layout("VELA2BSettings", 416);
        l.can = run(6, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 50}};
        l.perfTest = 0;
        l.perfTestWidth = 1;
        l.gptp = 296;
        all.push_back(l);
    }
    {
        auto l = layout("VELKite2Settings", 422);
        l.can = run(54, CANChannel, {N::DWCAN_01, N::DWCAN_08});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 102}};
        l.perfTest = 0;
        l.gptp = 378;
        all.push_back(l);
    }
    // std::pair deduces const char* from each literal, so names of different length still give one
    // element type, as the braced list requires.
    for (auto [name, size] : {std::pair{"VELMarlSettings", 400}, std::pair{"VELHolmSettings", 348},
                              std::pair{"VELFiskSettings", 322}}) {
        auto l = layout(name, size);
        l.can = run(2, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 46}};
        l.perfTest = 0;
        all.push_back(l);
    }
    {
        auto l = layout("LanclipSettings", 316);
        l.can = {{N::DWCAN_01, 2}};
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 46}};
        l.perfTest = 0;
        all.push_back(l);
    }
    {
        auto l = layout("VELPell2Settings", 170);
        l.gptp = 126;
        all.push_back(l);
    }
    // These classes have a name and a size but no record tables. The entries are still needed:
    // without one, Find would return null and the name would count as having no layout.
    for (auto [name, size] :
         {std::pair{"VELPell3Settings", 68}, std::pair{"VELPellDuoSettings", 38},
          std::pair{"VELPellmaxSettings", 142}, std::pair{"VELNookSettings", 86},
          std::pair{"VELwBMSSettings", 156}})
        all.push_back(layout(name, size));
    {
        auto l = layout("Tollbus3Settings", 40);
        l.can = run(0, CANOnly, {N::DWCAN_01, N::DWCAN_08});
        l.perfTest = 30;
        all.push_back(l);
    }
    {
        // The only channel gets no CAN FD place, so CAN FD lookups on this class find nothing.
        auto l = layout("Tollbus4_1Settings", 148);
        l.can = {{N::DWCAN_01, 2}};
        all.push_back(l);
    }
    {
        auto l = layout("Tollbus4_2Settings", 148);
        l.can = run(2, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.terminationWord = 54;
        l.terminationGroups = twoSingleGroups;
        all.push_back(l);
    }
    {
        auto l = layout("Tollbus4_2ELSettings", 342);
        l.can = run(2, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 94}};
        l.terminationWord = 302;
        l.terminationGroups = twoSingleGroups;
        all.push_back(l);
    }
    {
        auto l = layout("Tollbus4_4Settings", 342);
        l.can = run(2, CANChannel, {N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04});
        l.canfd = fdOf(l.can);
        l.lin = {{N::LIN_01, 94}};
        l.terminationWord = 302;
        l.terminationGroups = {{N::DWCAN_01, N::DWCAN_03}, {N::DWCAN_02, N::DWCAN_04}};
        all.push_back(l);
    }
    {
        auto l = layout("Tollbus4IndustrialSettings", 228);
        l.can = run(0, CANChannel, {N::DWCAN_01, N::DWCAN_02});
        l.canfd = fdOf(l.can);
        l.terminationWord = 200;
        l.terminationGroups = twoSingleGroups;
        all.push_back(l);
    }
    {
        auto l = layout("GlimbusSettings", 64);
        l.can = {{N::DWCAN_01, 4}, {N::LSFTCAN_01, 30}};
        // Lists the same record as the CAN table, because `lsftThroughCan` is false here and LSFT
        // lookups read this table instead.
        l.lsftcan = {{N::LSFTCAN_01, 30}};
        l.swcan = {{N::SWCAN_01, 16}};
        l.perfTest = 48;
        // Must stay equal to GlimbusSettings::TerminationMember. A 64-bit word at 58 would end at
        // 66, past the 64-byte structure, hence the 16-bit member.
        l.terminationWord16 = 58;
        l.terminationGroups = {{N::DWCAN_01}};
        all.push_back(l);
    }
    return all;
}

} // namespace

const std::vector<SettingsLayout>& SettingsLayout::All() {
    // Built on the first call and constant afterwards, so pointers into it stay valid. Building
    // reads the vectors at the top of this file, so the first call must come after their static
    // initialization.
    static const std::vector<SettingsLayout> layouts = makeLayouts();
    return layouts;
}

// Matches the exact, case-sensitive name, and the first entry wins. `className` must not be null,
// since strcmp reads it.
const SettingsLayout* SettingsLayout::Find(const char* className) {
    for (const SettingsLayout& l : All())
        if (std::strcmp(l.className, className) == 0)
            return &l;
    return nullptr;
}

} // namespace qorzen
