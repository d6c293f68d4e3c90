// The time sync, logger and sleep mode pages over a simulated ONYX 2 behind
// the stand-in daemon: edits written through the device view reach the
// device's block as exactly their bytes, and an index the page does not
// offer stays.
#include "core/isettings_serializer.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/logger_settings.h"
#include "gui/pages/sleep_mode_settings.h"
#include "gui/pages/time_sync_settings.h"
#include "gui/settings/leaf_settings.h"
#include "tests/gui/simulated_window.h"
#include "tests/gui/user_edits.h"

#include <QCheckBox>

namespace {

using qor::core::value;
using served::wait_until;

constexpr char const* A = "O21213";

// The window builds the root itself through make_root, so the test has no direct handle on it. The
// constructor's last step stores this in last, and a later construction overwrites it. The pointer
// owns nothing.
class onyx2_features : public qor::pd::device_settings {
public:
    explicit onyx2_features(qor::core::device* d) : device_settings(d) {
        std::vector<qor::core::cm_net> offered;
        // The position in this list is not what the block stores: DW CAN 08 is offered eighth, yet
        // choosing it below must store 1.
        for (int n = 1; n <= 8; ++n)
            offered.push_back(qor::core::get_dwcan(n));
        time_sync = emplace<qor::pd::time_sync_settings>(offered, getv("time_sync"));
        qor::core::value* flags = getv("flags");
        // The second of the three values is null. The other two are members of the one flags
        // value, so a tick must change its own bit and keep its neighbours.
        logger = emplace<qor::pd::logger_settings>(
            qor::pd::logger_params{member_of(flags, "disable_usb_check_on_boot"), nullptr,
                                   member_of(flags, "enable_default_logger")});
        sleep =
            emplace<qor::pd::sleep_mode_settings>(getv("pwr_man_enable"), getv("pwr_man_timeout"));
        last = this;
    }

    qor::pd::time_sync_settings* time_sync;
    qor::pd::logger_settings* logger;
    qor::pd::sleep_mode_settings* sleep;
    static inline onyx2_features* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_features>(d);
}

class served_feature_pages : public served::simulated_window {
protected:
    served_feature_pages()
        : serializer(qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr)) {}

    // Starting from a zeroed block makes bytes that set() leaves alone compare equal between two
    // encodings. A failed set() is reported, but the block is still returned.
    std::vector<std::uint8_t> encode(value const& tree) {
        std::vector<std::uint8_t> block(serializer->get_size(), 0);
        EXPECT_TRUE(serializer->set(tree, block.data(), static_cast<unsigned>(block.size())));
        return block;
    }

    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

TEST_F(served_feature_pages, edits_reach_exactly_their_bytes) {
    // Registered before the device is connected, so that the root built for it is onyx2_features
    // and last gets filled.
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    // Decoding an all-zero block yields a tree with its fields in place, so the test sets just
    // those it cares about.
    value tree = blocks.decode(std::vector<std::uint8_t>(serializer->get_size(), 0));
    // 9 is AE 02, which the ONYX 2 does not offer.
    tree.get("time_sync").get("slave_network") = 9ul;
    tree.get("pwr_man_timeout") = 100ul;
    auto const initial = encode(tree);

    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    auto* root = onyx2_features::last;
    ASSERT_NE(root, nullptr);

    view->set_current_view("Time Sync QOR Hardware");
    tick(root->time_sync->master_enable);
    choose(root->time_sync->master_network, "DW CAN 08");
    view->set_current_view("Logger Settings");
    tick(root->logger->get("Always Log Enabled Networks"));
    view->set_current_view("Sleep Mode");
    // The mode comes before the timeout: the assertion checks that the timeout is writable under
    // this mode, and the spin box then steps from 100 to 105.
    choose(root->sleep->mode, "Power Management");
    ASSERT_TRUE(root->sleep->timeout->is_writable());
    root->sleep->timeout->spin->stepBy(5);
    // Shown again: the slave's index is still none the page offers.
    view->set_current_view("Time Sync QOR Hardware");

    view->write_settings();
    // The write runs on after write_settings() returns, so the simulated block may be read only
    // once the operation has ended.
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

    value expected = tree;
    expected.get("time_sync").get("master_enable") = true;
    expected.get("time_sync").get("master_network") = 1ul;
    expected.get("flags").get("enable_default_logger") = true;
    expected.get("pwr_man_enable") = "Power Management";
    expected.get("pwr_man_timeout") = 105ul;
    auto const wanted = encode(expected);

    auto const written = sims[A]->state().settingsBlock;
    ASSERT_EQ(written.size(), initial.size());
    // One list holds the offsets the device changed, the other those the expected tree changes.
    // Comparing offsets shows where a stray write landed; comparing the blocks afterwards checks
    // the values too.
    std::vector<std::size_t> changed, expected_changed;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != initial[i])
            changed.push_back(i);
        if (wanted[i] != initial[i])
            expected_changed.push_back(i);
    }
    // The master's switch and network, the logger bit, the mode's low byte
    // and the timeout's low byte.
    EXPECT_EQ(expected_changed.size(), 5u);
    EXPECT_EQ(changed, expected_changed);
    EXPECT_EQ(written, wanted);
    EXPECT_EQ(blocks.decode(written).get("time_sync").get("slave_network"), value(9ul));
}

} // namespace
