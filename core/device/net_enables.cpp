/*
 * Reads and changes single network bits in settings words of 16, 32 or 64 bits. A network code
 * picks its word by the running total of widths, then its bit by remainder. A change reads the
 * whole word, alters one bit and writes the word back to the settings node.
 */
#include "core/device/net_enables.h"

namespace qor::core {

namespace {

unsigned width(net_enable_size size) {
    return static_cast<unsigned>(size);
}

std::uint64_t truncated(std::uint64_t word, net_enable_size size) {
    // Shifting a 64-bit one by 64 is undefined, so full-width words bypass the mask; for 16 bits
    // the mask is 0xFFFF.
    return width(size) >= 64 ? word : word & ((std::uint64_t{1} << width(size)) - 1);
}

} // namespace

bool net_enables::enable_num::get(cm_net net) {
    auto const word_value = truncated(word->conv<unsigned long>(), size);
    return ((word_value >> (static_cast<unsigned>(net) % width(size))) & 1u) != 0;
}

void net_enables::enable_num::set(cm_net net, bool on) {
    auto word_value = truncated(word->conv<unsigned long>(), size);
    auto const bit = std::uint64_t{1} << (static_cast<unsigned>(net) % width(size));
    word_value = on ? (word_value | bit) : (word_value & ~bit);
    *word = value(static_cast<unsigned long>(word_value));
}

void net_enables::add(value* word, net_enable_size size) {
    if (word != nullptr) {
        words_.push_back({word, size});
    }
}

net_enables::enable_num* net_enables::find_enable(cm_net net) {
    unsigned long sum = 0;
    for (auto& word : words_) {
        sum += width(word.size);
        // With two 16-bit words, code 20 fails against 16, passes against 32 and gets the second
        // word, where get and set use bit 20 % 16 = 4.
        if (static_cast<unsigned long>(net) < sum) {
            return &word;
        }
    }
    return nullptr;
}

value* net_enables::find(cm_net net) {
    auto* word = find_enable(net);
    return word != nullptr ? word->word : nullptr;
}

bool net_enables::get(cm_net net) {
    auto* word = find_enable(net);
    return word != nullptr && word->get(net);
}

void net_enables::set(cm_net net, bool on) {
    if (auto* word = find_enable(net)) {
        word->set(net, on);
    }
}

} // namespace qor::core
