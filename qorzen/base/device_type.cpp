/*
 * Turns a type code into its product name with a switch generated from QORZEN_DEVICE_TYPES.
 */
#include "qorzen/base/device_type.h"

namespace qorzen {

const char* DeviceType::GetGenericProductName(Enum type) {
    switch (type) {
#define QORZEN_DEVICE_TYPE_NAME(name, value, text)                                                 \
    case name:                                                                                     \
        return text;
        QORZEN_DEVICE_TYPES(QORZEN_DEVICE_TYPE_NAME)
#undef QORZEN_DEVICE_TYPE_NAME
    }
    // Reached by codes outside the list, such as 21.
    return "Unknown Zentra";
}

} // namespace qorzen
