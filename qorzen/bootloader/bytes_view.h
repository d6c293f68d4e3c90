#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qorzen::Bootloader {

// Bytes inside a buffer someone else owns; valid as long as that buffer is
// neither freed nor resized.
struct BytesView {
    const uint8_t* data = nullptr;
    size_t length = 0;

    const uint8_t* begin() const { return data; }
    const uint8_t* end() const { return data + length; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    const uint8_t& operator[](size_t index) const { return data[index]; }
    std::vector<uint8_t> copy() const { return {begin(), end()}; }
};

} // namespace qorzen::Bootloader
