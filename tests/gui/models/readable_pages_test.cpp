// Every page of each model, over its whole tree, shown in the main window at
// its default size: no label is given less room than its text (a page wider
// than its view scrolls instead).
#include "gui/device/gui_component.h"
#include "gui/modal_answerer.h"
#include "gui/readable_pages.h"
#include "gui/window_fixture.h"
#include "zentra_device.h"

#include <QStackedWidget>

namespace {

class readable_model_pages : public fake::window_test,
                             public ::testing::WithParamInterface<zentra::model> {};

TEST_P(readable_model_pages, labels_keep_their_text_at_the_windows_default_size) {
    modal_answerer answers;
    readable::themed theme;
    unsigned const type = GetParam().type;
    // The fixture lends type 0's row to its fake page.
    qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    auto d = zentra::make(type, zentra::full_tree(type), {.updater = true});
    auto* view = new qor::pd::device_view(d.get(), window->get_page_stack());
    d.get()->add_component(new qor::pd::gui_component(view));
    window->get_page_stack()->addWidget(view);
    view->reload_gui({.settings_read = true});
    for (auto const& fault : readable::squeezed_labels(*window, *view))
        ADD_FAILURE() << fault;
    window->go_to_home_page();
    delete view;
}

INSTANTIATE_TEST_SUITE_P(models, readable_model_pages, ::testing::ValuesIn(zentra::models),
                         [](auto const& info) { return std::string(info.param.served); });

} // namespace
