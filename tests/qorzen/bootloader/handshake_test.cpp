/*
 * Checks the cryptographic side of the bootloader handshake: the block cipher, the nonce with its
 * answer, and the table of keys behind them. The cipher is first held against a known vector, then
 * used to undo the answer from generateSeed as a device would. The last test covers the key table,
 * whose built-in placeholders can be overlaid line by line from text.
 */
#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/handshake_keys.h"
#include "sim/test_device.h"

#include <gtest/gtest.h>
#include <set>

namespace {

using namespace qorzen;
using Bootloader::Cipher;
using Bootloader::getModelKey;
using Bootloader::HandshakeKeys;
using Bootloader::Key128;
using BootloaderCommunication = Bootloader::Communication;

TEST(HandshakeCipher, RoundFunctionMatchesThePublishedVector) {
    // The published XTEA vector: 32 cycles, delta 0x9E3779B9, sum from 0.
    const Key128 key{0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F};
    uint32_t block[2] = {0x41424344, 0x45464748};
    // The empty braces give a default schedule, which has to equal standard XTEA for the vector to
    // match.
    Cipher::Encipher(block, key, {});
    EXPECT_EQ(block[0], 0x497DF3D0u);
    EXPECT_EQ(block[1], 0x72612CB5u);
    Cipher::Decipher(block, key, {});
    EXPECT_EQ(block[0], 0x41424344u);
    EXPECT_EQ(block[1], 0x45464748u);

    // Byte runs go 8 at a time as little-endian words; a short tail stays.
    std::vector<uint8_t> bytes{0x44, 0x43, 0x42, 0x41, 0x48, 0x47, 0x46, 0x45, 0x99};
    // Nine bytes are one block and a tail of one. The first four, 44 43 42 41, read as 0x41424344,
    // so the block is the one above and must encrypt to the same words.
    Cipher::EncipherBytes(bytes.data(), bytes.size(), key, {});
    EXPECT_EQ(BootloaderCommunication::readLE32(bytes.data()), 0x497DF3D0u);
    EXPECT_EQ(bytes[8], 0x99);
}

TEST(HandshakeWords, LittleEndianWordsAndFreshSeeds) {
    const uint8_t in[4] = {0x01, 0x02, 0x03, 0x04};
    EXPECT_EQ(BootloaderCommunication::readLE32(in), 0x04030201u);
    uint8_t out[4] = {};
    BootloaderCommunication::writeLE32(out, 0x04030201u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(in, in + 4));

    const auto& keys = HandshakeKeys::Get();
    const Key128 model = keys.modelKeys.at(0x21);
    std::set<std::pair<uint32_t, uint32_t>> nonces;
    for (int i = 0; i < 4; ++i) {
        uint32_t nonce[2], answer[2];
        BootloaderCommunication::generateSeed(12345, nonce, answer, model);
        nonces.insert({nonce[0], nonce[1]});
        EXPECT_NE(std::make_pair(nonce[0], nonce[1]), std::make_pair(answer[0], answer[1]));
        // The device undoes the three stages and finds the nonce.
        uint32_t block[2] = {answer[0], answer[1]};
        // The stages come off in reverse order: final stage, then the terms, then the model stage.
        // Any other order would not give back the nonce.
        Cipher::Decipher(block, keys.seedKey(12345), keys.seedFinalStage);
        Cipher::DecipherWithTerms(block, 12345, keys.seedWord);
        Cipher::Decipher(block, model, keys.seedModelStage);
        EXPECT_EQ(block[0], nonce[0]);
        EXPECT_EQ(block[1], nonce[1]);
    }
    // All four calls had the same inputs, so four different nonces show that each call draws a new
    // one.
    EXPECT_EQ(nonces.size(), 4u);
}

TEST(HandshakeKeyTable, ModelKeysByProductAndTheKeyFile) {
    auto sim = std::make_shared<sim::SimulatedDevice>();
    qorzen::sim::TestDevice keyed(DeviceType::VELPell3, sim); // product 0x21
    bool found = false;
    EXPECT_NE(getModelKey(keyed, &found), Key128{});
    EXPECT_TRUE(found);

    auto placeholders = HandshakeKeys::Placeholders();
    EXPECT_EQ(placeholders.modelKeys.size(), 22u);
    // Product 0x42 has no placeholder key, so the key found for it further down can only come from
    // the overlay.
    EXPECT_EQ(placeholders.modelKeys.count(0x42), 0u);

    std::string error;
    HandshakeKeys keys = placeholders;
    // One text may hold several lines, with decimal or hexadecimal numbers and with comments after
    // a # sign.
    ASSERT_TRUE(keys.overlay("# real keys\n"
                             "model 0x42 1 2 3 4\n"
                             "device-key 5 6 7   # words 1 to 3\n"
                             "schedule image 64 0x12345678 9\n",
                             error));
    EXPECT_EQ(keys.modelKeys.at(0x42), (Key128{1, 2, 3, 4}));
    // The first word of the device key is the argument itself; the text supplies only the other
    // three.
    EXPECT_EQ(keys.deviceKey(99), (Key128{99, 5, 6, 7}));
    EXPECT_EQ(keys.image.cycles, 64u);
    EXPECT_EQ(keys.image.delta, 0x12345678u);
    // The most cycles a schedule may ask for is taken, one more is not: the
    // cipher would loop that often for every block.
    ASSERT_TRUE(keys.overlay("schedule seed-final 256 1 2", error));
    EXPECT_EQ(keys.seedFinalStage.cycles, 256u);
    // The faults include a product above 0xFF, a missing word, a word too many, unknown names and
    // too many cycles.
    for (const char* bad : {"model 0x100 1 2 3 4", "model 1 2 3", "device-key 1 2 3 4",
                            "schedule nothing 1 2 3", "seed-word x", "keys 1",
                            "schedule image 257 1 2", "schedule teal-model 0xFFFFFFFF 1 2"}) {
        // A new copy for each case, so that nothing from one refused line can affect the next.
        HandshakeKeys copy = placeholders;
        error.clear();
        EXPECT_FALSE(copy.overlay(std::string("\n") + bad, error)) << bad;
        EXPECT_EQ(error, "line 2") << bad;
    }
}

} // namespace
