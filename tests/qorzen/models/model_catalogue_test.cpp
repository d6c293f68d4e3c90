/*
 * Checks a table of expected model properties twice, as text. The first pass formats the ModelInfo
 * row of a model into the catalogue's columns; the second builds real model objects, over USB and
 * over raw Ethernet, and formats what they answer into the same columns. Both passes share the
 * small text helpers, and the comparison is exact, so separators, number formats and column order
 * must agree with the catalogue strings. For the second pass rendererOf picks a render instance by
 * model class, render builds the objects and renderObjects asks them. Separate tests cover
 * transport-dependent answers and generic product names.
 */
#include "qorzen/base/device_type.h"
#include "qorzen/models/model_table.h"
#include "qorzen/models/settings/model_settings.h"
#include "tests/qorzen/models/model_probe.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>

using namespace qorzen;

namespace {

// Columns as the catalogue states them: identity, yes/no answers, counts and
// script addresses, codec options, receive and transmit lists.
struct Row {
    // Class name, device type, product id, generic product name, settings class, settings
    // structure size and disk letter. Both tests cut the model name out of this text up to the
    // first space, so the class name has to stay in front.
    const char* identity;
    // Twelve columns in this order: erase memory, DFU, Ethernet PHY register control, airtap, live
    // data, online, component versions, TC10, gPTP, reboot, vehicle power required, reading all
    // MAC addresses. DFU may depend on the transport.
    const char* answers;
    // Disks, Ethernet activation lines, USB host power outputs, backup power, then the runelet
    // start addresses for flash and SD. An address of "0" is a real value and differs from
    // "absent".
    const char* counts;
    // Checksum omitted, padding to even length, CAN FD allowed, Ethernet PHY messages allowed,
    // timestamp resolution. The resolution has to remain last, because the object test takes the
    // text after the final space and repeats it.
    const char* codec;
    // Network ids as decimal numbers, in the order the model lists them; a reordered list fails
    // the comparison.
    const char* receive;
    // Either "the receive list" when both directions match, "none" when there is no transmit
    // network, or the model's own ids in the form of the receive column.
    const char* transmit;
};

// clang-format off
const Row catalogue[] = {
    {"ZentraONYX | 8 | 0x01 | Zentra ONYX | ZentraONYXSettings | 744 | N",
     "no | yes | no | no | no | yes | by list | no | no | no | yes | no",
     "0 | 0 | 0 | no | 0x800 | 0",
     "no | yes | no | no | 25",
     "1, 2, 42, 44, 4, 3, 16, 48, 49, 50", "the receive list"},
    {"ZentraONYX2 | 0x4000000 | 0x12 | Zentra ONYX 2 | ZentraONYX2Settings | 936 | Z",
     "yes | not raw Eth. | no | no | no | yes | by list | no | no | no | yes | yes",
     "1 | 1 | 1 | yes | 0x240000 | 0",
     "no | not raw Eth. | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 4, 99, 3, 68, 93, 16, 48, 49, 50, 9, 14, 41, 47", "the receive list"},
    {"ZentraONYX3 | 15 | 0x21 | Zentra ONYX 3 | ZentraONYX3Settings | 1722 | E",
     "yes | yes | no | yes | yes | yes | by list | no | yes | yes | yes | yes",
     "2 | 2 | 0 | no | absent | 0",
     "no | yes | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 534, 535, 536, 537, 538, 539, 540, 541, 93, 520, 524, 16, 48, 49, 50, 84, 98, 542, 543, 545", "the receive list"},
    {"ZentraONYX3FlexRay | 37 | 0x21 | Zentra ONYX3 FlexRay | ZentraONYX3FlexRaySettings | 1372 | E",
     "yes | yes | no | yes | yes | yes | by list | no | no | yes | yes | yes",
     "2 | 0 | 0 | no | absent | 0",
     "no | yes | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 534, 535, 536, 537, 538, 539, 540, 93, 520, 524, 16, 48, 49, 50, 85, 80, 81, 86, 82, 83, 545", "the receive list"},
    {"ZentraONYX3T1SLIN | 42 | 0x21 | Zentra ONYX3 T1S/LIN | ZentraONYX3T1SLINSettings | 1594 | E",
     "yes | yes | no | yes | yes | yes | by list | yes | yes | yes | yes | yes",
     "2 | 0 | 0 | no | absent | 0",
     "no | yes | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 16, 48, 49, 50, 84, 98, 542, 543, 563, 564, 9, 14, 41, 47, 93, 520, 17, 18, 19, 45, 46, 73, 75, 76, 545", "the receive list"},
    {"ZentraTEAL2 | 20 | 0x21 | Zentra TEAL 2 | ZentraTEAL2Settings | 918 | E",
     "yes | yes | no | yes | yes | yes | by list | no | yes | yes | yes | yes",
     "2 | 0 | 0 | no | 0x2100000 | 0",
     "no | yes | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 93, 520, 16, 48, 545", "the receive list"},
    {"ZentraSpan | 38 | 0x33 | Zentra Span | ZentraSpanSettings | 628 | E",
     "no | yes | no | yes | yes | yes | by list | no | yes | yes | yes | yes",
     "2 | 0 | 0 | no | 0x2100000 | 0",
     "no | yes | yes | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 93, 16, 48", "the receive list"},
    {"ZentraQUARTZ | 0x1000 | 0x0A | Zentra QUARTZ | NullSettings | none | Q",
     "no | yes | no | yes | no | yes | yes | no | no | no | yes | no",
     "0 | 1 | 0 | no | absent | 0",
     "no | yes | no | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 4, 99, 3, 68, 93, 16, 48, 49, 50, 85", "none"},
    {"ZentraJADE | 0x40000 | 0x0B | Zentra JADE | NullSettings | none | Q",
     "no | yes | no | yes | no | yes | yes | no | no | no | yes | no",
     "0 | 1 | 0 | no | absent | 0",
     "no | yes | no | no | 25",
     "1, 2, 42, 44, 61, 62, 96, 97, 4, 99, 3, 68, 93, 16, 48, 49, 50, 85", "none"},
    {"VELTessel | 0x10000000 | 0x13 | VEL-Tessel | VELTesselSettings | 776 | E",
     "no | yes | no | no | no | yes | by list | no | yes | yes | yes | yes",
     "1 | 1 | 0 | no | 0x800 | 0",
     "yes | no | yes | no | 10",
     "1, 2, 42, 44, 61, 62, 96, 97, 3, 68, 16, 93, 520, 17, 18, 19, 45, 46, 73, 75, 76, 77, 78, 79, 87, 545, 546, 547, 548, 549", "the receive list"},
    {"VELTessel2 | 33 | 0x2F | VEL-Tessel 2 | VELTessel2Settings | 960 | E",
     "no | yes | no | no | no | yes | by list | yes | yes | yes | yes | yes",
     "0 | 1 | 0 | no | 0x5c00000 | 0",
     "yes | no | yes | yes | 10",
     "1, 2, 42, 44, 61, 62, 96, 97, 16, 48, 93, 520, 524, 17, 18, 19, 45, 46, 73, 75, 76, 77, 78, 79, 87, 553, 554, 555, 556, 9, 14, 545, 546, 547, 548, 549", "the receive list"},
    {"VELBrontal | 19 | 0x24 | VEL-Brontal | VELBrontalSettings | 1026 | E",
     "no | yes | yes | no | no | yes | by list | yes | yes | yes | yes | yes",
     "1 | 1 | 0 | no | 0x800 | 0",
     "yes | no | yes | yes | 10",
     "1, 2, 42, 44, 61, 62, 93, 520, 17, 18, 16, 80, 81, 88, 517, 518, 545, 546", "1, 2, 42, 44, 61, 62, 93, 520, 17, 18, 16, 88, 517, 518, 545, 546"},
    {"VELBrontal2 | 41 | 0x39 | VEL-Brontal 2 | VELBrontal2Settings | 2156 | E",
     "no | yes | yes | no | no | yes | by list | yes | yes | yes | yes | yes",
     "1 | 1 | 0 | no | 0x800 | 0",
     "yes | no | yes | yes | 10",
     "1, 42, 44, 61, 93, 520, 17, 18, 19, 45, 46, 73, 75, 76, 77, 78, 16, 48, 49, 50, 84, 98, 542, 543, 563, 564, 565, 566, 567, 568, 569, 570, 88, 517, 545, 546, 72, 544, 557, 558, 559, 560, 561, 562", "the receive list"},
    {"VELDorn | 6 | 0x1D | VEL-Dorn | VELDornSettings | 666 | E",
     "no | yes | no | no | no | yes | by list | no | yes | no | yes | yes",
     "0 | 1 | 0 | no | 0x800 | 0",
     "yes | no | yes | no | 10",
     "1, 2, 42, 44, 61, 62, 96, 97, 93, 520, 524, 16, 80, 81, 88, 545, 546", "1, 2, 42, 44, 61, 62, 96, 97, 93, 520, 524, 16, 88, 545, 546"},
    {"VELA2B | 23 | 0x28 | VEL-A2B | VELA2BSettings | 416 | Z",
     "no | yes | no | no | no | yes | by list | no | yes | yes | yes | yes",
     "0 | 1 | 0 | no | 0xf00000 | absent",
     "yes | no | yes | no | 10",
     "1, 42, 93, 16, 522, 523, 88, 517, 545", "the receive list"},
    {"VELLark2 | 36 | 0x32 | VEL-Lark 2 | VELLark2Settings | 498 | Z",
     "no | yes | yes | no | no | yes | by list | yes | yes | yes | yes | yes",
     "0 | 0 | 0 | no | 0x2000000 | absent",
     "yes | no | yes | yes | 10",
     "1, 42, 93, 17, 18, 19, 545, 546, 547, 548, 16, 9", "the receive list"},
    {"VELLark3 | 39 | 0x36 | VEL-Lark 3 | VELLark3Settings | 674 | Z",
     "no | yes | yes | no | no | yes | by list | yes | yes | yes | yes | yes",
     "0 | 1 | 0 | no | 0x2000000 | absent",
     "yes | no | yes | yes | 10",
     "1, 42, 93, 17, 18, 19, 45, 46, 73, 75, 16, 9, 545, 546, 72, 544, 557, 558, 559, 560", "the receive list"},
    {"VELPellT1S | 40 | 0x38 | VEL-Pell T1S | VELPellT1SSettings | 160 | Z",
     "no | yes | yes | no | no | yes | by list | yes | no | yes | yes | yes",
     "0 | 0 | 0 | no | 0x2000000 | absent",
     "yes | no | no | yes | 10",
     "93, 17, 545, 72", "the receive list"},
    {"VELMarl | 24 | 0x27 | VEL-Marl | VELMarlSettings | 400 | Z",
     "yes | yes | yes | no | no | yes | yes | no | no | no | yes | no",
     "1 | 0 | 0 | no | 0xe00000 | 0",
     "no | yes | yes | no | 25",
     "1, 42, 93, 16", "the receive list"},
    {"VELMarlXL | 30 | 0x27 | VEL-MarlXL | VELMarlSettings | 400 | Z",
     "yes | yes | yes | no | no | yes | yes | no | no | no | yes | no",
     "1 | 0 | 0 | no | 0xe00000 | 0",
     "no | yes | yes | no | 25",
     "1, 42, 93, 16", "the receive list"},
    {"VELKite2 | 0x20000000 | 0x14 | VEL-Kite 2 | VELKite2Settings | 422 | Z",
     "no | yes | no | no | no | yes | by list | no | no | yes | yes | no",
     "0 | 0 | 0 | no | 0xe00000 | absent",
     "yes | no | yes | no | 10",
     "1, 2, 93, 17, 18, 545, 546", "the receive list"},
    {"VELwBMS | 34 | 0x30 | VEL-wBMS | VELwBMSSettings | 156 | Z",
     "yes | yes | no | no | no | yes | by list | no | no | yes | yes | yes",
     "0 | 1 | 0 | no | 0x100000 | 0",
     "no | yes | no | no | 25",
     "1, 42, 93", "the receive list"},
    {"VELHolm | 17 | 0x22 | VEL-Holm | VELHolmSettings | 348 | N",
     "yes | yes | yes | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | yes | yes | 25",
     "1, 42, 16, 93", "the receive list"},
    {"VELPell2 | 5 | 0x1B | VEL-Pell 2 | VELPell2Settings | 170 | N",
     "no | yes | yes | no | no | yes | by list | no | no | yes | no | yes",
     "0 | 0 | 0 | no | absent | absent",
     "yes | no | no | yes | 10",
     "545, 546", "the receive list"},
    {"VELPell2ZL | 5 | 0x1B | VEL-Pell 2 | VELPell2Settings | 170 | N",
     "no | yes | yes | no | no | yes | by list | yes | no | yes | no | yes",
     "0 | 0 | 0 | no | absent | absent",
     "no | yes | no | yes | 25",
     "545, 546", "the receive list"},
    {"VELPell3 | 35 | 0x31 | VEL-Pell 3 | VELPell3Settings | 68 | N",
     "no | yes | yes | no | no | no | by list | yes | no | yes | yes | yes",
     "0 | 0 | 0 | no | absent | absent",
     "no | yes | no | yes | 25",
     "93, 17, 545", "the receive list"},
    {"VELPellDuo | 14 | 0x20 | VEL-Pell Duo | VELPellDuoSettings | 38 | N",
     "yes | yes | yes | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | no | yes | 25",
     "18", "the receive list"},
    {"VELPellmax | 3 | 0x1A | VEL-Pellmax | VELPellmaxSettings | 142 | N",
     "no | yes | yes | no | no | yes | by list | no | no | no | no | yes",
     "0 | 0 | 0 | no | 0x800 | 0",
     "yes | no | no | yes | 10",
     "93, 17, 545, 546", "the receive list"},
    {"VELNook | 44 | 0x3C | VEL-Nook | VELNookSettings | 86 | N",
     "no | yes | yes | no | no | no | by list | yes | no | no | yes | yes",
     "0 | 0 | 0 | no | absent | absent",
     "no | yes | no | yes | 25",
     "545", "the receive list"},
    {"VELFisk | 9 | 0x1C | VEL-Fisk | VELFiskSettings | 322 | N",
     "yes | yes | yes | no | no | yes | by list | no | no | no | no | yes",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | yes | yes | 25",
     "1, 42, 16, 93, 17, 18, 19, 45", "the receive list"},
    {"Tollbus3 | 16 | 0x02 | Tollbus 3 | Tollbus3Settings | 40 | N",
     "no | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | no | no | 25",
     "1, 2", "the receive list"},
    {"Tollbus4_1 | 7 | 0x18 | Tollbus 4-1 | Tollbus4_1Settings | 148 | N",
     "no | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | no | no | 25",
     "1", "the receive list"},
    {"Tollbus4_2 | 0x400000 | 0x18 | Tollbus 4-2 | Tollbus4_2Settings | 148 | N",
     "yes | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | yes | no | 25",
     "1, 42", "the receive list"},
    {"Tollbus4_2EL | 10 | 0x0C | Tollbus 4-2EL | Tollbus4_2ELSettings | 342 | N",
     "yes | not raw Eth. | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 1 | 0 | no | 0x100000 | 0",
     "no | not raw Eth. | yes | no | 25",
     "1, 42, 93, 16", "the receive list"},
    {"Tollbus4_4 | 0x200000 | 0x0C | Tollbus 4-4 | Tollbus4_4Settings | 342 | N",
     "yes | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | yes | no | 25",
     "1, 42, 44, 61", "the receive list"},
    {"Tollbus4Industrial | 18 | 0x23 | Tollbus 4 Industrial | Tollbus4IndustrialSettings | 228 | N",
     "yes | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | not raw Eth. | yes | no | 25",
     "1, 42, 93, 16", "the receive list"},
    {"Glimbus | 0x40000000 | 0x15 | Glimbus | GlimbusSettings | 64 | N",
     "yes | yes | no | no | no | no | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x10000 | 0",
     "no | yes | no | no | 25",
     "none", "none"},
    {"Lanclip | 22 | 0x26 | Lanclip | LanclipSettings | 316 | N",
     "yes | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | yes | no | 25",
     "1, 16, 17", "the receive list"},
    {"zenOBD2PRO | 1024 | 0x17 | zenOBD2 PRO | NullSettings | none | N",
     "yes | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | no | no | 25",
     "1, 42", "the receive list"},
    {"zenOBD2SIM | 0x80000000 | 0x16 | zenOBD2 SIM | NullSettings | none | N",
     "no | yes | no | no | no | yes | by list | no | no | no | no | no",
     "0 | 0 | 0 | no | 0x100000 | 0",
     "no | yes | no | no | 25",
     "1, 42", "the receive list"},
};
// clang-format on

const char* yn(bool b) {
    return b ? "yes" : "no";
}
// Gives the three spellings used in the DFU and padding columns. overTransports produces the same
// words from two live answers, so a changed spelling has to be changed there too.
const char* transport(ModelInfo::Transport t) {
    switch (t) {
    case ModelInfo::Transport::No:
        return "no";
    case ModelInfo::Transport::Yes:
        return "yes";
    case ModelInfo::Transport::NotRawEthernet:
        return "not raw Eth.";
    }
    // Reached for a value outside the three enumerators. No catalogue row contains a question
    // mark, so such a value shows up as a mismatch.
    return "?";
}
// The parameter is 64 bits wide so that a one-byte id prints as a number, not as a character.
// Digits come out in upper case while the prefix stays lower case, and width pads with zeros: 0x0A
// with width 2 gives "0x0A", and with the default width "0xA".
std::string hex(uint64_t v, int width = 0) {
    std::ostringstream out;
    out << "0x" << std::uppercase << std::hex << std::setfill('0') << std::setw(width) << v;
    return out.str();
}
// Types from 0x1000 upwards are written in hex and smaller ones in decimal, so 1024 stays "1024"
// while 4096 becomes "0x1000".
std::string typeText(uint32_t type) {
    return type >= 0x1000 ? hex(type) : std::to_string(type);
}
// Keeps three cases apart: no address, address zero and a real address. The digits are lower case
// here, as in "0x5c00000", so hex() with its upper-case digits cannot stand in for this function.
std::string address(const std::optional<uint64_t>& a) {
    if (!a)
        return "absent";
    if (*a == 0)
        return "0";
    std::ostringstream out;
    out << "0x" << std::hex << *a;
    return out.str();
}
// The separator is added before an id once the text is no longer empty, which leaves no trailing
// comma. An empty list becomes "none", the word the catalogue uses.
std::string netList(const std::vector<Network::NetID>& ids) {
    std::string text;
    for (auto id : ids)
        text += (text.empty() ? "" : ", ") + std::to_string(static_cast<unsigned>(id));
    return text.empty() ? "none" : text;
}

TEST(ModelCatalogue, RowsMatchTheCatalogue) {
    // The rows below are looked up by name, so a model added to ModelInfo without a catalogue row
    // would go unnoticed without this count.
    ASSERT_EQ(ModelInfo::All().size(), std::size(catalogue));
    for (const Row& row : catalogue) {
        const std::string identity = row.identity;
        const std::string name = identity.substr(0, identity.find(' '));
        SCOPED_TRACE(name);
        const ModelInfo* m = ModelInfo::Find(name);
        // Ends the test on an unknown name, because the lines below dereference the pointer.
        ASSERT_NE(m, nullptr);
        // Indexed by the numeric value of the disks enumerator, so these letters must stay in the
        // enumerators' order. They are the letters diskLetter derives from the driver objects in
        // the second pass.
        const char disks[] = {'N', 'Z', 'E', 'Q'};
        std::ostringstream id;
        // The product id is padded to two digits, as in "0x01". A structure size of zero is
        // written as "none", which is how the rows with NullSettings appear.
        id << m->className << " | " << typeText(m->type) << " | " << hex(m->productId, 2) << " | "
           << DeviceType::GetGenericProductName(m->type) << " | " << m->settingsClass << " | "
           << (m->structureSize ? std::to_string(m->structureSize) : "none") << " | "
           << disks[static_cast<int>(m->disks)];
        EXPECT_EQ(id.str(), row.identity);

        std::ostringstream answers;
        // Component versions are a plain yes for the value Always. Other values are written as "by
        // list", meaning the answer waits for a component list from the device.
        answers << yn(m->eraseMemory) << " | " << transport(m->dfu) << " | "
                << yn(m->ethPhyRegControl) << " | " << yn(m->airtap) << " | " << yn(m->liveData)
                << " | " << yn(m->onlineSupported) << " | "
                << (m->componentVersions == ModelInfo::ComponentVersions::Always ? "yes"
                                                                                 : "by list")
                << " | " << yn(m->tc10) << " | " << yn(m->gptp) << " | " << yn(m->reboot) << " | "
                << yn(m->requiresVehiclePower) << " | " << yn(m->getAllMACAddresses);
        EXPECT_EQ(answers.str(), row.answers);

        std::ostringstream counts;
        counts << m->diskCount << " | " << m->ethernetActivationLines << " | " << m->usbHostPower
               << " | " << yn(m->backupPower) << " | " << address(m->runeletFlash) << " | "
               << address(m->runeletSD);
        EXPECT_EQ(counts.str(), row.counts);

        std::ostringstream codec;
        codec << yn(m->omitChecksum) << " | " << transport(m->padToEven) << " | "
              << yn(m->allowCANFD) << " | " << yn(m->allowEthPhyMessages) << " | "
              << m->timestampResolution;
        EXPECT_EQ(codec.str(), row.codec);

        EXPECT_EQ(netList(m->receive), row.receive);
        // The kind decides what the last column has to hold. For SameAsReceive and None the fixed
        // wording must match, so the catalogue cannot spell out a list there. For Own the model's
        // separate transmit ids are formatted and compared.
        switch (m->transmitKind) {
        case ModelInfo::TxList::SameAsReceive:
            EXPECT_STREQ("the receive list", row.transmit);
            break;
        case ModelInfo::TxList::None:
            EXPECT_STREQ("none", row.transmit);
            break;
        case ModelInfo::TxList::Own:
            EXPECT_EQ(netList(m->transmit), row.transmit);
            break;
        }
    }
    // Lookup needs the full class name; a part of one finds nothing and returns null.
    EXPECT_EQ(ModelInfo::Find("ONYX"), nullptr);
}

TEST(ModelCatalogue, TransportDependentAnswers) {
    using T = ModelInfo::Transport;
    // The second argument says whether the transport is raw Ethernet. No and Yes keep their
    // answer, while NotRawEthernet turns into true for false and into false for true.
    EXPECT_FALSE(ModelInfo::Resolve(T::No, false));
    EXPECT_TRUE(ModelInfo::Resolve(T::Yes, true));
    EXPECT_TRUE(ModelInfo::Resolve(T::NotRawEthernet, false));
    EXPECT_FALSE(ModelInfo::Resolve(T::NotRawEthernet, true));
}

TEST(ModelCatalogue, GenericNames) {
    // Covers codes with a name of their own, code 0, and gaps such as 21, 45 and 0x2000, which
    // share one fallback text. Codes are held as uint32_t, so 0x80000000 keeps its value instead
    // of turning negative.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Unknown"},
        {1, "Zentra OPAL"},
        {4, "DW_TBUS"},
        {13, "zenOBD2 LC CLIP"},
        {21, "Unknown Zentra"},
        {25, "Unknown Zentra"},
        {43, "Zentra ONYX3 T1S/SENT"},
        {45, "Unknown Zentra"},
        {64, "Zentra TEAL"},
        {0x2000, "Unknown Zentra"},
        {0x1000000, "Quorvane Ethernet Evaluation Board"},
        {0x2000000, "Tollbus.rf"},
        {0x8000000, "Zentra Loom"},
        {0x80000000, "zenOBD2 SIM"},
        {0x7FFFFFFF, "Unknown Zentra"},
    };
    for (const auto& [code, name] : cases)
        EXPECT_STREQ(DeviceType::GetGenericProductName(static_cast<DeviceType::Enum>(code)), name)
            << code;
}

// ---- The same rows, answered by model objects ----

// The letter of the disk drivers a model object holds.
char diskLetter(const Disk::ReadDriver& read, const Disk::WriteDriver& write) {
    using namespace Disk;
    // typeid on these references yields the class of the object behind them, and the comparison is
    // exact: a class derived from one of these drivers would not match. Reading and writing are
    // checked together, since E and Q differ from Z just in the read driver. Another combination
    // gives a question mark.
    const std::type_info& r = typeid(read);
    const std::type_info& w = typeid(write);
    if (r == typeid(NullDriver) && w == typeid(NullDriver))
        return 'N';
    if (r == typeid(ZenMemoryDiskDriver) && w == typeid(ZenMemoryDiskDriver))
        return 'Z';
    if (r == typeid(ExtExtractorDiskReadDriver) && w == typeid(ZenMemoryDiskDriver))
        return 'E';
    if (r == typeid(QuartzjadeDiskReadDriver) && w == typeid(ZenMemoryDiskDriver))
        return 'Q';
    return '?';
}

// The settings classes whose answers differ from their layout's; any other
// layout's object is a LayoutSettings.
const std::type_info& settingsClassOf(const std::string& name) {
    // The pairs hold references because std::type_info cannot be copied. Returning one of them is
    // valid after this array is gone, since the object a typeid expression refers to lives until
    // the program ends.
    const std::pair<const char*, const std::type_info&> own[] = {
        {"NullSettings", typeid(NullSettings)},
        {"VELTesselSettings", typeid(VELTesselSettings)},
        {"VELLark3Settings", typeid(VELLark3Settings)},
        {"VELMarlSettings", typeid(VELMarlSettings)},
        {"GlimbusSettings", typeid(GlimbusSettings)},
    };
    for (const auto& [ownName, type] : own)
        if (name == ownName)
            return type;
    return typeid(LayoutSettings);
}

// A transport-dependent answer as the catalogue writes it.
const char* overTransports(bool usb, bool rawEthernet) {
    // Equal answers collapse to a plain yes or no. A yes over USB alone gives "not raw Eth.". The
    // opposite case gets wording that no catalogue row uses, so it fails the comparison with a
    // readable text.
    if (usb == rawEthernet)
        return yn(usb);
    return usb ? "not raw Eth." : "raw Eth. only";
}

// Reduces the networks to their ids and hands them to the overload above, so table rows and live
// objects are formatted by the same code.
std::string netList(const std::vector<Network>& list) {
    std::vector<Network::NetID> ids;
    for (const Network& net : list)
        ids.push_back(net.getNetID());
    return netList(ids);
}

// Same columns as Row, but owning strings, because these texts are put together at run time while
// a Row points at literals.
struct Rendered {
    std::string identity, answers, counts, codec, receive, transmit;
};

// What a model object keeps from its users: a probe reads it.
struct Hidden {
    bool requiresVehiclePower, getAllMACAddresses;
    // Copies of the probe's lists; renderObjects removes the last entry from its own copies and
    // leaves the model's lists alone.
    std::vector<Network> rx, tx;
    // The drivers are held by reference so that typeid still sees their real class. The probe that
    // owns them has to outlive this object, and the members must stay in the order in which render
    // fills them.
    const Disk::ReadDriver& diskRead;
    const Disk::WriteDriver& diskWrite;
};

// The catalogue's columns as a model object over USB and one over raw
// Ethernet answer them.
Rendered renderObjects(const char* name, Device& usb, Device& eth, const Hidden& hidden) {
    Rendered r;
    const auto& settings = *usb.getSettings();
    std::string settingsName = "NullSettings";
    // The pointer form of dynamic_cast gives null on a mismatch, so layout-based settings supply
    // their class name here. Anything else has to be a NullSettings that is both disabled and
    // read-only, and keeps the name set above.
    if (auto* layout = dynamic_cast<const LayoutSettings*>(&settings))
        settingsName = layout->layout().className;
    else
        EXPECT_TRUE(dynamic_cast<const NullSettings*>(&settings) && settings.disabled &&
                    settings.readOnly);
    // The two devices must not share one settings object, or a change made through one would show
    // in the other.
    EXPECT_NE(usb.getSettings(), eth.getSettings());
    std::ostringstream id;
    id << name << " | " << typeText(usb.getRecord().type) << " | " << hex(usb.getProductID(), 2)
       << " | " << usb.getProductName() << " | " << settingsName << " | "
       << (settings.structureSize ? std::to_string(settings.structureSize) : "none") << " | "
       << diskLetter(hidden.diskRead, hidden.diskWrite);
    // Checks the exact class, which the name alone does not prove: most layouts use LayoutSettings
    // itself, while a few have a class of their own. Comparing the names gives a readable failure
    // text.
    EXPECT_STREQ(settingsClassOf(settingsName).name(), typeid(settings).name());
    r.identity = id.str();

    std::ostringstream answers;
    // DFU is the one answer in this group asked of both devices, because it may differ by
    // transport. The others are read from the USB device alone.
    answers << yn(usb.supportsEraseMemory()) << " | "
            << overTransports(usb.currentDriverSupportsDFU(), eth.currentDriverSupportsDFU())
            << " | " << yn(usb.getEthPhyRegControlSupported()) << " | " << yn(usb.supportsAirtap())
            << " | " << yn(usb.supportsLiveData()) << " | " << yn(usb.isOnlineSupported())
            << " | "
            // No component list has been read: only a fixed answer says yes.
            << (usb.supportsComponentVersions() ? "yes" : "by list") << " | "
            << yn(usb.supportsTC10()) << " | " << yn(usb.supportsGPTP()) << " | "
            << yn(usb.supportsReboot()) << " | " << yn(hidden.requiresVehiclePower) << " | "
            << yn(hidden.getAllMACAddresses);
    r.answers = answers.str();

    std::ostringstream counts;
    counts << usb.getDiskCount() << " | " << usb.getEthernetActivationLineCount() << " | "
           << usb.getUSBHostPowerCount() << " | " << yn(usb.getBackupPowerSupported()) << " | "
           << address(usb.getRuneletStartAddressFlash()) << " | "
           << address(usb.getRuneletStartAddressSD());
    r.counts = counts.str();

    std::ostringstream codec;
    const Communication& com = *usb.getCommunication();
    // Reads the flags from the packetizer and encoder that do the work, not from the table row.
    // Padding is taken from both transports. The timestamp resolution appears twice, once from the
    // decoder and once from the device, so the result has one column more than the catalogue.
    codec << yn(com.packetizer->omitChecksum) << " | "
          << overTransports(com.packetizer->padToEven,
                            eth.getCommunication()->packetizer->padToEven)
          << " | " << yn(com.encoder->canFdSupported) << " | " << yn(com.encoder->ethPhySupported)
          << " | " << com.decoder->timestampResolution << " | " << usb.getTimestampResolution();
    r.codec = codec.str();

    // Chips and pipeline of the models whose firmware does not vary.
    const std::string_view varying[] = {"ZentraONYX2", "VELBrontal", "VELBrontal2", "VELwBMS"};
    if (std::find(std::begin(varying), std::end(varying), name) == std::end(varying)) {
        // Compares addresses, not contents: the model has to return a reference to the table's own
        // chip list. A copy with equal entries would fail.
        EXPECT_EQ(&usb.getChipInfo(), &FirmwareTables::ChipsFor(name)) << name;
        const auto mine = usb.getBootloader();
        const auto table = FirmwareTables::FixedPipelineFor(name);
        EXPECT_EQ(mine.phases.size(), table.phases.size()) << name;
        // A size mismatch above is recorded but does not stop the function, so the loop runs to
        // the shorter length and stays inside both lists.
        for (size_t i = 0; i < std::min(mine.phases.size(), table.phases.size()); ++i)
            EXPECT_EQ(mine.phases[i]->getType(), table.phases[i]->getType()) << name << i;
        EXPECT_EQ(mine.settings, table.settings) << name;
    }

    // The wiring puts the device's own network last in both lists.
    auto rx = hidden.rx;
    auto tx = hidden.tx;
    EXPECT_TRUE(!rx.empty() && rx.back().getNetID() == Network::NetID::Device) << name;
    EXPECT_TRUE(!tx.empty() && tx.back().getNetID() == Network::NetID::Device) << name;
    rx.pop_back();
    tx.pop_back();
    r.receive = netList(rx);
    // The order of these tests matters. A model without networks has two empty lists, which are
    // equal, and asking for equality first would print "the receive list" where the catalogue says
    // "none". Equality also covers the order of the networks.
    r.transmit = tx.empty() ? "none" : tx == rx ? "the receive list" : netList(tx);
    return r;
}

// The model's class made as discovery makes it and as the probes make it.
template <class Model> Rendered render(const char* name) {
    using namespace qorzen::test;
    // One object per transport; false stands for USB and true for raw Ethernet. Both are kept
    // until the return, because renderObjects works on references to them.
    auto usb = MakeProbe<Model>(name, false);
    auto eth = MakeProbe<Model>(name, true);

    FoundDevice found;
    // The serial comes from the factory's rule for this model, so Make has to find its way back
    // from the serial to the class. The extra byte in the copy below is the terminating zero.
    const std::string serial = ModelFactory::ExampleSerial(*ModelFactory::FindRuleFor(name));
    std::memcpy(found.serial, serial.c_str(), serial.size() + 1);
    found.makeDriver = FakeDriverFactory(false);
    const auto made = ModelFactory::Make(found);
    // The null test comes first, since typeid on a dereferenced null pointer would throw. The
    // match is exact, so an object of a derived class is rejected.
    EXPECT_TRUE(made && typeid(*made) == typeid(Model)) << name;
    const auto* model = dynamic_cast<const ModelDevice*>(made.get());
    // Plain models share one class, so the type check above cannot tell them apart. Comparing the
    // address of the row shows that the object was made for this very name.
    EXPECT_TRUE(model && &model->info() == ModelInfo::Find(name)) << name;

    // The values are listed in the order of Hidden's members. They come from the USB probe, which
    // opens up what the Device interface does not offer to renderObjects.
    return renderObjects(name, *usb, *eth,
                         {usb->requiresVehiclePower(), usb->supportsGetAllMACAddresses(),
                          usb->supportedRXNetworks, usb->supportedTXNetworks, *usb->diskReadDriver,
                          *usb->diskWriteDriver});
}

using Renderer = Rendered (*)(const char*);

// The model classes of their own; every other row is a plain model over its
// own row.
#define MODEL(Name)                                                                                \
    { #Name, &render < Name> }
// Pairs a class name with the render instance for it. The macro makes the string from the same
// token as the template argument, so the two cannot drift apart, and the shared function pointer
// type lets different model classes sit in one array.
const std::pair<const char*, Renderer> classes[] = {
    MODEL(ZentraONYX),   MODEL(ZentraONYX2), MODEL(ZentraONYX3FlexRay),
    MODEL(ZentraQUARTZ), MODEL(ZentraJADE),  MODEL(VELTessel),
    MODEL(VELTessel2),   MODEL(VELBrontal),  MODEL(VELBrontal2),
    MODEL(VELDorn),      MODEL(VELwBMS),     MODEL(VELPell2),
    MODEL(VELPell2ZL),   MODEL(VELPellmax),  MODEL(Tollbus4_2),
    MODEL(Tollbus4_2EL), MODEL(Tollbus4_4),  MODEL(Glimbus),
};
#undef MODEL

Renderer rendererOf(const ModelInfo& row) {
    // Plain rows need no entry in the table above. For the others the names are compared by
    // content through string_view; a class without an entry yields null, which the test below
    // reports as a failure.
    if (row.plain)
        return &render<PlainDevice>;
    for (const auto& [name, renderer] : classes)
        if (std::string_view(name) == row.className)
            return renderer;
    return nullptr;
}

TEST(ModelObjects, AnswerTheCatalogue) {
    size_t own = 0;
    for (const Row& row : catalogue) {
        const std::string identity = row.identity;
        const std::string name = identity.substr(0, identity.find(' '));
        SCOPED_TRACE(name);
        const ModelInfo* info = ModelInfo::Find(name);
        ASSERT_NE(info, nullptr);
        const Renderer render = rendererOf(*info);
        ASSERT_NE(render, nullptr);
        // Counts the rows that have a class of their own, for the comparison after the loop.
        own += info->plain ? 0 : 1;
        // Passes the row's own className, a C string that does not depend on the local copy of the
        // name.
        const Rendered r = render(info->className);
        EXPECT_EQ(r.identity, row.identity);
        EXPECT_EQ(r.answers, row.answers);
        EXPECT_EQ(r.counts, row.counts);
        const std::string codec = row.codec;
        // The rendered codec text repeats the resolution, so the expected text is extended to
        // match. For "no | yes | no | no | 25", rfind locates the last space, the rest is "25",
        // and the expectation becomes "no | yes | no | no | 25 | 25".
        EXPECT_EQ(r.codec, codec + " | " + codec.substr(codec.rfind(' ') + 1));
        EXPECT_EQ(r.receive, row.receive);
        EXPECT_EQ(r.transmit, row.transmit);
    }
    // Every class listed is a row's own.
    EXPECT_EQ(own, std::size(classes));
}

} // namespace
