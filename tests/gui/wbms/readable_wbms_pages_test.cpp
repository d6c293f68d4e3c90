// Every page of a VEL-wBMS shown in the main window at its default size: no
// label is given less room than its text, the network page's two cards
// ("Metadata Buffer Size", "Output Network") included.
#include "gui/application.h"
#include "gui/device/gui_component.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/wbms/gateway_fixture.h"

#include <QCoreApplication>
#include <QStackedWidget>

namespace {

using readable_wbms_pages = wbms_testing::gateway_test;

TEST_F(readable_wbms_pages, labels_keep_their_text_at_the_windows_default_size) {
    modal_answerer answers;
    readable::themed theme;
    page.reset();
    auto window = std::make_unique<qor::pd::main_window>();
    qor::pd::application::get_instance()->set_window(window.get());
    auto* view = new qor::pd::device_view(core.get(), window->get_page_stack(), window.get());
    core->add_component(new qor::pd::gui_component(view));
    window->get_page_stack()->addWidget(view);
    view->reload_gui({.settings_read = true});
    EXPECT_NE(view->get_page_viewer()->find_page("wBMS Network Settings"), nullptr);
    for (auto const& fault : readable::squeezed_labels(*window, *view))
        ADD_FAILURE() << fault;
    window->go_to_home_page();
    delete view;
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qor::pd::application::get_instance()->set_window(nullptr);
}

} // namespace
