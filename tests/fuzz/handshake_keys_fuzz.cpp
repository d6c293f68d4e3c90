// The key file is read from a path in the environment: any text must either
// be refused at the line that failed or give values whose every schedule
// enciphers a block in a bounded number of cycles, and deciphers it back.
#include "qorzen/bootloader/cipher.h"
#include "qorzen/bootloader/handshake_keys.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    using namespace qorzen::Bootloader;
    static HandshakeKeys const placeholders = HandshakeKeys::Placeholders();
    HandshakeKeys keys = placeholders;
    std::string error;
    if (!keys.overlay(std::string(reinterpret_cast<char const*>(data), size), error)) {
        if (error.rfind("line ", 0) != 0)
            std::abort();
        return 0;
    }
    for (CipherSchedule const* schedule :
         {&keys.seedModelStage, &keys.seedFinalStage, &keys.tealModelStage, &keys.tealDeviceStage,
          &keys.image, &keys.periphImage}) {
        if (schedule->cycles > CipherSchedule::MaxCycles)
            std::abort();
        std::uint32_t block[2] = {0x01234567, 0x89ABCDEF};
        Cipher::Encipher(block, keys.deviceKey(42), *schedule);
        Cipher::Decipher(block, keys.deviceKey(42), *schedule);
        if (block[0] != 0x01234567 || block[1] != 0x89ABCDEF)
            std::abort();
    }
    return 0;
}
