/*
 * Splits a KXF image into its header extension and a list of addressed sectors, checking each
 * length against the bytes left before using it.
 */
#include "qorzen/bootloader/kxf.h"

#include "qorzen/bootloader/communication.h"
#include "qorzen/bootloader/log_error.h"

#include <string>

namespace qorzen::Bootloader {

namespace {

constexpr uint8_t Sync = 0xAA;
constexpr size_t HeaderSize = 6;
constexpr size_t RecordHeadSize = 9;

} // namespace

// The bytes are moved into `image` first, so the pointers handed to `extension` and `sectors` lead
// into the member. On failure, sectors found before the bad record stay listed.
bool KXF::load(std::vector<uint8_t>&& bytes) {
    image = std::move(bytes);
    extension = {};
    sectors.clear();
    if (image.size() <= 5)
        return false;
    if (image[0] != Sync) {
        LogError("KXF image does not begin with its sync byte");
        return false;
    }
    const size_t extensionLength = image[5];
    // An extension reaching past the end leaves no body either.
    if (image.size() <= HeaderSize + extensionLength) {
        LogError("KXF image holds nothing after its header");
        return false;
    }
    extension = {image.data() + HeaderSize, extensionLength};
    size_t at = HeaderSize + extensionLength;
    // A record head takes nine bytes, so one to eight leftover bytes end the loop and are ignored.
    // This also keeps the subtraction for `left` from wrapping.
    while (image.size() - at > 8) {
        const uint8_t* record = image.data() + at;
        if (record[0] != Sync) {
            LogError("KXF record at offset " + std::to_string(at) +
                     " does not begin with its sync byte");
            return false;
        }
        const uint32_t address = Communication::readLE32(record + 1);
        const uint32_t length = Communication::readLE32(record + 5);
        const size_t left = image.size() - at - RecordHeadSize;
        if (length > left) {
            LogError("KXF record at offset " + std::to_string(at) +
                     " runs past the end of the image");
            return false;
        }
        sectors.emplace_back(address, BytesView{record + RecordHeadSize, length});
        // A record with four data bytes moves `at` on by 13.
        at += RecordHeadSize + length;
    }
    return true;
}

} // namespace qorzen::Bootloader
