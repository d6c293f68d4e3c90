/*
 * Builds the page of one Ethernet port from whichever nodes and flag bits the port has. The add_
 * calls only record nodes, so they must come before declare, which turns them into settings,
 * attaches the write conditions and sorts the settings into lists. Then fill places those lists in
 * rows and finally runs the check box callbacks so that the conditions take effect. The lists may
 * hold null for members the node lacks, and fill drops these. Whether the port is in use is read
 * in declare, again whenever a lock is asked, and reused by fill for the notice.
 */
#include "gui/pages/ethernet2_settings.h"

#include "gui/pages/ethernet_link_settings.h"
#include "gui/settings/form.h"

#include <QFont>
#include <QLabel>

namespace qor::pd {

namespace {

// The label belongs to the Qt parent, which deletes it.
QLabel* notice_label(QString const& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSize(10);
    font.setWeight(QFont::Bold);
    font.setItalic(true);
    label->setFont(font);
    // A long notice wraps rather than widen a narrow page.
    label->setWordWrap(true);
    return label;
}

// Holds while the box exists and is checked; a missing box never holds.
generic_setting::condition checked(check_box_setting* box) {
    return [box] {
        return box && box->get();
    };
}

} // namespace

// Static because the delegating constructor below calls it before any member of the object exists.
QList<QString> ethernet2_settings::default_link_speed_options() {
    return {"Auto Negotiation",     "10Mbps, Full Duplex",  "10Mbps, Half Duplex",
            "100Mbps, Full Duplex", "100Mbps, Half Duplex", "1Gbps, Full Duplex"};
}

ethernet2_settings::ethernet2_settings(std::string const& name_, core::value* node,
                                       unsigned page_flags_)
    : ethernet2_settings(name_, default_link_speed_options(), node, page_flags_) {}

ethernet2_settings::ethernet2_settings(std::string const& name_, QList<QString> const& options,
                                       core::value* node, unsigned page_flags_)
    : network_settings(name_, node, false), link_speed_options(options), page_flags(page_flags_) {}

// Sets has_t1s even for a null node, but declare and fill build the block by t1s_node alone. Bits
// left out of flags leave out their fields.
void ethernet2_settings::add_t1s(core::value* t1s, unsigned flags) {
    t1s_node = t1s;
    has_t1s = true;
    t1s_flags = flags;
}

// The enable node may be null: the address then appears without a box and without a condition on
// one.
void ethernet2_settings::add_spoof_mac_addr(core::value* address, core::value* enable) {
    spoof_mac_node = address;
    spoof_enable_node = enable;
}

void ethernet2_settings::add_frame_packer(core::value* enable) {
    frame_packer_node = enable;
}

// The two nodes are independent; either may be null, and its field is then left out.
void ethernet2_settings::add_streaming(core::value* enable, core::value* mac) {
    streaming_enable_node = enable;
    streaming_mac_node = mac;
}

// A missing flag, or one whose conversion throws, counts as not in use, so the link fields stay
// editable. The answer is also kept in comm_in_use for fill.
bool ethernet2_settings::read_comm_in_use() {
    auto* in_use = member_of(getv("flags"), "comm_in_use");
    try {
        comm_in_use = in_use && in_use->conv<bool>();
    } catch (std::exception const&) {
        comm_in_use = false;
    }
    return comm_in_use;
}

// The condition reads the node afresh each time it is asked, so a lock follows a flag that changes
// after the page was built. A null setting is passed over, which lets callers hand in fields that
// may not exist.
void ethernet2_settings::lock_while_in_use(generic_setting* s) {
    if (s)
        s->add_write_condition(this, [this] { return is_editable() && !read_comm_in_use(); });
}

// The page itself is the watched setting here, since is_editable belongs to no single box.
void ethernet2_settings::editable_only(std::vector<generic_setting*> const& targets) {
    add_write_conditions(targets, this, [this] { return is_editable(); });
}

// The order of the blocks matters: later ones attach conditions to boxes made by earlier ones, and
// the push order into the lists is the order on the page.
void ethernet2_settings::declare() {
    read_comm_in_use();
    // A model without enable words gives the page no enable box.
    lock_while_in_use(net_enable);

    auto* flags = getv("flags");
    // link_speed stays null when the flag is set or the node has no "link_speed"; the lock and
    // fill both accept that.
    if (!(page_flags & no_link_speed)) {
        if (auto* speed = getv("link_speed"))
            link_speed = emplace<ethernet_link_speed_setting>(
                "Link Speed", speed, member_of(flags, "auto_negotiate"),
                member_of(flags, "full_duplex"), link_speed_options);
        lock_while_in_use(link_speed);
    }
    auto* ip = bind<ipv4_address_setting>("IP Address", "ip");
    auto* mask = bind<ipv4_address_setting>("Net Mask", "net_mask");
    auto* gateway = bind<ipv4_address_setting>("Gateway", "gateway");
    auto* tcp_ip = bind_in<check_box_setting>(flags, "Enable TCP/IP", "enable_tcp_ip");
    // Entries may be null here; fill filters them before they reach the form.
    main_fields = {link_speed, ip, mask, gateway};
    shape.header = {tcp_ip};

    check_box_setting* packer = nullptr;
    if (frame_packer_node) {
        packer = emplace<check_box_setting>("Enable Hardware Frame Packer", frame_packer_node);
        // Unlike checked, this asks the box without a null test, so it is used just where both
        // boxes are known to exist.
        auto not_checked = [](check_box_setting* box) {
            return [box] {
                return !box->get();
            };
        };
        // The frame packer and TCP/IP exclude each other: each box can be changed only while the
        // other is clear. To move from one to the other, the user first unchecks the one that is
        // on.
        if (tcp_ip) {
            packer->add_write_condition(tcp_ip, not_checked(tcp_ip));
            tcp_ip->add_write_condition(packer, not_checked(packer));
        }
        packer_list.push_back(packer);
    }
    // Created ahead of the hosting and link mode boxes but added to packer_list further down; the
    // pointer is kept because the streaming MAC address depends on it.
    check_box_setting* streaming = nullptr;
    if (streaming_enable_node) {
        streaming = emplace<check_box_setting>("Enable Streaming", streaming_enable_node);
        if (packer)
            streaming->add_write_condition(packer, checked(packer));
    }
    if (page_flags & device_hosting) {
        auto* hosting =
            bind_in<check_box_setting>(flags, "Enable Device Hosting", "enable_device_hosting");
        editable_only({hosting});
        shape.header.push_back(hosting);
    }
    if (page_flags & link_mode) {
        auto* extended = getv("extended_flags");
        auto* mode = member_of(extended, "link_mode");
        auto* automatic = member_of(extended, "auto_mode");
        // One of the two bits is enough for the combo box, which copes with the other being null.
        if (mode || automatic) {
            auto* combo = emplace<link_mode_setting>(mode, automatic);
            lock_while_in_use(combo);
            shape.header.push_back(combo);
        }
    }
    if (spoof_mac_node) {
        auto* address = emplace<mac_address_setting>("Spoof MAC Address", spoof_mac_node);
        main_fields.push_back(address);
        if (spoof_enable_node) {
            auto* enable = emplace<check_box_setting>("Enable MAC Spoofing", spoof_enable_node);
            shape.header.push_back(enable);
            address->add_write_condition(enable, checked(enable));
        }
    }
    // Follows the packer in the list, so the row reads packer, streaming, streaming MAC address.
    if (streaming)
        packer_list.push_back(streaming);
    // With every node present the address carries three conditions: the page is editable, the
    // packer is checked and streaming is checked. A box that does not exist adds none.
    if (streaming_mac_node) {
        auto* mac = emplace<mac_address_setting>("Streaming MAC Address", streaming_mac_node);
        editable_only({mac});
        if (packer)
            mac->add_write_condition(packer, checked(packer));
        if (streaming)
            mac->add_write_condition(streaming, checked(streaming));
        packer_list.push_back(mac);
    }

    if (t1s_node) {
        auto* t1s_flags_node = member_of(t1s_node, "flags");
        struct box_row {
            unsigned flag;
            char const* label;
            char const* key;
        };
        // Each row ties a bit of t1s_flags to a label and a member of the T1S "flags" node. The
        // row order is the display order.
        static box_row const boxes[] = {
            {plca, "Enable PLCA", "enable_plca"},
            {csma, "Enable CSMA/CD Fallback", "enable_csma"},
            {termination, "Enable Termination", "enable_termination"},
            {special_symbols, "Show Special Symbols", "show_special_symbols"},
            {beacons, "Show Beacons", "show_beacons"},
        };
        // These two are remembered beyond the loop because the CSMA/CD box later gets a condition
        // on the PLCA box.
        check_box_setting* plca_box = nullptr;
        check_box_setting* csma_box = nullptr;
        for (auto const& b : boxes) {
            if (!(t1s_flags & b.flag))
                continue;
            // The next statement picks a target by flag: plca_box or csma_box for those two, and
            // for any other flag box itself, which changes nothing.
            auto* box = bind_in<check_box_setting>(t1s_flags_node, b.label, b.key);
            (b.flag == plca ? plca_box : b.flag == csma ? csma_box : box) = box;
            t1s_list.push_back(box);
        }
        struct number_row {
            char const* label;
            char const* key;
        };
        static number_row const numbers[] = {
            {"Local ID", "local_id"},       {"Max Nodes", "max_num_nodes"},
            {"TX Opp Timer", "to_timer"},   {"Max Burst", "max_burst_count"},
            {"Burst Timer", "burst_timer"},
        };
        // The numbers sit in the T1S node itself, not in its "flags", and are bound whatever
        // t1s_flags says.
        for (auto const& n : numbers) {
            auto* field = bind_in<numeric_setting<unsigned char>>(t1s_node, n.label, n.key);
            // The full range of the unsigned char that stores the value.
            if (field)
                field->range(0, 255);
            t1s_list.push_back(field);
        }
        check_box_setting* decoder_box = nullptr;
        if (t1s_flags & decoder) {
            decoder_box = bind_in<check_box_setting>(t1s_flags_node, "Disable T1S Decoder",
                                                     "disable_all_decoding");
            // Kept in a public member as well, so code outside declare can reach the box.
            t1s_decoder = decoder_box;
            t1s_list.push_back(decoder_box);
        }
        // Must follow the pushes above, since it covers just what the list holds at this point.
        editable_only(t1s_list);
        // The fallback has a meaning only beside PLCA, so its box can be changed only while PLCA
        // is checked.
        if ((t1s_flags & plca) && (t1s_flags & csma) && plca_box && csma_box)
            csma_box->add_write_condition(plca_box, checked(plca_box));
        if (t1s_flags & frame_priority) {
            auto* cos = member_of(t1s_node, "vlan_cos");
            auto* high = bind_in<check_box_setting>(cos, "Enable 802.1Q PCP High Priority",
                                                    "high_priority_enable");
            if (high)
                high->tooltip = "Requires T1S Decoder to be disabled.";
            auto* threshold =
                bind_in<spin_box_setting<unsigned char>>(cos, "PCP Threshold", "pcp_threshold");
            // The limits match the three-bit priority field of an 802.1Q tag, which holds 0 to 7.
            if (threshold)
                threshold->range(0, 7, 1);
            priority_list = {high, threshold};
            editable_only(priority_list);
            // The box says "Disable", so checked means decoding is off: the priority fields open
            // up only then. The threshold also waits for the high priority box.
            add_write_conditions(priority_list, decoder_box, checked(decoder_box));
            if (threshold && high)
                threshold->add_write_condition(high, checked(high));
        }
    }
    editable_only({ip, mask, gateway, tcp_ip});
    // The address fields depend on two things, an editable page from the line above and a checked
    // TCP/IP box.
    add_write_conditions({ip, mask, gateway}, tcp_ip, checked(tcp_ip));
}

void ethernet2_settings::fill(form* f) {
    // The page places every row itself: its conditions make several of its
    // boxes independent, which the generic layout would leave out.
    auto present = [](std::vector<generic_setting*> const& list) {
        // Copies the list without its nulls and leaves the member lists as they are.
        std::vector<generic_setting*> out;
        for (auto* s : list)
            if (s)
                out.push_back(s);
        return out;
    };
    auto* header = f->make_header({});
    // The header is taken from shape, but the fields below come from the page's own lists.
    for (auto* s : present(shape.header))
        header->add(s, false);
    f->add(present(main_fields));
    if (t1s_node) {
        t1s_row = f->add_row();
        t1s_row->set("10BASE-T1S", present(t1s_list));
        if (t1s_flags & frame_priority) {
            frame_priority_row = f->add_row();
            frame_priority_row->set("Frame Priority", present(priority_list));
        }
        // A node assigned without add_t1s still gets its rows, built but hidden. Their pointers
        // stay in t1s_row and frame_priority_row, so they can be shown later without rebuilding
        // the page.
        if (!has_t1s) {
            t1s_row->hide();
            if (frame_priority_row)
                frame_priority_row->hide();
        }
    }
    // Uses the state last read, so the notice is decided once, when the page is laid out; the
    // locks keep asking.
    if (comm_in_use)
        f->add_row()->set(notice_label(comm_in_use_notice(), f));
    // Both labels start empty and are reached later through the public pointers.
    if (page_flags & status_rows) {
        status_label = notice_label({}, f);
        speed_label = notice_label({}, f);
        f->add_row()->set(status_label);
        f->add_row()->set(speed_label);
    }
    if (!packer_list.empty()) {
        auto* row = f->add_row();
        for (auto* s : present(packer_list))
            row->add(s);
    }
    // Conditions are asked when the watched box changes; ask them once now
    // that every editor exists (a condition skips a setting without one).
    for (auto const& child : get_children())
        if (auto* box = dynamic_cast<check_box_setting*>(child.get()); box && box->get_value())
            box->update_callbacks();
}

} // namespace qor::pd
