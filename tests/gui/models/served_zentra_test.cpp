// The Zentra model pages through real discovery of simulated devices behind
// the stand-in daemon, in the real main window and device view: every entry
// opens, and an edit written goes out as exactly its bytes.
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/device/settings_pages.h"
#include "gui/settings/collapsible_section.h"
#include "gui/viewer/page_viewer.h"
#include "sim/simd/served_settings.h"
#include "tests/gui/models/zentra_device.h"
#include "tests/gui/simulated_window.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QComboBox>
#include <QStackedWidget>
#include <QTest>

namespace {

using qor::core::value;
using served::wait_until;

struct served_model {
    char const* serial;
    char const* model;
    unsigned type;
    char const* product;
};

served_model const onyx2{"O21213", "ZentraONYX2", 0, "Zentra ONYX 2"};
served_model const onyx3{"O31234", "ZentraONYX3", 1, "Zentra ONYX 3"};
served_model const teal2{"T21234", "ZentraTEAL2", 2, "Zentra TEAL 2"};
served_model const span{"SP1234", "ZentraSpan", 20, "Zentra Span"};
served_model const flexray{"OF1234", "ZentraONYX3FlexRay", 21, "Zentra ONYX3 FlexRay"};
served_model const t1s_lin{"OT1234", "ZentraONYX3T1SLIN", 22, "Zentra ONYX3 T1S/LIN"};
served_model const* const all[] = {&onyx2, &onyx3, &teal2, &span, &flexray, &t1s_lin};

class served_zentra : public served::simulated_window {
protected:
    void SetUp() override {
        simulated_window::SetUp();
        // The model's own page, not the fixture's stand-in.
        qor::pd::set_settings_page(qor::core::device_type{0}, found_page);
    }
    value decode(unsigned type, std::vector<std::uint8_t> block) {
        auto s = qor::core::isettings_serializer::create(qor::core::device_type{type}, nullptr);
        return s->get(block.data(), static_cast<unsigned>(block.size()));
    }
};

TEST_F(served_zentra, every_entry_opens_and_a_baud_rate_reaches_the_block) {
    std::map<std::string, std::vector<std::uint8_t>> initial;
    for (auto const* m : all) {
        initial[m->serial] = zentra::served_block(m->model, m->type);
        add_served(m->serial, initial[m->serial]);
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();

    for (auto const* m : all) {
        SCOPED_TRACE(m->product);
        auto* view = connect_described(QString(m->product) + " " + m->serial);
        ASSERT_NE(view, nullptr);
        auto* root = view->get_settings_page();
        ASSERT_NE(root, nullptr) << "no model page";

        EXPECT_GE(served::show_every_entry(*view, *root), 20u);

        view->set_current_view("DW CAN 01");
        auto* rate = root->get("DW CAN 01")->get("Baud Rate");
        ASSERT_NE(rate, nullptr);
        auto* combo = static_cast<QComboBox*>(rate->get_widget());
        int const at = combo->findText("250000");
        ASSERT_GE(at, 0);
        combo->setCurrentIndex(at);
        ASSERT_TRUE(served::write_and_wait(*view));

        value expected = decode(m->type, initial[m->serial]);
        expected.get("dwcan_1").get("baud_rate") = "250000";
        value const written = decode(m->type, sims[m->serial]->state().settingsBlock);
        EXPECT_EQ(written.get("dwcan_1").get("baud_rate"), value("250000"));
        // Nothing else changed.
        served::expect_members(written, expected);
    }
}

// The pages with collapsible sections, with their sections open and closed
// in every combination a user can leave them in: Tab, pressed as a user
// does, stops only where the page shows something and goes from top to
// bottom, and keys on a closed section's editors change nothing.
TEST_F(served_zentra, tab_follows_sections_in_every_combination) {
    served_model const* const shared[] = {&onyx2, &onyx3};
    for (auto const* m : shared) {
        add_served(m->serial, zentra::served_block(m->model, m->type));
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();
    int pages = 0;
    for (auto const* m : shared) {
        SCOPED_TRACE(m->product);
        auto* view = connect_described(QString(m->product) + " " + m->serial);
        ASSERT_NE(view, nullptr);
        auto* root = view->get_settings_page();
        ASSERT_NE(root, nullptr);
        QWidget* main = view->window();
        main->resize(qor::pd::main_window::default_size());
        main->show();
        main->activateWindow();
        auto* stack = view->get_page_viewer()->get_stack();
        for (auto const& child : root->get_children()) {
            if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
                continue;
            view->set_current_view(QString::fromStdString(child->get_name()));
            QWidget* shown = stack->currentWidget();
            ASSERT_NE(shown, nullptr);
            auto const sections = shown->findChildren<qor::pd::collapsible_section*>();
            if (sections.isEmpty())
                continue;
            ++pages;
            unsigned const combinations = 1u << std::min<qsizetype>(sections.size(), 6);
            for (unsigned mask = 0; mask < combinations; ++mask) {
                std::string where = child->get_name() + ", open:";
                for (qsizetype i = 0; i < sections.size(); ++i) {
                    bool const open = i < 6 && (mask >> i & 1u);
                    open ? sections[i]->expand() : sections[i]->close();
                    if (auto* moving = sections[i]->findChild<QAbstractAnimation*>(
                            QString(), Qt::FindDirectChildrenOnly))
                        moving->setCurrentTime(open ? moving->totalDuration() : 0);
                    if (open)
                        where += " " + sections[i]->get_toggle()->text().toStdString();
                }
                for (int i = 0; i < 5; ++i) {
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents();
                }
                served::expect_tab_order(*shown, where);
                served::expect_closed_sections_keep(*shown, *root, where);
                // Tab as the user presses it, once round the page.
                sections.front()->get_toggle()->setFocus(Qt::TabFocusReason);
                QWidget* const first = QApplication::focusWidget();
                ASSERT_NE(first, nullptr) << where;
                for (int press = 0; press < 400; ++press) {
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                    QWidget* at = QApplication::focusWidget();
                    if (!at || at == first)
                        break;
                    if (!shown->isAncestorOf(at))
                        continue;
                    QWidget* hider = served::hidden_by(*shown, at);
                    EXPECT_EQ(hider, nullptr)
                        << where << ": Tab reaches a " << at->metaObject()->className()
                        << " the page does not show";
                    if (hider)
                        break;
                }
            }
        }
    }
    EXPECT_GE(pages, 2);
}

// With a larger application font (lines 18 pixels high) the window, the
// editors and the page columns grow with it: every entry of every model
// still fits at the minimum size, where a page too wide or a label cut shows
// first, and those of the model with the most pages at the default size too.
class served_zentra_large_font : public served_zentra {
protected:
    void SetUp() override {
        font_height = 18;
        served_zentra::SetUp();
    }
};

TEST_F(served_zentra_large_font, every_entry_fits) {
    for (auto const* m : all) {
        add_served(m->serial, zentra::served_block(m->model, m->type));
        ASSERT_FALSE(HasFatalFailure());
    }
    ASSERT_TRUE(daemon.start());
    window->refresh_devices();
    for (auto const* m : all) {
        SCOPED_TRACE(m->product);
        auto* view = connect_described(QString(m->product) + " " + m->serial);
        ASSERT_NE(view, nullptr);
        ASSERT_NE(view->get_settings_page(), nullptr);
        auto const at = m == &onyx3 ? served::fit_at::every_size : served::fit_at::minimum;
        EXPECT_GE(served::show_every_entry(*view, *view->get_settings_page(), at), 20u);
    }
}

} // namespace
