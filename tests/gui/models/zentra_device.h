#pragma once

// A Zentra device of the core layer holding the tree the simulated device's
// block decodes to, with a disk formatter and firmware chips of the test's
// choosing, or those a simulated device reports over the loopback driver,
// for building its model page without a window.
#include "core/device/components/disk_formatter.h"
#include "core/device/components/software_variant_selector.h"
#include "core/device/net_enables.h"
#include "core/device/zentra/zentra_disk_formatter.h"
#include "core/device/zentra/zentra_software_updater.h"
#include "core/device/zentra/zentra_variant_selector.h"
#include "core/model_registry.h"
#include "gui/device/settings_pages.h"
#include "gui/pages/device_settings.h"
#include "qorzen/base/disk_details.h"
#include "qorzen/models/model_factory.h"
#include "qorzen/models/model_table.h"
#include "sim/fake_device.h"
#include "sim/scripted_disk.h"
#include "sim/settings_blocks.h"
#include "sim/test_device.h"
#include "tests/gui/layout_trees.h"
#include "tests/gui/qt_app.h"
#include "tests/gui/unchanged_checks.h"
#include "tests/support/waiting.h"

#include <QWidget>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zentra {

// A variant selector that reports one hardware variant.
class fixed_variant : public qor::core::software_variant_selector {
public:
    explicit fixed_variant(unsigned variant) : variant(variant) {}
    std::map<std::string, unsigned> const& get_variants() override { return variants; }
    void set_variant(unsigned v) override { variant = v; }
    unsigned current_variant() override { return variant; }

    unsigned variant;
    std::map<std::string, unsigned> variants;
};

struct model {
    unsigned type;
    char const* served; // the simulated device's model
    char const* name;
};

// Every interface-device model of the program, from its rows, but the
// VEL-wBMS (whose pages have fixtures of their own under tests/gui/wbms):
// the simulated device serves the library's first model of the row's type.
inline std::vector<model> const& models() {
    static std::vector<model> const list = [] {
        std::vector<model> out;
        for (auto const& row : qor::core::model_rows) {
            if (row.library_type == qorzen::DeviceType::Unknown ||
                row.type == qor::core::device_types::velwbms)
                continue;
            auto const& library = qorzen::ModelInfo::All();
            auto const served = std::find_if(library.begin(), library.end(), [&](auto const& m) {
                return m.type == row.library_type;
            });
            if (served == library.end())
                throw std::logic_error("no library model of type " +
                                       std::to_string(row.library_type));
            out.push_back({static_cast<unsigned>(row.type), served->className,
                           qorzen::DeviceType::GetGenericProductName(row.library_type)});
        }
        return out;
    }();
    return list;
}

inline model const& model_of(unsigned type) {
    for (auto const& m : models())
        if (m.type == type)
            return m;
    throw std::invalid_argument("no Zentra model of type " + std::to_string(type));
}

// What a simulated device reports that its model pages read: the component
// record of the FlexRay controller "XPM-02-F", its disks, and the
// VEL-Brontal 2's variant record.
struct reported {
    // The controller record's component info; none: the device sends no
    // record, so the chip is not reported.
    std::optional<std::uint8_t> flexray_info;
    // One disk present in the layout; false: a device without disks.
    bool disk = true;
    // The variant record's value (2: no variant known); none: no record.
    std::optional<std::uint8_t> variant;
};

struct options {
    bool disk = true;
    bool updater = false;
    std::vector<qor::core::chip_info> chips;
    // The hardware variant a variant selector reports; none: no selector.
    std::optional<unsigned> variant;
    // When set, the updater, disk formatter and variant selector are the
    // library's, over a simulated device reporting this (the fields above
    // are unused).
    std::optional<zentra::reported> reported;
};

// The device and the parts a test reaches into.
struct device {
    // The simulated device and its library model, when the device reports
    // through them; they outlive the components over them.
    std::shared_ptr<qorzen::sim::SimulatedDevice> sim;
    std::shared_ptr<qorzen::sim::TestDevice> library;
    std::unique_ptr<qor::core::device> owned;
    fake::parts parts;
    qor::testing::scripted_disk* disk = nullptr;

    qor::core::value& tree() { return parts.store->tree; }
    qor::core::device* get() const { return owned.get(); }
};

// The library model of the type over a simulated device that reports `r`,
// opened over the loopback driver, with the components the core device of
// that model reads it by.
inline void report_through_library(device& d, unsigned type, reported const& r) {
    using qorzen::ChipID;
    auto const* rule = qorzen::ModelFactory::FindRuleFor(model_of(type).served);
    ASSERT_NE(rule, nullptr) << model_of(type).served;
    auto const record = [](std::uint32_t id, std::uint8_t info) {
        qorzen::sim::reply::Component c;
        c.valid = true;
        c.identifier = id;
        c.dotVersion = 0x00010203;
        c.byte2 = info;
        return c;
    };
    d.sim = std::make_shared<qorzen::sim::SimulatedDevice>();
    d.sim->configure([&](qorzen::sim::DeviceState& s) {
        if (r.flexray_info)
            s.components.push_back(record(
                static_cast<std::uint32_t>(ChipID::ONYX3FlexRay_XPM02_FCHIP), *r.flexray_info));
        // The VEL-Brontal 2 variant record.
        if (r.variant)
            s.components.push_back(record(131, *r.variant));
        if (r.disk) {
            qorzen::DiskDetails layout;
            layout.disks = {{true, true, true, 0x10000, 512}};
            s.diskDetails = qorzen::DiskDetails::Encode(layout);
        }
    });
    if (r.disk)
        d.sim->serveDisks();
    d.library = std::make_shared<qorzen::sim::TestDevice>(rule->type, d.sim);
    d.library->answers.chips = {qorzen::ChipInfo{ChipID::ONYX3FlexRay_XPM02_FCHIP, true, "XPM-02-F",
                                                 "xpm_02_fr_fchip_kxf", 1}};
    d.library->answers.componentVersions = true;
    d.library->answers.disks = r.disk ? 1 : 0;
    {
        // The device answers every request of the open: the open waits for
        // its answers however long a loaded machine takes, and ends with
        // every record the device reports.
        qorzen::sim::OpenReplyWait const answered{qorzen::sim::AnsweredReply};
        ASSERT_TRUE(d.library->open());
    }
    if (r.flexray_info || r.variant) {
        ASSERT_FALSE(d.library->getComponentVersions().empty());
    }
    d.owned->add_component(new qor::core::zentra_software_updater(d.library));
    if (r.disk)
        d.owned->add_component(new qor::core::zentra_disk_formatter(d.library));
    if (type == 5)
        d.owned->add_component(new qor::core::zentra_variant_selector(d.library));
}

// Not a second maker: fake::make builds the device; this adds what the
// model's pages read, scripted or over a simulated device.
inline device make(unsigned type, qor::core::value tree, options const& o = {}) {
    device d;
    fake::recipe r;
    r.code = type;
    r.name = model_of(type).name;
    r.with_updater = o.updater && !o.reported;
    d.owned = fake::make(r, &d.parts);
    d.parts.store->tree = std::move(tree);
    if (o.reported) {
        report_through_library(d, type, *o.reported);
        return d;
    }
    if (d.parts.update)
        d.parts.update->chips = o.chips;
    if (o.disk) {
        d.disk = new qor::testing::scripted_disk(qor::core::disk_details{});
        d.owned->add_component(d.disk);
    }
    if (o.variant)
        d.owned->add_component(new fixed_variant(*o.variant));
    return d;
}

// The whole tree of the model's simulated block.
inline qor::core::value full_tree(unsigned type) {
    return layout::decoded(model_of(type).served, type);
}

// The block simd serves for the model, with each LIN and K-Line divisor
// following its baud rate as the pages keep it, so that showing a page
// changes nothing.
inline std::vector<std::uint8_t> served_block(char const* served, unsigned type) {
    auto block = qorzen::sim::SettingsBlock(served);
    auto s = qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
    qor::core::value tree = s->get(block.data(), static_cast<unsigned>(block.size()));
    for (auto& [key, node] : tree.get_object())
        if (key.starts_with("lin_") || key.starts_with("kline_")) {
            node.get("spbrg") = 10000000ul / std::stoul(node.get("baud_rate").get_string()) - 1;
            node.get("brgh") = 0ul;
        }
    s->set(tree, block.data(), static_cast<unsigned>(block.size()));
    return block;
}

// Blocks of a model's layout of any length, decoded by its own serializer,
// and its model page built page by page over them.
class blocks {
public:
    explicit blocks(unsigned type)
        : type(type), serializer(qor::core::isettings_serializer::create(
                          qor::core::device_type{type}, nullptr)) {}

    std::size_t size() const { return serializer->get_size(); }
    qor::core::value decode(std::vector<std::uint8_t> block) const {
        return serializer->get(block.data(), static_cast<unsigned>(block.size()));
    }
    // The served tree as a block as long as the layout, so that enumerations
    // hold names.
    std::vector<std::uint8_t> full() const {
        std::vector<std::uint8_t> b(size(), 0);
        serializer->set(full_tree(type), b.data(), static_cast<unsigned>(b.size()));
        return b;
    }
    // The full block cut to each length that ends right after a member's
    // first byte, with 0 and the whole length.
    std::vector<qor::core::value> member_cuts() const {
        auto const whole = full();
        std::set<std::size_t> cuts{0, whole.size()};
        std::size_t keys = 0;
        for (std::size_t len = 1; len <= whole.size(); ++len) {
            std::size_t const now = prefix(whole, len).get_object().size();
            if (now > keys)
                cuts.insert(len);
            keys = now;
        }
        std::vector<qor::core::value> trees;
        for (std::size_t cut : cuts)
            trees.push_back(prefix(whole, cut));
        return trees;
    }
    // Random bytes over the whole layout, whatever its members allow.
    std::vector<std::uint8_t> raw(std::mt19937_64& rng) const {
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<std::uint8_t> block(size());
        for (auto& b : block)
            b = static_cast<std::uint8_t>(byte(rng));
        return block;
    }
    // Every member of the layout at one end of its bytes.
    std::vector<std::uint8_t> extreme(qor::testing::extreme e) const {
        auto const* members = serializer->layout();
        if (members == nullptr)
            throw std::logic_error("no table for layout " + std::to_string(type));
        return qor::testing::make_extreme_block(*members, e);
    }
    // A block of random bytes, of a random length up to a little past the
    // layout's.
    std::vector<std::uint8_t> random(std::mt19937_64& rng) const {
        std::uniform_int_distribution<std::size_t> length(0, size() + 8);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<std::uint8_t> block(length(rng));
        for (auto& b : block)
            b = static_cast<std::uint8_t>(byte(rng));
        return block;
    }
    // A block as long as the layout whose every member holds what its kind
    // allows: a bool 0 or 1, an enumeration one of its named codes, a bit
    // field a number of its width, any other number any bytes.
    std::vector<std::uint8_t> valid(std::mt19937_64& rng) const {
        auto const* members = serializer->layout();
        if (members == nullptr)
            throw std::logic_error("no table for layout " + std::to_string(type));
        return qor::testing::make_random_block(*members, rng).bytes;
    }

    unsigned const type;

private:
    qor::core::value prefix(std::vector<std::uint8_t> const& whole, std::size_t len) const {
        return decode({whole.begin(), whole.begin() + static_cast<long>(len)});
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

// Builds the model page of a device of the type over the tree, then every
// page of it, and refreshes them all as a settings read does.
inline void build_every_page(unsigned type, qor::core::value tree, options o = {}) {
    o.updater = true;
    auto d = make(type, std::move(tree), o);
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    QWidget stack;
    for (auto const& child : root->get_children()) {
        if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
            continue;
        SCOPED_TRACE(child->get_name());
        ASSERT_NE(child->init(&stack), nullptr);
        child->update();
        child->update_callbacks();
    }
    root->update();
}

using names = std::vector<std::string>;

// "<family>NN" for NN from first to last.
inline names seq(std::string const& family, int first, int last) {
    names out;
    for (int i = first; i <= last; ++i)
        out.push_back(family + (i < 10 ? "0" : "") + std::to_string(i));
    return out;
}

inline names operator+(names a, names const& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline names named(std::vector<qor::core::cm_net> const& nets) {
    names out;
    for (qor::core::cm_net net : nets)
        out.push_back(qor::core::network_to_string(net));
    return out;
}

inline std::string const kline = "ISO9141/KeyWord 2000/K-Line ";

// A network, the enable word that holds it and the word's value with only
// its bit set.
struct enable_probe {
    char const* network;
    char const* key;
    std::uint64_t word;
};

// The tree's enable words: "net_enables" and "net_enables_<n>".
inline std::vector<std::string> enable_words(qor::core::value const& tree) {
    std::vector<std::string> keys;
    for (auto const& [key, node] : tree.get_object())
        if (key == "net_enables" || key.starts_with("net_enables_"))
            keys.push_back(key);
    return keys;
}

inline void clear_enable_words(qor::core::value& tree) {
    for (auto const& key : enable_words(tree))
        tree.get(key) = 0ul;
}

// Sets each probe's network alone in `enables`: its word holds its bit, and
// every other word stays clear.
inline void expect_enable_words(qor::core::value& tree, qor::core::net_enables& enables,
                                std::vector<enable_probe> const& probes) {
    for (auto const& probe : probes) {
        SCOPED_TRACE(probe.network);
        clear_enable_words(tree);
        enables.set(qor::core::network_from_string(probe.network), true);
        for (auto const& key : enable_words(tree))
            EXPECT_EQ(tree.get(key).conv<unsigned long>(), key == probe.key ? probe.word : 0u)
                << key;
    }
}

inline std::vector<std::string> child_names(qor::pd::generic_setting const& root) {
    std::vector<std::string> names;
    for (auto const& child : root.get_children())
        names.push_back(child->get_name());
    return names;
}

// The device's model page from the table of page classes, after init_ui.
inline std::unique_ptr<qor::pd::device_settings> build(device const& d) {
    auto const type = static_cast<unsigned>(d.get()->get_type());
    auto root = qor::pd::settings_page_for(qor::core::device_type{type})(d.get());
    root->init_ui(nullptr);
    return root;
}

template <class T> std::vector<T*> children_of(qor::pd::generic_setting const& root) {
    std::vector<T*> found;
    for (auto const& child : root.get_children())
        if (auto* t = dynamic_cast<T*>(child.get()))
            found.push_back(t);
    return found;
}

template <class T> T* child_of(qor::pd::generic_setting const& root) {
    auto const found = children_of<T>(root);
    return found.size() == 1 ? found.front() : nullptr;
}

} // namespace zentra

namespace zentra {

// A model page tree with every page built and shown, as a user who opens
// them all sees it, over the device.
struct shown_tree {
    explicit shown_tree(device& over) : d(over) {
        root = build(d);
        unchanged::show_every_page(*root, stack);
    }
    // "<page>/<setting>...: writable|locked" for every setting with an editor.
    std::vector<std::string> writability() const { return unchanged::writability(*root); }

    device& d;
    QWidget stack;
    std::unique_ptr<qor::pd::device_settings> root;
};

} // namespace zentra
