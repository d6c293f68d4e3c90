/*
 * Holds what the chip protocols share: little-endian word access, the nonce and answer of the
 * handshake, the device key, and the loading and matching of a chip's image. The stage schedules
 * and the serial-based keys come from HandshakeKeys, while the caller supplies the model key.
 */
#include "qorzen/bootloader/communication.h"

#include "qorzen/bootloader/handshake_keys.h"
#include "qorzen/bootloader/kxf.h"

namespace qorzen::Bootloader {

uint32_t Communication::readLE32(const uint8_t* bytes) {
    // Each byte is widened before its shift, since a promoted int could overflow at 24 bits. Bytes
    // 78 56 34 12 give 0x12345678.
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
           uint32_t{bytes[3]} << 24;
}

void Communication::writeLE32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void Communication::generateSeed(uint32_t serial, uint32_t nonce[2], uint32_t answer[2],
                                 const Key128& modelKey) {
    const auto& keys = HandshakeKeys::Get();
    const uint64_t drawn = DrawNonce();
    nonce[0] = static_cast<uint32_t>(drawn);
    nonce[1] = static_cast<uint32_t>(drawn >> 32);
    // Works on a copy, so the caller gets the nonce as drawn beside its encipherment. Swapping any
    // of the three stages below would give a different answer.
    uint32_t block[2] = {nonce[0], nonce[1]};
    Cipher::Encipher(block, modelKey, keys.seedModelStage);
    Cipher::EncipherWithTerms(block, serial, keys.seedWord);
    Cipher::Encipher(block, keys.seedKey(serial), keys.seedFinalStage);
    answer[0] = block[0];
    answer[1] = block[1];
}

Key128 Communication::generateDeviceKey() const {
    return HandshakeKeys::Get().deviceKey(Device::SerialStringToNum(device.getSerial()));
}

bool Communication::readImage(const FWRepo& repo, const Chip& chip, KXF& image) {
    std::vector<uint8_t> bytes;
    return repo.getFW(chip.info.imageName, bytes) && image.load(std::move(bytes));
}

bool Communication::imageFits(const KXF& image, const Chip& chip) const {
    return image.productId() == device.getProductID() && image.chipId() == chip.address();
}

} // namespace qorzen::Bootloader
