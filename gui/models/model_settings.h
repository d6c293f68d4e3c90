#pragma once

#include "core/device/cm_net.h"
#include "core/device/net_enables.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/misc_io_settings.h"

#include <QList>
#include <QString>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace qor::pd {

class ethernet2_settings;
class multitap_settings;
class selectable_network_switch;
class sfp_port_settings;

// A network page of a model: its network and the key of its node.
struct net_page {
    core::cm_net net;
    char const* key;
};

// A port of an "Ethernet Tap" page: its name, and the member of the root's
// `key` that holds its tap keys.
struct tap_port {
    char const* name;
    char const* key;
    char const* flags = "extended_flags";
};

// A tap between two ports of that page, with the destination each port's
// flags get while it is on and the tap's feature bits.
struct tap_row {
    char const* first;
    char const* second;
    int first_destination;
    int second_destination;
    unsigned features;
};

// The base of every model page: the root of one connected device's setting
// tree. A model's constructor is a declaration in its own order: the enable
// words, the network pages of the keys its tree holds, its composite and
// feature pages, the terminations and the storage disk. The views it binds
// live until the pages that point into them are gone.
class model_settings : public device_settings {
public:
    std::vector<core::cm_net> const& get_networks() const override { return networks; }
    core::net_enables* get_net_enables() override { return enables.get(); }
    // The CAN termination words the terminations page was given.
    core::net_enables* get_termination_enables() const { return terminations.get(); }

protected:
    // `networks` is the model's list in Network Enables order; it must
    // outlive the page (a static list, or a member of the model).
    model_settings(core::device* device, std::vector<core::cm_net> const& networks);

    // Binds the root's words at `keys` to the enable view, each `width` bits
    // wide; a key the tree lacks binds nothing.
    void bind_enables(std::initializer_list<char const*> keys, core::net_enable_size width);
    // The same for the CAN termination words; the view when it binds a word,
    // else null (the model then adds no terminations page).
    core::net_enables* bind_terminations(std::initializer_list<char const*> keys,
                                         core::net_enable_size width);
    // maybe_add<T> for each page, in order.
    template <class T> void add_network_pages(std::initializer_list<net_page> pages) {
        for (auto const& p : pages)
            maybe_add<T>(p.net, p.key);
    }
    // A composite page's inner network pages sit outside init_ui's enable
    // pass: each is named after its network here and, when the model has
    // enable words, gets its enable box.
    void name_inner_pages(selectable_network_switch* page,
                          std::initializer_list<core::cm_net> nets);
    // "AE 01" to the count's AE page over "ae_1" onward, each added whatever
    // the tree holds (a missing port gives its page no node).
    void add_ae_pages(int count, unsigned page_flags);
    // The "Storage Disk" page, when the device has a disk formatter and the
    // tree a "disk".
    void add_storage_disk();
    // The member `key` of the root's "flags", or null.
    core::value* flag(char const* key) const;
    // "Performance Tests" over the root's "enable_performance_blast_test"
    // and the flags' "enable_latency_test", when the tree holds either.
    void add_performance_tests_if_any();
    // The eight I/O nodes of the ONYX pages, each null when the tree lacks it.
    onyx_misc_io_args onyx_misc_io_nodes() const;
    // The page "Ethernet Tap" over the ports whose nodes the tree holds and
    // the taps between two of them; the page itself is always added.
    multitap_settings* add_ethernet_tap(std::initializer_list<tap_port> ports,
                                        std::initializer_list<tap_row> taps);
    // A 10BASE-T1S port: the Ethernet page `title` over the root's
    // `port_key`, at 10 Mbit/s half duplex only, with the T1S block of
    // `t1s_key`. Added whatever the tree holds: a missing key leaves the page
    // empty.
    ethernet2_settings* add_t1s_port(std::string const& title, char const* port_key,
                                     char const* t1s_key, unsigned t1s_flags);
    // The page of a port that takes an SFP module, which reads the port's
    // module from the device, with the T1S block the module may carry.
    sfp_port_settings* add_sfp_port(std::string const& title, char const* port_key,
                                    char const* t1s_key, QList<QString> const& options,
                                    unsigned t1s_flags);

private:
    std::vector<core::cm_net> const& networks;
    // Declared in the order they are bound: the termination view goes first.
    std::unique_ptr<core::net_enables> enables;
    std::unique_ptr<core::net_enables> terminations;
};

} // namespace qor::pd
