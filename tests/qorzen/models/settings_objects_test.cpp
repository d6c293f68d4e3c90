/*
 * Exercises the settings objects that models hold, each of which joins a layout with two copies of
 * the settings block. Getters read the device copy and setters change the editable one, so the
 * tests fill the two with different patterns and can tell from a value which copy it came from.
 * Most tests load the blocks by hand, mark them as loaded and record the reported events, with no
 * device behind the object; the last one reads a block through a simulated link. They also pin
 * down which refusals report an event and which stay silent, which differs between groups of
 * accessors.
 */
#include "qorzen/device/device.h"
#include "qorzen/models/settings/model_settings.h"
#include "sim/device_link.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace qorzen;
using T = APIEvent::Type;
using S = APIEvent::Severity;
using N = Network::NetID;

namespace {

// The settings object a model of the layout holds, made as the model makes it.
std::shared_ptr<LayoutSettings> make(const char* name) {
    // The null stands for the device, so nothing here can be read over a link and the tests fill
    // the blocks themselves. The cast gives null if the name makes some other kind of settings
    // object.
    return std::dynamic_pointer_cast<LayoutSettings>(MakeSettings(name, nullptr));
}

// Every layout's settings object (read once the tables are built).
using Maker = std::function<std::shared_ptr<LayoutSettings>()>;
// Returns makers instead of objects because the tests need a fresh object for each block length
// they try.
std::vector<std::pair<const char*, Maker>> classes() {
    std::vector<std::pair<const char*, Maker>> out;
    for (const SettingsLayout& layout : SettingsLayout::All())
        out.push_back({layout.className, [name = layout.className] {
                           return make(name);
                       }});
    return out;
}

// Byte i of the device copy is i*7+3, of the editable block i*5+1, so that
// every byte says which copy and offset it came from.
struct Loaded {
    explicit Loaded(std::shared_ptr<LayoutSettings> s, std::optional<size_t> length = {})
        : s(std::move(s)) {
        // The parameter s hides the member and has already been moved from, so the body must go
        // through this->s.
        const size_t n = length.value_or(this->s->structureSize);
        for (size_t i = 0; i < n; ++i) {
            this->s->deviceBlock.push_back(uint8_t(i * 7 + 3));
            this->s->editableBlock.push_back(uint8_t(i * 5 + 1));
        }
        // Stands in for a successful read; without it the accessors would answer as if no block
        // had arrived, whatever the vectors hold.
        this->s->blockLoaded = true;
        this->s->report = recorder.reporter();
    }
    // Offsets whose editable byte no longer holds its pattern.
    std::vector<size_t> changed() const {
        // A write that stores the value a byte already had is not seen. Byte 51 holds 51 * 5 + 1 =
        // 256, which wraps to 0, so clearing it would not be listed.
        std::vector<size_t> out;
        for (size_t i = 0; i < s->editableBlock.size(); ++i)
            if (s->editableBlock[i] != uint8_t(i * 5 + 1))
                out.push_back(i);
        return out;
    }
    size_t events(T type, S severity = S::Error) const { return recorder.count(type, severity); }
    LayoutSettings* operator->() { return s.get(); }

    // Declared before the settings object so that it is destroyed after it: the object's report
    // function points back into this recorder.
    sim::EventRecorder recorder;
    std::shared_ptr<LayoutSettings> s;
};

Network net(N id) {
    return Network(id);
}

const void* deviceAt(Loaded& l, size_t offset) {
    return l->deviceBlock.data() + offset;
}

// Every record accessor of every class answers the device copy at the
// layout's offset, and nothing once the block stops one byte short of the
// record's end. Run under ASan, this also shows no accessor reads past a copy.
TEST(SettingsObjects, RecordsComeFromTheDeviceCopyAndMustFitIt) {
    // Without this, an empty table would let the loop below pass with nothing checked.
    ASSERT_FALSE(classes().empty());
    for (const auto& [name, maker] : classes()) {
        SCOPED_TRACE(name);
        Loaded full(maker());
        const SettingsLayout& l = full->layout();
        EXPECT_STREQ(l.className, name);
        struct Place {
            size_t offset, size;
            std::function<const void*(LayoutSettings&)> get;
        };
        std::vector<Place> places;
        // The accessors return pointers to different record types, so the getter is a generic
        // parameter and its result is reduced to a plain address. The network is captured by value
        // because the stored function runs after this loop has ended.
        auto add = [&](const std::vector<SettingsLayout::Place>& list, size_t size, auto getter) {
            for (const auto& p : list)
                places.push_back({p.offset, size, [getter, id = p.id](LayoutSettings& s) {
                                      return static_cast<const void*>((s.*getter)(Network(id)));
                                  }});
        };
        add(l.can, sizeof(CANSettings), &LayoutSettings::getCANSettingsFor);
        add(l.canfd, sizeof(CANFDSettings), &LayoutSettings::getCANFDSettingsFor);
        // The LSFT accessor has a list of its own, which on some layouts includes networks that
        // the CAN accessor also serves.
        add(l.lsftPlaces(), sizeof(CANSettings), &LayoutSettings::getLSFTCANSettingsFor);
        add(l.swcan, sizeof(SWCANSettings), &LayoutSettings::getSWCANSettingsFor);
        add(l.lin, sizeof(LINSettings), &LayoutSettings::getLINSettingsFor);
        add(l.ethernet, sizeof(EthernetSettings), &LayoutSettings::getEthernetSettingsFor);
        add(l.ae, sizeof(AESettings), &LayoutSettings::getAESettingsFor);
        if (l.gptp)
            places.push_back({*l.gptp, sizeof(GPTPSettings), [](LayoutSettings& s) {
                                  return static_cast<const void*>(s.getGPTPSettings());
                              }});
        if (l.linuxSettings)
            places.push_back({*l.linuxSettings, sizeof(LinuxSettings), [](LayoutSettings& s) {
                                  return static_cast<const void*>(s.getLinuxSettings());
                              }});
        if (l.terminationWord)
            places.push_back({*l.terminationWord, 8, [](LayoutSettings& s) {
                                  return static_cast<const void*>(s.getTerminationEnables());
                              }});
        for (const Place& p : places) {
            EXPECT_EQ(p.get(*full.s), deviceAt(full, p.offset)) << p.offset;
            // The two lengths sit on either side of the limit. For the 12-byte record at 210, a
            // block of 221 bytes must give null and one of 222 must give the record.
            Loaded cut(maker(), p.offset + p.size - 1);
            EXPECT_EQ(p.get(*cut.s), nullptr) << p.offset;
            Loaded exact(maker(), p.offset + p.size);
            EXPECT_EQ(p.get(*exact.s), deviceAt(exact, p.offset)) << p.offset;
        }
        if (l.gptp) {
            // The mutable accessor points into the editable copy, at the same offset as the read
            // accessor uses in the device copy.
            EXPECT_EQ(static_cast<void*>(full->getMutableGPTPSettings()),
                      full->editableBlock.data() + *l.gptp);
        }
        if (l.linuxSettings) {
            ASSERT_TRUE(full->getMutableLinuxSettings());
            // This accessor returns an optional that holds a pointer, hence the extra dereference
            // and the check for a value first.
            EXPECT_EQ(static_cast<void*>(*full->getMutableLinuxSettings()),
                      full->editableBlock.data() + *l.linuxSettings);
            // Seven of the eight bytes are there, so the optional is empty.
            Loaded cut(maker(), *l.linuxSettings + 7);
            EXPECT_FALSE(cut->getMutableLinuxSettings());
        }
        // No block yet: nothing, and nothing said.
        auto empty = maker();
        sim::EventRecorder quiet;
        empty->report = quiet.reporter();
        EXPECT_EQ(empty->getCANSettingsFor(net(N::DWCAN_01)), nullptr);
        EXPECT_EQ(empty->getGPTPSettings(), nullptr);
        EXPECT_EQ(empty->getTerminationEnables(), nullptr);
        // Layouts without the flag give the base answer, which reports a warning even with no
        // block and would break the check for silence below.
        if (l.perfTest) {
            EXPECT_FALSE(empty->isPerfTestEnabled());
            EXPECT_FALSE(empty->setPerfTestEnable(true));
        }
        EXPECT_TRUE(quiet.events().empty());
        // An unlisted network gives null without an event, whatever its kind.
        EXPECT_EQ(full->getCANSettingsFor(net(N::FlexRay_01)), nullptr);
        // A network of another kind is treated like an unlisted one: the LIN accessor simply does
        // not find a CAN network.
        EXPECT_EQ(full->getLINSettingsFor(net(N::DWCAN_01)), nullptr);
        EXPECT_TRUE(full.recorder.events().empty());
    }
}

// Each accessor of every class over blocks cut just before and at the end of
// each place: everything it answers lies inside the copy (ASan checks reads).
TEST(SettingsObjects, ShortBlocksNeverReachPastTheCopy) {
    // A mix of first, last and in-between networks of each kind. Many are absent from a given
    // layout, and then the accessors must refuse them without touching the block.
    const N networks[] = {N::DWCAN_01, N::DWCAN_08, N::DWCAN_16,    N::LSFTCAN_01,  N::SWCAN_02,
                          N::LIN_01,   N::LIN_16,   N::Ethernet_01, N::Ethernet_03, N::AE_01,
                          N::AE_02,    N::AE_07,    N::AE_10,       N::AE_13};
    for (const auto& [name, maker] : classes()) {
        SCOPED_TRACE(name);
        // The object made here is gone after this statement, so the reference relies on the layout
        // living outside the settings object.
        const SettingsLayout& l = maker()->layout();
        // Starts with no bytes, a single byte and one byte less than the full structure; the ends
        // of the places are added below.
        std::vector<size_t> lengths = {0, 1, l.structureSize - 1};
        auto ends = [&](size_t offset, size_t size) {
            lengths.push_back(offset + size - 1);
            lengths.push_back(offset + size);
        };
        // One size of 16 serves for all these lists, so for shorter records, such as the 12-byte
        // CAN ones, the cuts fall beyond the record's end. The exact limit of each record is
        // covered by the previous test.
        for (const auto* list : {&l.can, &l.canfd, &l.swcan, &l.lin, &l.ethernet, &l.ae})
            for (const auto& p : *list)
                ends(p.offset, 16);
        for (const auto& port : l.t1sPorts) {
            ends(port.record, 12);
            if (port.multiId)
                ends(*port.multiId, 16);
        }
        for (const auto& w : l.phyEnable)
            ends(w.offset, w.width / 8);
        for (auto o : {l.perfTest, l.terminationWord, l.terminationWord16, l.gptp})
            if (o)
                ends(*o, 2);
        for (size_t length : lengths) {
            Loaded s(maker(), length);
            // Null counts as inside, because refusing is a valid answer for a short block. What
            // must not happen is a pointer whose record runs past the end of the device copy.
            auto inside = [&](const void* p, size_t size) {
                if (!p)
                    return true;
                auto* b = static_cast<const uint8_t*>(p);
                return b >= s->deviceBlock.data() &&
                       b + size <= s->deviceBlock.data() + s->deviceBlock.size();
            };
            for (N id : networks) {
                const Network n(id);
                EXPECT_TRUE(inside(s->getCANSettingsFor(n), 12)) << length;
                EXPECT_TRUE(inside(s->getCANFDSettingsFor(n), 10)) << length;
                EXPECT_TRUE(inside(s->getLSFTCANSettingsFor(n), 12)) << length;
                EXPECT_TRUE(inside(s->getSWCANSettingsFor(n), 14)) << length;
                EXPECT_TRUE(inside(s->getLINSettingsFor(n), 10)) << length;
                EXPECT_TRUE(inside(s->getEthernetSettingsFor(n), 16)) << length;
                EXPECT_TRUE(inside(s->getAESettingsFor(n), 16)) << length;
                // The results of these calls are not checked, as many are refusals that depend on
                // the layout and length. The calls are here for their memory accesses, and the
                // values are checked in the tests that follow.
                s->getPhyEnableFor(n);
                s->setPhyEnableFor(n, true);
                s->getPhyLinkModeFor(n);
                s->setPhyLinkModeFor(n, EthPhyLinkMode::AutoNegotiation);
                s->getPhyRoleFor(n);
                s->setPhyRoleFor(n, AELinkMode::AELinkModeSlave);
                s->isT1SPLCAEnabledFor(n);
                s->setT1SPLCAFor(n, true);
                s->getT1SLocalIDAlternateFor(n);
                s->setT1SLocalIDAlternateFor(n, 9);
                s->getT1SMultiIDFor(n, 6);
                s->setT1SMultiIDFor(n, 6, 9);
                s->setT1SMultiIDEnableMaskFor(n, 9);
            }
            EXPECT_TRUE(inside(s->getGPTPSettings(), 36));
            EXPECT_TRUE(inside(s->getLinuxSettings(), 8));
            // Only layouts with the 64-bit word are checked. The Glimbus answers with a word kept
            // in the object itself, which would not lie inside the device copy.
            if (l.terminationWord) {
                EXPECT_TRUE(inside(s->getTerminationEnables(), 8));
            }
            s->isPerfTestEnabled();
            s->setPerfTestEnable(true);
            // 17 is the last switch port that the Marl accepts, so its byte lies furthest into
            // each port array.
            s->setPhySpeed(17, EthPhyLinkMode::Speed1000Full);
            s->getPhySpeed(17);
            // 2 is the higher of the two analog outputs that the Tessel accepts.
            s->setMiscIOAnalogOutputEnabled(2, true);
            s->setMiscIOAnalogOutput(2, MiscIOAnalogVoltage::V5);
            // A setter may change bytes but must not lengthen the block to make room for its
            // write.
            EXPECT_LE(s->editableBlock.size(), length);
        }
    }
}

// The flag is written where it lies and nowhere else: one byte where the
// word's second byte belongs to another member.
TEST(SettingsObjects, PerfTestFlagWritesOnlyItsOwnBytes) {
    const struct {
        const char* name;
        size_t offset;
        size_t width;
    } cases[] = {
        {"ZentraONYXSettings", 266, 2}, {"ZentraONYX2Settings", 0, 2},
        {"ZentraONYX3Settings", 0, 1},  {"ZentraTEAL2Settings", 0, 1},
        {"ZentraSpanSettings", 0, 1},   {"VELTesselSettings", 0, 2},
        {"VELTessel2Settings", 4, 2},   {"VELBrontal2Settings", 4, 1},
        {"VELLark2Settings", 4, 1},     {"VELLark3Settings", 4, 1},
        {"VELPellT1SSettings", 0, 1},   {"VELA2BSettings", 0, 1},
        {"VELKite2Settings", 0, 2},     {"Tollbus3Settings", 30, 2},
        {"GlimbusSettings", 48, 2},     {"LanclipSettings", 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded s(make(c.name));
        // Both bytes of the word hold neither 0 nor 1 before the write.
        s->editableBlock[c.offset] = 0xEE;
        // Set for one-byte flags too: there this byte belongs to a neighbour and must still be
        // 0xEE after the write.
        s->editableBlock[c.offset + 1] = 0xEE;
        const auto before = s->editableBlock;
        ASSERT_TRUE(s->setPerfTestEnable(true));
        std::vector<size_t> changed;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != s->editableBlock[i])
                changed.push_back(i);
        // A two-byte flag changes both bytes, as storing 1 turns 0xEE 0xEE into 0x01 0x00. A
        // one-byte flag changes the first alone.
        std::vector<size_t> expected = {c.offset};
        if (c.width == 2)
            expected.push_back(c.offset + 1);
        EXPECT_EQ(changed, expected);
        EXPECT_EQ(s->editableBlock[c.offset], 1);
        // Reads the device copy, not the edit.
        s->deviceBlock[c.offset] = 0;
        if (c.width == 2)
            s->deviceBlock[c.offset + 1] = 0;
        // The editable copy holds 1 at this point, so an answer of false can only have come from
        // the device copy.
        EXPECT_EQ(s->isPerfTestEnabled(), false);
        ASSERT_TRUE(s->setPerfTestEnable(false));
        EXPECT_EQ(s->editableBlock[c.offset], 0);
        // Ends one byte before the flag does. For the flag at 266 with width 2 that is 267 bytes,
        // which still hold the first half, and even this half must stay unwritten.
        Loaded cut(make(c.name), c.offset + c.width - 1);
        EXPECT_FALSE(cut->setPerfTestEnable(true));
        EXPECT_TRUE(cut.changed().empty());
        EXPECT_FALSE(cut->isPerfTestEnabled());
    }
    // Classes without the flag keep the base answer.
    Loaded dorn(make("VELDornSettings"));
    // Unlike a flag cut off by a short block, a flag that the layout does not have is reported, as
    // a warning and not as an error. The count is taken before the setter runs.
    EXPECT_FALSE(dorn->isPerfTestEnabled());
    EXPECT_EQ(dorn.events(T::SettingNotAvailable, S::Warning), 1u);
    EXPECT_FALSE(dorn->setPerfTestEnable(true));
    EXPECT_TRUE(dorn.changed().empty());
}

TEST(SettingsObjects, LSFTAndCANFDRecords) {
    Loaded onyx2(make("ZentraONYX2Settings"));
    // This network has a CAN record at 210 but no CANFD record, so the two accessors must not be
    // assumed to serve the same networks.
    EXPECT_EQ(onyx2->getCANFDSettingsFor(net(N::LSFTCAN_01)), nullptr);
    EXPECT_EQ(static_cast<const void*>(onyx2->getCANSettingsFor(net(N::LSFTCAN_01))),
              deviceAt(onyx2, 210));
    // On this layout the LSFT accessor also serves an ordinary CAN network. The Glimbus below is
    // the opposite case: it serves LSFTCAN_01 and refuses DWCAN_01.
    EXPECT_EQ(static_cast<const void*>(onyx2->getLSFTCANSettingsFor(net(N::DWCAN_01))),
              deviceAt(onyx2, 2));
    Loaded flexray(make("ZentraONYX3FlexRaySettings"));
    EXPECT_EQ(flexray->getCANSettingsFor(net(N::DWCAN_09)), nullptr);
    Loaded glimbus(make("GlimbusSettings"));
    EXPECT_EQ(static_cast<const void*>(glimbus->getLSFTCANSettingsFor(net(N::LSFTCAN_01))),
              deviceAt(glimbus, 30));
    EXPECT_EQ(glimbus->getLSFTCANSettingsFor(net(N::DWCAN_01)), nullptr);
    EXPECT_TRUE(make("VELKite2Settings")->getTerminationGroups().empty());
    const auto groups = make("ZentraONYX3Settings")->getTerminationGroups();
    ASSERT_EQ(groups.size(), 2u);
    // Groups come back as Network objects, so their IDs are collected for comparison with the
    // expected list. Order counts.
    std::vector<N> first;
    for (const Network& n : groups[0])
        first.push_back(n.getNetID());
    EXPECT_EQ(first, (std::vector<N>{N::DWCAN_01, N::DWCAN_02, N::DWCAN_03, N::DWCAN_04,
                                     N::DWCAN_05, N::DWCAN_06, N::DWCAN_07, N::DWCAN_08}));
}

TEST(SettingsObjects, T1SPortsAndMultiIDs) {
    Loaded lark3(make("VELLark3Settings"));
    // AE_01 exists on this model but is not one of its T1S ports, which makes it out of range for
    // the T1S setters.
    EXPECT_FALSE(lark3->setT1SPLCAFor(net(N::AE_01), true));
    EXPECT_EQ(lark3.events(T::ParameterOutOfRange), 1u);
    // The multi-ID record of AE_04 starts at 610 with the enable mask, and the IDs follow from
    // 611, so ID 6 lands on 617. It is the last one: index 7 is refused below with an event and no
    // write.
    EXPECT_TRUE(lark3->setT1SMultiIDFor(net(N::AE_04), 6, 0x12));
    EXPECT_EQ(lark3.changed(), std::vector<size_t>{617});
    EXPECT_EQ(lark3->editableBlock[617], 0x12);
    EXPECT_FALSE(lark3->setT1SMultiIDFor(net(N::AE_04), 7, 0x12));
    EXPECT_EQ(lark3.events(T::ParameterOutOfRange), 2u);
    EXPECT_EQ(lark3.changed().size(), 1u);
    // Still the pattern of the device copy, 617 * 7 + 3 = 4322, which wraps to 226, and not the
    // 0x12 just written to the editable copy.
    EXPECT_EQ(lark3->getT1SMultiIDFor(net(N::AE_04), 6), uint8_t(617 * 7 + 3));
    // The Lark 3 has no termination slot: base answer.
    EXPECT_FALSE(lark3->setT1STerminationFor(net(N::AE_02), true));
    EXPECT_EQ(lark3.events(T::SettingNotAvailable, S::Warning), 1u);

    Loaded pell(make("VELPellT1SSettings"));
    // PLCA is bit 0 of the port's flag byte. The pattern there is 506, which wraps to 0xFA, and
    // the call turns it into 0xFB.
    EXPECT_TRUE(pell->setT1SPLCAFor(net(N::AE_01), true));
    EXPECT_EQ(pell.changed(), std::vector<size_t>{101});
    EXPECT_EQ(pell->editableBlock[101], uint8_t((101 * 5 + 1) | 1));
    // Bus decoding is bit 3 of the same byte, so 0xFB becomes 0xF3. The setters must change one
    // bit and keep the rest, since several settings share the byte.
    EXPECT_TRUE(pell->setT1SBusDecodingAllFor(net(N::AE_01), false));
    EXPECT_EQ(pell->editableBlock[101] & 0x08, 0);
    EXPECT_EQ(pell->editableBlock[101] & 0x40, (101 * 5 + 1) & 0x40); // other bits stay

    Loaded onyx(make("ZentraONYX3T1SLINSettings"));
    // The mask is byte 0 of the multi-ID record, which lies at 696 for this port.
    EXPECT_TRUE(onyx->setT1SMultiIDEnableMaskFor(net(N::AE_01), 0x7F));
    EXPECT_EQ(onyx.changed(), std::vector<size_t>{696});
    EXPECT_FALSE(onyx->getT1SLocalIDFor(net(N::AE_09)));
    EXPECT_EQ(onyx.events(T::ParameterOutOfRange), 1u);

    Loaded lark2(make("VELLark2Settings"));
    // The port is valid, but this layout has no multi-ID slot, so the answer is the base class's
    // warning and not an out-of-range error.
    EXPECT_FALSE(lark2->getT1SMultiIDFor(net(N::AE_02), 0));
    EXPECT_EQ(lark2.events(T::SettingNotAvailable, S::Warning), 1u);
    // Termination is bit 1 of byte 5 in the port's record, which starts at 436. The pattern at 441
    // is 3090, or 0x12 after wrapping, so the expected answer is true.
    EXPECT_EQ(lark2->isT1STerminationEnabledFor(net(N::AE_03)), (((436 + 5) * 7 + 3) & 0x02) != 0);

    // A port whose record is cut off by a short block answers as with no block.
    Loaded cut(make("VELPellT1SSettings"), 107);
    // The flag byte at 101 is still within these 107 bytes, yet the call is refused: the port's
    // whole record has to fit, not just the byte in use.
    EXPECT_FALSE(cut->isT1SPLCAEnabledFor(net(N::AE_01)));
    EXPECT_FALSE(cut->setT1SPLCAFor(net(N::AE_01), true));
    EXPECT_TRUE(cut->setT1SMultiIDFor(net(N::AE_01), 0, 1) == false);
    EXPECT_TRUE(cut.changed().empty());
    EXPECT_TRUE(cut.recorder.events().empty());

    // Before any read: false or empty, and nothing said.
    auto empty = make("VELBrontal2Settings");
    sim::EventRecorder quiet;
    empty->report = quiet.reporter();
    EXPECT_FALSE(empty->setT1SLocalIDFor(net(N::AE_03), 1));
    EXPECT_FALSE(empty->getT1SBurstTimerFor(net(N::AE_03)));
    // An index as high as 9 raises no event either, because the missing block is noticed before
    // the index is judged.
    EXPECT_FALSE(empty->setT1SMultiIDFor(net(N::AE_03), 9, 1));
    EXPECT_TRUE(quiet.events().empty());
}

TEST(SettingsObjects, LinkModesAndRoles) {
    Loaded teal(make("ZentraTEAL2Settings"));
    // Both flag bits are set beforehand so that the write has something to clear. In byte 584, bit
    // 0 stands for full duplex and bit 1 for auto-negotiation; byte 585 holds the speed, 1 for 100
    // and 2 for 1000.
    teal->editableBlock[584] = 0x03;
    EXPECT_TRUE(teal->setPhyLinkModeFor(net(N::Ethernet_01), EthPhyLinkMode::Speed100Half));
    EXPECT_EQ(teal->editableBlock[584], 0x00);
    EXPECT_EQ(teal->editableBlock[585], 1);
    // Ethernet_03 is not a port of this layout, so the mode itself is never the issue.
    EXPECT_FALSE(teal->setPhyLinkModeFor(net(N::Ethernet_03), EthPhyLinkMode::Speed10Full));
    EXPECT_EQ(teal.events(T::ParameterOutOfRange), 1u);
    teal->deviceBlock[584] = 0x02;
    // A speed code that means nothing on its own: with the auto-negotiation bit set, the speed
    // byte must be ignored.
    teal->deviceBlock[585] = 7;
    EXPECT_EQ(teal->getPhyLinkModeFor(net(N::Ethernet_01)), EthPhyLinkMode::AutoNegotiation);
    teal->deviceBlock[584] = 0x01;
    teal->deviceBlock[585] = 2;
    EXPECT_EQ(teal->getPhyLinkModeFor(net(N::Ethernet_01)), EthPhyLinkMode::Speed1000Full);
    // Without auto-negotiation the speed byte counts, and the unknown code 3 gives no mode and an
    // error.
    teal->deviceBlock[585] = 3;
    EXPECT_FALSE(teal->getPhyLinkModeFor(net(N::Ethernet_01)));
    EXPECT_EQ(teal.events(T::ParameterOutOfRange), 2u);
    teal->readOnly = true;
    // Refused without an out-of-range event, so the count stays at 2. The Lark 3 does report one
    // in the same situation, as checked further down.
    EXPECT_FALSE(teal->setPhyLinkModeFor(net(N::Ethernet_01), EthPhyLinkMode::Speed100Full));
    EXPECT_EQ(teal.events(T::ParameterOutOfRange), 2u);

    Loaded lark3(make("VELLark3Settings"));
    const auto before = lark3->editableBlock;
    // AE_03 is a T1S port, which runs at 10 half duplex only. Asking for that mode succeeds with
    // nothing to store, and another mode is refused below.
    EXPECT_TRUE(lark3->setPhyLinkModeFor(net(N::AE_03), EthPhyLinkMode::Speed10Half));
    EXPECT_EQ(lark3->editableBlock, before);
    EXPECT_FALSE(lark3->setPhyLinkModeFor(net(N::AE_03), EthPhyLinkMode::Speed100Full));
    // Ethernet_01 refuses half duplex, which makes this the second event.
    EXPECT_FALSE(lark3->setPhyLinkModeFor(net(N::Ethernet_01), EthPhyLinkMode::Speed100Half));
    EXPECT_EQ(lark3.events(T::ParameterOutOfRange), 2u);
    EXPECT_TRUE(lark3->setPhyLinkModeFor(net(N::AE_01), EthPhyLinkMode::Speed1000Full));
    // For AE_01 the speed is kept in two places that must agree: bits 2 and 3 of byte 14 in its AE
    // record, and the separate byte at 369. Both hold 2 for 1000.
    EXPECT_EQ((lark3->editableBlock[384 + 14] >> 2) & 3, 2);
    EXPECT_EQ(lark3->editableBlock[369], 2);
    // A T1S port answers its one mode without regard to the pattern in the block.
    EXPECT_EQ(lark3->getPhyLinkModeFor(net(N::AE_02)), EthPhyLinkMode::Speed10Half);
    EXPECT_FALSE(lark3->getPhyLinkModeFor(net(N::DWCAN_02)));

    // Undoes the link mode writes so that the role checks below start from the known pattern.
    lark3->editableBlock = before;
    EXPECT_TRUE(lark3->setPhyRoleFor(net(N::AE_01), AELinkMode::AELinkModeAuto));
    EXPECT_EQ(lark3->editableBlock[384], 0);
    // The role is stored as a code at 384 and also as bits in byte 382. Auto sets bit 2 and leaves
    // bit 0 as it was, while a fixed role clears bit 2 and uses bit 0, which is 1 for slave.
    EXPECT_EQ(lark3->editableBlock[382] & 0x01, before[382] & 0x01);
    EXPECT_EQ(lark3->editableBlock[382] & 0x04, 0x04);
    EXPECT_TRUE(lark3->setPhyRoleFor(net(N::AE_01), AELinkMode::AELinkModeSlave));
    EXPECT_EQ(lark3->editableBlock[382] & 0x05, 0x01);
    // The getter goes by the code byte, and a code it does not know, such as 7, reads as auto
    // instead of giving an error.
    lark3->deviceBlock[384] = 7;
    EXPECT_EQ(lark3->getPhyRoleFor(net(N::AE_01)), AELinkMode::AELinkModeAuto);
    lark3->deviceBlock[384] = 2;
    EXPECT_EQ(lark3->getPhyRoleFor(net(N::AE_01)), AELinkMode::AELinkModeSlave);

    // Taken as a baseline because the calls above may have added events; only the two from the
    // read-only refusals should come on top.
    const size_t events = lark3.events(T::ParameterOutOfRange);
    lark3->readOnly = true;
    EXPECT_FALSE(lark3->setPhyLinkModeFor(net(N::AE_01), EthPhyLinkMode::Speed100Full));
    EXPECT_FALSE(lark3->setPhyRoleFor(net(N::AE_01), AELinkMode::AELinkModeMaster));
    EXPECT_EQ(lark3.events(T::ParameterOutOfRange), events + 2);
    // The read-only refusal does not extend to this port: 100 full duplex is accepted here,
    // whereas 100 half was turned down above.
    EXPECT_TRUE(lark3->setPhyLinkModeFor(net(N::Ethernet_01), EthPhyLinkMode::Speed100Full));

    // Before any read.
    auto empty = make("VELLark3Settings");
    sim::EventRecorder recorder;
    empty->report = recorder.reporter();
    EXPECT_FALSE(empty->getPhyLinkModeFor(net(N::Ethernet_01)));
    EXPECT_FALSE(empty->getPhyRoleFor(net(N::AE_01)));
    EXPECT_FALSE(empty->getPhyEnableFor(net(N::AE_01)));
    // Without a block these getters are not silent, unlike the T1S ones. The three calls leave two
    // out-of-range errors and one read error.
    EXPECT_EQ(recorder.count(T::ParameterOutOfRange, S::Error), 2u);
    EXPECT_EQ(recorder.count(T::SettingsReadError, S::Error), 1u);
    // The supported modes depend on the port and not on the block, so they are available before
    // any read.
    EXPECT_EQ(empty->getSupportedPhyLinkModesFor(net(N::AE_01)).size(), 3u);
}

TEST(SettingsObjects, PhyEnableBits) {
    Loaded b2(make("VELBrontal2Settings"));
    EXPECT_TRUE(b2->setPhyEnableFor(net(N::AE_01), true));
    // The enable flag of AE_01 is bit 4 of this byte. The pattern 6411 wraps to 0x0B, and the call
    // makes it 0x1B.
    EXPECT_EQ(b2->editableBlock[1282], uint8_t((1282 * 5 + 1) | 0x10));
    EXPECT_EQ(b2.changed().size(), 1u);
    // Networks without an enable bit are refused, with one event for each call.
    EXPECT_FALSE(b2->setPhyEnableFor(net(N::EthernetTxWrap), true));
    EXPECT_FALSE(b2->setPhyEnableFor(net(N::DWCAN_02), true));
    EXPECT_EQ(b2.events(T::ParameterOutOfRange), 2u);

    Loaded tessel2(make("VELTessel2Settings"));
    EXPECT_TRUE(tessel2->setPhyEnableFor(net(N::AE_01), false));
    EXPECT_EQ(tessel2->editableBlock[320] & 0x10, 0);
    EXPECT_TRUE(tessel2->setPhyEnableFor(net(N::AE_13), true)); // bit 83: word at 822
    // The word at 822 starts at bit 64, so bit 83 is its bit 19. Stored low byte first, that is
    // byte 822 + 2 and bit 3, hence the mask 0x08.
    EXPECT_EQ(tessel2->editableBlock[824] & 0x08, 0x08);
    // Bit 13 of the word at 184 is bit 5 of byte 185. The pattern there is 1298, which wraps to
    // 0x12, so the expected answer is false.
    EXPECT_EQ(tessel2->getPhyEnableFor(net(N::Ethernet_01)),
              ((uint8_t(185 * 7 + 3) >> 5) & 1) != 0); // bit 29: word at 184, bit 13
}

TEST(SettingsObjects, MarlSwitchPorts) {
    Loaded marl(make("VELMarlSettings"));
    // The block keeps three arrays with one byte for each of the 18 ports: mode from 288, enable
    // from 306 and speed from 324. Port 3 thus has its speed at 327.
    EXPECT_TRUE(marl->setPhySpeed(3, EthPhyLinkMode::AutoNegotiation));
    EXPECT_EQ(marl->editableBlock[327], 1);
    // Getters read the device copy, so the edit is copied over as if it had been written and read
    // back. Auto-negotiation has no code of its own here: it is stored as 1, which reads back as
    // 1000 full duplex.
    marl->deviceBlock = marl->editableBlock;
    EXPECT_EQ(marl->getPhySpeed(3), EthPhyLinkMode::Speed1000Full);
    EXPECT_FALSE(marl->setPhySpeed(3, EthPhyLinkMode::Speed10Full));
    EXPECT_EQ(marl.events(T::ParameterOutOfRange), 1u);
    // Ports run from 0 to 17. The six calls for port 18 add one event each to the one from the
    // refused speed, which makes seven.
    EXPECT_FALSE(marl->setPhyMode(18, AELinkMode::AELinkModeAuto));
    EXPECT_FALSE(marl->setPhyEnable(18, true));
    EXPECT_FALSE(marl->setPhySpeed(18, EthPhyLinkMode::Speed100Full));
    EXPECT_FALSE(marl->getPhyMode(18));
    EXPECT_FALSE(marl->getPhyEnable(18));
    EXPECT_FALSE(marl->getPhySpeed(18));
    EXPECT_EQ(marl.events(T::ParameterOutOfRange), 7u);
    EXPECT_TRUE(marl->setPhyEnable(17, true));
    EXPECT_TRUE(marl->setPhyMode(0, AELinkMode::AELinkModeSlave));
    // Port 17 is the last of the enable array, 306 + 17 = 323, and the byte after it is the speed
    // of port 0.
    EXPECT_EQ(marl->editableBlock[323], 1);
    EXPECT_EQ(marl->editableBlock[288], 2);
    // Code 3 is no known speed, so the getter gives nothing and reports it.
    marl->deviceBlock[324] = 3;
    EXPECT_FALSE(marl->getPhySpeed(0));
    EXPECT_EQ(marl.events(T::ParameterOutOfRange), 8u);

    // The speed array ends at 342, so this block lacks its last byte. Speed is then refused even
    // for port 0, whose own byte at 324 is present, while the enable array ends at 324 and stays
    // usable.
    Loaded cut(make("VELMarlSettings"), 341);
    EXPECT_FALSE(cut->getPhySpeed(0));
    EXPECT_FALSE(cut->setPhySpeed(0, EthPhyLinkMode::Speed100Full));
    EXPECT_TRUE(cut->setPhyEnable(0, true));
    EXPECT_EQ(cut.changed(), std::vector<size_t>{306});

    auto empty = make("VELMarlSettings");
    sim::EventRecorder quiet;
    empty->report = quiet.reporter();
    EXPECT_FALSE(empty->getPhyEnable(0));
    EXPECT_FALSE(empty->setPhyEnable(0, true));
    EXPECT_TRUE(quiet.events().empty());
}

TEST(SettingsObjects, TesselAnalogOutputs) {
    Loaded tessel(make("VELTesselSettings"));
    tessel->editableBlock[434] = 0x23;
    tessel->editableBlock[435] = 0x01;
    EXPECT_TRUE(tessel->setMiscIOAnalogOutput(2, MiscIOAnalogVoltage::V5));
    // The voltage of output 2 is the top four bits of the 16-bit word at 434. The word goes from
    // 0x0123 to 0x5123, so byte 435 changes from 0x01 to 0x51 and its low half is kept.
    EXPECT_EQ(tessel->editableBlock[435], 0x51);
    EXPECT_EQ(tessel->editableBlock[434], 0x23);
    const auto before = tessel->editableBlock;
    // The cast makes a value just above the highest voltage, which must be refused before anything
    // is written.
    EXPECT_FALSE(tessel->setMiscIOAnalogOutput(1, MiscIOAnalogVoltage(6)));
    EXPECT_EQ(tessel.events(T::ParameterOutOfRange), 1u);
    EXPECT_EQ(tessel->editableBlock, before);

    tessel->editableBlock[432] = 0x01;
    tessel->editableBlock[440] = 0x03;
    // Two words are involved: enabling sets the output's bit in the one at 432, and disabling
    // clears it in the one at 440. Neither call touches the other word, so 0x03 at 440 becomes
    // 0x02 while 432 stays 0x01.
    EXPECT_TRUE(tessel->setMiscIOAnalogOutputEnabled(1, false));
    EXPECT_EQ(tessel->editableBlock[440], 0x02);
    EXPECT_EQ(tessel->editableBlock[432], 0x01);
    EXPECT_TRUE(tessel->setMiscIOAnalogOutputEnabled(2, true));
    EXPECT_EQ(tessel->editableBlock[440], 0x02);
    EXPECT_EQ(tessel->editableBlock[432], 0x03);
    // Outputs are numbered from 1, and there are only two.
    EXPECT_FALSE(tessel->setMiscIOAnalogOutputEnabled(3, true));
    EXPECT_EQ(tessel.events(T::ParameterOutOfRange), 2u);

    // The refusals, in their order.
    auto fresh = make("VELTesselSettings");
    sim::EventRecorder recorder;
    fresh->report = recorder.reporter();
    // With no block loaded, the read error comes first.
    EXPECT_FALSE(fresh->setMiscIOAnalogOutput(1, MiscIOAnalogVoltage::V1));
    EXPECT_EQ(recorder.count(T::SettingsReadError, S::Error), 1u);
    // Loaded by hand but with both copies still empty, so that once the read-only refusal is
    // lifted, the missing word is the next reason to refuse.
    fresh->blockLoaded = true;
    fresh->readOnly = true;
    EXPECT_FALSE(fresh->setMiscIOAnalogOutputEnabled(1, true));
    EXPECT_EQ(recorder.count(T::SettingsReadOnly, S::Error), 1u);
    fresh->readOnly = false;
    EXPECT_FALSE(fresh->setMiscIOAnalogOutputEnabled(1, true));
    EXPECT_EQ(recorder.count(T::SettingNotAvailable, S::Error), 1u);

    // Words cut off by a short block are not there to write.
    for (size_t length : {433u, 435u, 441u}) {
        Loaded cut(make("VELTesselSettings"), length);
        // Each length cuts one of the 16-bit words at 432, 434 and 440 in half. Enabling is
        // refused for all three, even at 441 where the word it sets is complete, because both
        // enable words must be present.
        EXPECT_FALSE(cut->setMiscIOAnalogOutputEnabled(1, true)) << length;
        // The voltage needs only the word at 434 and 435, so it can be set at 441 but not at the
        // two shorter lengths.
        EXPECT_EQ(cut->setMiscIOAnalogOutput(1, MiscIOAnalogVoltage::V2), length > 435) << length;
        EXPECT_EQ(cut.changed().size(), length > 435 ? 1u : 0u) << length;
        EXPECT_GE(cut.events(T::SettingNotAvailable), 1u) << length;
    }
    // The device copy keeps all three words and only the editable copy is cut, which shows that
    // the check before a write looks at the copy being written.
    Loaded disableOnly(make("VELTesselSettings"), 442);
    disableOnly->editableBlock.erase(disableOnly->editableBlock.begin() + 432,
                                     disableOnly->editableBlock.end());
    EXPECT_FALSE(disableOnly->setMiscIOAnalogOutputEnabled(1, false));
}

TEST(SettingsObjects, GlimbusTerminationWords) {
    Loaded glimbus(make("GlimbusSettings"));
    // Its own words, not the block's 16-bit member.
    const uint64_t* word = glimbus->getTerminationEnables();
    ASSERT_NE(word, nullptr);
    EXPECT_NE(static_cast<const void*>(word), deviceAt(glimbus, 58));
    // The object keeps two separate words, one for reading and one for editing, in the way the
    // block has two copies.
    EXPECT_NE(glimbus->getMutableTerminationEnables(), word);
    *glimbus->getMutableTerminationEnables() = 1;
    // Still 0 because the blocks were filled by hand: the words are taken from the member at 58
    // during a read, not on each call. The edit also stays out of the editable block at this
    // stage.
    EXPECT_EQ(*word, 0u);
    EXPECT_TRUE(glimbus.changed().empty());
    glimbus->readOnly = true;
    // Being read-only does not withhold the editable word, so a non-null pointer here does not
    // mean that the settings can be written.
    EXPECT_NE(glimbus->getMutableTerminationEnables(), nullptr);
    // The 16-bit member takes bytes 58 and 59, so a block of 59 bytes holds half of it and both
    // accessors give null.
    Loaded cut(make("GlimbusSettings"), 59);
    EXPECT_EQ(cut->getTerminationEnables(), nullptr);
    EXPECT_EQ(cut->getMutableTerminationEnables(), nullptr);
}

// A read through the link fills both words from the member at 58.
TEST(SettingsObjects, GlimbusReadTakesTheTerminationMember) {
    // Not sim::TestDevice: it borrows the link's open communication, so the
    // block is read with no device open.
    struct Host : Device {
        Host() : Device(zendevice_t{}) {}
        ProductID getProductID() const override { return 0x15; }
        // Sets the device's communication directly, in place of opening the device.
        void use(std::shared_ptr<Communication> c) { com = std::move(c); }
    };
    sim::DeviceLink link;
    std::vector<uint8_t> block(64, 0);
    block[58] = 0x01;
    // The full block first, then one that ends in the middle of the termination member.
    for (size_t length : {size_t(64), size_t(59)}) {
        link.device->configure([&](sim::DeviceState& s) {
            s.settingsBlock.assign(block.begin(), block.begin() + long(length));
        });
        Host host;
        // The link has to be in place before refresh, which reads the block through it.
        host.use(link.com);
        GlimbusSettings settings(&host);
        // A block too short for the termination member makes the whole read fail, not just this
        // one value.
        EXPECT_EQ(settings.refresh(), length == 64) << length;
        if (length == 64) {
            // Bytes 0x01 and 0x00 at 58 and 59 are the 16-bit value 1, low byte first, and the
            // read widens it into both 64-bit words.
            EXPECT_EQ(*settings.getTerminationEnables(), 1u);
            EXPECT_EQ(*settings.getMutableTerminationEnables(), 1u);
        } else {
            EXPECT_EQ(settings.getTerminationEnables(), nullptr);
        }
        // Lets go of the borrowed communication before the host is destroyed, so that the device's
        // destructor finds none and the link can serve the next round.
        host.use(nullptr);
    }
}

} // namespace
