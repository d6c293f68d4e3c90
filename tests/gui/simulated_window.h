#pragma once

// The window over simulated devices that a stand-in daemon serves: discovery,
// opening and the settings block all go over the daemon's sockets, as with a
// real device behind the local daemon. The test program runs in a network
// namespace of its own (the daemon's port is fixed; needs root).
#include "core/device/device.h"
#include "core/isettings_serializer.h"
#include "core/value.h"
#include "gui/application.h"
#include "gui/device/device_view.h"
#include "gui/device/gui_component.h"
#include "gui/main_window.h"
#include "gui/settings/check_label.h"
#include "gui/settings/collapsible_section.h"
#include "gui/settings/form.h"
#include "gui/settings/margined_page.h"
#include "gui/settings/settings_page.h"
#include "gui/viewer/page_viewer.h"
#include "gui/widgets/combo_box.h"
#include "gui/widgets/error_page.h"
#include "qorzen/models/model_factory.h"
#include "sim/gui/modal_answerer.h"
#include "sim/simd/served_information.h"
#include "sim/simd/served_simulation.h"
#include "tests/gui/readable_pages.h"
#include "tests/gui/window_fixture.h"
#include "tests/support/simd/private_network.h"
#include "tests/support/waiting.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QThread>
#include <QToolBar>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace served {

using qorzen::sim::SimulatedDevice;

// Runs the event loop until `done` holds or the time is up; modal dialogs
// opened meanwhile are answered by a modal_answerer the caller keeps.
template <class Done> bool wait_until(Done done, int ms = 20000) {
    return fake::run_events_until(done, ms);
}

// Runs the event loop until `done` holds, however long a loaded machine
// takes; false only when the case hung.
template <class Done> bool wait_for(Done done) {
    return fake::run_events_for(done);
}

// Lets queued calls (detaches, refreshes) arrive for a while, and the
// devices they let go close.
inline void settle(int ms = 300) {
    fake::run_events_until([] { return false; }, ms);
    fake::run_events_until([] { return qor::pd::application::released_devices_gone(); }, 20000);
}

// Where a walk checks the pages: at every size the user is given, or at
// the minimum only, where a page that does not fit shows it first.
enum class fit_at { every_size, minimum };

// The sizes every page must fit: the window's default size, the minimum
// size the user can drag it down to, and a larger one, where rows stand
// side by side that wrap at the default.
inline std::vector<QSize> page_fit_sizes(QWidget const& window, fit_at at = fit_at::every_size) {
    if (at == fit_at::minimum)
        return {window.minimumSize()};
    QSize const usual = qor::pd::main_window::default_size();
    return {usual, window.minimumSize(), usual * 1.4};
}

// Every card of the page (a group box in no other) stands at least the
// pages' side margin off either side of the page's visible area.
inline void expect_page_margins(QWidget& page, std::string const& where) {
    int const margin = qor::pd::margined_page::side_margin();
    auto* area = page.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(area, nullptr) << where << " does not scroll";
    for (auto* box : page.findChildren<QGroupBox*>()) {
        QWidget* w = box->parentWidget();
        while (w && w != &page && !qobject_cast<QGroupBox*>(w))
            w = w->parentWidget();
        if (!box->isVisible() || w != &page)
            continue;
        int const left = box->mapTo(area->viewport(), QPoint(0, 0)).x();
        int const right = area->viewport()->width() - left - box->width();
        EXPECT_GE(std::min(left, right), margin)
            << where << ": the card \"" << box->title().toStdString() << "\" stands " << left
            << " px off the page's left side and " << right << " px off its right";
    }
}

// What hides the widget from sight on `page`: the first widget it lies in
// (or itself) that cuts its rect down to nothing, or null when some of it
// shows. An area the user can scroll cuts nothing, since scrolling brings
// what it holds into sight.
inline QWidget* hidden_by(QWidget& page, QWidget* w) {
    QRect r = w->rect();
    if (r.isEmpty())
        return w;
    for (QWidget* up = w; up && up != &page; up = up->parentWidget()) {
        QWidget* holder = up->parentWidget();
        if (!holder)
            break;
        r.translate(up->pos());
        auto* area = qobject_cast<QAbstractScrollArea*>(holder->parentWidget());
        bool const scrolls = area && area->viewport() == holder &&
                             (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff ||
                              area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff);
        // Scrolled, any of the content can stand anywhere in the viewport.
        r = scrolls ? holder->rect() : r.intersected(holder->rect());
        if (r.isEmpty())
            return holder;
    }
    return nullptr;
}

// Tab goes through the page from top to bottom: it stops only where the
// page shows something, and from each widget it stops at, the next one never
// stands more than a row above it, unless it stands in a card beside the
// first one's, to its right.
inline void expect_tab_order(QWidget& page, std::string const& where) {
    int const row = 2 * QFontMetrics(QApplication::font()).height();
    auto const card_of = [&page](QWidget* w) {
        for (QWidget* up = w->parentWidget(); up && up != &page; up = up->parentWidget())
            if (qobject_cast<QGroupBox*>(up))
                return up;
        return w;
    };
    auto const in_page = [&page](QWidget* w, QRect r) {
        return QRect(w->mapTo(&page, r.topLeft()), r.size());
    };
    QWidget* before = nullptr;
    // The window's chain is a ring; the page's stops follow the page.
    for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain()) {
        if (!page.isAncestorOf(w) || !w->isVisibleTo(&page) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy())
            continue;
        if (QWidget* hider = hidden_by(page, w))
            ADD_FAILURE() << where << ": Tab stops at a " << w->metaObject()->className()
                          << " the page does not show (a " << hider->metaObject()->className()
                          << " \"" << hider->objectName().toStdString() << "\" of "
                          << hider->width() << " x " << hider->height() << " hides it)";
        if (before) {
            QRect const was = in_page(before, before->rect());
            QRect const now = in_page(w, w->rect());
            QWidget* card = card_of(before);
            bool const beside = now.left() >= in_page(card, card->rect()).right();
            EXPECT_TRUE(now.top() >= was.top() - row || beside)
                << where << ": Tab goes from a " << before->metaObject()->className() << " at y "
                << was.top() << " back up to a " << w->metaObject()->className() << " at y "
                << now.top();
        }
        before = w;
    }
}

// What the keyboard can do to an editor the page does not show: each widget
// in a closed section's content is asked for the focus and given the keys
// that change an editor (a box's Space, a list's arrows, a typed digit and
// Return). None takes the focus and the settings tree under `root` stays as
// it was.
inline void expect_closed_sections_keep(QWidget& page, qor::pd::generic_setting& root,
                                        std::string const& where) {
    qor::core::value const* tree = root.get_value();
    if (!tree)
        return;
    qor::core::value const before = *tree;
    QWidget* focused = page.window()->focusWidget();
    int tried = 0;
    for (auto* section : page.findChildren<qor::pd::collapsible_section*>()) {
        QWidget* content = section->get_container();
        if (section->is_expanded() || !content)
            continue;
        for (auto* w : content->findChildren<QWidget*>()) {
            if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(content))
                continue;
            ++tried;
            w->setFocus(Qt::TabFocusReason);
            EXPECT_NE(page.window()->focusWidget(), w)
                << where << ": a " << w->metaObject()->className() << " in the closed section \""
                << section->get_toggle()->text().toStdString() << "\" takes the focus";
            for (int key : {Qt::Key_Space, Qt::Key_Down, Qt::Key_1, Qt::Key_Return})
                QTest::keyClick(w, static_cast<Qt::Key>(key));
        }
    }
    EXPECT_TRUE(*tree == before) << where << ": keys on " << tried
                                 << " editors in closed sections changed the settings";
    if (focused)
        focused->setFocus();
}

// Every check box without a text of its own has its name beside it, which a
// click toggles (a table's boxes are named by their row).
inline void expect_check_labels(QWidget& page, std::string const& where) {
    QSet<QAbstractButton const*> named;
    for (auto* label : page.findChildren<qor::pd::check_label*>())
        if (label->isVisibleTo(&page) && label->box())
            named.insert(label->box());
    for (auto* box : page.findChildren<QCheckBox*>()) {
        if (!box->isVisibleTo(&page) || !box->text().isEmpty())
            continue;
        bool in_table = false;
        for (QWidget* up = box->parentWidget(); up && up != &page; up = up->parentWidget())
            in_table = in_table || qobject_cast<QTableView*>(up) != nullptr;
        EXPECT_TRUE(in_table || named.contains(box))
            << where << ": a check box whose name does not toggle it";
    }
}

// The device selector shows its text whole, or cut where the names of a
// family are the same: the product name's last word (the variant) and the
// serial stay whole, and what it shows fits its field.
inline void expect_selector_text(qor::pd::main_window& window, std::string const& where) {
    auto* selector = window.get_device_selector();
    QString const whole = selector->currentText();
    if (whole.isEmpty())
        return;
    QString const shown = selector->shown_text();
    QStyleOptionComboBox option;
    option.initFrom(selector);
    option.currentText = shown;
    int const room =
        selector->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, selector)
            .width();
    int const needed = selector->fontMetrics().horizontalAdvance(shown);
    EXPECT_LE(needed, room) << where << ": the selector's \"" << shown.toStdString()
                            << "\" is cut by its field";
    auto const* device = window.get_device(whole);
    if (shown == whole || !device)
        return;
    QString const name = QString::fromUtf8(device->get_generic_name());
    QString const variant = name.section(' ', -1);
    QString const tail = whole.mid(name.size() - variant.size());
    EXPECT_TRUE(shown.endsWith(tail)) << where << ": the selector shows \"" << shown.toStdString()
                                      << "\" for \"" << whole.toStdString() << "\"";
}

// The page the view shows fits the page area of its window at the window's
// present size: nothing in it scrolls sideways, nothing widens the window
// past the size asked, its cards keep the side margin
// (expect_page_margins), no text in it is cut (readable::expect_whole_texts),
// and every button of the toolbar is on the bar with its whole text, none
// behind its overflow button. One failure per fault, naming the page
// (`name`) and the size.
inline void expect_page_fits(qor::pd::device_view& view, std::string const& name, QSize asked) {
    // Layouts settle in rounds of posted requests.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    auto* window = view.window();
    std::string const where =
        name + " at " + std::to_string(window->width()) + " x " + std::to_string(window->height());
    auto* stack = view.get_page_viewer()->get_stack();
    QWidget* page = stack->currentWidget();
    ASSERT_NE(page, nullptr) << where;
    EXPECT_LE(window->width(), std::max(window->minimumWidth(), asked.width()))
        << where << " widens the window";
    int const wider = page->minimumSizeHint().width() - stack->width();
    EXPECT_LE(wider, 0) << where << " is " << wider << " px wider than the page area";
    expect_page_margins(*page, where);
    readable::expect_whole_texts(*page, where);
    expect_tab_order(*page, where);
    expect_check_labels(*page, where);
    if (auto* main = qobject_cast<qor::pd::main_window*>(window))
        expect_selector_text(*main, where);
    if (auto* bar = window->findChild<QToolBar*>()) {
        for (QAction* action : bar->actions()) {
            QWidget* button = bar->widgetForAction(action);
            if (action->isVisible() && button) {
                EXPECT_TRUE(button->isVisible())
                    << where << ": a toolbar button is behind the overflow button";
                if (auto* b = qobject_cast<QAbstractButton*>(button))
                    readable::expect_whole_text(*b, where);
            }
        }
    }
}

// The shown page fits at each size of page_fit_sizes: the window is resized,
// the page is not built again.
inline void expect_page_fits_every_size(qor::pd::device_view& view, std::string const& name,
                                        fit_at at = fit_at::every_size) {
    auto* window = view.window();
    for (QSize const size : page_fit_sizes(*window, at)) {
        window->resize(size);
        expect_page_fits(view, name, size);
    }
}

// Shows each page entry of the view in turn, in its window: the fixed pages
// (Info, Firmware), then each page of `root`, which must become the viewer's
// current page. Each must fit at the sizes `at` names
// (expect_page_fits_every_size) with its collapsible sections closed, where
// no key reaches what they hold (expect_closed_sections_keep), and again
// with them open.
// Returns how many settings entries there were.
inline std::size_t show_every_entry(qor::pd::device_view& view, qor::pd::generic_setting& root,
                                    fit_at at = fit_at::every_size) {
    auto* window = view.window();
    window->resize(qor::pd::main_window::default_size());
    window->show();
    auto* stack = view.get_page_viewer()->get_stack();
    // The fixed pages are in the stack from the start, the settings pages
    // once first shown. Shown by the view, the Firmware page asks about a
    // missing package in a message box: the stack shows them as built.
    for (int i = 0; i < stack->count(); ++i) {
        auto* p = dynamic_cast<qor::pd::page*>(stack->widget(i));
        if (!p || dynamic_cast<qor::pd::settings_page*>(p))
            continue;
        stack->setCurrentIndex(i);
        expect_page_fits_every_size(view, p->display_name(), at);
    }
    std::size_t entries = 0;
    for (auto const& child : root.get_children()) {
        if (child->get_ui_type() != qor::pd::generic_setting::ui_type::page)
            continue;
        view.set_current_view(QString::fromStdString(child->get_name()));
        auto* shown = stack->currentWidget();
        EXPECT_NE(shown, nullptr) << child->get_name();
        EXPECT_EQ(shown, child->get_widget()) << child->get_name() << " is not shown";
        // Every section closed, then every one open: the same page, not
        // built again.
        auto const sections = shown->findChildren<qor::pd::collapsible_section*>();
        auto const set_sections = [&sections](bool open) {
            for (auto* section : sections) {
                if (open)
                    section->expand();
                else
                    section->close();
                // The short animation, run to its end.
                auto* moving =
                    section->findChild<QAbstractAnimation*>(QString(), Qt::FindDirectChildrenOnly);
                if (moving && moving->state() == QAbstractAnimation::Running)
                    moving->setCurrentTime(open ? moving->totalDuration() : 0);
            }
        };
        set_sections(false);
        expect_page_fits_every_size(view, child->get_name(), at);
        if (!sections.isEmpty()) {
            expect_closed_sections_keep(*shown, root, child->get_name());
            // Opened, a section lays its content out at its width.
            set_sections(true);
            expect_page_fits_every_size(view, child->get_name() + ", its sections open", at);
        }
        ++entries;
    }
    return entries;
}

// Writes the view's settings the way its button does and waits for the end.
inline bool write_and_wait(qor::pd::device_view& view) {
    view.write_settings();
    return wait_until([&view] { return !view.operation_running(); });
}

// Every top-level member of the written tree is the expected one.
inline void expect_members(qor::core::value const& written, qor::core::value const& expected) {
    for (auto const& [key, member] : expected.get_object())
        EXPECT_EQ(written.get(key), member) << key;
}

// Settings blocks of the Zentra ONYX 2 made through its own layout.
class onyx2_blocks {
public:
    onyx2_blocks()
        : serializer(qor::core::isettings_serializer::create(qor::core::device_type{0}, nullptr)) {}

    // A block of zeros with the given top-level unsigned members set.
    std::vector<std::uint8_t> make(std::map<std::string, std::uint64_t> const& fields) const {
        std::vector<std::uint8_t> block(serializer->get_size(), 0);
        auto tree = decode(block);
        for (auto const& [key, v] : fields)
            tree.get(key) = v;
        serializer->set(tree, block.data(), static_cast<unsigned>(block.size()));
        return block;
    }
    qor::core::value decode(std::vector<std::uint8_t> block) const {
        return serializer->get(block.data(), static_cast<unsigned>(block.size()));
    }
    std::uint64_t field(std::vector<std::uint8_t> const& block, char const* key) const {
        return decode(block).get(key).get_uint();
    }

private:
    std::unique_ptr<qor::core::isettings_serializer> serializer;
};

// A window whose discovery is the program's own, reporting to the test's
// event manager, with ONYX 2 devices served by serial.
class simulated_window : public fake::window_test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        // Nothing the window or the device layer keeps per user lands in the
        // real home; the daemon is reached the default way.
        ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
        ::unsetenv("VAVEZIVIR_USE_TETHERD");
        // The window and its pages are made under the theme, as the program
        // makes them: the style sheet's paddings take room.
        ensure_qt_app();
        theme.emplace();
        if (font_height > 0)
            font.emplace(font_height);
        window_test::SetUp();
        qor::pd::main_window::set_discovery(
            [this](qor::core::event_manager*, qor::core::fw_bin* bundle) {
                return qor::core::device::find_all(&events, bundle);
            });
    }

    // Serves one ONYX 2 per serial, each holding `block` and answering what
    // its information and disk pages ask; starts the daemon.
    void serve(std::vector<std::string> const& serials, std::vector<std::uint8_t> const& block) {
        for (auto const& serial : serials) {
            add_served(serial, block);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        ASSERT_TRUE(daemon.start());
    }
    // One more device of the model its serial names, holding `block`; the
    // daemon is started by the caller.
    void add_served(std::string const& serial, std::vector<std::uint8_t> const& block) {
        auto const* rule = qorzen::ModelFactory::FindRule(serial);
        ASSERT_TRUE(rule && rule->make) << serial << " is no model the finder makes";
        auto device = std::make_shared<SimulatedDevice>();
        device->configure([&](qorzen::sim::DeviceState& state) {
            state.serial = qorzen::Device::SerialStringToNum(serial);
            state.settingsBlock = block;
        });
        qorzen::sim::BehaveAsAttached(*device);
        qorzen::sim::AnswerInformation(*device);
        // Models whose host leaves short-frame checksums out; the disk page's
        // details, format and configuration as simd serves them.
        if (auto const* info = qorzen::ModelInfo::Find(rule->className)) {
            qorzen::sim::FrameAs(*device, *info);
            qorzen::sim::ServeDisks(*device, info->diskCount);
        }
        daemon.addDevice(qorzen::sim::Serve(device, serial));
        sims[serial] = device;
    }

    static QString text(std::string const& serial) {
        return QString::fromStdString("Zentra ONYX 2 " + serial);
    }
    qor::core::device* device(std::string const& serial) {
        return window->get_device(text(serial));
    }
    // Selects and connects the way the toolbar does.
    void connect_to(std::string const& serial) { connect_described(text(serial)); }
    // Selects the device the selector lists as `description` and connects
    // the way the toolbar does; its view, or null.
    qor::pd::device_view* connect_described(QString const& description) {
        window->get_device_selector()->setCurrentText(description);
        window->connect_device(description);
        finish_connect();
        auto* d = window->get_device(description);
        return d ? qor::pd::view_of(d) : nullptr;
    }
    qor::core::settings* settings_of(std::string const& serial) {
        auto* d = device(serial);
        return d ? static_cast<qor::core::settings*>(
                       d->get(qor::core::device_component::type::settings))
                 : nullptr;
    }

    void TearDown() override {
        window_test::TearDown();
        font.reset();
        theme.reset();
    }

    std::optional<readable::themed> theme;
    // A fixture that sets it before SetUp makes the window and its pages
    // under an application font of lines this many pixels high.
    int font_height = 0;
    std::optional<readable::font_of_height> font;
    onyx2_blocks blocks;
    QTemporaryDir home;
    std::map<std::string, std::shared_ptr<SimulatedDevice>> sims;
    // Served devices answer across the daemon's sockets: on a loaded machine
    // their first replies and their settings block can miss the shipped 50 ms,
    // and their answers to the request services the shipped 100 ms.
    qorzen::sim::OpenReplyWait replies{std::chrono::milliseconds(1000)};
    qorzen::sim::SettingsReadWait reads{std::chrono::milliseconds(1000)};
    qorzen::sim::ReplyWaitFloor request_waits{std::chrono::milliseconds(1000)};
    // Outlives the window and the devices, which close over it at tear-down.
    qorzen::sim::StandInDaemon daemon;
};

} // namespace served
