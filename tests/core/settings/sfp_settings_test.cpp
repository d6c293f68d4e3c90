/*
 * Checks the byte layouts of two SFP profiles and the factory that picks a serializer from a
 * device type code. The profile tests compare literal blocks with hand-built trees and look at the
 * messages gathered by a recorder. Both profiles begin with the same six phy bytes, so phy_tree
 * serves them both. The factory tests compare block sizes and dynamic types, and show that a
 * layout can be hidden for the lifetime of a scoped object.
 */
#include "core/model_registry.h"
#include "core/settings/sfp_settings.h"
#include "core/withheld_layout.h"
#include "tests/core/settings/recorder.h"

#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <typeinfo>
#include <vector>

namespace {

using namespace qor::core;
using qor::testing::recorder;
using qor::testing::traced;
using bytes = std::vector<unsigned char>;
using obj_t = value::object_t;
using arr_t = value::array_t;

// The arguments follow the byte order of phy, so a block can be compared from left to right: 2, 1,
// 1, 1, 0, 4 is 1Gbps, Master, Legacy, true, false, 5GBASE-R.
value phy_tree(char const* speed, char const* mode, char const* op, bool an, bool en,
               char const* serdes) {
    return value(obj_t{{"link_speed", value(speed)},
                       {"link_mode", value(mode)},
                       {"op_mode", value(op)},
                       {"auto_neg", value(an)},
                       {"phy_enable", value(en)},
                       {"serdes_link_speed", value(serdes)}});
}

TEST(SfpSettings, T1ProfileOfZeroBytes) {
    recorder r;
    auto ser = sfp_t1_profile_settings::make_serializer(&r.events);
    ASSERT_TRUE(ser);
    EXPECT_EQ(ser->get_size(), 6u);
    bytes block(6, 0);
    // Zero is a named code for link_speed, op_mode and serdes_link_speed but not for link_mode,
    // which reads as N/A and causes the single message expected below.
    EXPECT_EQ(
        ser->get(block.data(), 6),
        value(obj_t{{"phy", phy_tree("Auto Negotiate", "N/A", "IEEE", false, false, "Auto")}}));
    EXPECT_EQ(r.take(), (std::vector<std::string>{
                            traced({"Reading phy", "Reading link_mode"}, "Invalid option: 0")}));
    r.expect_clean();
}

TEST(SfpSettings, T1sProfileRoundTrip) {
    recorder r;
    auto ser = sfp_t1s_profile_settings::make_serializer(&r.events);
    EXPECT_EQ(ser->get_size(), 22u);
    // phy fills offsets 0 to 5 and t1s 6 to 21. In t1s, nine one-byte settings come first, then
    // the seven entries of multi_ids, so the closing 1, 0, 0, 1, 0, 0, 1 must agree with ids.
    bytes block{2, 1,  1,  1, 0,  4,                                // phy
                8, 20, 16, 3, 32, 1, 1, 0, 1, 1, 0, 0, 1, 0, 0, 1}; // t1s
    value const tree = ser->get(block.data(), 22);
    value::array_t const ids{value(true),  value(false), value(false), value(true),
                             value(false), value(false), value(true)};
    // plca_enabled is read as a number, whereas the three flags after it are read as bools.
    value const expected(
        obj_t{{"phy", phy_tree("1Gbps", "Master", "Legacy", true, false, "5GBASE-R")},
              {"t1s", value(obj_t{{"max_burst_count", value(8ul)},
                                  {"burst_timer", value(20ul)},
                                  {"max_node_count", value(16ul)},
                                  {"local_id", value(3ul)},
                                  {"transmit_opportunity_timer", value(32ul)},
                                  {"plca_enabled", value(1ul)},
                                  {"collision_detection_enabled", value(true)},
                                  {"csma_fallback_enabled", value(false)},
                                  {"multi_id_enabled", value(true)},
                                  {"multi_ids", value(ids)}})}});
    EXPECT_EQ(tree, expected);
    bytes out(22, 0);
    // The output starts as zeros, so a non-zero byte of block that set skipped would show in the
    // comparison.
    EXPECT_TRUE(ser->set(tree, out.data(), 22));
    EXPECT_EQ(out, block);
    EXPECT_TRUE(r.texts.empty());
    r.expect_clean();
}

TEST(SfpSettings, SerdesSpeedsAndPlcaWrites) {
    struct serdes_case {
        char const* name;
        unsigned char code;
    };
    for (auto const& c :
         std::vector<serdes_case>{{"5GBASE-R", 4}, {"10GBASE-R", 5}, {"2.5GBASE-X", 2}}) {
        recorder r;
        auto ser = sfp_t1_profile_settings::make_serializer(&r.events);
        // The filler 1 is none of the three codes tested, so the last byte matches only if set
        // changed it.
        bytes block(6, 1);
        value const tree(obj_t{{"phy", value(obj_t{{"serdes_link_speed", value(c.name)}})}});
        EXPECT_TRUE(ser->set(tree, block.data(), 6));
        EXPECT_EQ(block[5], c.code) << c.name;
        EXPECT_EQ(ser->get(block.data(), 6).get("phy").get("serdes_link_speed"), value(c.name));
    }

    recorder r;
    auto ser = sfp_t1s_profile_settings::make_serializer(&r.events);
    bytes block(22, 0);
    auto plca = [](value v) {
        return value(obj_t{{"t1s", value(obj_t{{"plca_enabled", v}})}});
    };
    // This numeric setting accepts a bool and stores it as 1 at offset 11: six phy bytes plus the
    // five t1s settings before it. It reads back as a number. Text is refused, even text that
    // spells a number.
    EXPECT_TRUE(ser->set(plca(value(true)), block.data(), 22));
    EXPECT_EQ(block[11], 1);
    EXPECT_EQ(ser->get(block.data(), 22).get("t1s").get("plca_enabled"), value(1ul));
    EXPECT_FALSE(ser->set(plca(value("1")), block.data(), 22));
    EXPECT_EQ(r.take().back(),
              traced({"Writing t1s", "Writing plca_enabled"}, "Expected unsigned integer"));
    r.expect_clean();
}

TEST(SfpSettings, ShortAndMisshapedT1sBlocks) {
    recorder r;
    auto ser = sfp_t1s_profile_settings::make_serializer(&r.events);
    // t1s would start at offset 6, which equals the length, so the tree holds phy alone and no
    // empty t1s entry.
    bytes block{5, 3, 0, 0, 1, 7};
    value const tree = ser->get(block.data(), 6);
    EXPECT_EQ(tree, value(obj_t{
                        {"phy", phy_tree("10Gbps", "Auto", "IEEE", false, true, "10G-USXGMII")}}));

    bytes full(22, 0);
    // A number where t1s needs an object is an error of shape, so set throws; the array of the
    // wrong length below only returns false with a message.
    value const bad(obj_t{{"phy", phy_tree("10Gbps", "Auto", "IEEE", false, true, "Auto")},
                          {"t1s", value(3ul)}});
    EXPECT_THROW(ser->set(bad, full.data(), 22), std::runtime_error);
    r.expect_clean();

    value const short_ids(
        obj_t{{"t1s", value(obj_t{{"multi_ids", value(arr_t(6, value(true)))}})}});
    EXPECT_FALSE(ser->set(short_ids, full.data(), 22));
    EXPECT_EQ(r.take().back(),
              traced({"Writing t1s", "Writing multi_ids"}, "Expected array of 7 elements"));
}

// A new layout must be entered here with its size. The maps are compared whole, so the test fails
// for a code that answers without being listed as well as for a listed one that does not answer.
TEST(SerializerFactory, AnswersOnlyTheCodesWhoseLayoutExists) {
    // Device type code -> size of the block its layout reads.
    std::map<device_type, unsigned> const sizes = {
        {device_types::onyx2, 936},
        {device_types::onyx3, 1722},
        {device_types::teal2, 918},
        {device_types::vela2b, 416},
        {device_types::velbrontal, 1026},
        {device_types::velbrontal2, 2400},
        {device_types::vellark2, 742},
        {device_types::vellark3, 918},
        {device_types::velpell2, 170},
        {device_types::velpell3, 68},
        {device_types::velpellt1s, 160},
        {device_types::veltessel, 776},
        {device_types::veltessel2, 1210},
        {device_types::velkite2, 422},
        {device_types::tollbus4_1, 148},
        {device_types::tollbus4_2, 148},
        {device_types::tollbus4_4, 342},
        {device_types::tollbus4_2el, 342},
        {device_types::tollbus4_industrial, 228},
        {device_types::span, 632},
        {device_types::onyx3_flexray, 1372},
        {device_types::onyx3_t1s_lin, 1594},
        {device_types::velmarl, 400},
        {device_types::velmarlxl, 400},
        {device_types::velholm, 348},
        {device_types::glimbus, 64},
        {device_types::velwbms, 156},
        {device_types::sfp_tarn_a2, 22},
        {device_types::sfp_brisk, 22},
        {device_types::sfp_crag, 22},
        {device_types::sfp_dune, 22},
        {device_types::sfp_esker, 22},
    };
    event_manager events;
    std::map<device_type, unsigned> answered;
    // A code without a layout gives a null pointer and is left out of the map. The upper bound
    // must cover the highest listed code, or that entry could not be found.
    for (unsigned code = 0; code <= 40; ++code) {
        if (auto ser = isettings_serializer::create(device_type{code}, &events))
            answered[device_type{code}] = ser->get_size();
    }
    EXPECT_EQ(answered, sizes);
    EXPECT_FALSE(isettings_serializer::create(device_type{0xFFFFFFFF}, &events));

    // first and last own the objects that a and b refer to, so they must stay alive until the type
    // checks are done.
    auto first = isettings_serializer::create(device_types::sfp_tarn_a2, &events);
    auto last = isettings_serializer::create(device_types::sfp_esker, &events);
    isettings_serializer const& a = *first;
    isettings_serializer const& b = *last;
    // typeid on these references gives the dynamic type, so the two codes are shown to share one
    // serializer class and not merely the size of 22.
    EXPECT_EQ(typeid(a), typeid(settings_serializer<sfp_t1s_profile_settings>));
    EXPECT_EQ(typeid(b), typeid(a));
}

// The guard is not passed to create, yet it changes the answer, so the two share state outside
// this test. The end of the inner guard must release its own code and leave the outer one hidden.
TEST(SerializerFactory, AWithheldLayoutIsAnsweredAgainOnceReleased) {
    {
        withheld_layout const hidden(device_types::glimbus);
        EXPECT_FALSE(isettings_serializer::create(device_types::glimbus, nullptr));
        EXPECT_TRUE(isettings_serializer::create(device_types::velwbms, nullptr));
        {
            withheld_layout const inner(device_types::velwbms);
            EXPECT_FALSE(isettings_serializer::create(device_types::velwbms, nullptr));
        }
        EXPECT_FALSE(isettings_serializer::create(device_types::glimbus, nullptr));
        EXPECT_TRUE(isettings_serializer::create(device_types::velwbms, nullptr));
    }
    // Both guards are gone here. A code that stayed hidden would also affect later tests in the
    // same process.
    EXPECT_TRUE(isettings_serializer::create(device_types::glimbus, nullptr));
}

} // namespace
