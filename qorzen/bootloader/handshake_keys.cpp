/*
 * Builds the set of values the handshake uses and hands it out to the process. Load starts from
 * the built-in values, overlays the key file line by line, and falls back to a fresh built-in set
 * as soon as anything is refused, so a file counts whole or not at all. Get, FileProblem and
 * ReadFileAgain share one static object, filled on first use from the environment variable.
 * Callers of Get must look at FileProblem too, because after a refusal Get still returns
 * usable-looking placeholders.
 */
#include "qorzen/bootloader/handshake_keys.h"

#include "qorzen/bootloader/log_error.h"
#include "qorzen/device/device.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <sstream>
#include <vector>

namespace qorzen::Bootloader {

namespace {

// Product ids that get a built-in model key; another product has one only if a `model` line in the
// key file adds it.
constexpr uint8_t KeyedProducts[] = {0x0C, 0x12, 0x13, 0x14, 0x15, 0x18, 0x1B, 0x21,
                                     0x22, 0x23, 0x24, 0x27, 0x28, 0x2F, 0x30, 0x31,
                                     0x32, 0x33, 0x36, 0x38, 0x39, 0x3C};

bool ParseWord(const std::string& token, uint32_t& out) {
    // strtoull takes a minus sign and wraps: -18446744073709551615 reads as 1.
    if (token.empty() || token.front() == '-')
        return false;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x10 is 16, 16 is 16, but 010 is 8. A number too big
    // for 64 bits comes back as the largest value, so the range check below refuses it without
    // looking at errno.
    const unsigned long long value = std::strtoull(token.c_str(), &end, 0);
    // The whole token: a zero byte in it (a binary file) is no end.
    if (end != token.c_str() + token.size() || value > 0xFFFFFFFFull)
        return false;
    out = static_cast<uint32_t>(value);
    return true;
}

// Takes exactly `count` words: a missing, malformed or extra one fails the line. Words parsed
// before the failure are already stored in `out`.
bool ParseWords(std::istringstream& line, uint32_t* out, size_t count) {
    std::string token;
    for (size_t i = 0; i < count; ++i)
        if (!(line >> token) || !ParseWord(token, out[i]))
            return false;
    return !(line >> token);
}

// Whether a text that overlays holds a line other than blanks and comments.
bool HoldsEntry(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        if (words >> word)
            return true;
    }
    return false;
}

} // namespace

HandshakeKeys HandshakeKeys::Placeholders() {
    HandshakeKeys keys;
    for (uint8_t product : KeyedProducts) {
        const uint32_t p = product;
        // The product id is mixed into each word, so no two products share a key. For 0x0C the
        // third word is 0x7E570000 + 0xC00 = 0x7E570C00.
        keys.modelKeys[product] = {0x51A70000u | p, 0x0B0E0000u ^ (p * 0x01010101u),
                                   0x7E570000u + (p << 8), 0xC0DE0000u | (p << 4)};
    }
    keys.deviceKeyWords = {0x44455649, 0x43454B45, 0x59574F52};
    keys.seedKeyWords = {0x5345454B, 0x45595354, 0x41474533};
    keys.periphKeyWords = {0x50455249, 0x50484B45, 0x59574F52};
    keys.seedWord = 0x2B7E1516;
    keys.seedModelStage = {32, 0x9E3779B9, 0};
    keys.seedFinalStage = {16, 0x9E3779B9, 0x13572468};
    keys.tealModelStage = {32, 0x9E3779B9, 0};
    keys.tealDeviceStage = {8, 0x9E3779B9, 0x2468ACE0};
    keys.image = {32, 0x9E3779B9, 0};
    keys.periphImage = {32, 0x9E3779B9, 0};
    return keys;
}

// Lines apply in order, so a later one replaces an earlier one for the same value. On failure the
// lines before it, and perhaps part of the failing one, stay applied; the caller must then discard
// the object, as Load does.
bool HandshakeKeys::overlay(const std::string& text, std::string& error) {
    std::istringstream lines(text);
    std::string raw;
    // Blank and comment lines count too, so the reported number matches what an editor shows.
    for (size_t number = 1; std::getline(lines, raw); ++number) {
        if (const auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream line(raw);
        std::string what;
        if (!(line >> what))
            continue;
        // Stays false for an unknown first word, so a misspelt entry is refused rather than
        // skipped.
        bool ok = false;
        if (what == "model") {
            uint32_t words[5];
            // Checked before the cast to eight bits, which would otherwise turn product 0x10C into
            // 0x0C and replace that product's key.
            ok = ParseWords(line, words, 5) && words[0] <= 0xFF;
            if (ok)
                modelKeys[static_cast<uint8_t>(words[0])] = {words[1], words[2], words[3],
                                                             words[4]};
        } else if (what == "device-key") {
            ok = ParseWords(line, deviceKeyWords.data(), 3);
        } else if (what == "seed-key") {
            ok = ParseWords(line, seedKeyWords.data(), 3);
        } else if (what == "periph-key") {
            ok = ParseWords(line, periphKeyWords.data(), 3);
        } else if (what == "seed-word") {
            ok = ParseWords(line, &seedWord, 1);
        } else if (what == "schedule") {
            std::string name;
            line >> name;
            CipherSchedule* target = name == "seed-model"     ? &seedModelStage
                                     : name == "seed-final"   ? &seedFinalStage
                                     : name == "teal-model"   ? &tealModelStage
                                     : name == "teal-device"  ? &tealDeviceStage
                                     : name == "image"        ? &image
                                     : name == "periph-image" ? &periphImage
                                                              : nullptr;
            uint32_t words[3];
            // A missing or unknown schedule name leaves `target` null and fails here before any
            // word is parsed.
            ok = target && ParseWords(line, words, 3) && words[0] <= CipherSchedule::MaxCycles;
            if (ok)
                *target = {words[0], words[1], words[2]};
        }
        if (!ok) {
            error = "line " + std::to_string(number);
            return false;
        }
    }
    return true;
}

HandshakeKeys HandshakeKeys::Load(const char* path, std::string& problem) {
    problem.clear();
    HandshakeKeys keys = Placeholders();
    if (!path || !*path)
        return keys;
    // Returns new placeholders instead of `keys`, which may be partly overlaid by then.
    const auto refuse = [&](const std::string& why) {
        problem = std::string("The bootloader key file ") + path + " cannot be used: " + why;
        return Placeholders();
    };
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return refuse(std::strerror(errno));
    // A file of keys is a few kilobytes: a larger one (a device that never
    // ends, say) is no key file, and is not read to its end.
    std::string text;
    char chunk[4096];
    // The size is tested before each read, so the text may pass the limit by at most one chunk;
    // that excess is how the check below tells a file that is too long from one exactly at the
    // limit.
    for (size_t n;
         text.size() <= MaxKeyFileSize && (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        text.append(chunk, n);
    // errno is saved before fclose, which may change it.
    const int readError = std::ferror(file) ? errno : 0;
    std::fclose(file);
    if (readError != 0)
        return refuse(std::strerror(readError));
    if (text.size() > MaxKeyFileSize)
        return refuse("it is longer than " + std::to_string(MaxKeyFileSize) + " bytes");
    std::string error;
    if (!keys.overlay(text, error))
        return refuse(error + " cannot be read");
    // The file is named for its keys: one that sets none would leave the
    // placeholders in use.
    if (!HoldsEntry(text))
        return refuse("it holds no entries");
    return keys;
}

namespace {

struct ProcessKeys {
    HandshakeKeys keys;
    std::string problem;

    void read() {
        keys = HandshakeKeys::Load(std::getenv(KeyFileVariable), problem);
        // The file's contents are secret: only its name and where it failed.
        if (!problem.empty())
            LogError(problem);
    }
};

// The static's initialisation runs once even when several threads arrive together; the others wait
// for it. A later read() overwrites the same object without a lock, so references from Get then
// show the new values.
ProcessKeys& Process() {
    static ProcessKeys process = [] {
        ProcessKeys first;
        first.read();
        return first;
    }();
    return process;
}

} // namespace

const HandshakeKeys& HandshakeKeys::Get() {
    return Process().keys;
}

const std::string& HandshakeKeys::FileProblem() {
    return Process().problem;
}

void HandshakeKeys::ReadFileAgain() {
    Process().read();
}

Key128 getModelKey(const Device& device, bool* found) {
    if (found)
        *found = true;
    // Looked up with find, so asking for an unknown product adds no entry.
    const auto& keys = HandshakeKeys::Get().modelKeys;
    const auto it = keys.find(device.getProductID());
    if (it != keys.end())
        return it->second;
    if (found)
        *found = false;
    return {};
}

uint64_t DrawNonce() {
    static std::mutex lock;
    static std::random_device source("default");
    std::lock_guard guard(lock);
    // Each draw gives 32 bits, the first filling the low half: draws of 2 and then 1 give
    // 0x0000000100000002. The lock is needed because one random_device may not be called from two
    // threads at once.
    const uint64_t low = source();
    const uint64_t high = source();
    return (high & 0xFFFFFFFFu) << 32 | (low & 0xFFFFFFFFu);
}

} // namespace qorzen::Bootloader
