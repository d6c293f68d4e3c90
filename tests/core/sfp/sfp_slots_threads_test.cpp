// Two threads using the two slots of one carrier while its LED thread runs:
// every module transaction reaches the module of its own slot.
#include "core/sfp/sfp_handle.h"
#include "tests/core/sfp/carrier_fixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

using qor::core::sfp_slot;

using SlotThreads = CarrierFixture;

// Both handles share one bus, so a switch to the other slot in the middle of a transaction would
// send bytes to the wrong module. Tagged chunks and distinct serials make such a mix-up visible in
// both directions.
TEST_F(SlotThreads, EachThreadsTrafficReachesItsOwnSlotsModule) {
    sim->setModule(1, OurModule("SFP-CRAG-A1", "SLOT-ONE"));
    sim->setModule(2, OurModule("SFP-DUNE-C1", "SLOT-TWO"));
    ASSERT_TRUE(refresh());
    std::shared_ptr<qor::core::i2c_comm> bus = carrier();
    ASSERT_NE(bus, nullptr);
    sfp_handle one(bus, nullptr, sfp_slot::slot1);
    sfp_handle two(bus, nullptr, sfp_slot::slot2);
    ASSERT_TRUE(one.ok());
    ASSERT_TRUE(two.ok());

    // Counted atomically by both threads and checked once after they have joined.
    std::atomic<int> failures{0};
    auto use = [&](sfp_handle& module, uint8_t tag, const char* serial) {
        // A firmware chunk whose every byte names the slot it is meant for.
        const std::vector<uint8_t> chunk(128, tag);
        for (int i = 0; i < 20; ++i) {
            if (!module.write(qor::core::SFP_ADDR_BL, uint8_t{qor::core::SFP_CMD_BL_SEND_FW},
                              chunk.data(), uint32_t(chunk.size())))
                ++failures;
            // Zeroed in each round, so an earlier serial cannot pass for a fresh read.
            qor::core::sfp_msa_table table{};
            if (!module.read(qor::core::SFP_ADDR_MSA, int{0}, table) ||
                qor::core::sfp_msa_text(table.vendor_serial) != serial)
                ++failures;
            // Starts as true, so a call that succeeds without storing anything counts as a
            // failure.
            bool in = true;
            if (!module.in_bootloader(in) || in)
                ++failures;
        }
    };
    std::thread first([&] { use(one, 1, "SLOT-ONE"); });
    std::thread second([&] { use(two, 2, "SLOT-TWO"); });
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);

    size_t chunks = 0;
    for (const auto& t : sim->transactions()) {
        if (t.address != qor::core::SFP_ADDR_BL || t.read)
            continue;
        ++chunks;
        // One command byte and 128 tagged bytes; the tag therefore starts at index 1.
        ASSERT_EQ(t.bytes.size(), 129u);
        EXPECT_EQ(t.bytes[1], t.slot)
            << "a chunk for slot " << int(t.bytes[1]) << " reached slot " << int(t.slot);
    }
    // Two threads with 20 rounds each.
    EXPECT_EQ(chunks, 40u);
}

} // namespace
