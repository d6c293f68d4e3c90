#pragma once

#include "core/device/cm_net.h"
#include "core/value.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qor::core {

// Width in bits of one network-enable word of a settings structure.
enum class net_enable_size : std::uint32_t { bits_16 = 16, bits_32 = 32, bits_64 = 64 };

// The network-enable words of a settings tree, in binding order. A code
// belongs to the first word whose cumulative width exceeds it, at bit
// (code modulo the word's width).
class net_enables {
public:
    struct enable_num {
        value* word; // node of the settings tree; not owned
        net_enable_size size;

        // Throw value_conversion_exception when the node holds no number.
        bool get(cm_net net);
        // Leaves the node an unsigned integer.
        void set(cm_net net, bool on);
    };

    net_enables() = default;
    explicit net_enables(std::vector<enable_num>&& words) : words_(std::move(words)) {}

    // A null word is ignored.
    void add(value* word, net_enable_size size);
    // False when no word holds the code.
    bool get(cm_net net);
    // Nothing when no word holds the code.
    void set(cm_net net, bool on);
    std::size_t num() const { return words_.size(); }
    value* find(cm_net net);
    enable_num* find_enable(cm_net net);

private:
    std::vector<enable_num> words_;
};

} // namespace qor::core
