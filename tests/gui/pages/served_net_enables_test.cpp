// Network Enables over a simulated ONYX 2 behind the stand-in daemon: a box
// ticked and written reaches the device's block as exactly its bit.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/pages/device_settings.h"
#include "gui/pages/net_enables_settings.h"
#include "tests/gui/simulated_window.h"

#include <QCheckBox>
#include <bit>

namespace {

using qor::core::cm_net;
using served::wait_until;

constexpr char const* A = "O21111";

// The ONYX 2's eight DW CAN networks over its three 16-bit enable words.
class onyx2_enables : public qor::pd::device_settings {
public:
    explicit onyx2_enables(qor::core::device* d) : device_settings(d) {
        for (char const* key : {"net_enables_1", "net_enables_2", "net_enables_3"})
            enables.add(getv(key), qor::core::net_enable_size::bits_16);
        // Lists DW CAN 01 to 08, the networks that get_networks() reports and for which the page
        // is to have boxes.
        qor::core::fill_dwcan(networks, 1, 8);
        last = this;
    }
    std::vector<cm_net> const& get_networks() const override { return networks; }
    qor::core::net_enables* get_net_enables() override { return &enables; }

    std::vector<cm_net> networks;
    qor::core::net_enables enables;
    static inline onyx2_enables* last = nullptr;
};

std::unique_ptr<qor::pd::device_settings> make_root(qor::core::device* d) {
    return std::make_unique<onyx2_enables>(d);
}

// Needs no serializer of its own: the test builds its block and reads fields back by name through
// blocks.
class served_net_enables : public served::simulated_window {};

TEST_F(served_net_enables, ticked_box_written_as_its_bit) {
    qor::pd::set_settings_page(qor::core::device_type{0}, &make_root);
    // DW CAN 01 starts enabled and DW CAN 02 disabled. The second word has its lowest and highest
    // bits set, so a write that cleared or shifted a neighbouring word would be noticed.
    auto const initial = blocks.make({{"net_enables_1", 0b1}, {"net_enables_2", 0x8001}});
    serve({A}, initial);
    window->refresh_devices();
    connect_to(A);
    auto* view = qor::pd::view_of(device(A));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(onyx2_enables::last, nullptr);
    // The view is opened first; the page and its boxes are then fetched from the root.
    view->set_current_view("Network Enables");
    auto* page = onyx2_enables::last->get_net_enables_page();
    ASSERT_NE(page, nullptr);
    auto* dwcan_1 = page->box_of(qor::core::get_dwcan(1));
    auto* dwcan_2 = page->box_of(qor::core::get_dwcan(2));
    ASSERT_TRUE(dwcan_1 && dwcan_2);
    EXPECT_TRUE(dwcan_1->isChecked());
    EXPECT_FALSE(dwcan_2->isChecked());

    // A click toggles the box as a user would, from unticked to ticked.
    dwcan_2->click();
    view->write_settings();
    ASSERT_TRUE(wait_until([view] { return !view->operation_running(); }));

    auto const written = sims[A]->state().settingsBlock;
    ASSERT_EQ(written.size(), initial.size());
    int changed_bits = 0;
    // XOR leaves a one for each bit that differs, and popcount counts them over the whole block.
    // The cast is needed because XOR of two bytes gives an int, while std::popcount accepts
    // unsigned types alone. Here 0b000001 becoming 0b100001 adds one.
    for (std::size_t i = 0; i < written.size(); ++i)
        changed_bits += std::popcount(static_cast<unsigned>(written[i] ^ initial[i]));
    EXPECT_EQ(changed_bits, 1);
    // DW CAN 02 is network 5.
    EXPECT_EQ(blocks.field(written, "net_enables_1"), 0b100001u);
    // The second word must come back as it was served.
    EXPECT_EQ(blocks.field(written, "net_enables_2"), 0x8001u);
}

} // namespace
