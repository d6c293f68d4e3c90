/*
 * Assembles the settings pages of one device type from the entries found in its settings tree. The
 * constructor binds the network enables, adds the general pages and then the wBMS pages, which
 * also need a library device. Those pages do not talk to the device directly: they get callables
 * that go through a wil_client. Pages that depend on each other are linked here by pointer, so the
 * order in which they are made matters. The settings tree is shared, with several pages given the
 * same nodes.
 */
#include "gui/wbms/velwbms_settings.h"

#include "core/device/components/settings.h"
#include "core/device/device.h"
#include "core/device/zentra/zentra_communication.h"
#include "core/event_manager.h"
#include "core/model_registry.h"
#include "core/value.h"
#include "gui/dialogs/window_host.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/page_registry.h"
#include "gui/wbms/wbms_acl_settings.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_network_settings.h"
#include "gui/wbms/wbms_spi_settings.h"

#include <array>
#include <memory>
#include <vector>

namespace qor::pd {

namespace {

using namespace core::nets;

// The four port flags of the two networks in a tree; none when one is missing.
std::optional<std::array<bool, 4>> port_flags(core::value const* tree) {
    // Anything missing or of the wrong type gives no result at all, so a caller never compares a
    // half-filled array.
    if (!tree || !tree->is_object())
        return std::nullopt;
    std::array<bool, 4> flags{};
    std::size_t i = 0;
    // The order is fixed as wil_1 A, wil_1 B, wil_2 A, wil_2 B at 0 to 3, which lets the arrays of
    // two trees be compared directly.
    for (char const* network : {"wil_1", "wil_2"}) {
        auto const* node = tree->getp(network);
        if (!node || !node->is_object())
            return std::nullopt;
        for (char const* port : {"using_port_a", "using_port_b"}) {
            auto const* flag = node->getp(port);
            if (!flag || !flag->is_bool())
                return std::nullopt;
            flags[i++] = flag->get_bool();
        }
    }
    return flags;
}

} // namespace

std::vector<core::cm_net> const velwbms_settings::networks = {dwcan_1, dwcan_2, ethernet_1};

velwbms_settings::velwbms_settings(core::device* device_) : model_settings(device_, networks) {
    bind_enables({"net_enables_1", "net_enables_2", "net_enables_3", "net_enables_4"},
                 core::net_enable_size::bits_16);
    bind_enables({"net_enables_5"}, core::net_enable_size::bits_64);
    maybe_add<dwcan_settings>(dwcan_1, "dwcan_1");
    maybe_add<dwcan_settings>(dwcan_2, "dwcan_2");
    // From here on a page is added only when the entry it edits is found.
    if (auto* node = getv("ethernet_2"))
        emplace<ethernet2_settings>(core::network_to_string(ethernet_1),
                                    QList<QString>{"Auto Negotiation", "10Mbps, Full Duplex",
                                                   "10Mbps, Half Duplex", "100Mbps, Full Duplex",
                                                   "100Mbps, Half Duplex"},
                                    node, 0);
    if (auto* node = getv("iso15765_offset"))
        emplace<iso15765>(node);
    if (auto* words = bind_terminations({"can_terminations"}, core::net_enable_size::bits_64))
        emplace<can_terminations>(words, 2);
    if (hasv("flags"))
        emplace<logger_settings>(logger_params{flag("disable_usb_check_on_boot")});
    add_wbms_pages();
}

void velwbms_settings::add_port_pages(core::generic_api_link const& library,
                                      core::value* spi_config) {
    // The key callables keep the library device for as long as the SPI page
    // lives; whether the last set or clear went out is kept beside them.
    core::wil_client const keys(library, reporter());
    // Shared by the set, clear and result callables, so all three see the same two results. Both
    // start as false, and at() throws for a port above 1.
    auto sent = std::make_shared<std::array<bool, 2>>();
    auto* spi = emplace<wbms_spi_settings>(
        "SPI Configuration", spi_config,
        wbms_spi_settings::encryption_lambdas{
            [keys, sent](std::uint8_t port, wbms_spi_settings::key const& k) {
                // The outcome is stored instead of returned; if set_key() fails for port 1, the
                // last callable answers false for port 1 until another set or clear.
                sent->at(port) = keys.set_key(port, k);
            },
            [keys, sent](std::uint8_t port) { sent->at(port) = keys.clear_key(port); },
            [keys](std::uint8_t port) { return keys.check_key(port); },
            [sent](std::uint8_t port) {
                return sent->at(port);
            }});
    // These callables ask client() on each use, so the library device is looked up anew each time,
    // unlike the key callables above. They capture this, so they must not be called once this
    // object is gone.
    auto* manager = emplace<wbms_manager_settings>(
        "Manager Configuration",
        [this](std::uint8_t port) { return client().query_wil_manager_info(port); },
        [this](std::uint8_t port) { return client().reset_wil_manager(port); },
        [this](std::uint8_t port) { return client().erase_wil_manager_config(port); },
        [this](std::uint8_t port, QString const& path) {
            return client().load_wil_manager_config(port, path.toStdString());
        },
        spi_config);
    // The SPI page is made first, so it can learn of the manager page only now that both exist.
    spi->set_manager_settings(manager);
}

void velwbms_settings::add_wbms_pages() {
    // Without the library device there is no gateway to hand the pages.
    auto library = library_device();
    if (!library)
        return;
    core::value* spi_config = getv("spi_config");
    // The port pages need nothing but this entry, so they are added even when a network is missing
    // and the pages below are left out.
    if (spi_config)
        add_port_pages(library, spi_config);

    core::value* wil_1 = getv("wil_1");
    core::value* wil_2 = getv("wil_2");
    // The ACL and network pages work on both networks at once, so one alone is not enough.
    if (!wil_1 || !wil_2)
        return;
    // The pointer is kept because the network page below is given the ACL page, which therefore
    // has to be made first.
    auto* acl = emplace<wbms_acl_settings>(
        "wBMS ACL", wil_1, wil_2,
        [this](std::uint8_t index, core::wil_instance network) {
            return client().refresh_acl(index, network);
        },
        [this](std::uint8_t index, core::wil_instance network, core::node_list const& nodes) {
            return client().update_acl(index, network, nodes);
        },
        [this] { return is_wbms_network_mode_changed(); }, reporter());

    core::value* wil_1_metadata = getv("wil_1_network_metadata_buff_count");
    core::value* wil_2_metadata = getv("wil_2_network_metadata_buff_count");
    core::value* gateway = getv("gateway");
    // Both networks were checked above; the remaining four entries must all be there for the
    // network page.
    if (spi_config && wil_1_metadata && wil_2_metadata && gateway)
        emplace<wbms_network_settings>("wBMS Network Settings", wil_1, wil_1_metadata, wil_2,
                                       wil_2_metadata, gateway, spi_config, acl);
}

core::generic_api_link velwbms_settings::library_device() const {
    // The cast gives null for an absent component or one of another kind, and the link is then
    // made from a null device, which add_wbms_pages() tests for.
    auto* component = dynamic_cast<core::zentra_communication*>(
        device->get(core::device_component::type::communication));
    return core::generic_api_link(component ? component->get_device() : nullptr);
}

core::wil_client velwbms_settings::client() const {
    // Made afresh for each call, so the device and the reporter are those of the moment.
    return core::wil_client(library_device(), reporter());
}

core::event_manager* velwbms_settings::reporter() const {
    // The hosting window's event manager is preferred; without a window, or when the window has
    // none, the device's own is used.
    auto* window = host();
    auto* events = window ? window->events() : nullptr;
    return events ? events : device->em();
}

bool velwbms_settings::is_wbms_network_mode_changed() {
    // A tree that cannot be read or lacks a flag answers "unchanged", so the
    // node-list page that asks is never locked for good.
    auto const shown = port_flags(value);
    // Tested before the read, so read_settings() is not called when there is nothing to compare
    // with.
    if (!shown || !settings_component)
        return false;
    // The tree is held in a local because port_flags() follows pointers into it; the flags come
    // back as copies.
    core::value const on_device = settings_component->read_settings();
    auto const read = port_flags(&on_device);
    // Shown flags 1,0,0,1 against 1,0,1,0 read back give true; a failed read gives false through
    // the first operand.
    return read && *read != *shown;
}

namespace {
// Constructed during static initialisation with the device type and the function that makes its
// page. Nothing else here refers to it by name, yet the pairing exists only through this object.
page_registrar const registered{core::device_types::velwbms, &make_page<velwbms_settings>};
}

} // namespace qor::pd
