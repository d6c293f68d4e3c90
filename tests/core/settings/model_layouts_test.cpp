/*
 * Checks that each model row leads to a settings layout and that codes without a model lead to
 * none. A layout is registered under one owning model, and the other rows reach it through
 * layout_of. Two tests use the layouts registered in the program, while the last fills class
 * tables by hand to provoke the fault texts that a complete registry does not give.
 */
#include "core/event_manager.h"
#include "core/isettings_serializer.h"
#include "core/model_registry.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace qor::core;

// Every row finds a layout through the layouts this program registered, and
// each layout sits under the one model that owns it.
TEST(ModelLayouts, EveryRowFindsItsLayout) {
    EXPECT_EQ(settings_layout_faults(), "");
    event_manager events;
    for (auto const& row : model_rows) {
        SCOPED_TRACE(static_cast<unsigned>(row.type));
        auto const own = isettings_serializer::create(row.type, &events);
        // A model that shares a layout must get the same size and members as the model its row
        // names in layout_of. For an owner both calls use the same code.
        auto const owner = isettings_serializer::create(row.layout_of, &events);
        ASSERT_TRUE(own);
        EXPECT_EQ(own->get_size(), owner->get_size());
        EXPECT_EQ(own->layout(), owner->layout());
    }
    // Code 8 is a gap inside the range of model codes, and model_code_end() is the first code past
    // them, so both kinds of unknown code are tried.
    auto const past = static_cast<std::uint32_t>(model_code_end());
    for (std::uint32_t const code : {8u, past, 255u})
        EXPECT_FALSE(isettings_serializer::create(device_type{code}, &events)) << code;
}

TEST(ModelLayouts, SfpProfilesFindTheirLayouts) {
    EXPECT_EQ(make_sfp_profile_serializer(0, nullptr)->get_size(), 6u);
    EXPECT_EQ(make_sfp_profile_serializer(1, nullptr)->get_size(), 22u);
    EXPECT_FALSE(make_sfp_profile_serializer(2, nullptr));
}

// Stands in as a table entry. Only its address is compared; it is not called.
int one() {
    return 1;
}

// The faults a table of classes reports, on a table of its own.
TEST(ModelLayouts, AClassTableNamesWhatItIsShortOf) {
    using maker = int (*)();
    auto const shared = &model_row::layout_of;
    // Adds an entry just for rows that own their layout. Each call builds a new table, so the
    // extra entry of one case cannot leak into the next.
    auto whole = [] {
        model_classes<maker> classes;
        for (auto const& row : model_rows) {
            if (row.layout_of == row.type)
                classes.add(row.type, &one);
        }
        return classes;
    };
    EXPECT_EQ(whole().faults(shared), "");
    // The table has no entry under tollbus4_1 itself, so this result can only come from following
    // layout_of to the owner.
    EXPECT_EQ(whole().find(device_types::tollbus4_1, shared), &one);
    EXPECT_EQ(whole().find(device_type{8}, shared), nullptr);

    model_classes<maker> empty;
    // Searched rather than compared whole, because an empty table reports a line for other owners
    // too.
    EXPECT_NE(empty.faults(shared).find("code 1 (Zentra ONYX 3): no settings layout\n"),
              std::string::npos);

    struct case_t {
        device_type extra;
        char const* fault;
    };
    case_t const cases[] = {
        {device_types::onyx3, "code 1 (Zentra ONYX 3): two settings layouts\n"},
        {device_types::tollbus4_1,
         "code 15 (Tollbus 4-1): a settings layout where no row owns one\n"},
        {device_type{8}, "code 8: a settings layout where no row owns one\n"},
        {device_type{static_cast<std::uint32_t>(model_code_end())},
         "a settings layout registered under a code past every model\n"},
    };
    for (auto const& c : cases) {
        auto classes = whole();
        classes.add(c.extra, &one);
        EXPECT_EQ(classes.faults(shared), c.fault);
    }
}

} // namespace
