#pragma once

#include "qorzen/message/message.h"

#include <cstdint>
#include <set>

namespace qorzen {

// Optional firmware features; code i is bit i of the reply's first bit word.
enum class SupportedFeature : uint16_t {
    Feature0 = 0,
    // Codes 1 to 17 carry no names either.
    Feature18 = 18,
};

class SupportedFeaturesMessage : public Message {
public:
    SupportedFeaturesMessage() : Message(Type::SupportedFeatures) {}

    std::set<SupportedFeature> features;

    static constexpr uint16_t KnownFeatures = 19;
};

} // namespace qorzen
