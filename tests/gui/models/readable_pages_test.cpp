// Every page of each model, over its whole tree, shown in the main window at
// its default size: no label is given less room than its text (a page wider
// than its view scrolls instead).
#include "gui/device/gui_component.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/window_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest-spi.h>
#include <vector>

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
    auto* view = new qor::pd::device_view(d.get(), window->get_page_stack(), window.get());
    d.get()->add_component(new qor::pd::gui_component(view));
    window->get_page_stack()->addWidget(view);
    view->reload_gui({.settings_read = true});
    for (auto const& fault : readable::squeezed_labels(*window, *view))
        ADD_FAILURE() << fault;
    window->go_to_home_page();
    delete view;
}

INSTANTIATE_TEST_SUITE_P(models, readable_model_pages, ::testing::ValuesIn(zentra::models()),
                         [](auto const& info) { return std::string(info.param.served); });

// One fault a user would see as cut text, in a small page of its own.
struct cut_case {
    char const* what;
    std::function<QWidget*()> build; // the faulty widget
    char const* reported;            // in the one failure it gives
};

template <class W> W* fixed(W* widget, int width, int height = -1) {
    if (width > 0)
        widget->setFixedWidth(width);
    if (height > 0)
        widget->setFixedHeight(height);
    return widget;
}

std::vector<cut_case> const cut_cases = {
    {"label_narrower_than_its_text",
     [] { return fixed(new QLabel("Rx Inter Message Spacing"), 40); },
     "\"Rx Inter Message Spacing\" is cut"},
    {"wrapped_label_lower_than_its_lines",
     [] {
         auto* label = new QLabel("This value is added to the received spacing of frames");
         label->setWordWrap(true);
         return fixed(label, 80, QFontMetrics(label->font()).height());
     },
     "is cut"},
    {"label_lower_than_its_line", [] { return fixed(new QLabel("x 6.4us"), -1, 5); },
     "lower than its line"},
    {"button_narrower_than_its_text", [] { return fixed(new QPushButton("Disconnect"), 30); },
     "\"Disconnect\" is cut"},
    {"check_box_narrower_than_its_text",
     [] { return fixed(new QCheckBox("Enable Hardware Frame Packer"), 60); },
     "\"Enable Hardware Frame Packer\" is cut"},
    {"editor_lower_than_its_text", [] { return fixed(new QLineEdit("12.5"), -1, 8); },
     "px high, lower than its text"},
    {"combo_box_narrower_than_its_choice",
     [] {
         auto* combo = new QComboBox;
         combo->addItem("Normal Mode with Loopback");
         return fixed(combo, 50);
     },
     "the choice \"Normal Mode with Loopback\" is cut"},
    {"group_box_narrower_than_its_title",
     [] { return fixed(new QGroupBox("Message Terminations"), 30); },
     "the title \"Message Terminations\" is cut"},
    {"column_narrower_than_its_heading",
     [] {
         auto* table = new QTableWidget(1, 1);
         table->setHorizontalHeaderLabels({"Time (ms)"});
         table->setColumnWidth(0, 12);
         return table;
     },
     "the heading \"Time (ms)\" is cut"},
    {"widget_past_its_holders_side",
     [] {
         auto* holder = fixed(new QWidget, 100, 40);
         (new QWidget(holder))->setGeometry(60, 0, 80, 20);
         return holder;
     },
     "stands past its QWidget's side"},
    {"scroll_area_scrolling_sideways",
     [] {
         auto* area = new QScrollArea;
         area->setWidget(fixed(new QWidget, 2000, 20));
         return area;
     },
     "scrolls"},
};

class cut_texts : public ::testing::TestWithParam<cut_case> {};

// Each fault is reported once, and the page without it not at all: the page
// walks find what they look for, and only that.
TEST_P(cut_texts, a_fault_is_reported_once_and_a_whole_page_not_at_all) {
    ensure_qt_app();
    QWidget page;
    page.resize(400, 300);
    auto* column = new QVBoxLayout(&page);
    column->addWidget(new QLabel("Baud Rate"));
    column->addWidget(new QPushButton("Fast Init"));
    column->addWidget(new QComboBox);
    page.show();
    QCoreApplication::processEvents();
    readable::expect_whole_texts(page, "whole");

    column->addWidget(GetParam().build());
    QCoreApplication::processEvents();
    EXPECT_NONFATAL_FAILURE(readable::expect_whole_texts(page, "cut"), GetParam().reported);
}

INSTANTIATE_TEST_SUITE_P(faults, cut_texts, ::testing::ValuesIn(cut_cases),
                         [](auto const& info) { return std::string(info.param.what); });

} // namespace
