#pragma once

#include "qorzen/bootloader/cipher.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace qorzen {
class Device;
}

namespace qorzen::Bootloader {

// Environment variable naming a key file that replaces the built-in values
// of the handshake; read once, on first use.
inline constexpr const char* KeyFileVariable = "VAVEZIVIR_BOOTLOADER_KEYS";
// The longest key file read.
inline constexpr std::size_t MaxKeyFileSize = 1 << 20;

// Every value of the seed-and-key handshake and of the image encipherment
// that must match the device firmware. The built-in values are placeholders
// (the simulated bootloader of the tests shares them); a deployment supplies
// the real ones through the key file.
struct HandshakeKeys {
    std::map<uint8_t, Key128> modelKeys; // by product id
    // Words 1 to 3 of the device key; word 0 is the serial number.
    std::array<uint32_t, 3> deviceKeyWords{};
    // Words 1 to 3 of the seed's last-stage key; word 0 is the serial number.
    std::array<uint32_t, 3> seedKeyWords{};
    // Words 1 to 3 of a peripheral chip's image key; word 0 is the word its
    // bootloader reports.
    std::array<uint32_t, 3> periphKeyWords{};
    // Takes the sum-plus-key place of the second half in the seed's middle cycle.
    uint32_t seedWord = 0;
    CipherSchedule seedModelStage;
    CipherSchedule seedFinalStage;
    CipherSchedule tealModelStage;
    CipherSchedule tealDeviceStage;
    CipherSchedule image;
    CipherSchedule periphImage;

    // The built-in values.
    static HandshakeKeys Placeholders();
    // Overlays the lines of a key file (see the README); false, with the
    // line number in `error`, on a line it cannot read.
    bool overlay(const std::string& text, std::string& error);

    // The placeholders overlaid by the key file at `path` (nothing is read
    // when it is null or empty). A file that cannot be opened or read, has a
    // line it cannot take or holds no entry sets `problem` to what the user
    // is told: the file's name and why, never a key.
    static HandshakeKeys Load(const char* path, std::string& problem);

    // The process's values: the placeholders, overlaid by the key file the
    // variable names; read once, on first use.
    static const HandshakeKeys& Get();
    // Why the key file the variable names cannot be used; empty when none is
    // named or it was read. No flash may use the keys while it is not empty.
    static const std::string& FileProblem();
    // Reads the variable and its file again, as on first use; for tests,
    // while nothing flashes.
    static void ReadFileAgain();

    Key128 deviceKey(uint32_t serial) const {
        return {serial, deviceKeyWords[0], deviceKeyWords[1], deviceKeyWords[2]};
    }
    Key128 periphKey(uint32_t word) const {
        return {word, periphKeyWords[0], periphKeyWords[1], periphKeyWords[2]};
    }
    Key128 seedKey(uint32_t serial) const {
        return {serial, seedKeyWords[0], seedKeyWords[1], seedKeyWords[2]};
    }
};

// The model key of the device's product; `found` (when given) tells whether
// there is one. An all-zero key when there is none.
Key128 getModelKey(const Device& device, bool* found = nullptr);

// 64 fresh bits from the system's random source; safe from any thread.
uint64_t DrawNonce();

} // namespace qorzen::Bootloader
