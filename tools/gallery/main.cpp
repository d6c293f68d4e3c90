// The settings forms gallery: every editor kind, a card form with header,
// descriptions and help buttons, a collapsible section, Network Enables and
// the three terminations pages, every network page, the Ethernet port
// pages, the feature pages and the firmware windows, each saved as a picture
// in one theme.
//   settings_gallery <light|dark> <output folder>
// Runs on any Qt platform (tools/screenshot uses the offscreen one).
#include "core/device/cm_net.h"
#include "core/device/components/settings.h"
#include "core/device/components/software_updater.h"
#include "core/device/device.h"
#include "core/device/net_enables.h"
#include "core/firmware/fw_source.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"
#include "core/utils.h"
#include "core/value.h"
#include "gui/application.h"
#include "gui/firmware/fw_manager.h"
#include "gui/firmware/fw_page.h"
#include "gui/firmware/fw_progress_window.h"
#include "gui/pages/a2b_settings.h"
#include "gui/pages/ae_settings.h"
#include "gui/pages/can_terminations.h"
#include "gui/pages/cmp_settings.h"
#include "gui/pages/dwcan_settings.h"
#include "gui/pages/ethernet2_settings.h"
#include "gui/pages/ethernet_tap_settings.h"
#include "gui/pages/flexray_settings.h"
#include "gui/pages/gptp_settings.h"
#include "gui/pages/iso15765_settings.h"
#include "gui/pages/kline_settings.h"
#include "gui/pages/kline_table.h"
#include "gui/pages/lin_settings.h"
#include "gui/pages/linux_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/lsftcan_settings.h"
#include "gui/pages/misc_io_settings.h"
#include "gui/pages/multitap_settings.h"
#include "gui/pages/net_enables_settings.h"
#include "gui/pages/reporting_settings.h"
#include "gui/pages/selectable_network_switch.h"
#include "gui/pages/sfp_port_settings.h"
#include "gui/pages/sleep_mode_settings.h"
#include "gui/pages/swcan_settings.h"
#include "gui/pages/text_api.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/pages/velmarl_switch.h"
#include "gui/pages/velpell_ethernet.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/form.h"
#include "gui/settings/form_settings.h"
#include "gui/settings/leaf_settings.h"
#include "gui/settings/network_settings.h"
#include "gui/settings/settings_page.h"
#include "gui/theme/theme.h"
#include "gui/wbms/wbms_manager_settings.h"
#include "gui/wbms/wbms_spi_settings.h"
#include "sim/extract_file.h"
#include "sim/fake_device.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTemporaryDir>
#include <array>
#include <cstdlib>
#include <iostream>

namespace {

using qor::core::value;
using namespace qor::pd;
using qor::core::get_dwcan;

// The keys are a contract with the code that reads them: editors_page::declare binds them by name,
// and main takes `net_enables`, `terminations` and `enable_network_on_boot` out with getp. A key
// renamed here must be renamed there too.
value sample_tree() {
    value::object_t can{{"mode", value("Normal")},
                        {"baud_rate", value("500000")},
                        {"tdc", value(12ul)},
                        {"retransmit", value(false)}};
    // The two masks are written in binary so the set bits can be read off: `net_enables` has bits
    // 0 and 5 on, `terminations` bits 0, 2 and 15. main hands each to a net_enables object as one
    // 64-bit word.
    value::object_t root{
        {"enabled", value(true)},
        {"mode", value("Normal")},
        {"auto", value(true)},
        {"speed", value("Auto Negotiation")},
        {"ip", value("192.168.69.10")},
        {"mask", value("255.255.255.0")},
        {"mac", value("00:fc:70:12:34:56")},
        {"offset", value(7ul)},
        {"interval", value(0.25)},
        {"threshold", value(5ul)},
        {"blast", value(false)},
        {"hosting", value(true)},
        {"can", value(std::move(can))},
        {"net_enables", value(0b100001ul)},
        {"terminations", value(0b1000000000000101ul)},
        {"enable_network_on_boot", value(true)},
    };
    return value(std::move(root));
}

// A page with one editor of every kind, a header, descriptions, a help
// button, two columns and an embedded block.
class editors_page : public network_settings {
public:
    explicit editors_page(qor::core::value* node) : network_settings("Editors", node, false) {}

protected:
    // Each bind ties a label to a key of the page's node and returns the editor. Pointers are kept
    // just for the editors that get a tooltip, a description or a mark, or that the shape places
    // by hand.
    void declare() override {
        auto* mode = bind<enum_setting<qor::core::can_mode>>("Mode", "mode");
        auto* on = bind<binary_combo_setting>("Auto Mode", "auto");
        bind<list_setting>("Link Speed", "speed",
                           std::vector<std::string>{"Auto Negotiation", "100Mbps, Full Duplex",
                                                    "1Gbps, Full Duplex"});
        auto* ip = bind<ipv4_address_setting>("IP Address", "ip");
        ip->tooltip = "The address the device answers on.";
        auto* mask = bind<ipv4_address_setting>("Subnet Mask", "mask");
        mask->description = "Together with the address it names the device's own network.";
        bind<mac_address_setting>("MAC Address", "mac");
        bind<numeric_setting<double>>("Report Interval (s)", "interval");
        // The PCP of a VLAN tag has three bits, hence 0 to 7. The sample value 5 lies inside the
        // range.
        bind<spin_box_setting<unsigned char>>("PCP Threshold", "threshold")->range(0, 7);
        auto* blast = bind<check_box_setting>("Performance Blast Test", "blast");
        blast->description = "Sends frames as fast as the link takes them; for bench tests only.";
        bind<check_box_setting>("Enable Device Hosting", "hosting");
        // The baud rate, retransmit and TDC values sit one level down in the `can` object, so
        // their editors are bound with bind_in to that node and not to the page's own.
        auto* can_node = getv("can");
        auto* baud =
            bind_in<enum_setting<qor::core::can_baud_rate>>(can_node, "Baud Rate", "baud_rate");
        auto* retransmit =
            bind_in<check_box_setting>(can_node, "Disable Retransmission", "retransmit");
        auto* tdc = bind_in<numeric_setting<unsigned char>>(can_node, "TDC", "tdc");
        auto* offset = bind<numeric_setting<unsigned char>>("Offset", "offset");
        // The read-only editor stands beside TDC, an editable one of the same kind in the same
        // column, so one picture shows both looks.
        offset->mark_read_only();
        // The shape refers to editors by pointer, so it can be filled in only after the binds
        // above have made them: two go into the header, four into the two titled columns.
        shape.header = {mode, on};
        shape.columns = {{"CAN Timing", {baud, retransmit}}, {"CAN FD Timing", {tdc, offset}}};
        // The container is given the `can` node, but the two editors inside are made with a null
        // node: they show how a block is laid out, with no value of the sample tree behind them.
        auto* block = emplace<form_container_settings>("Embedded Block", can_node);
        block->add(new check_box_setting("Listen Only", nullptr));
        block->add(new numeric_setting<unsigned char>("Sample Point", nullptr));
    }
};

// Each call builds a new tree, so two pages, or a page and a device, never share a port by
// accident. `comm_in_use` is the one thing that varies: main passes false for ports that can be
// edited and true for the picture of a port in use.
value ethernet_port(bool comm_in_use) {
    value::object_t flags{{"full_duplex", value(true)},     {"auto_negotiate", value(false)},
                          {"enable_tcp_ip", value(true)},   {"enable_device_hosting", value(false)},
                          {"disable_config", value(false)}, {"comm_in_use", value(comm_in_use)}};
    value::object_t extended{
        {"link_mode", value(true)}, {"auto_mode", value(false)}, {"sfp_port_id", value("ESK")}};
    return value(value::object_t{{"flags", value(std::move(flags))},
                                 {"link_speed", value("1Gbps")},
                                 {"ip", value("192.168.69.10")},
                                 {"net_mask", value("255.255.255.0")},
                                 {"gateway", value("192.168.69.1")},
                                 {"extended_flags", value(std::move(extended))}});
}

// Built anew on each call, since main shows two pages with such a block, Ethernet 01 and the SFP
// port, and each needs a node of its own. A `local_id` of 1 fits among the 8 nodes of
// `max_num_nodes`.
value t1s_block() {
    value::object_t flags{
        {"enable_plca", value(true)},        {"enable_csma", value(false)},
        {"enable_termination", value(true)}, {"show_special_symbols", value(false)},
        {"show_beacons", value(false)},      {"disable_all_decoding", value(true)}};
    return value(
        value::object_t{{"flags", value(std::move(flags))},
                        {"local_id", value(1ul)},
                        {"max_num_nodes", value(8ul)},
                        {"to_timer", value(32ul)},
                        {"max_burst_count", value(0ul)},
                        {"burst_timer", value(128ul)},
                        {"vlan_cos", value(value::object_t{{"high_priority_enable", value(true)},
                                                           {"pcp_threshold", value(3ul)}})}});
}

// The two addresses differ in kind: the spoofed one starts with 02, which has the locally
// administered bit of a MAC address set, while the original starts with 00, which has not.
value ae_port() {
    value::object_t flags{{"mac_spoofing_enabled", value(true)},
                          {"spoofing_direction", value("Source")},
                          {"link_speed", value("1Gbps")},
                          {"phy_mode", value("IEEE")}};
    return value(value::object_t{{"mode", value("Master")},
                                 {"preemption_en", value(false)},
                                 {"original_addr", value("00:fc:70:00:00:01")},
                                 {"spoof_addr", value("02:00:00:12:34:56")},
                                 {"flags", value(std::move(flags))}});
}

// A smaller block than ethernet_port gives: flags and a speed, without addresses. main calls it
// twice, for the `eth10g` and the `auto_eth` node of one tree.
value multigig_port() {
    value::object_t flags{
        {"full_duplex", value(true)}, {"mode", value(false)}, {"link_mode", value(false)}};
    return value(
        value::object_t{{"flags", value(std::move(flags))}, {"link_speed", value("10Gbps")}});
}

// Style, palette and stylesheet are set on the application, so they must be in place before the
// first page is made. If the stylesheet cannot be opened, only the Fusion style has been set: the
// palette is left alone, a line goes to stderr, and main carries on with its exit code unaffected.
void apply_theme(qor::theme::theme_type theme) {
    // Fusion is drawn by Qt itself and follows the palette, so pictures do not take on the look of
    // the desktop they were made on.
    QApplication::setStyle(QStyleFactory::create("fusion"));
    QFile sheet(
        QString::fromStdString((qor::core::get_app_resource_dir() / "stylesheet.qss.in").string()));
    if (!sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        std::cerr << "no stylesheet in the resource folder\n";
        return;
    }
    QApplication::setPalette(qor::theme::build_palette(theme));
    // The file is a template: the tokens of the chosen theme are filled in first, and Qt parses
    // only the result.
    qApp->setStyleSheet(qor::theme::fill_template(QString::fromUtf8(sheet.readAll()),
                                                  qor::theme::get_theme_tokens(theme)));
}

// Builds the setting's widget, lets `after` alter it, shows it, waits, and writes it to `path`.
// The setting stays with the caller and must live through the call; the widget lives only within
// it. The result tells whether the picture was written, and callers gather it with `&=`, so one
// failure does not keep the later pages from being saved.
bool save(generic_setting& setting, QString const& path, int height = 820,
          std::function<void(QWidget*)> const& after = {}) {
    auto* page = setting.init(nullptr);
    // Runs after init, when the widgets exist, and before the page is sized and shown. A section
    // added or a combo box switched here is therefore laid out along with the rest of the page.
    if (after)
        after(page);
    page->resize(1000, height);
    page->show();
    // The cast gives null for a widget that is not a page; such a widget is shown just as init and
    // `after` left it.
    if (auto* p = qobject_cast<qor::pd::page*>(page))
        p->update();
    // Lets layouts settle and a section's opening animation end.
    QElapsedTimer settle;
    // Events are handled for 300 ms in passes of at most about 20 ms. A plain sleep would not do,
    // as layouts and animations advance only while events are processed. The price is at least 300
    // ms for each picture.
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    // grab renders the widget into a pixmap instead of copying the screen, so it also works
    // offscreen. The image format follows from the ending of `path`, and a folder that cannot be
    // written gives false.
    bool const ok = page->grab().save(path);
    std::cout << path.toStdString() << '\n';
    // init was given no parent, so no other widget will delete the page. Deleting it here also
    // ends its use of whatever the `after` callback captured by reference, before the caller's
    // objects go away.
    delete page;
    return ok;
}

// The tree of a model's all-zero block.
value zero_tree(unsigned type) {
    // The type must be one that has a settings serializer, because the result is used at once. No
    // event manager is passed.
    auto serializer =
        qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    // The serializer itself gives the size, so the block fits each model without a table of sizes
    // here. Callers then overwrite single keys of the tree to give the pages something to show.
    std::vector<unsigned char> block(serializer->get_size(), 0);
    return serializer->get(block.data(), static_cast<unsigned>(block.size()));
}

// The network pages over an ONYX 2 tree (FlexRay over an ONYX3 FlexRay's),
// every network enabled.
bool save_network_pages(QString const& out, QString const& suffix) {
    using qor::core::cm_net;
    // The pages below take pointers into this tree. It is declared before them and so destroyed
    // after them; a tree made later, or in an inner scope, would leave them with dangling
    // pointers.
    value onyx2 = zero_tree(0);
    // 0xffff turns on all 16 bits of a word, and the three words together cover 48 bits.
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        onyx2.get(key) = 0xfffful;
    qor::core::net_enables enables;
    // The words are given to `enables` by address and in the order of their keys. Each is declared
    // as 16 bits wide, matching the 0xffff above; the trees with wider words further down use
    // bits_64.
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        enables.add(onyx2.getp(key), qor::core::net_enable_size::bits_16);
    // Choices such as modes and baud rates are set as text, by the name of the choice, while
    // delays and spacings are unsigned numbers. A number in place of "500000" would be a value of
    // another type.
    value& can = onyx2.get("dwcan_1");
    can.get("baud_rate") = "500000";
    can.get("fd_mode") = "Enabled BRS";
    can.get("fd_baud_rate") = "2000000";
    onyx2.get("lsftcan_1").get("baud_rate") = "125000";
    onyx2.get("swcan_1").get("baud_rate") = "33333";
    value& lin = onyx2.get("lin_1");
    lin.get("baud_rate") = "19200";
    lin.get("mode") = "Normal";
    lin.get("master_slave_interval_settings").get("bit_delay") = 3ul;
    value& kline = onyx2.get("kline_1");
    kline.get("baud_rate") = "10400";
    kline.get("rx_message_spacing") = 50ul;
    kline.get("tx_message_spacing") = 110ul;
    kline.get("tx_byte_spacing") = 10ul;
    onyx2.get("iso15765_offset") = 100;
    value& text = onyx2.get("text_api");
    text.get("net_enables") = 1ul;
    text.get("can_1").get("tx_id") = 0x7e0ul;
    text.get("can_1").get("rx_id") = 0x7e8ul;
    bool ok = true;

    // Title and enable come from the same get_dwcan(1), so they cannot drift apart. The two pages
    // after it go the other way, from a name to a network with network_from_string, and there the
    // two strings must be kept alike by hand.
    dwcan_settings dwcan(qor::core::network_to_string(get_dwcan(1)), &can, false);
    // Extras are added between making a page and saving it, because save calls init, which builds
    // the widgets.
    dwcan.add_network_enable(&enables, get_dwcan(1));
    ok &= save(dwcan, out + "/gallery-dwcan" + suffix);
    lsftcan_settings lsft("LSFT CAN 01", &onyx2.get("lsftcan_1"), false);
    lsft.add_network_enable(&enables, qor::core::network_from_string("LSFT CAN 01"));
    ok &= save(lsft, out + "/gallery-lsftcan" + suffix);
    swcan_settings sw("SW CAN 01", &onyx2.get("swcan_1"), false);
    sw.add_network_enable(&enables, qor::core::network_from_string("SW CAN 01"));
    ok &= save(sw, out + "/gallery-swcan" + suffix);

    lin_settings lin_page("LIN 01", &lin, false);
    kline_settings kline_page(qor::core::network_to_string(qor::core::get_kline(1)), &kline, false,
                              false);
    kline_page.add_tester_resistor(onyx2.getp("iso_enable_tester_resistor_1"));
    kline_page.add_parity(onyx2.getp("iso_parity_1"));
    lin_page.add_network_enable(&enables, qor::core::get_lin(1));
    kline_page.add_network_enable(&enables, qor::core::get_kline(1));
    // The LIN and K-line pages each get the other's enable, since the two networks share a pin.
    // The pointers are copied here, so both add_network_enable calls must have run before, and
    // both pages must stay alive until both are saved.
    lin_page.shared_pin_enable = kline_page.net_enable;
    kline_page.shared_pin_enable = lin_page.net_enable;
    ok &= save(lin_page, out + "/gallery-lin" + suffix);
    // The table is looked up in the callback, once init has built the page, and five_baud then
    // runs before the page is shown. If the entry is not a kline_table the cast gives null and the
    // page is saved without that step.
    ok &= save(kline_page, out + "/gallery-kline" + suffix, 1000, [&](QWidget*) {
        if (auto* table = dynamic_cast<kline_table*>(kline_page.get("Init Table")))
            table->five_baud();
    });

    iso15765 iso(onyx2.getp("iso15765_offset"));
    ok &= save(iso, out + "/gallery-iso15765" + suffix, 400);
    std::vector<cm_net> const all(text_api::all_networks);
    text_api api(all, &text);
    ok &= save(api, out + "/gallery-text-api" + suffix, 1000);

    // This model comes with two enable words of 64 bits each, so it gets a net_enables object of
    // its own instead of sharing the one made of 16-bit words.
    value flexray_tree = zero_tree(21);
    flexray_tree.get("flex_mode") = "Dual-Channel (1A, 1B)";
    qor::core::net_enables flexray_enables;
    flexray_enables.add(flexray_tree.getp("net_enables_1"), qor::core::net_enable_size::bits_64);
    flexray_enables.add(flexray_tree.getp("net_enables_2"), qor::core::net_enable_size::bits_64);
    flexray_settings flexray(2, &flexray_enables, flexray_tree.getp("flex_mode"),
                             flexray_tree.getp("flex_termination"));
    ok &= save(flexray, out + "/gallery-flexray" + suffix, 500);

    // Written by hand instead of decoded from a block. The node page and the monitor page are both
    // opened on this one tree and on the same enable words.
    value a2b(value::object_t{
        {"tdm", value("TDM8")},
        {"upstream_channel_offset", value(0ul)},
        {"downstream_channel_offset", value(4ul)},
        {"node_type", value("Main")},
        {"flags", value(value::object_t{{"channel_size", value("32-bit")}})},
    });
    // ~0ul sets every bit, so the A2B networks are enabled whichever bits they map to.
    value a2b_enables[] = {value(~0ul), value(~0ul)};
    qor::core::net_enables a2b_words;
    // The reference matters: add keeps working with the address it is given, and a copy made by
    // the loop would be gone after each round.
    for (auto& word : a2b_enables)
        a2b_words.add(&word, qor::core::net_enable_size::bits_64);
    a2b_node node("A2B Node", &a2b);
    node.add_network_enable(&a2b_words, qor::core::network_from_string("A2B Node"));
    ok &= save(node, out + "/gallery-a2b-node" + suffix, 500);
    a2b_monitor monitor("A2B Monitor", &a2b);
    monitor.add_network_enable(&a2b_words, qor::core::network_from_string("A2B Monitor"));
    ok &= save(monitor, out + "/gallery-a2b-monitor" + suffix, 500);
    return ok;
}

// The miscellaneous I/O pages, the selectable network switches, the tap
// pages, the multitap page and the Ethernet switch page.
bool save_io_pages(QString const& out, QString const& suffix) {
    bool ok = true;
    value onyx2 = zero_tree(0);
    // Only a few bits are set, so that set and clear boxes can be told apart: 0x0201 is bits 0 and
    // 9, the ddr value 0x3 is bits 0 and 1, and the latch value 0x2 is bit 1 alone. Bits 0 and 1
    // thus agree in ddr but differ in latch.
    onyx2.get("misc_io_on_report_events") = 0x0201ul;
    onyx2.get("misc_io_report_period") = 100ul;
    onyx2.get("digital_io_threshold_ticks") = 492ul;
    onyx2.get("misc_io_initial_ddr") = 0x3ul;
    onyx2.get("misc_io_initial_latch") = 0x2ul;
    // Takes the tree by reference because it returns pointers into it; with a copy they would
    // dangle as soon as the lambda returned. It serves both ONYX models, which use the same keys,
    // and the order of the pointers must follow that of the members of onyx_misc_io_args.
    auto const onyx_args = [](value& t) {
        return onyx_misc_io_args{t.getp("misc_io_report_period"),
                                 t.getp("misc_io_on_report_events"),
                                 t.getp("ain_threshold"),
                                 t.getp("misc_io_analog_enable"),
                                 t.getp("digital_io_threshold_ticks"),
                                 t.getp("digital_io_threshold_enable"),
                                 t.getp("misc_io_initial_ddr"),
                                 t.getp("misc_io_initial_latch")};
    };
    onyx2_misc_io onyx2_io(onyx_args(onyx2));
    ok &= save(onyx2_io, out + "/gallery-onyx2-misc-io" + suffix, 900);
    // Left at the all-zero block, in contrast to the ONYX 2 page, which shows values set by hand.
    value onyx3 = zero_tree(1);
    onyx3_misc_io onyx3_io(onyx_args(onyx3));
    ok &= save(onyx3_io, out + "/gallery-onyx3-misc-io" + suffix, 900);
    value tessel = zero_tree(12);
    // Again a mix of set and clear bits: 0x6 is bits 1 and 2, 0x1 is bit 0, and 0x5300 is bits 8,
    // 9, 12 and 14.
    tessel.get("misc_io_initial_ddr") = 0x6ul;
    tessel.get("misc_io_analog_enable") = 0x1ul;
    tessel.get("misc_io_initial_latch") = 0x5300ul;
    veltessel_misc_io tessel_io({tessel.getp("misc_io_initial_ddr"),
                                 tessel.getp("misc_io_analog_enable"),
                                 tessel.getp("misc_io_initial_latch")});
    ok &= save(tessel_io, out + "/gallery-veltessel-misc-io" + suffix, 500);

    qor::core::net_enables enables;
    for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
        enables.add(onyx2.getp(key), qor::core::net_enable_size::bits_16);
    onyx2_selectable_network_switch swap("Selectable Network", onyx2.getp("can_switch_mode"),
                                         onyx2.getp("dwcan_6"), onyx2.getp("dwcan_7"),
                                         onyx2.getp("lsftcan_1"), onyx2.getp("lsftcan_2"),
                                         onyx2.getp("swcan_1"), onyx2.getp("swcan_2"));
    // These names follow the order of the six nodes given to `swap` above, as container i takes
    // nets[i]. Swapping two entries would put one network's name and enable on another network's
    // settings. The list must also hold at least as many names as there are containers.
    char const* const nets[] = {"DW CAN 06",   "DW CAN 07", "LSFT CAN 01",
                                "LSFT CAN 02", "SW CAN 01", "SW CAN 02"};
    for (std::size_t i = 0; i < swap.containers.size(); ++i) {
        swap.name_container(i, nets[i]);
        swap.containers[i].page->add_network_enable(&enables,
                                                    qor::core::network_from_string(nets[i]));
    }
    // The combo box exists only after init, so the choice is made in the callback. The picture
    // then shows the SW CAN settings instead of the initial ones. findText gives -1 for a text
    // that is not there, which would leave the box with nothing selected.
    ok &= save(swap, out + "/gallery-onyx2-network-switch" + suffix, 1000, [&](QWidget*) {
        auto* combo = static_cast<QComboBox*>(swap.combo->get_widget());
        combo->setCurrentIndex(combo->findText("SW CAN"));
    });

    value tessel2 = zero_tree(13);
    // One `ae_general` node serves both tap pages below, so what is set here shows in both
    // pictures.
    value& general = tessel2.get("ae_general");
    general.get("mode") = 2ul;
    general.get("t_flags").get("tap_1") = true;
    tessel2.get("ethernet_10g_1").get("flags").get("cut_through_enabled") = true;
    veltessel2_tap tap("Ethernet Tap", &general, tessel2.getp("ethernet_10g_1"),
                       tessel2.getp("ethernet_10g_2"));
    ok &= save(tap, out + "/gallery-veltessel2-tap" + suffix, 600);
    tap_settings ae_tap("Ethernet Tap", &general, 0);
    ok &= save(ae_tap, out + "/gallery-ae-tap" + suffix, 400);

    value brontal2 = zero_tree(5);
    value& eth1 = brontal2.get("ethernet_1").get("extended_flags");
    eth1.get("snf_tap") = true;
    eth1.get("port_dest") = 1ul;
    multitap_settings multitap("Ethernet Tap");
    // Each pair joins the name of a port to its key in the tree, and all ports are added before
    // the first tap. Only the first pair spells out its type; the others are converted to it.
    for (auto [port, key] : {std::pair{"Ethernet 01", "ethernet_1"},
                             {"Ethernet 02", "ethernet_2"},
                             {"AE 01", "eth_t1_1"},
                             {"AE 02", "eth_t1_2"}})
        multitap.add_port(port, brontal2.get(key).getp("extended_flags"));
    // Taps refer to ports by name, so the names must be spelled as in the loop above. Each call
    // returns a pointer to go on with, which allows the chain.
    multitap.add_tap("Ethernet 01", "Ethernet 02", 0, 0, 13)
        ->add_tap("AE 01", "AE 02", 0, 0, 13)
        ->add_tap("Ethernet 01", "AE 01", 1, 1, 5)
        ->add_tap("Ethernet 02", "AE 02", 1, 1, 5);
    ok &= save(multitap, out + "/gallery-multitap" + suffix, 500);

    // The parentheses choose the constructor that takes a count, giving 18 equal entries; braces
    // would make a list of two elements instead.
    auto const ports = [](value v) {
        return value(value::array_t(18, v));
    };
    value marl(value::object_t{{"phy_enable", ports(value(true))},
                               {"phy_mode", ports(value("Auto"))},
                               {"phy_speed", ports(value("1000Mbps"))},
                               {"legacy_mode", ports(value("IEEE"))}});
    velmarl_switch marl_switch("Marl Ethernet Switch", nullptr, &marl);
    // The index runs without a gap while the labels do not: A1 to A6 take indexes 0 to 5, then A9
    // takes 6 and A10 takes 7. The index must therefore not be worked out from the label.
    for (int i = 0; i < 6; ++i)
        marl_switch.add_port(QString("A%1").arg(i + 1), "Switch A", i, 0);
    marl_switch.add_port("A9", "Switch A", 6, 3)->add_port("A10", "Switch A", 7, 3);
    ok &= save(marl_switch, out + "/gallery-velmarl-switch" + suffix, 600);
    return ok;
}

// The feature pages over an ONYX 2 tree.
bool save_feature_pages(QString const& out, QString const& suffix) {
    value onyx2 = zero_tree(0);
    bool ok = true;

    value& sync = onyx2.get("time_sync");
    sync.get("master_enable") = true;
    sync.get("master_network") = 1ul;
    sync.get("slave_network") = 2ul;
    std::vector<qor::core::cm_net> offered;
    // The page is offered DW CAN 01 to 08 as networks to choose from.
    for (int n = 1; n <= 8; ++n)
        offered.push_back(get_dwcan(n));
    time_sync_settings time_sync(offered, &sync);
    ok &= save(time_sync, out + "/gallery-time-sync" + suffix, 400);

    value& flags = onyx2.get("flags");
    flags.get("enable_default_logger") = true;
    // The middle one of the three nodes is null, as no such node is passed for this picture. The
    // first flag keeps the zero of the block and the last was turned on above.
    logger_settings logger(
        {flags.getp("disable_usb_check_on_boot"), nullptr, flags.getp("enable_default_logger")});
    ok &= save(logger, out + "/gallery-logger" + suffix, 300);

    onyx2.get("pwr_man_enable") = "Power Management";
    onyx2.get("pwr_man_timeout") = 30000ul;
    sleep_mode_settings sleep(onyx2.getp("pwr_man_enable"), onyx2.getp("pwr_man_timeout"));
    ok &= save(sleep, out + "/gallery-sleep-mode" + suffix, 300);
    return ok;
}

// The wBMS manager and SPI pages of a VEL-wBMS tree: port 1 onboard with a
// manager that answers, port 2 external; port 1 keyed.
bool save_wbms_pages(QString const& out, QString const& suffix) {
    value wbms = zero_tree(27);
    value* spi = wbms.getp("spi_config");
    // Only port_b is changed; the other port keeps what the zero block decodes to, so the two
    // ports of the page differ.
    spi->get("port_b").get("config").get("onboard_external") = "External (isoSPI)";
    spi->get("port_b").get("config").get("type") = "Raw";
    // The initializer covers the first 16 of the 48 bytes, and the language sets the rest to zero.
    // The six assignments below then fill single positions of that remainder, so the decoder gets
    // a whole record of fixed length.
    std::array<std::uint8_t, 48> bytes{0x64, 0xF9, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x01,
                                       0x64, 0xF9, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x02};
    bytes[16] = 64;
    bytes[20] = 0x2A;
    bytes[24] = 1;
    bytes[40] = 3;
    bytes[42] = 1;
    bytes[46] = 8;
    auto const record = qor::core::wil_decode_configuration(bytes);
    // The callbacks take the place of a device: the first hands back the same record for whatever
    // port it is asked about, the others report success without doing anything. `record` is
    // captured by reference and must outlive the page.
    wbms_manager_settings managers(
        "Manager Configuration", [&](std::uint8_t) { return record; },
        [](std::uint8_t) { return true; }, [](std::uint8_t) { return true; },
        [](std::uint8_t, QString const&) { return true; }, spi);
    bool ok = save(managers, out + "/gallery-wbms-managers" + suffix, 640);
    // The callbacks count ports from zero, so `port == 0` makes port 1 the one that has a key. The
    // first two do nothing, and the last is left empty.
    wbms_spi_settings ports("SPI Configuration", spi,
                            {[](std::uint8_t, wbms_spi_settings::key const&) {},
                             [](std::uint8_t) {},
                             [](std::uint8_t port) { return port == 0; },
                             {}});
    ok &= save(ports, out + "/gallery-wbms-spi" + suffix, 420);
    return ok;
}

// The Ethernet, test, reporting and Linux feature pages over the trees of the
// models that carry them.
bool save_ethernet_feature_pages(QString const& out, QString const& suffix) {
    using qor::core::cm_net;
    bool ok = true;
    // Both gPTP pages below are offered the same two lists, AE 1 to 8 and Ethernet 1 and 2. "AE
    // 02", chosen as the port for the first page, is among them.
    std::vector<cm_net> ae;
    for (int n = 1; n <= 8; ++n)
        ae.push_back(qor::core::get_ae(n));
    std::vector<cm_net> const eth{qor::core::get_ethernet(1), qor::core::get_ethernet(2)};

    value onyx3 = zero_tree(1);
    value& gptp_node = onyx3.get("eth_gptp");
    gptp_node.get("profile") = "Standard";
    gptp_node.get("role") = "Master";
    gptp_node.get("port") = "AE 02";
    // The value is signed because gPTP gives intervals as powers of two in seconds: -3 stands for
    // 1/8 s, or 125 ms.
    gptp_node.get("sync_interval") = -3;
    gptp_node.get("neighbor_prop_delay") = 800ul;
    gptp_node.get("priority_1") = 246ul;
    vel_gptp gptp(ae, eth, &gptp_node);
    ok &= save(gptp, out + "/gallery-gptp" + suffix, 520);

    // The multiple-master grid of the VEL-Tessel 2.
    value tessel2 = zero_tree(13);
    value& multi_node = tessel2.get("eth_gptp");
    multi_node.get("profile") = "Automotive";
    multi_node.get("role") = "Master";
    multi_node.get("master_multi_ports_enables").get("ae_1") = true;
    multi_node.get("master_multi_ports_enables").get("ae_3") = true;
    vel_gptp multi(ae, eth, &multi_node);
    // Set before save, which builds the widgets. The first page leaves the flag at its default,
    // and that difference is why gPTP is pictured twice.
    multi.supports_multiport = true;
    ok &= save(multi, out + "/gallery-gptp-multiport" + suffix, 600);

    value& global = onyx3.get("cmp_global");
    global.get("cmp_enabled") = true;
    global.get("device_id") = 7ul;
    value& streams = onyx3.get("cmp_stream_data");
    // A reference into the array of streams, from which pointers are taken further down, so the
    // array must not be resized from here on. at(0) throws if the block holds no streams.
    value& first = streams.get_array().at(0);
    first.get("flags").get("bstream_enabled") = true;
    first.get("stream_id") = 1ul;
    // 01:00:5e is the start of the MAC addresses used for IPv4 multicast.
    first.get("dest_addr") = "01:00:5e:00:00:01";
    value& linux_node = onyx3.get("linux_settings");
    linux_node.get("ethernet_config_port") = "Ethernet 01";
    std::vector<cm_net> networks;
    qor::core::fill_dwcan(networks, 1, 4);
    qor::core::fill_lin(networks, 1, 2);
    networks.push_back(qor::core::get_ethernet(1));
    networks.push_back(qor::core::get_ae(1));
    networks.push_back(qor::core::get_ae(2));
    qor::core::net_enables first_enables;
    first_enables.add(first.getp("net_enables_1"), qor::core::net_enable_size::bits_64);
    first_enables.add(first.getp("net_enables_2"), qor::core::net_enable_size::bits_64);
    // These calls change the words inside the first stream, not a separate copy. The page, which
    // is given `streams`, finds DW CAN 1 and AE 1 enabled there, so they have to come before it is
    // saved.
    first_enables.set(get_dwcan(1), true);
    first_enables.set(qor::core::get_ae(1), true);
    // Ethernet 01 carries the stream and the Linux configuration: the warning shows.
    cmp_protocol cmp(networks, {"Ethernet 01", "Ethernet 02"}, &global, &streams,
                     linux_node.getp("ethernet_config_port"));
    ok &= save(cmp, out + "/gallery-cmp" + suffix, 560);

    // A plain local object is enough here, since the page just gets its address and is destroyed
    // first. Its chip list must be filled before the page is built, so that there is a Linux Flash
    // to show.
    fake::updater updater;
    qor::core::chip_info flash;
    flash.name = "Linux Flash";
    flash.version = {4, 1, 0, 7, qor::core::fw_build_type::release};
    flash.properties.emplace("component_info", value(2ul));
    updater.chips = {flash};
    onyx3_linux linux_page(&linux_node, &updater, onyx3.getp("network_time_sync"));
    ok &= save(linux_page, out + "/gallery-linux" + suffix, 400);

    value tessel = zero_tree(12);
    // Of the two tests one is on and the other keeps the zero of the block, so the picture shows
    // both states.
    tessel.get("enable_latency_test") = true;
    performance_tests tests(
        {tessel.getp("enable_performance_blast_test"), tessel.getp("enable_latency_test")});
    ok &= save(tests, out + "/gallery-performance-tests" + suffix, 300);

    value& reporting = tessel.get("reporting");
    // Each kind of report has a switch and an interval, and both are set for two of them:
    // temperature every 1000 ms, the misc1 input every 250 ms.
    reporting.get("flags").get("temp_enable") = true;
    reporting.get("temperature_interval_ms") = 1000ul;
    reporting.get("flags").get("misc1_pwmin") = true;
    reporting.get("io_interval_ms") = 250ul;
    vel_reporting report(0x23, &reporting);
    ok &= save(report, out + "/gallery-reporting" + suffix, 560);
    return ok;
}

} // namespace

// The counterpart of save for a widget that is already built. The caller owns it, so it is hidden
// at the end and not deleted, and can be saved again in another state, as the firmware manager is
// for its two tabs.
bool save_widget(QWidget& widget, QString const& path, QSize size) {
    widget.resize(size);
    widget.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    bool const ok = widget.grab().save(path);
    std::cout << path.toStdString() << '\n';
    widget.hide();
    return ok;
}

// The ids are the same strings under which save_firmware_windows writes its chips into the store,
// so device and store speak of the same chips. The main chip is at 3.1, the older of the two
// stored versions, so the store also holds a newer one.
std::vector<qor::core::chip_info> onyx3_chips() {
    qor::core::chip_info main_chip{"Main Chip", "onyx3_zchip_kxf", {3, 1}, {}};
    qor::core::chip_info core_chip{"Core Chip", "onyx3_core_kxf", {1, 3, 2}, {}};
    return {main_chip, core_chip};
}

// The firmware page of an ONYX 3 against a store of two versions, the
// firmware window during a flash, the disk formatter's window and the
// firmware manager's two tabs.
bool save_firmware_windows(QString const& out, QString const& suffix) {
    // HOME is switched before the store's path is asked for below, so that a path derived from it
    // lands in this temporary folder and not in the user's own. The folder is removed when the
    // function returns while HOME keeps naming it, so code that needs HOME must not run
    // afterwards; main calls this function last.
    QTemporaryDir home;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    auto const store = qor::core::get_resource_dir() / "firmware";
    // Each round writes one onyx3.bin into a folder named after the main chip's version, holding
    // both chips: 3.2 goes with core 1.3, and 3.1 with core 1.2. The three bytes of each chip are
    // filler.
    for (auto const& [version, core_version] :
         {std::pair{qor::core::fw_version{3, 2}, qor::core::fw_version{1, 3}},
          std::pair{qor::core::fw_version{3, 1}, qor::core::fw_version{1, 2}}}) {
        qor::testing::extract_file(version)
            .chip("onyx3_zchip_kxf", version, {1, 2, 3})
            .chip("onyx3_core_kxf", core_version, {4, 5, 6})
            .write(store / version.to_string() / "onyx3.bin");
    }
    auto* app = application::get_instance();
    // The windows below are not handed a source themselves, so it has to be set on the application
    // before they are made, and after the store's files have been written.
    app->set_fw_source(std::make_unique<qor::core::fw_source>(nullptr, nullptr, ""));

    // Made with new and not deleted here, because add_component passes it on to the device. The
    // chips are set first, so the device never has an updater without them.
    auto* updater = new fake::updater;
    updater->chips = onyx3_chips();
    qor::core::device device(qor::core::device::get_info().at(qor::core::device_types::onyx3),
                             nullptr, "Zentra ONYX 3 O31234", "O31234", nullptr);
    device.add_component(updater);
    bool ok = true;
    {
        // Each window has a block of its own and is gone before the next one opens, and before the
        // device and the firmware source that it works with.
        fw_page page(&device, nullptr);
        // save_widget does not call init, so the page has to be built here first.
        page.init();
        ok &= save_widget(page, out + "/gallery-firmware-page" + suffix, {1000, 560});
    }
    {
        fw_progress_window window(nullptr);
        window.setWindowTitle("Firmware Loader");
        // Progress is a fraction of one: 0.42 is 42 percent.
        window.update_status(qorzen::OpenStatusType::Progress, "Flashing Main Chip", 0.42);
        ok &= save_widget(window, out + "/gallery-firmware-window" + suffix, {400, 300});
    }
    {
        // As the disk formatter makes its own, with its cancel button.
        progress_window window("Formatting disks", nullptr);
        window.setWindowTitle("Disk Formatter");
        window.add_cancel_button();
        window.update_status(qorzen::OpenStatusType::Progress, "Formatting disk 1", 0.3);
        ok &= save_widget(window, out + "/gallery-format-window" + suffix, {400, 300});
    }
    {
        // The store has no client: the Remote tab says why it lists nothing.
        fw_manager manager;
        QElapsedTimer fetched;
        fetched.start();
        // The fetch can finish only while events are processed, so the loop keeps handling them.
        // After 10 seconds it gives up and the picture is taken in whatever state the manager is
        // in.
        while (manager.manifest_pending() && fetched.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // The manager is saved at the size it chose for itself, so the resize in save_widget
        // changes nothing.
        ok &=
            save_widget(manager, out + "/gallery-firmware-manager-remote" + suffix, manager.size());
        // The first picture shows the tab the manager opens with, the Remote one; index 1 is the
        // other tab. The order of the tabs thus decides which picture belongs under which file
        // name.
        manager.findChild<QTabWidget*>()->setCurrentIndex(1);
        ok &= save_widget(manager, out + "/gallery-firmware-manager" + suffix, manager.size());
    }
    // By now the blocks above have destroyed the windows, so none is left holding the source. It
    // is dropped before the temporary folder under it is removed on return.
    app->set_fw_source(nullptr);
    return ok;
}

// The exit code is 0 if every picture was saved, 1 if at least one was not, and 2 if arguments are
// missing. QApplication comes first because Qt needs it before any widget, style or palette.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::cerr << "usage: settings_gallery <light|dark> <output folder>\n";
        return 2;
    }
    // Anything that does not name the dark theme gives the light one, and the file names follow
    // the theme actually used, not the argument as typed.
    auto const theme = qor::theme::theme_from_name(argv[1]) == qor::theme::dark ? qor::theme::dark
                                                                                : qor::theme::light;
    apply_theme(theme);
    // Made absolute once, so every picture goes to the same folder. If the folder cannot be
    // created, the pictures fail to save and the exit code becomes 1.
    QString const out = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(out);
    // Ends every file name: the dark editors page becomes gallery-editors-dark.png. Pictures of
    // both themes can therefore share one folder.
    QString const suffix = QString("-") + (theme == qor::theme::dark ? "dark" : "light") + ".png";

    value tree = sample_tree();
    // Wraps the tree's own word, so a bit changed through `enables` later in main is a change to
    // `tree`. The tree has to outlive both of these objects and the pages that use them.
    qor::core::net_enables enables;
    enables.add(tree.getp("net_enables"), qor::core::net_enable_size::bits_64);
    qor::core::net_enables terminations;
    terminations.add(tree.getp("terminations"), qor::core::net_enable_size::bits_64);
    bool ok = true;

    editors_page editors(&tree);
    editors.add_network_enable(&enables, get_dwcan(1));
    form_container_settings advanced("Timing", &tree);
    advanced.bind<spin_box_setting<unsigned char>>("Retry Count", "threshold");
    advanced.bind<ipv4_address_setting>("Gateway", "mask");
    // make_section belongs to settings_page, and the cast relies on init returning one for this
    // setting. The section is added in the callback because there is no widget before init.
    ok &= save(editors, out + "/gallery-editors" + suffix, 1180, [&](QWidget* page) {
        auto* section = static_cast<settings_page*>(page)->make_section();
        // The section gets a function that makes its content under the parent it is handed: init
        // creates the widgets, then update brings their values in. `advanced` is captured by
        // reference, which holds because save deletes the page before it returns.
        auto* more = new collapsible_section(
            "Advanced Settings",
            [&](QWidget* parent) {
                QWidget* made = advanced.init(parent);
                advanced.update();
                return made;
            },
            section);
        // The section is placed on the page first and opened after that, so it expands in its
        // final position.
        section->set(more);
        more->expand();
    });

    std::vector<qor::core::cm_net> networks;
    qor::core::fill_dwcan(networks, 1, 4);
    qor::core::fill_lin(networks, 1, 2);
    qor::core::fill_kline(networks, 1, 1);
    net_enables_settings network_enables(networks, &enables, tree.getp("enable_network_on_boot"));
    ok &= save(network_enables, out + "/gallery-network-enables" + suffix);

    // The three termination pages work on one shared word, in which sample_tree has set bits 0, 2
    // and 15; they differ in how they group the networks over it.
    can_terminations boxes(&terminations, 8);
    ok &= save(boxes, out + "/gallery-terminations" + suffix);
    // Two sets of different size, three networks against two; the page after it has four against
    // three.
    dual_set_terminations sets(&terminations, {get_dwcan(1), get_dwcan(2), get_dwcan(3)},
                               {get_dwcan(4), get_dwcan(5)});
    ok &= save(sets, out + "/gallery-set-terminations" + suffix);
    dual_multiset_terminations multi(&terminations,
                                     {get_dwcan(1), get_dwcan(2), get_dwcan(3), get_dwcan(4)},
                                     {get_dwcan(9), get_dwcan(10), get_dwcan(11)}, 2);
    ok &= save(multi, out + "/gallery-multiset-terminations" + suffix);
    ok &= save_network_pages(out, suffix);

    // The shared word starts with bits 0 and 5 only, so these two networks are switched on before
    // the pages that show their enables are saved.
    enables.set(qor::core::get_ethernet(1), true);
    enables.set(qor::core::get_ae(1), true);
    value port = ethernet_port(false);
    value t1s = t1s_block();
    // Single values instead of a tree: the page takes the address of each one, so they are
    // declared before it and outlive it.
    value packer(false), streaming(false), streaming_mac("00:fc:70:ff:00:01");
    value spoof_mac("02:00:00:00:00:01"), spoof(false);
    // The last argument is a set of flags joined with `|`. The picture of the port in use passes
    // link_mode alone.
    ethernet2_settings ethernet("Ethernet 01", &port,
                                ethernet2_settings::link_mode | ethernet2_settings::device_hosting);
    ethernet.add_network_enable(&enables, qor::core::get_ethernet(1));
    ethernet.add_t1s(&t1s, 0x7f);
    ethernet.add_spoof_mac_addr(&spoof_mac, &spoof);
    ethernet.add_frame_packer(&packer);
    ethernet.add_streaming(&streaming, &streaming_mac);
    ok &= save(ethernet, out + "/gallery-ethernet" + suffix, 1000);

    // A second port with comm_in_use set, in a tree of its own, so the page above keeps its port
    // free.
    value busy_port = ethernet_port(true);
    ethernet2_settings in_use("Ethernet 02", &busy_port, ethernet2_settings::link_mode);
    in_use.add_network_enable(&enables, qor::core::get_ethernet(1));
    ok &= save(in_use, out + "/gallery-ethernet-in-use" + suffix, 560);

    value ae = ae_port();
    ae_settings automotive("AE 01", &ae, 2);
    automotive.add_network_enable(&enables, qor::core::get_ae(1));
    ok &= save(automotive, out + "/gallery-automotive-ethernet" + suffix, 560);

    // A multi-gigabit module with a speed only the SFP configuration allows.
    value sfp_edited = ethernet_port(false);
    sfp_edited.get("link_speed") = value("10Gbps");
    value sfp_t1s = t1s_block();
    // A fresh read reports the SFP port unedited.
    fake::settings sfp_device;
    // The device still holds 1Gbps while `sfp_edited` says 10Gbps, and the page is given both. The
    // list of speeds passed to it ends at 1Gbps, so the edited speed is not one of the plain
    // choices.
    sfp_device.tree = value(value::object_t{{"ethernet_1", ethernet_port(false)}});
    sfp_port_settings sfp(
        "SFP Ethernet 01", &sfp_device, "ethernet_1",
        {"Auto Negotiation", "10Mbps, Full Duplex", "100Mbps, Full Duplex", "1Gbps, Full Duplex"},
        &sfp_edited);
    sfp.add_network_enable(&enables, qor::core::get_ethernet(1));
    sfp.add_t1s(&sfp_t1s, 0x1f);
    ok &= save(sfp, out + "/gallery-sfp-port" + suffix, 620);

    // One tree holds both ports under the keys that getp asks for below; the page takes the
    // `eth10g` node first and `auto_eth` second.
    value velpell =
        value(value::object_t{{"auto_eth", multigig_port()}, {"eth10g", multigig_port()}});
    velpell3_ethernet velpell3("Ethernet Port Settings", velpell.getp("eth10g"),
                               velpell.getp("auto_eth"));
    ok &= save(velpell3, out + "/gallery-velpell3-ethernet" + suffix, 360);
    // These helpers build their own trees and do not depend on each other. `&=` does not
    // short-circuit, so each runs even after a failure.
    ok &= save_io_pages(out, suffix);
    ok &= save_feature_pages(out, suffix);
    ok &= save_ethernet_feature_pages(out, suffix);
    ok &= save_wbms_pages(out, suffix);
    ok &= save_firmware_windows(out, suffix);
    return ok ? 0 : 1;
}
