/*
 * Finds the supported modules on the QK-SFP carriers and builds a device for each. For every
 * carrier and slot, sfp_find_qksfp_devices takes the slot lock, skips a slot under update, selects
 * the slot and calls create_sfp_device, which identifies the module and attaches the components. A
 * module must be known to two tables keyed by part number: all_sfp_info for what the SFP code
 * needs, and supported_devices, built from the model rows, for the general device record. The
 * components share one module handle, owned by the communication component.
 */
#include "core/sfp/sfp_devices.h"

#include "core/device/components/software_updater.h"
#include "core/event_manager.h"
#include "core/model_registry.h"
#include "core/sfp/qksfp_handle.h"
#include "core/sfp/sfp_communication.h"
#include "core/sfp/sfp_handle.h"
#include "core/sfp/sfp_hardware_info.h"
#include "core/sfp/sfp_info.h"
#include "core/sfp/sfp_io_accessor.h"
#include "core/sfp/sfp_mdio_accessor.h"
#include "core/sfp/sfp_phy_updater.h"
#include "core/sfp/sfp_settings.h"
#include "core/sfp/sfp_software_updater.h"

#include <string>

namespace qor::core {

namespace {

constexpr std::uint32_t code(device_type type) {
    return static_cast<std::uint32_t>(type);
}

// Keyed by the module's MSA vendor part number, from the model rows.
std::map<std::string, device_info> supported_devices = [] {
    std::map<std::string, device_info> modules;
    for (auto const& model : model_rows) {
        // A row without a part number has no key here, and making a std::string from null is
        // undefined. When two rows share a part number, emplace keeps the first.
        if (model.part_number != nullptr) {
            modules.emplace(model.part_number,
                            device_info{model.type, model.fw_dist_id, model.generic_name});
        }
    }
    return modules;
}();

} // namespace

// A key has to equal the trimmed vendor part number exactly, and the model rows need the same key:
// identification fails when either lookup comes back null.
std::map<std::string, sfp_info> const all_sfp_info = {
    {"SFP-TARN-A2",
     {"sfp_tarn_a2_mchip_kxf", "MCHIP", false, code(device_types::sfp_tarn_a2),
      sfp_info::t1_profile}},
    {"SFP-BRISK-B1",
     {"sfp_brisk_b2_mchip_kxf", "MCHIP", false, code(device_types::sfp_brisk),
      sfp_info::t1_profile}},
    {"SFP-CRAG-A1",
     {"sfp_module_crag_kxf", "MCHIP", true, code(device_types::sfp_crag), sfp_info::t1_profile}},
    {"SFP-DUNE-C1",
     {"sfp_module_dune_kxf", "MCHIP", false, code(device_types::sfp_dune), sfp_info::t1s_profile}},
    {"SFP-ESK",
     {"sfp_module_esker_kxf", "MCHIP", true, code(device_types::sfp_esker), sfp_info::t1_profile}},
};

sfp_info const* find_sfp_info(std::string const& part_number) {
    auto const found = all_sfp_info.find(part_number);
    return found != all_sfp_info.end() ? &found->second : nullptr;
}

device_info const* find_sfp_device_info(std::string const& part_number) {
    auto const found = supported_devices.find(part_number);
    return found != supported_devices.end() ? &found->second : nullptr;
}

std::string sfp_msa_text(std::array<std::uint8_t, 16> const& field) {
    std::size_t length = field.size();
    // "AB C" followed by twelve spaces gives "AB C", and sixteen spaces give an empty string. The
    // length test comes first so that field[length - 1] is not evaluated at length 0.
    while (length > 0 && field[length - 1] == ' ') {
        --length;
    }
    return std::string(reinterpret_cast<char const*>(field.data()), length);
}

std::unique_ptr<device> create_sfp_device(std::shared_ptr<i2c_comm>& carrier, event_manager* em,
                                          sfp_slot slot) {
    auto handle = std::make_unique<sfp_handle>(carrier, em, slot);
    auto const* info = handle->info();
    auto const* row = qor::core::find_sfp_device_info(handle->vendor_part_number());
    // Both are tested because they can differ: the handle keeps the table it read before it checks
    // the vendor name, so another maker's module with a known part number finds a row while info
    // stays null.
    if (info == nullptr || row == nullptr) {
        return nullptr;
    }
    std::string description = std::string(row->generic_name) + " " + handle->vendor_serial();
    if (static_cast<std::uint8_t>(slot) != 0) {
        // Slot 1 shows as [0], slot 2 as [1].
        description += " [" + std::to_string(static_cast<std::uint8_t>(slot) >> 1) + "]";
    }
    auto made = std::make_unique<device>(row, em, description, handle->vendor_serial(), nullptr);
    // Taken before the handle is moved away below. Moving a unique_ptr leaves the object where it
    // is, so the pointer stays valid for the other components.
    sfp_handle* const module = handle.get();
    // The updater goes in before the communication component, whose constructor argument is
    // fetched from the device by type.
    made->add_component(new sfp_software_updater(module, info, em));
    made->add_component(new sfp_communication(
        static_cast<software_updater*>(made->get(device_component::type::software_updater)),
        std::move(handle)));
    auto settings = std::make_unique<sfp_settings>(
        module, make_sfp_profile_serializer(info->settings_profile, em));
    // A module that does not answer now is listed all the same.
    settings->first_read();
    made->add_component(settings.release());
    made->add_component(new sfp_hardware_info(module));
    made->add_component(new sfp_mdio_accessor(module));
    made->add_component(new sfp_io_accessor(module));
    if (info->device_type == code(device_types::sfp_crag)) {
        made->add_component(new sfp_phy_updater_mv3244(module, em));
    } else if (info->device_type == code(device_types::sfp_esker)) {
        made->add_component(new sfp_phy_updater_ent11100(module, em));
    }
    return made;
}

std::vector<std::unique_ptr<device>> sfp_find_qksfp_devices(event_manager* em) {
    std::vector<std::unique_ptr<device>> devices;
    libtorvex_found_device** found = nullptr;
    std::size_t count = 0;
    if (!qksfp_handle::refresh_carriers(found, count)) {
        return devices;
    }
    // The map is ordered by serial.
    for (auto const& [serial, carrier] : qksfp_handle::carriers()) {
        std::shared_ptr<i2c_comm> bus = carrier;
        for (auto const slot : {sfp_slot::slot1, sfp_slot::slot2}) {
            // Nothing else switches the slot from the switch write to the end
            // of the slot's assembly; a slot that cannot be selected would
            // show the other slot's module under its number. A module being
            // updated is not assembled: its device is the updater's.
            auto const held = carrier->lock_slot();
            if (carrier->updating(held, static_cast<std::uint8_t>(slot))) {
                continue;
            }
            if (!carrier->select_slot(held, static_cast<std::uint8_t>(slot))) {
                if (em != nullptr) {
                    em->add_event("Could not update QK-SFP slot", event_level::error);
                }
                continue;
            }
            // Identification reads through transact, which takes the slot lock again on this
            // thread while held is alive, so that lock must be re-entrant. An empty slot or an
            // unsupported module gives null and adds no device.
            if (auto made = create_sfp_device(bus, em, slot)) {
                devices.push_back(std::move(made));
            }
        }
    }
    ft260_handle::free_found(found);
    return devices;
}

std::vector<std::unique_ptr<device>> find_qksfp_devices(event_manager* em) {
    return sfp_find_qksfp_devices(em);
}

std::vector<device_info*> const& get_supported_sfp_devices() {
    // Filled once, also when the first calls race.
    static std::vector<device_info*> const dev_info = [] {
        std::vector<device_info*> rows;
        // Taken by reference so that the pointers reach the map's own entries, which stay put
        // because nothing is added or removed later. The order is that of the part numbers.
        for (auto& [part, info] : supported_devices) {
            rows.push_back(&info);
        }
        return rows;
    }();
    return dev_info;
}

} // namespace qor::core
