#pragma once

// The device's side of the seed-and-key handshake: the nonce inside the
// answer the host sent, with the keys the library uses.

#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/handshake_keys.h"

#include <array>
#include <cstdint>
#include <optional>

namespace qorzen::sim {

// None for a product without a model key. `seedWord` stands where the
// library put the serial number.
inline std::optional<std::array<uint32_t, 2>> NonceOf(uint32_t answer0, uint32_t answer1,
                                                      uint8_t productId, uint32_t seedWord) {
    using Bootloader::Cipher;
    const auto& keys = Bootloader::HandshakeKeys::Get();
    const auto key = keys.modelKeys.find(productId);
    if (key == keys.modelKeys.end())
        return std::nullopt;
    uint32_t block[2] = {answer0, answer1};
    Cipher::Decipher(block, keys.seedKey(seedWord), keys.seedFinalStage);
    Cipher::DecipherWithTerms(block, seedWord, keys.seedWord);
    Cipher::Decipher(block, key->second, keys.seedModelStage);
    return std::array<uint32_t, 2>{block[0], block[1]};
}

} // namespace qorzen::sim
