/*
 * Checks how MACsecConfig turns SAs, SecYs and rules for receive and transmit into a fixed
 * 2048-byte block, and what it does with calls it must refuse. A SecY needs its SA and a rule
 * needs its SecY to exist already, so the tests add them in that order. The layout tests then
 * compare slices of serialize() with bytes written out by hand. Errors are observed through the
 * shared EventManager, which the fixture resets before each test. A separate test covers crc32 and
 * its inverse revcrc32, and the block tests use that same crc32 to verify the checksum.
 */
#include "qorzen/event/event_manager.h"
#include "qorzen/protocol/crc32.h"
#include "qorzen/protocol/macsec_config.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qorzen;
using Bytes = std::vector<uint8_t>;
using Type = APIEvent::Type;

namespace {

// Byte offsets of the record tables. Each receive table starts where the one before ends: two
// rules of 88 bytes run from 16 to 192, two maps of 20 to 232, two SecYs of 24 to 280 and two SCs
// of 24 to 328.
constexpr size_t RxRules = 16, TxRules = 652;
constexpr size_t RxMaps = 192, RxSecYs = 232, RxScs = 280, RxSas = 328;
// Four receive SAs of 80 bytes end at 648, where the 4-byte transmit enable word sits, so the
// transmit rules start at 652. Record sizes match the receive side, which puts each table 636
// bytes after its receive counterpart.
constexpr size_t TxMaps = 828, TxSecYs = 868, TxScs = 916, TxSas = 964;

// Casts a plain number to a device type. The tests rely on MACsecConfig accepting 5, 24, 35 and 41
// and refusing 1.
DeviceType typeCode(uint32_t code) {
    return DeviceType(static_cast<DeviceType::Enum>(code));
}

uint32_t le32(const Bytes& b, size_t at) {
    // The top byte is widened before its shift because a byte promotes to signed int, where 0x80
    // << 24 would not fit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

Bytes slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
                 b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Key bytes count up from keyBase, 0x10 to 0x2F by default, so a key byte found in the block shows
// which position it came from.
MACsecRxSa rxSa(uint8_t an, uint8_t keyBase = 0x10) {
    MACsecRxSa sa;
    sa.an = an;
    for (size_t i = 0; i < sa.sak.size(); ++i)
        sa.sak[i] = static_cast<uint8_t>(keyBase + i);
    // All bytes of these two values differ, so a wrong byte order or a shifted offset shows up in
    // the comparison.
    sa.ssci = 0x01020304;
    sa.nextPn = 0x1122334455667788;
    return sa;
}

// Starts its key at 0x40 instead of 0x10, so that transmit key bytes cannot be mistaken for those
// of rxSa with its default base.
MACsecTxSa txSa(uint8_t an, uint8_t keyBase = 0x40) {
    MACsecTxSa sa;
    sa.an = an;
    for (size_t i = 0; i < sa.sak.size(); ++i)
        sa.sak[i] = static_cast<uint8_t>(keyBase + i);
    return sa;
}

class MACsecConfigTest : public ::testing::Test {
protected:
    // The manager is a process-wide singleton, so without this reset an event from an earlier test
    // could be read or counted here.
    void SetUp() override { EventManager::GetInstance().ResetInstance(); }

    // Errors raised on the test thread become its last error.
    static Type lastError() { return EventManager::GetInstance().getLastError().getType(); }
};

} // namespace

TEST(Crc32, CheckValueChainingAndReverse) {
    const std::string digits = "123456789";
    const auto* d = reinterpret_cast<const uint8_t*>(digits.data());
    EXPECT_EQ(crc32(0, d, 9), 0xCBF43926u);
    // A CRC can be continued by passing the previous result as the start value, so 4 bytes and
    // then 5 must equal all 9 at once.
    EXPECT_EQ(crc32(crc32(0, d, 4), d + 4, 5), 0xCBF43926u);
    EXPECT_EQ(crc32(0x12345678, d, 0), 0x12345678u);
    for (uint32_t start : {0u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
        EXPECT_EQ(revcrc32(crc32(start, d, 9), d, 9), start);
        // Undoing in pieces goes backwards: the last five bytes come off first, then the first
        // four.
        EXPECT_EQ(revcrc32(revcrc32(crc32(start, d, 9), d + 4, 5), d, 4), start);
    }
    EXPECT_EQ(revcrc32(0x12345678, d, 0), 0x12345678u);
}

TEST_F(MACsecConfigTest, EmptyConfigurationBlock) {
    MACsecConfig config(typeCode(5));
    ASSERT_TRUE(config);
    EXPECT_EQ(lastError(), Type::NoErrorFound);
    const Bytes block = config.serialize();
    ASSERT_EQ(block.size(), 2048u);
    EXPECT_EQ(slice(block, 0, 4), (Bytes{0x01, 0x00, 0x00, 0x08}));
    // The checksum in bytes 4 to 7 covers everything from byte 8 to the end, 2040 bytes, and so
    // leaves out the first word and itself.
    EXPECT_EQ(le32(block, 4), crc32(0, block.data() + 8, 2040));

    // The default rule: every field all ones but three, index 0, enable 1.
    Bytes rule(88, 0x00);
    // The end is exclusive, so bytes 1 to 80 become 0xFF while byte 0 and bytes 81 to 86 stay
    // zero.
    std::fill(rule.begin() + 1, rule.begin() + 81, 0xFF);
    rule[67] = 0x00;
    rule[79] = 0x01;
    rule[80] = 0x01;
    rule[87] = 0x01;
    Bytes expected(2048, 0x00);
    std::copy(rule.begin(), rule.end(), expected.begin() + RxRules);
    std::copy(rule.begin(), rule.end(), expected.begin() + TxRules);
    // The first 8 bytes were checked above and are left zero in expected, so both slices skip
    // them.
    EXPECT_EQ(slice(block, 8, 2040), slice(expected, 8, 2040));
}

TEST_F(MACsecConfigTest, FlagsWords) {
    struct Case {
        bool rx, tx;
        bool storageArg;
        // Bit 0 of flags is set when either direction is enabled and bit 1 when the storage
        // argument is false. The last case has transmit on and storage false, giving 1 + 2 = 3.
        // The other two words hold the enable of their own direction.
        uint32_t flags, rxWord, txWord;
    } cases[] = {
        {false, false, true, 0, 0, 0},
        {false, false, false, 2, 0, 0}, // storage holds the negation of its argument
        {true, false, true, 1, 1, 0},
        {false, true, false, 3, 0, 1},
    };
    for (const auto& c : cases) {
        MACsecConfig config(typeCode(24));
        config.setRxEnable(c.rx);
        config.setTxEnable(c.tx);
        config.setStorage(c.storageArg);
        const Bytes block = config.serialize();
        EXPECT_EQ(le32(block, 8), c.flags);
        EXPECT_EQ(le32(block, 12), c.rxWord);
        EXPECT_EQ(le32(block, 648), c.txWord);
        EXPECT_EQ(le32(block, 4), crc32(0, block.data() + 8, 2040));
    }
}

TEST_F(MACsecConfigTest, RefusalsReportAndLeaveConfigurationUnchanged) {
    using Setup = std::function<void(MACsecConfig&)>;
    const Setup none = [](MACsecConfig&) {
    };
    // Both SecYs name SA 0, which is allowed, so the next one fails on the SecY limit of two and
    // not on its SA.
    const Setup twoRxSecY = [](MACsecConfig& c) {
        c.addRxSa(rxSa(0));
        c.addRxSecY({}, 0);
        c.addRxSecY({}, 0);
    };
    const Setup oneRxSecY = [](MACsecConfig& c) {
        c.addRxSa(rxSa(0));
        c.addRxSecY({}, 0);
    };
    struct Case {
        const char* name;
        Setup setup;
        // The add functions return an index or -1, so their lambdas compare with 0 to give the
        // same true or false as the setters.
        std::function<bool(MACsecConfig&)> call;
        Type expected;
    } cases[] = {
        {"rx SecY before any rx SA", none, [](MACsecConfig& c) { return c.addRxSecY({}, 0) >= 0; },
         Type::InvalidSAIndex},
        {"tx SecY naming a missing SA", none,
         [](MACsecConfig& c) { return c.addTxSecY({}, 0) >= 0; }, Type::InvalidSAIndex},
        {"third rx SecY", twoRxSecY, [](MACsecConfig& c) { return c.addRxSecY({}, 0) >= 0; },
         Type::SecYLimitExceeded},
        {"rx SA with AN 4", none, [](MACsecConfig& c) { return c.addRxSa(rxSa(4)) >= 0; },
         Type::SALimitExceeded},
        {"fifth tx SA",
         [](MACsecConfig& c) {
             for (uint8_t i = 0; i < 4; ++i)
                 c.addTxSa(txSa(i));
         },
         [](MACsecConfig& c) { return c.addTxSa(txSa(0)) >= 0; }, Type::SALimitExceeded},
        {"rule for a missing SecY", none, [](MACsecConfig& c) { return c.addRxRule({}, 0) >= 0; },
         Type::InvalidSecYIndex},
        {"third rule",
         [](MACsecConfig& c) {
             c.addRxSa(rxSa(0));
             c.addRxSecY({}, 0);
             c.addRxRule({}, 0);
             c.addRxRule({}, 0);
         },
         [](MACsecConfig& c) { return c.addRxRule({}, 0) >= 0; }, Type::RuleLimitExceeded},
        {"SA index of a missing SecY", oneRxSecY,
         [](MACsecConfig& c) { return c.setRxSaIndex(1, 0); }, Type::InvalidSecYIndex},
        {"SA index beyond the rx SAs", oneRxSecY,
         [](MACsecConfig& c) { return c.setRxSaIndex(0, 1); }, Type::InvalidSAIndex},
        {"rekey on a missing tx SecY", none, [](MACsecConfig& c) { return c.enableTxRekey(0, 0); },
         Type::InvalidSecYIndex},
        {"rekey index beyond the rx SAs", oneRxSecY,
         [](MACsecConfig& c) { return c.setRxSaRekeyIndex(0, 3); }, Type::InvalidSAIndex},
    };
    for (const auto& c : cases) {
        MACsecConfig config(typeCode(35));
        c.setup(config);
        // Confirms that the setup itself raised nothing. SetUp runs once for the whole table, so
        // the error read at the end of the previous case must be gone by now.
        EXPECT_EQ(lastError(), Type::NoErrorFound) << c.name;
        const Bytes before = config.serialize();
        EXPECT_FALSE(c.call(config)) << c.name;
        EXPECT_EQ(lastError(), c.expected) << c.name;
        // Comparing whole blocks catches a partial change anywhere in the written state, since the
        // checksum would move as well.
        EXPECT_EQ(config.serialize(), before) << c.name;
    }
}

TEST_F(MACsecConfigTest, DisablingRekeyOfMissingSecYIsAWarning) {
    MACsecConfig config(typeCode(41));
    config.disableRxRekey(0);
    config.disableTxRekey(1);
    // Warnings do not become the last error, so the two calls have to be found by counting events
    // with a filter.
    EXPECT_EQ(lastError(), Type::NoErrorFound);
    EventFilter filter;
    filter.type = Type::InvalidSecYIndex;
    filter.severity = APIEvent::Severity::Warning;
    EXPECT_EQ(EventManager::GetInstance().count(filter), 2u);
}

TEST_F(MACsecConfigTest, UnsupportedTypeRefusesEverything) {
    MACsecConfig config(typeCode(1));
    EXPECT_EQ(lastError(), Type::MACsecNotSupported);
    EXPECT_FALSE(config);
    EXPECT_EQ(config.getMaxNumSa(), 0);
    EXPECT_EQ(config.addRxSa(rxSa(0)), -1);
    // An unsupported type has limits of zero, so even the first SA is over the limit.
    EXPECT_EQ(lastError(), Type::SALimitExceeded);
    EXPECT_EQ(config.addTxSa(txSa(0)), -1);
    EXPECT_EQ(config.addRxRule({}, 0), -1);
    // SecY 0 does not exist either, but the rule limit is reported, so that limit is checked
    // before the SecY index.
    EXPECT_EQ(lastError(), Type::RuleLimitExceeded);
}

TEST_F(MACsecConfigTest, ReceiveSasCountedByEntriesInUse) {
    MACsecConfig config(typeCode(5));
    // Association 3 first: the list grows to four entries, one in use.
    EXPECT_EQ(config.addRxSa(rxSa(3)), 3);
    // If the limit of four counted list length, this call would be refused, because AN 3 already
    // stretched the list to four entries.
    EXPECT_EQ(config.addRxSa(rxSa(0)), 0);
    EXPECT_EQ(config.addRxSa(rxSa(1)), 1);
    EXPECT_EQ(config.addRxSa(rxSa(2)), 2);
    EXPECT_EQ(config.addRxSa(rxSa(2, 0x80)), 2); // replaces, adds none
    EXPECT_EQ(lastError(), Type::NoErrorFound);
    const Bytes block = config.serialize();
    for (uint8_t k = 0; k < 4; ++k) {
        EXPECT_EQ(block[RxSas + 80 * k], k);
        EXPECT_EQ(block[RxSas + 80 * k + 79], 1) << int(k);
    }
    // Byte 1 is the first key byte, and 0x80 instead of 0x10 proves that the second SA with AN 2
    // took over the entry.
    EXPECT_EQ(block[RxSas + 80 * 2 + 1], 0x80);
}

TEST_F(MACsecConfigTest, SparseReceiveSaEntries) {
    MACsecConfig config(typeCode(5));
    EXPECT_EQ(config.addRxSa(rxSa(2)), 2);
    EXPECT_FALSE(config.getRxSa(0).inUse);
    EXPECT_FALSE(config.getRxSa(1).inUse);
    EXPECT_EQ(config.getRxSa(1).sak, decltype(MACsecRxSa::sak){});
    const Bytes block = config.serialize();
    // Entries not in use contribute only their index byte.
    Bytes unused(80, 0);
    EXPECT_EQ(slice(block, RxSas, 80), unused);
    unused[0] = 1;
    EXPECT_EQ(slice(block, RxSas + 80, 80), unused);
    const Bytes used = slice(block, RxSas + 160, 80);
    EXPECT_EQ(used[0], 2);
    EXPECT_EQ(used[1], 0x10);
    EXPECT_EQ(used[32], 0x10 + 31);
    EXPECT_EQ(slice(used, 61, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(used[65], 0); // the AN is written for transmit SAs only
    EXPECT_EQ(slice(used, 66, 8), (Bytes{0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(used[79], 1);
    // Byte 0 would be 3 if this entry were in the list. The list ends at AN 2, so not even the
    // index is written.
    EXPECT_EQ(slice(block, RxSas + 240, 80), Bytes(80, 0)); // beyond the list
}

TEST_F(MACsecConfigTest, ShortKeysFillBothHalvesOfTheKeyField) {
    for (uint8_t suite : {0, 1, 2, 3}) {
        MACsecConfig config(typeCode(5));
        config.addRxSa(rxSa(0));
        config.addTxSa(txSa(0));
        MACsecRxSecY rx;
        rx.settings[MACsecRxSecY::CipherSuiteSetting] = suite;
        MACsecTxSecY tx;
        tx.settings[MACsecTxSecY::CipherSuiteSetting] = suite;
        ASSERT_EQ(config.addRxSecY(rx, 0), 0);
        ASSERT_EQ(config.addTxSecY(tx, 0), 0);
        const Bytes block = config.serialize();
        // Suites 0 and 2 use only the first 16 key bytes and repeat them. Byte 16 of the receive
        // field is then 0x10 again, while suites 1 and 3 give 0x20. The suite belongs to the SecY,
        // so the SA record depends on which SecY names it.
        const bool shortKey = suite == 0 || suite == 2;
        for (auto [at, base] : {std::pair{RxSas, 0x10}, std::pair{TxSas, 0x40}}) {
            const Bytes field = slice(block, at + 1, 32);
            for (size_t i = 0; i < 32; ++i) {
                const size_t src = shortKey ? i % 16 : i;
                EXPECT_EQ(field[i], base + src) << int(suite) << " " << at << " " << i;
            }
        }
    }
}

TEST_F(MACsecConfigTest, SecYRecords) {
    MACsecConfig config(typeCode(5));
    config.addRxSa(rxSa(0));
    config.addTxSa(txSa(0));
    config.addTxSa(txSa(1));
    MACsecRxSecY rx;
    rx.settings = {1, 2, 3, 1, 5, 6, 7};
    rx.wideSetting = 0xA1B2C3D4;
    rx.mapSetting = 0x5A;
    rx.sci = 0x0102030405060708;
    ASSERT_EQ(config.addRxSecY(rx, 0), 0);
    MACsecTxSecY tx;
    tx.settings = {0x11, 1, 0x33, 0x44, 0x55, 0x66};
    // Read from left to right as binary 10110, these flags make the single byte 0x16 in the
    // transmit SecY record.
    tx.flags = {true, false, true, true, false};
    tx.wideSetting = 0xBEEF;
    tx.mapSettings = {0x21, 0x22};
    tx.sci = 0x1112131415161718;
    ASSERT_EQ(config.addTxSecY(tx, 1), 0);
    ASSERT_TRUE(config.enableTxRekey(0, 0));
    const Bytes b = config.serialize();
    const Bytes rxSci = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    const Bytes txSci = {0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};

    Bytes map(20, 0);
    map[0] = 0;
    // The SCI is written with its low byte first, from byte 1 of a map record but from byte 2 of
    // an SC record.
    std::copy(rxSci.begin(), rxSci.end(), map.begin() + 1);
    map[10] = 0x5A;
    map[19] = 1;
    EXPECT_EQ(slice(b, RxMaps, 20), map);
    map = Bytes(20, 0);
    std::copy(txSci.begin(), txSci.end(), map.begin() + 1);
    map[10] = 0x21;
    map[12] = 0x22;
    map[19] = 1;
    EXPECT_EQ(slice(b, TxMaps, 20), map);

    EXPECT_EQ(slice(b, RxSecYs, 24), (Bytes{0, 1,  2, 3, 1, 5, 6, 7, 0xD4, 0xC3, 0xB2, 0xA1,
                                            0, 12, 0, 0, 0, 0, 0, 0, 0,    0,    0,    1}));
    EXPECT_EQ(slice(b, TxSecYs, 24),
              (Bytes{0,    0x11, 0,    0,    1,    0x33, 0x44, 0, 0, 0, 0, 0,
                     0x55, 0x66, 0x16, 0xEF, 0xBE, 0,    0,    0, 0, 0, 0, 1}));

    Bytes sc = {0, 0};
    sc.insert(sc.end(), rxSci.begin(), rxSci.end());
    sc.insert(sc.end(), {0, 1, 1, 0, 0, 0});
    sc.resize(24);
    sc[23] = 1;
    EXPECT_EQ(slice(b, RxScs, 24), sc);
    sc = {0, 0};
    sc.insert(sc.end(), txSci.begin(), txSci.end());
    sc.insert(sc.end(), {1, 0, 1, 1, 1, 1}); // SA 1, rekey SA 0, rekey on
    sc.resize(24);
    sc[23] = 1;
    EXPECT_EQ(slice(b, TxScs, 24), sc);

    // The second SecY of each side stays empty.
    EXPECT_EQ(slice(b, RxSecYs + 24, 24), Bytes(24, 0));
    EXPECT_EQ(slice(b, TxScs + 24, 24), Bytes(24, 0));
    // The tx SA record carries its AN.
    EXPECT_EQ(b[TxSas + 80 + 65], 1);
    EXPECT_EQ(b[TxSas + 80 + 79], 1);
}

// An even SA index goes into byte 0 and an odd one into byte 1, and bytes 2 and 3 mark which of
// them are in use. Byte 4 is the rekey switch. SA 3 with rekey SA 0 therefore gives 0, 3, 1, 1, 1.
// In these cases the last byte is 1 when the current SA is odd without rekey, or when the rekey SA
// is odd with it.
TEST_F(MACsecConfigTest, ReceiveScControlBytes) {
    struct Case {
        uint8_t sa, rekeySa;
        bool rekey;
        Bytes control;
    } cases[] = {
        {0, 1, false, {0, 1, 1, 0, 0, 0}},
        {1, 2, false, {1, 1, 0, 1, 0, 1}},
        {2, 3, true, {2, 3, 1, 1, 1, 1}},
        {3, 0, true, {0, 3, 1, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        MACsecConfig config(typeCode(5));
        for (uint8_t an = 0; an < 4; ++an)
            config.addRxSa(rxSa(an));
        ASSERT_EQ(config.addRxSecY({}, 0), 0);
        ASSERT_TRUE(config.setRxSaIndex(0, c.sa));
        ASSERT_TRUE(config.setRxSaRekeyIndex(0, c.rekeySa));
        if (c.rekey) {
            ASSERT_TRUE(config.enableRxRekey(0, c.rekeySa));
        } else {
            // Rekey is switched on and off again so that a leftover rekey SA would show. In the
            // second case, index 2 must not appear in the control bytes.
            ASSERT_TRUE(config.enableRxRekey(0, c.rekeySa));
            config.disableRxRekey(0);
        }
        EXPECT_EQ(slice(config.serialize(), RxScs + 10, 6), c.control) << int(c.sa);
    }
}

TEST_F(MACsecConfigTest, ReceiveRules) {
    MACsecConfig config(typeCode(5));
    config.addRxSa(rxSa(0));
    config.addRxSecY({}, 0);
    ASSERT_EQ(config.addRxSecY({}, 0), 1);
    MACsecRxRule rule;
    rule.field1 = {1, 2, 3, 4, 5, 6};
    rule.field4 = {0x41, 0x42, 0x43, 0x44, 0x45, 0x46};
    rule.field5 = 0x0A0B;
    rule.field9 = 0x01020304;
    rule.field24 = 0x7788;
    rule.field32 = 0x99AA;
    rule.field37 = 0x5E;
    // The rule gets index 0 although it belongs to SecY 1, because rules are numbered across the
    // whole receive side.
    ASSERT_EQ(config.addRxRule(rule, 1), 0);
    const Bytes b = config.serialize();
    const Bytes r = slice(b, RxRules, 88);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(slice(r, 1, 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(slice(r, 19, 6), (Bytes{0x41, 0x42, 0x43, 0x44, 0x45, 0x46}));
    EXPECT_EQ(slice(r, 25, 2), (Bytes{0x0B, 0x0A}));
    EXPECT_EQ(slice(r, 32, 4), (Bytes{0x04, 0x03, 0x02, 0x01}));
    EXPECT_EQ(slice(r, 63, 2), (Bytes{0x88, 0x77}));
    EXPECT_EQ(slice(r, 75, 2), (Bytes{0xAA, 0x99}));
    EXPECT_EQ(r[81], 0x5E);
    EXPECT_EQ(r[87], 1);
    EXPECT_EQ(slice(b, RxRules + 88, 88), Bytes(88, 0)); // rule 1 not written, enable 0
    // An empty configuration writes a default rule on both sides, but with this receive content
    // the transmit side no longer carries one.
    EXPECT_EQ(slice(b, TxRules, 2 * 88), Bytes(2 * 88, 0));
    // The rule's SecY names it in its map record.
    EXPECT_EQ(b[RxMaps + 20 + 13], 0);
    EXPECT_EQ(b[RxMaps + 20 + 19], 1);
}

TEST_F(MACsecConfigTest, ClearKeepsLimitsAndType) {
    MACsecConfig config(typeCode(5));
    // Taken before any change, as the reference for what clear() must restore, including the
    // enable and storage flags.
    const Bytes empty = config.serialize();
    config.addRxSa(rxSa(1));
    config.addRxSecY({}, 0);
    config.setRxEnable(true);
    config.setStorage(false);
    config.clear();
    EXPECT_EQ(config.serialize(), empty);
    EXPECT_EQ(config.getMaxNumSecY(), 2);
    EXPECT_EQ(config.getMaxNumSa(), 4);
    EXPECT_EQ(config.getMaxNumRule(), 2);
    EXPECT_EQ(static_cast<uint32_t>(config.getType().getDeviceType()), 5u);
    EXPECT_EQ(config.getBinIndex(), 0);
}
