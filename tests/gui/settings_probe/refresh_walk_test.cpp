// A user's walk through a model's settings pages while reads change every
// value under pages not shown: after every step the page shown is what a
// page built afresh over the same tree shows, editor by editor, and the
// tree holds each edit the user made.
#include "gui/device/device_view.h"
#include "gui/pages/device_settings.h"
#include "gui/viewer/page_viewer.h"
#include "sim/gui/modal_answerer.h"
#include "tests/gui/models/zentra_device.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QValidator>
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using qor::core::value;
using qor::pd::generic_setting;
using namespace std::chrono_literals;

struct served {
    std::unique_ptr<qor::core::device> device;
    fake::settings* store = nullptr;
    std::unique_ptr<qor::pd::device_view> view;
};

// A window over a device whose tree is `tree`; the device itself holds
// `held` (what a port's module reports is read from it), else the tree.
served serve(unsigned type, value const& tree, value const& defaults, value const* held = nullptr) {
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
    s.store->defaults = defaults;
    s.view = std::make_unique<qor::pd::device_view>(s.device.get(), nullptr);
    s.view->reload_gui();
    // Shown, so that every page is laid out as the user sees it.
    s.view->resize(1400, 1000);
    s.view->show();
    if (held)
        s.store->holds = *held;
    return s;
}

// Whether the host talks over a port changes only with a new connection,
// which builds the pages again: a read keeps it.
void keep_connection(value& v) {
    if (v.is_object())
        for (auto& [key, member] : v.get_object()) {
            if (key == "comm_in_use")
                member = value(false);
            else
                keep_connection(member);
        }
}

// Random bytes through the model's layout: every value, enable bit, FD
// mode and link speed a read may bring.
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

// The page the viewer shows, when it is a settings page.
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

// What the user sees of each widget shown on the page: its value, whether
// it takes input, its tooltip and whether its text is accepted.
// In the order the page lays them out, top to bottom, left to right.
std::vector<std::string> seen(QWidget* page) {
    std::vector<std::pair<std::pair<int, int>, std::string>> placed;
    for (QWidget* w : page->findChildren<QWidget*>()) {
        if (inside_editor(w, page) || !w->isVisibleTo(page))
            continue;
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
        else
            continue;
        QPoint const at = w->mapTo(page, QPoint(0, 0));
        placed.push_back(
            {{at.y(), at.x()},
             std::string(w->metaObject()->className()) + " " + v +
                 (w->isEnabled() ? "" : " disabled") +
                 (w->toolTip().isEmpty() ? "" : " tip=" + w->toolTip().toStdString())});
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](auto const& a, auto const& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [at, text] : placed)
        out.push_back(std::move(text));
    return out;
}

// The page shown equals the same page built afresh over the tree as it is.
void expect_as_built(served& s, unsigned type, std::string const& step) {
    generic_setting* p = shown_page(*s.view);
    if (!p)
        return;
    value const tree = s.store->tree;
    auto fresh = serve(type, tree, s.store->defaults, &*s.store->holds);
    fresh.view->set_current_view(QString::fromStdString(p->get_name()));
    generic_setting* q = shown_page(*fresh.view);
    ASSERT_NE(q, nullptr) << p->get_name();
    QCoreApplication::processEvents();
    auto const mine = seen(p->get_widget());
    auto const built = seen(q->get_widget());
    if (mine != built) {
        // Side by side: the page shown | the page built afresh.
        std::string both;
        for (std::size_t i = 0; i < std::max(mine.size(), built.size()); ++i)
            both += std::to_string(i) + ": " + (i < mine.size() ? mine[i] : "-") + "  |  " +
                    (i < built.size() ? built[i] : "-") + "\n";
        FAIL() << "after " << step << ", " << p->get_name() << " is not what the tree shows:\n"
               << both;
    }
    ASSERT_EQ(fresh.store->tree, tree) << "a page built over the tree changed it";
}

// A user's edit of one editor on the page: a click, a key, or text typed.
bool edit_one(QWidget* page, std::mt19937_64& rng) {
    std::vector<QWidget*> editors;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (w->isEnabled() && w->isVisibleTo(page) && !inside_editor(w, page) &&
            (qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) ||
             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)))
            editors.push_back(w);
    if (editors.empty())
        return false;
    QWidget* w = editors[rng() % editors.size()];
    if (auto* b = qobject_cast<QCheckBox*>(w)) {
        b->click();
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        QTest::keyClick(c, rng() % 2 ? Qt::Key_Down : Qt::Key_Up);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        if (e->isReadOnly())
            return false;
        static char const* const texts[] = {"1", "10.1.2.3", "00:11:22:33:44:55", "255", "15", "7",
                                            "0", "500000"};
        QString text = texts[rng() % std::size(texts)];
        int pos = 0;
        if (e->validator() && e->validator()->validate(text, pos) != QValidator::Acceptable)
            return false;
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
        QTest::keyClick(e, Qt::Key_Return);
    } else if (auto* sp = qobject_cast<QAbstractSpinBox*>(w)) {
        QTest::keyClick(sp, Qt::Key_Up);
    }
    return true;
}

void tick_all(QWidget* page) {
    for (auto* b : page->findChildren<QCheckBox*>())
        if (b->isEnabled() && b->isVisibleTo(page))
            b->click();
    QCoreApplication::processEvents();
}

std::string contents(QString const& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "(no file " + path.toStdString() + ")";
    return f.readAll().toStdString();
}

class refresh_walk : public ::testing::TestWithParam<unsigned> {};

TEST_P(refresh_walk, every_page_shown_is_the_tree_and_keeps_every_edit) {
    ensure_qt_app();
    modal_answerer answers;
    for (int i = 0; i < 10000; ++i)
        answers.buttons.push_back(QMessageBox::Yes);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    unsigned const type = GetParam();
    std::mt19937_64 rng(type * 7919u + 3u);
    value const defaults = decoded(type, rng());
    auto s = serve(type, decoded(type, rng()), defaults);
    ASSERT_NE(s.view->get_settings_page(), nullptr);
    auto const names = page_names(*s.view);
    ASSERT_FALSE(names.empty());
    // Every page built, so that every one but the shown waits after a read.
    for (auto const& n : names)
        s.view->set_current_view(QString::fromStdString(n));

    int edits = 0;
    for (int step = 0; step < 60; ++step) {
        std::string what;
        int const op = static_cast<int>(rng() % 10);
        if (op <= 2) {
            what = "a read";
            s.store->holds = decoded(type, rng());
            s.view->read_settings();
            ASSERT_TRUE(finish(*s.view));
            ASSERT_EQ(s.store->tree, *s.store->holds) << "the read is not the tree";
        } else if (op <= 5) {
            what = "showing " + names[rng() % names.size()];
            value const before = s.store->tree;
            s.view->set_current_view(QString::fromStdString(what.substr(8)));
            ASSERT_EQ(s.store->tree, before) << what << " wrote";
        } else if (op <= 7) {
            // Half the edits are ticks on Network Enables, whose rules reach
            // pages that wait.
            bool const has_enables =
                std::find(names.begin(), names.end(), "Network Enables") != names.end();
            bool const ticks = has_enables && rng() % 2;
            if (ticks)
                s.view->set_current_view("Network Enables");
            generic_setting* p = shown_page(*s.view);
            if (!p)
                continue;
            what = "an edit on " + p->get_name();
            value const before = s.store->tree;
            // The same edit in a window built afresh over the same tree,
            // every page built as in the walked one.
            auto fresh = serve(type, before, defaults, &*s.store->holds);
            for (auto const& n : names)
                fresh.view->set_current_view(QString::fromStdString(n));
            fresh.view->set_current_view(QString::fromStdString(p->get_name()));
            std::mt19937_64 same = rng;
            if (ticks) {
                // Every box ticked or cleared, one after another.
                tick_all(p->get_widget());
                tick_all(shown_page(*fresh.view)->get_widget());
            } else {
                if (!edit_one(p->get_widget(), rng))
                    continue;
                ASSERT_TRUE(edit_one(shown_page(*fresh.view)->get_widget(), same));
            }
            QCoreApplication::processEvents();
            ASSERT_EQ(s.store->tree, fresh.store->tree)
                << what << " changed the tree otherwise than in a window built over it";
            edits += s.store->tree != before;
            // The edit stays through a refresh of the root, and now and
            // then every page shown again.
            value const edited = s.store->tree;
            s.view->get_settings_page()->update();
            ASSERT_EQ(s.store->tree, edited) << "a refresh undid " << what;
            for (auto const& n : rng() % 4 ? std::vector<std::string>{} : names) {
                s.view->set_current_view(QString::fromStdString(n));
                ASSERT_EQ(s.store->tree, edited) << "showing " << n << " undid " << what;
            }
            s.view->set_current_view(QString::fromStdString(p->get_name()));
        } else if (op == 8) {
            what = rng() % 3 ? "a write" : "a write of defaults";
            value const before = s.store->tree;
            if (what == "a write")
                s.view->write_settings();
            else
                s.view->write_default_settings();
            ASSERT_TRUE(finish(*s.view));
            ASSERT_EQ(*s.store->holds, what == "a write" ? before : defaults)
                << what << " stored what no page shows";
            ASSERT_EQ(s.store->tree, *s.store->holds);
        } else {
            // An export of the tree as it is, then an import of another
            // device's file: each as the same window built afresh over the
            // same tree makes it.
            what = "an export and an import";
            QString const mine = dir.filePath(QString("mine%1.yml").arg(step));
            QString const built = dir.filePath(QString("built%1.yml").arg(step));
            QString const theirs = dir.filePath(QString("theirs%1.yml").arg(step));
            answers.paths = {mine};
            s.view->export_settings();
            auto fresh = serve(type, s.store->tree, defaults, &*s.store->holds);
            answers.paths = {built};
            fresh.view->export_settings();
            ASSERT_EQ(contents(mine), contents(built)) << "the export is not the tree";
            auto other = serve(type, decoded(type, rng()), defaults);
            answers.paths = {theirs};
            other.view->export_settings();
            answers.paths = {theirs};
            s.view->import_settings();
            answers.paths = {theirs};
            fresh.view->import_settings();
            ASSERT_EQ(s.store->tree, fresh.store->tree) << "the import is not what it reads";
        }
        SCOPED_TRACE("step " + std::to_string(step));
        expect_as_built(s, type, what);
        if (HasFatalFailure())
            return;
    }
    EXPECT_GT(edits, 0) << "the walk edited nothing";
}

INSTANTIATE_TEST_SUITE_P(models, refresh_walk, ::testing::Values(1u, 13u, 21u, 5u),
                         [](auto const& info) { return "type_" + std::to_string(info.param); });

} // namespace
