#pragma once

#include <cstdint>

namespace qorzen {

// Models that come in firmware variants (VEL-Brontal 2, VEL-wBMS) keep the
// variant the user selected here; their chip tables and images follow it.
class SelectableVariant {
public:
    virtual ~SelectableVariant() = default;

    uint32_t getSelectedVariant() const { return selectedVariant; }
    void setSelectedVariant(uint32_t variant) { selectedVariant = variant; }

protected:
    explicit SelectableVariant(uint32_t initial) : selectedVariant(initial) {}

private:
    uint32_t selectedVariant;
};

} // namespace qorzen
