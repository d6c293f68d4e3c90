/*
 * Offers the selectable firmware variants of two device types and works out which one a device
 * runs. The number moves between two places: the component records read from the device, and the
 * field in the library's model that holds the selection. Setting a variant writes only the model.
 * Reading the current one consults the records, and fills the model's field from them only while
 * that field still holds its "unknown" number, so an earlier choice is not overwritten.
 */
#include "core/device/zentra/zentra_variant_selector.h"

#include "qorzen/base/device_type.h"
#include "qorzen/models/selectable_variant.h"
#include "qorzen/models/vel_models.h"

#include <algorithm>
#include <optional>

namespace qor::core {

namespace {

// Component records that carry the variant.
constexpr std::uint32_t wbms_stack_component = 119;
constexpr std::uint32_t brontal2_variant_component = 131;
// The VEL-Brontal 2's "no variant known".
constexpr unsigned brontal2_unknown = 2;

std::map<std::string, unsigned> const& wbms_variants() {
    static std::map<std::string, unsigned> const table{
        {"1.1.0.12", 0x0101000C}, {"2.0.0.88", 0x02000058}, {"2.0.9.26", 0x0200091A},
        {"2.1.0.71", 0x02010047}, {"2.2.0.15", 0x0202000F}, {"2.3.2.11", 0x0203020B},
        {"3.1.0.9", 0x03010009},  {"3.2.0", 0x03020000},    {"3.3.0.27", 0x0303001B},
    };
    return table;
}

std::map<std::string, unsigned> const& brontal2_variants() {
    static std::map<std::string, unsigned> const table{
        {"6x T1S, 1x CAN, 16x LIN", 0},
        {"8x T1S, 4x CAN, 6x LIN", 1},
    };
    return table;
}

// A static empty map, because get_variants() returns a reference that has to outlive the call.
std::map<std::string, unsigned> const& no_variants() {
    static std::map<std::string, unsigned> const table;
    return table;
}

qorzen::DeviceType::Enum type_of(qorzen::Device const& device) {
    return static_cast<qorzen::DeviceType::Enum>(device.getRecord().type);
}

// The first valid record of that component, after re-reading them; null
// without component versions.
qorzen::ComponentVersion const* variant_record(qorzen::Device& device, std::uint32_t id) {
    if (!device.supportsComponentVersions()) {
        return nullptr;
    }
    // Without an answer the records the library still holds are used.
    device.refreshComponentVersions();
    auto const& records = device.getComponentVersions();
    // Records not marked valid are passed over even when the identifier matches. The result points
    // into the library's list, so use it at once and do not keep it across another refresh.
    auto const found = std::find_if(records.begin(), records.end(),
                                    [id](auto const& r) { return r.valid && r.identifier == id; });
    return found == records.end() ? nullptr : &*found;
}

// The variant the library model keeps, or none for a model that keeps none.
std::optional<std::uint32_t> stored_variant(qorzen::Device& device) {
    // The concrete models are tried before the general interface, and store_variant() uses the
    // same order, so both reach the same field.
    if (auto* brontal = dynamic_cast<qorzen::VELBrontal2*>(&device)) {
        return static_cast<std::uint32_t>(brontal->t1sVariant);
    }
    if (auto* wbms = dynamic_cast<qorzen::VELwBMS*>(&device)) {
        return wbms->wilVersion;
    }
    if (auto* model = dynamic_cast<qorzen::SelectableVariant*>(&device)) {
        return model->getSelectedVariant();
    }
    return std::nullopt;
}

void store_variant(qorzen::Device& device, std::uint32_t variant) {
    if (auto* brontal = dynamic_cast<qorzen::VELBrontal2*>(&device)) {
        brontal->t1sVariant = static_cast<std::int32_t>(variant);
    } else if (auto* wbms = dynamic_cast<qorzen::VELwBMS*>(&device)) {
        wbms->wilVersion = variant;
    } else if (auto* model = dynamic_cast<qorzen::SelectableVariant*>(&device)) {
        model->setSelectedVariant(variant);
    }
}

} // namespace

zentra_variant_selector::zentra_variant_selector(std::shared_ptr<qorzen::Device> const& device)
    : device(device) {}

std::map<std::string, unsigned> const& zentra_variant_selector::get_variants() {
    switch (type_of(*device)) {
    case qorzen::DeviceType::VELwBMS:
        return wbms_variants();
    case qorzen::DeviceType::VELBrontal2:
        return brontal2_variants();
    default:
        return no_variants();
    }
}

void zentra_variant_selector::set_variant(unsigned variant) {
    auto const type = type_of(*device);
    // store_variant() would also write to any other model with a selectable variant; this check
    // limits the change to the types that get_variants() has a table for. The number itself is not
    // looked up, so picking one from the table is up to the caller.
    if (type != qorzen::DeviceType::VELwBMS && type != qorzen::DeviceType::VELBrontal2) {
        return;
    }
    store_variant(*device, variant);
}

unsigned zentra_variant_selector::current_variant() {
    switch (type_of(*device)) {
    case qorzen::DeviceType::VELwBMS: {
        // Zero stands for "no known variant" here. It is the result both without a record and with
        // a version that is not in the table.
        unsigned result = 0;
        if (auto const* record = variant_record(*device, wbms_stack_component)) {
            auto const& table = wbms_variants();
            bool const known = std::any_of(table.begin(), table.end(), [&](auto const& entry) {
                return entry.second == record->dotVersion;
            });
            result = known ? record->dotVersion : 0;
        }
        // With 0 stored and 0x02010047 on the device, the model takes 0x02010047. With 0x03010009
        // already stored, the model keeps it and the device's own number is still returned.
        if (stored_variant(*device) == 0u) {
            store_variant(*device, result);
        }
        return result;
    }
    case qorzen::DeviceType::VELBrontal2: {
        unsigned result = brontal2_unknown;
        if (auto const* record = variant_record(*device, brontal2_variant_component)) {
            // Bytes 0 and 1 are table codes and 2 means unknown. A larger byte is ignored, so the
            // result stays 2 and the model is left alone.
            if (record->recordByte2 <= brontal2_unknown) {
                result = record->recordByte2;
                // Zero is a real variant on this device, so the test for "nothing chosen yet"
                // compares with 2 rather than 0.
                if (stored_variant(*device) == brontal2_unknown) {
                    store_variant(*device, result);
                }
            }
        }
        return result;
    }
    default:
        return 0;
    }
}

} // namespace qor::core
