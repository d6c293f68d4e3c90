// A user's walk through a model's settings in a small window, where most rows
// of a page lie out of view and the network sections the device does not use
// are closed, while reads change every value: sections opened and closed,
// pages scrolled, Tab pressed through the fields and text typed into the one
// that has the focus, also after it was scrolled away. After every step each
// editor on screen shows what the same editor of a window built afresh over
// the same tree shows; showing, opening and scrolling write nothing; a key
// changes the tree as the same key on the fresh window's editor does.
#include "gui/device/device_view.h"
#include "gui/pages/device_settings.h"
#include "gui/settings/collapsible_section.h"
#include "gui/viewer/page_viewer.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractAnimation>
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::collapsible_section;
using qor::pd::generic_setting;
using namespace std::chrono_literals;

struct served {
    std::unique_ptr<qor::core::device> device;
    fake::settings* store = nullptr;
    std::unique_ptr<qor::pd::device_view> view;
};

// A small window over a device whose tree is `tree`.
served serve(unsigned type, value const& tree, value const* held = nullptr) {
    served s;
    fake::recipe r;
    r.code = type;
    r.name = zentra::model_of(type).name;
    r.with_updater = true;
    fake::parts parts;
    s.device = fake::make(r, &parts);
    s.store = parts.store;
    s.store->block = {0};
    s.store->tree = tree;
    s.store->holds = tree;
    s.store->defaults = tree;
    s.view = std::make_unique<qor::pd::device_view>(s.device.get(), nullptr);
    s.view->reload_gui();
    s.view->resize(1000, 320);
    s.view->show();
    if (held)
        s.store->holds = *held;
    return s;
}

// A link to the host is made anew with each connection; a read keeps it.
void keep_connection(value& v) {
    if (v.is_object())
        for (auto& [key, member] : v.get_object()) {
            if (key == "comm_in_use")
                member = value(false);
            else
                keep_connection(member);
        }
}

value decoded(unsigned type, std::uint64_t seed) {
    zentra::blocks const layout(type);
    std::mt19937_64 rng(seed);
    value v = layout.decode(layout.raw(rng));
    keep_connection(v);
    return v;
}

bool finish(qor::pd::device_view& view) {
    auto const deadline = std::chrono::steady_clock::now() + 60s;
    while (view.operation_running() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !view.operation_running();
}

std::vector<std::string> page_names(qor::pd::device_view& view) {
    std::vector<std::string> out;
    for (auto const& child : view.get_settings_page()->get_children())
        if (child->get_ui_type() == generic_setting::ui_type::page)
            out.push_back(child->get_name());
    return out;
}

generic_setting* shown_page(qor::pd::device_view& view) {
    QWidget* shown = view.get_page_viewer()->get_stack()->currentWidget();
    for (auto const& child : view.get_settings_page()->get_children())
        if (child->get_widget() && child->get_widget() == shown)
            return child.get();
    return nullptr;
}

bool inside_editor(QWidget* w, QWidget* page) {
    for (QWidget* p = w->parentWidget(); p && p != page; p = p->parentWidget())
        if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p))
            return true;
    return false;
}

bool is_editor(QWidget* w) {
    return qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w);
}

// The widgets of a page that show something, in the order they were made:
// the same list in two windows built over the same tree.
std::vector<QWidget*> shown_kinds(QWidget* page) {
    std::vector<QWidget*> out;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (!inside_editor(w, page) &&
            (is_editor(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w)))
            out.push_back(w);
    return out;
}

// Some of `w` lies inside every widget it is drawn in, up to the window.
bool on_screen(QWidget* w) {
    if (!w->isVisible())
        return false;
    QRect r = w->rect();
    for (QWidget* p = w; p->parentWidget(); p = p->parentWidget()) {
        r.translate(p->pos());
        r = r.intersected(p->parentWidget()->rect());
        if (r.isEmpty())
            return false;
    }
    return true;
}

std::string seen(QWidget* w) {
    std::string v;
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        v = b->text().toStdString() + (b->isChecked() ? " [x]" : " [ ]");
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
        v = "<" + c->currentText().toStdString() + "> of";
        for (int i = 0; i < c->count(); ++i)
            v += " " + c->itemText(i).toStdString();
    } else if (auto* e = qobject_cast<QLineEdit*>(w))
        v = "'" + e->text().toStdString() + (e->hasAcceptableInput() ? "'" : "' (rejected)") +
            (e->isReadOnly() ? " ro" : "");
    else if (auto* sp = qobject_cast<QAbstractSpinBox*>(w))
        v = "'" + sp->text().toStdString() + "'";
    else if (auto* l = qobject_cast<QLabel*>(w))
        v = "'" + l->text().toStdString() + "'";
    return std::string(w->metaObject()->className()) + " " + v +
           (w->isEnabled() ? "" : " disabled");
}

std::vector<collapsible_section*> sections_of(QWidget* page) {
    auto list = page->findChildren<collapsible_section*>();
    return {list.begin(), list.end()};
}

// The page's own scroll area, not a section's.
QScrollArea* page_scroll(QWidget* page) {
    for (auto* a : page->findChildren<QScrollArea*>())
        if (!qobject_cast<collapsible_section*>(a->parentWidget()))
            return a;
    return nullptr;
}

// Until no section of any window moves: they open and close with an
// animation.
void settle() {
    auto const moving = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            for (auto* a : top->findChildren<QAbstractAnimation*>())
                if (a->state() == QAbstractAnimation::Running)
                    return true;
        return false;
    };
    auto const deadline = std::chrono::steady_clock::now() + 10s;
    QCoreApplication::processEvents();
    while (moving() && std::chrono::steady_clock::now() < deadline)
        QTest::qWait(10);
    QCoreApplication::processEvents();
}

// A model and how many steps its walk takes: a window of a large model
// costs more to build afresh at each step.
struct walked {
    unsigned type;
    int steps;
};

void PrintTo(walked const& w, std::ostream* out) {
    *out << "type " << w.type << ", " << w.steps << " steps";
}

class out_of_sight_walk : public ::testing::TestWithParam<walked> {
protected:
    // A window built afresh over the tree as it is, the same page shown,
    // the same sections open and scrolled as far.
    served fresh_like(served& s, unsigned type) {
        generic_setting* p = shown_page(*s.view);
        auto f = serve(type, s.store->tree, &*s.store->holds);
        f.view->resize(s.view->size());
        for (auto const& n : names)
            f.view->set_current_view(QString::fromStdString(n));
        f.view->set_current_view(QString::fromStdString(p->get_name()));
        generic_setting* q = shown_page(*f.view);
        auto const mine = sections_of(p->get_widget());
        auto const theirs = sections_of(q->get_widget());
        EXPECT_EQ(mine.size(), theirs.size());
        for (std::size_t i = 0; i < std::min(mine.size(), theirs.size()); ++i)
            if (mine[i]->is_expanded() != theirs[i]->is_expanded())
                theirs[i]->get_toggle()->click();
        settle();
        if (auto* a = page_scroll(p->get_widget()))
            page_scroll(q->get_widget())
                ->verticalScrollBar()
                ->setValue(a->verticalScrollBar()->value());
        settle();
        return f;
    }

    // Every widget on screen shows what the fresh window's shows.
    void expect_on_screen(served& s, unsigned type, std::string const& step) {
        generic_setting* p = shown_page(*s.view);
        if (!p)
            return;
        value const tree = s.store->tree;
        auto f = fresh_like(s, type);
        auto const mine = shown_kinds(p->get_widget());
        auto const theirs = shown_kinds(shown_page(*f.view)->get_widget());
        ASSERT_EQ(mine.size(), theirs.size()) << p->get_name();
        std::string wrong;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (!on_screen(mine[i]))
                continue;
            ++looked;
            if (seen(mine[i]) != seen(theirs[i]))
                wrong +=
                    std::to_string(i) + ": " + seen(mine[i]) + "  |  " + seen(theirs[i]) + "\n";
        }
        EXPECT_TRUE(wrong.empty()) << "after " << step << ", " << p->get_name()
                                   << " shows on screen what the tree does not (shown | built):\n"
                                   << wrong;
        ASSERT_EQ(f.store->tree, tree) << "a page built over the tree changed it";
    }

    std::vector<std::string> names;
    std::size_t looked = 0;
};

// The same key on the same editor of both windows.
void press(QWidget* w, int key_kind) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // Typed over the text, or one digit more behind it: an edit of
        // what the field shows.
        static char const* const texts[] = {"7", "1", "0", "250", "12"};
        if (key_kind % 2) {
            e->selectAll();
        } else {
            e->deselect();
            e->end(false);
        }
        QTest::keyClicks(e, texts[key_kind % 5]);
        QTest::keyClick(e, Qt::Key_Return);
    } else if (qobject_cast<QCheckBox*>(w)) {
        QTest::keyClick(w, Qt::Key_Space);
    } else {
        QTest::keyClick(w, key_kind % 2 ? Qt::Key_Down : Qt::Key_Up);
    }
}

TEST_P(out_of_sight_walk, what_the_screen_shows_is_the_tree_and_keys_edit_the_newest) {
    ensure_qt_app();
    modal_answerer answers;
    for (int i = 0; i < 1000; ++i)
        answers.buttons.push_back(QMessageBox::Yes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    unsigned const type = GetParam().type;
    std::mt19937_64 rng(type * 131u + 93u);
    auto s = serve(type, decoded(type, rng()));
    ASSERT_NE(s.view->get_settings_page(), nullptr);
    names = page_names(*s.view);
    for (auto const& n : names)
        s.view->set_current_view(QString::fromStdString(n));
    std::size_t keys = 0, toggles = 0, scrolls = 0, reads = 0;
    for (int step = 0; step < GetParam().steps; ++step) {
        std::string what;
        generic_setting* p = shown_page(*s.view);
        QWidget* page = p ? p->get_widget() : nullptr;
        int const op = static_cast<int>(rng() % 10);
        value const before = s.store->tree;
        if (op <= 1 || !page) {
            what = "a read";
            ++reads;
            s.store->holds = decoded(type, rng());
            s.view->read_settings();
            ASSERT_TRUE(finish(*s.view));
            ASSERT_EQ(s.store->tree, *s.store->holds) << "the read is not the tree";
        } else if (op == 2 && rng() % 3 == 0) {
            // Taller or shorter: rows come into view without a scroll.
            int const h = 250 + static_cast<int>(rng() % 700);
            what = "the window made " + std::to_string(h) + " high";
            s.view->resize(1000, h);
            settle();
            ASSERT_EQ(s.store->tree, before) << what << " wrote";
        } else if (op == 2) {
            what = "showing " + names[rng() % names.size()];
            s.view->set_current_view(QString::fromStdString(what.substr(8)));
            ASSERT_EQ(s.store->tree, before) << what << " wrote";
        } else if (op == 3) {
            auto sections = sections_of(page);
            if (sections.empty()) {
                // The page with sections, if there is one.
                for (auto const& n : names) {
                    s.view->set_current_view(QString::fromStdString(n));
                    p = shown_page(*s.view);
                    page = p->get_widget();
                    sections = sections_of(page);
                    if (!sections.empty())
                        break;
                }
            }
            if (sections.empty())
                continue;
            collapsible_section* c = sections[rng() % sections.size()];
            what = std::string(c->is_expanded() ? "closing " : "opening ") +
                   c->get_toggle()->text().toStdString() + " on " + p->get_name();
            ++toggles;
            int const how = static_cast<int>(rng() % 3);
            if (how == 0) {
                c->get_toggle()->click();
                settle();
                ASSERT_EQ(s.store->tree, before) << what << " wrote";
            } else if (how == 1) {
                // A read lands while the section moves.
                what += ", a read as it moves";
                c->get_toggle()->click();
                s.store->holds = decoded(type, rng());
                s.view->read_settings();
                ASSERT_TRUE(finish(*s.view));
                settle();
                ASSERT_EQ(s.store->tree, *s.store->holds) << "the read is not the tree";
            } else {
                // The network the page's list names opens its section.
                auto* choice = page->findChild<QComboBox*>();
                if (!choice || !choice->isEnabled())
                    continue;
                int const key = static_cast<int>(rng() % 2);
                what = std::string("choosing the ") + (key ? "next" : "previous") + " network on " +
                       p->get_name();
                auto f = fresh_like(s, type);
                auto* theirs = shown_page(*f.view)->get_widget()->findChild<QComboBox*>();
                ASSERT_NE(theirs, nullptr);
                QApplication::setActiveWindow(s.view.get());
                choice->setFocus();
                QTest::keyClick(choice, key ? Qt::Key_Down : Qt::Key_Up);
                QApplication::setActiveWindow(f.view.get());
                theirs->setFocus();
                QTest::keyClick(theirs, key ? Qt::Key_Down : Qt::Key_Up);
                settle();
                ASSERT_EQ(s.store->tree, f.store->tree)
                    << what << " changed the tree otherwise than in a window built over it";
            }
        } else if (op == 9) {
            // A box ticked on Network Enables reaches pages and sections
            // that wait; now and then the tree written to the device.
            int const which = static_cast<int>(rng() % 4);
            if (which == 0) {
                what = "a write";
                s.view->write_settings();
                ASSERT_TRUE(finish(*s.view));
                ASSERT_EQ(*s.store->holds, before)
                    << "the write stored what the tree does not hold";
            } else if (which == 1) {
                // Another device's file imported: what it reads, as a window
                // built over the same tree reads it.
                what = "an import";
                QString const theirs = dir.filePath(QString("theirs%1.yml").arg(step));
                auto other = serve(type, decoded(type, rng()));
                answers.paths = {theirs};
                other.view->export_settings();
                auto f = fresh_like(s, type);
                answers.paths = {theirs};
                s.view->import_settings();
                answers.paths = {theirs};
                f.view->import_settings();
                settle();
                ASSERT_EQ(s.store->tree, f.store->tree) << "the import is not what it reads";
            } else {
                if (std::find(names.begin(), names.end(), "Network Enables") == names.end())
                    continue;
                s.view->set_current_view("Network Enables");
                QWidget* enables = shown_page(*s.view)->get_widget();
                std::vector<QCheckBox*> boxes;
                for (auto* b : enables->findChildren<QCheckBox*>())
                    if (b->isEnabled() && b->isVisibleTo(enables))
                        boxes.push_back(b);
                if (boxes.empty())
                    continue;
                std::size_t const i = rng() % boxes.size();
                what = "ticking box " + std::to_string(i) + " on Network Enables";
                auto f = fresh_like(s, type);
                std::vector<QCheckBox*> theirs;
                QWidget* fe = shown_page(*f.view)->get_widget();
                for (auto* b : fe->findChildren<QCheckBox*>())
                    if (b->isEnabled() && b->isVisibleTo(fe))
                        theirs.push_back(b);
                ASSERT_EQ(theirs.size(), boxes.size());
                boxes[i]->click();
                theirs[i]->click();
                settle();
                ASSERT_EQ(s.store->tree, f.store->tree)
                    << what << " changed the tree otherwise than in a window built over it";
                // Then a page that waits, shown.
                s.view->set_current_view(QString::fromStdString(names[rng() % names.size()]));
                settle();
            }
        } else if (op == 4) {
            QScrollArea* a = page_scroll(page);
            if (!a || a->verticalScrollBar()->maximum() == 0)
                continue;
            int const to = static_cast<int>(rng() % (a->verticalScrollBar()->maximum() + 1));
            what = "scrolling " + p->get_name() + " to " + std::to_string(to);
            ++scrolls;
            a->verticalScrollBar()->setValue(to);
            settle();
            ASSERT_EQ(s.store->tree, before) << what << " wrote";
        } else {
            // Tab from a field on screen a few times, or a field focused,
            // scrolled out of sight and read anew, then a key.
            auto const all = shown_kinds(page);
            std::vector<std::size_t> fields;
            for (std::size_t i = 0; i < all.size(); ++i)
                if (is_editor(all[i]) && all[i]->isEnabled() && on_screen(all[i]))
                    fields.push_back(i);
            if (fields.empty())
                continue;
            QWidget* start = all[fields[rng() % fields.size()]];
            QApplication::setActiveWindow(s.view.get());
            start->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), start) << "no focus in the window";
            int const tabs = static_cast<int>(rng() % 6);
            for (int t = 0; t < tabs; ++t)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            auto const at = std::find(all.begin(), all.end(), focus);
            if (!focus || at == all.end())
                continue;
            bool const away = op >= 7;
            what = "a key on field " + std::to_string(at - all.begin()) + " of " + p->get_name() +
                   " after " + std::to_string(tabs) + " tabs" +
                   (away ? ", scrolled out of sight and read anew" : "");
            // A field that kept the focus out of sight is named; Tab puts it
            // on none (the tab walk below).
            if (!on_screen(focus))
                what += ", the field out of sight";
            if (away) {
                QApplication::setActiveWindow(s.view.get());
                QScrollArea* a = page_scroll(page);
                if (!a)
                    continue;
                // As far from the field as the page scrolls.
                int const y = focus->mapTo(a->widget(), QPoint(0, 0)).y();
                a->verticalScrollBar()->setValue(
                    y > a->widget()->height() / 2 ? 0 : a->verticalScrollBar()->maximum());
                settle();
                s.store->holds = decoded(type, rng());
                s.view->read_settings();
                ASSERT_TRUE(finish(*s.view));
                ASSERT_EQ(s.store->tree, *s.store->holds) << "the read is not the tree";
                if (QApplication::focusWidget() != focus)
                    continue;
            }
            value const read = s.store->tree;
            auto f = fresh_like(s, type);
            auto const theirs = shown_kinds(shown_page(*f.view)->get_widget());
            int const kind = static_cast<int>(rng() % 5);
            ++keys;
            press(focus, kind);
            QWidget* same = theirs[static_cast<std::size_t>(at - all.begin())];
            QApplication::setActiveWindow(f.view.get());
            same->setFocus();
            press(same, kind);
            settle();
            // A key on an editor out of sight may change nothing; what it
            // changes is the same edit of what the tree holds.
            if (s.store->tree != read) {
                ASSERT_EQ(s.store->tree, f.store->tree)
                    << what << " changed the tree otherwise than in a window built over it";
            }
            value const edited = s.store->tree;
            s.view->get_settings_page()->update();
            settle();
            ASSERT_EQ(s.store->tree, edited) << "a refresh undid " << what;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        expect_on_screen(s, type, what);
        if (HasFatalFailure())
            return;
    }
    std::printf("type %u: %zu reads, %zu toggles, %zu scrolls, %zu keys, %zu widgets looked at\n",
                type, reads, toggles, scrolls, keys, looked);
    EXPECT_GT(keys, 0u);
}

// Tab through every field of every page, each section open or closed as the
// device's choice has it: the field that takes the focus is on screen.
TEST_P(out_of_sight_walk, tab_never_puts_the_focus_out_of_sight) {
    ensure_qt_app();
    unsigned const type = GetParam().type;
    std::mt19937_64 rng(type);
    auto s = serve(type, decoded(type, rng()));
    names = page_names(*s.view);
    std::string wrong;
    std::size_t tabs = 0;
    for (auto const& n : names) {
        s.view->set_current_view(QString::fromStdString(n));
        settle();
        QWidget* page = shown_page(*s.view)->get_widget();
        auto const all = shown_kinds(page);
        QWidget* first = nullptr;
        for (QWidget* w : all)
            if (is_editor(w) && w->isEnabled() && on_screen(w) && w->focusPolicy() & Qt::TabFocus) {
                first = w;
                break;
            }
        if (!first)
            continue;
        QApplication::setActiveWindow(s.view.get());
        first->setFocus(Qt::TabFocusReason);
        for (std::size_t t = 0; t < all.size() + 2; ++t) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                break;
            QTest::keyClick(focus, Qt::Key_Tab);
            QCoreApplication::processEvents();
            ++tabs;
            QWidget* now = QApplication::focusWidget();
            if (now && page->isAncestorOf(now) && !on_screen(now)) {
                QScrollArea* a = page_scroll(page);
                wrong +=
                    n + ", tab " + std::to_string(t + 1) + ": " + seen(now) + " at " +
                    std::to_string(now->mapTo(s.view.get(), QPoint(0, 0)).y()) + " of " +
                    std::to_string(s.view->height()) + ", page scrolled to " +
                    std::to_string(a ? a->verticalScrollBar()->value() : -1) + " (viewport " +
                    std::to_string(a ? a->viewport()->mapTo(s.view.get(), QPoint(0, 0)).y() : -1) +
                    "+" + std::to_string(a ? a->viewport()->height() : -1) + ", " +
                    (a && a->isAncestorOf(now) ? "in it" : "not in it") + ", parent " +
                    now->parentWidget()->metaObject()->className() + ")\n";
            }
        }
    }
    std::printf("type %u: %zu tabs\n", type, tabs);
    EXPECT_TRUE(wrong.empty()) << "fields that took the focus out of sight:\n" << wrong;
}

INSTANTIATE_TEST_SUITE_P(models, out_of_sight_walk,
                         ::testing::Values(walked{1, 30}, walked{26, 80}, walked{12, 30},
                                           walked{0, 30}),
                         [](auto const& info) {
                             return "type_" + std::to_string(info.param.type);
                         });

} // namespace
