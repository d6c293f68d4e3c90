// What the screen does not show, the keyboard does not change: in a page
// viewer's page taller than its viewport, with a list of check-box rows
// taller than its view and a scroll area inside the page, every widget that
// takes the focus, however it comes, shows whole before a key reaches it.
#include "gui/settings/margined_page.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/page_viewer.h"
#include "tests/gui/qt_app.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using qor::pd::margined_page;
using qor::pd::page_viewer;

// Where `w` lies in its window, and the part of that which shows through
// every widget it is drawn in.
struct sight {
    QRect whole, seen;
    bool whole_shown() const { return !whole.isEmpty() && seen == whole; }
};

sight sight_of(QWidget* w) {
    sight s{w->rect(), w->isVisible() ? w->rect() : QRect()};
    for (QWidget* p = w; !p->isWindow(); p = p->parentWidget()) {
        s.whole.translate(p->pos());
        s.seen.translate(p->pos());
        s.seen &= p->parentWidget()->rect();
    }
    return s;
}

// A page of 24 fields, a list of 16 check-box rows shown 4 at a time after
// the 8th, a scroll area 3 fields high holding 8 more after the 16th, and a
// second page; in a viewer 300 pixels high.
struct tall_pages {
    page_viewer viewer;
    margined_page* page = nullptr;
    margined_page* other = nullptr;
    std::vector<QLineEdit*> fields;
    QListWidget* list = nullptr;
    std::vector<QCheckBox*> boxes;
    QScrollArea* inner = nullptr;
    std::vector<QLineEdit*> inner_fields;
    QWidget* proxied = nullptr;
    QLineEdit* other_field = nullptr;

    tall_pages() {
        page = new margined_page("Tall", nullptr);
        auto* body = new QWidget(page->make_section());
        auto* column = new QVBoxLayout(body);
        auto const field = [&](QWidget* parent, QLayout* into) {
            auto* f = new QLineEdit(parent);
            into->addWidget(f);
            return f;
        };
        for (int i = 0; i < 8; ++i)
            fields.push_back(field(body, column));
        list = new QListWidget(body);
        for (int i = 0; i < 16; ++i) {
            auto* item = new QListWidgetItem(list);
            auto* row = new QWidget(list->viewport());
            auto* cells = new QHBoxLayout(row);
            cells->setContentsMargins(2, 2, 2, 2);
            auto* box = new QCheckBox(QString("Net %1").arg(i), row);
            cells->addWidget(box);
            list->setItemWidget(item, row);
            item->setSizeHint(row->sizeHint());
            boxes.push_back(box);
        }
        list->setFixedHeight(4 * boxes[0]->sizeHint().height() + 2 * list->frameWidth());
        column->addWidget(list);
        for (int i = 0; i < 8; ++i)
            fields.push_back(field(body, column));
        inner = new QScrollArea(body);
        inner->setWidgetResizable(true);
        auto* held = new QWidget(inner->viewport());
        auto* held_column = new QVBoxLayout(held);
        for (int i = 0; i < 8; ++i)
            inner_fields.push_back(field(held, held_column));
        inner->setWidget(held);
        inner->setFixedHeight(3 * fields[0]->sizeHint().height());
        column->addWidget(inner);
        for (int i = 0; i < 8; ++i)
            fields.push_back(field(body, column));
        // The last field is the buddy of a mnemonic and the proxy of a
        // widget at the top.
        auto* label = new QLabel("&Zone", body);
        label->setBuddy(fields.back());
        column->insertWidget(0, label);
        proxied = new QWidget(body);
        proxied->setFocusPolicy(Qt::StrongFocus);
        proxied->setFocusProxy(fields.back());
        column->insertWidget(0, proxied);
        page->get_sections().back()->set(body);

        other = new margined_page("Other", nullptr);
        other_field = new QLineEdit(other->make_section());
        other->get_sections().back()->set(other_field);

        viewer.add_page(page);
        viewer.add_page(other);
        viewer.finalize();
        viewer.resize(600, 300);
        viewer.show();
        QApplication::setActiveWindow(&viewer);
        viewer.set_current_view("Tall");
        QCoreApplication::processEvents();
    }

    QScrollBar* scroll() const { return page->findChild<QScrollArea*>()->verticalScrollBar(); }

    std::vector<QWidget*> editors() const {
        std::vector<QWidget*> all(fields.begin(), fields.end());
        all.insert(all.end(), boxes.begin(), boxes.end());
        all.insert(all.end(), inner_fields.begin(), inner_fields.end());
        return all;
    }
};

std::string name_of(tall_pages const& t, QWidget* w) {
    for (std::size_t i = 0; i < t.fields.size(); ++i)
        if (t.fields[i] == w)
            return "field " + std::to_string(i);
    for (std::size_t i = 0; i < t.boxes.size(); ++i)
        if (t.boxes[i] == w)
            return "row " + std::to_string(i) + " of the list";
    for (std::size_t i = 0; i < t.inner_fields.size(); ++i)
        if (t.inner_fields[i] == w)
            return "field " + std::to_string(i) + " of the inner area";
    return w->metaObject()->className();
}

// Tab or Backtab round the window twice from the navigation list: each stop
// in the page shows whole, the one Tab wraps into from the list among them,
// while the page is still scrolled to the far end.
TEST(FocusInView, TabAndBacktabStopOnlyWhereTheFieldShows) {
    ensure_qt_app();
    for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        SCOPED_TRACE(key == Qt::Key_Tab ? "Tab" : "Backtab");
        tall_pages t;
        std::string wrong;
        std::set<QWidget*> stops;
        t.viewer.get_nav()->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(t.viewer.get_nav()->hasFocus());
        std::size_t const rounds = 2 * (t.editors().size() + 4);
        int wraps = 0;
        for (std::size_t i = 0; i < rounds; ++i) {
            QWidget* from = QApplication::focusWidget();
            ASSERT_NE(from, nullptr);
            QTest::keyClick(from, key);
            QWidget* now = QApplication::focusWidget();
            ASSERT_NE(now, nullptr);
            if (!t.page->isAncestorOf(now))
                continue;
            if (!t.page->isAncestorOf(from))
                ++wraps;
            stops.insert(now);
            if (!sight_of(now).whole_shown())
                wrong += "tab " + std::to_string(i + 1) + ": " + name_of(t, now) +
                         ", page scrolled to " + std::to_string(t.scroll()->value()) + "\n";
        }
        EXPECT_TRUE(wrong.empty()) << "took the focus out of sight:\n" << wrong;
        // Every field and row was a stop, and the focus came into the page
        // from outside it.
        for (QWidget* w : t.editors())
            EXPECT_TRUE(stops.count(w)) << name_of(t, w) << " never took the focus";
        EXPECT_GE(wraps, 2);
    }
}

// Focus that comes any other way, to a field out of sight.
TEST(FocusInView, FocusGivenAnyOtherWayShowsTheField) {
    ensure_qt_app();
    struct way {
        char const* name;
        // Gives the focus; returns the widget that should have it.
        std::function<QWidget*(tall_pages&)> give;
    };
    way const ways[] = {
        {"a call on the last field",
         [](tall_pages& t) {
             t.fields.back()->setFocus();
             return t.fields.back();
         }},
        {"a mnemonic",
         [](tall_pages& t) {
             t.fields.front()->setFocus();
             QTest::keyClick(t.fields.front(), Qt::Key_Z, Qt::AltModifier);
             return t.fields.back();
         }},
        {"a focus proxy",
         [](tall_pages& t) {
             t.scroll()->setValue(t.scroll()->maximum());
             t.proxied->setFocus(Qt::TabFocusReason);
             return t.fields.back();
         }},
        {"a call on the list's last row",
         [](tall_pages& t) {
             t.boxes.back()->setFocus(Qt::OtherFocusReason);
             return t.boxes.back();
         }},
        {"a call on the inner area's last field",
         [](tall_pages& t) {
             t.inner_fields.back()->setFocus(Qt::OtherFocusReason);
             return t.inner_fields.back();
         }},
        {"the focused field hidden, the next one taking it",
         [](tall_pages& t) {
             t.fields.front()->setFocus();
             t.scroll()->setValue(t.scroll()->maximum());
             t.fields.front()->hide();
             return t.fields[1];
         }},
        {"a page shown while the focus is in another",
         [](tall_pages& t) {
             t.scroll()->setValue(t.scroll()->maximum());
             t.viewer.set_current_view("Other");
             t.other_field->setFocus();
             t.viewer.set_current_view("Tall");
             return QApplication::focusWidget();
         }},
    };
    for (auto const& w : ways) {
        SCOPED_TRACE(w.name);
        tall_pages t;
        QWidget* expected = w.give(t);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), expected);
        ASSERT_TRUE(t.page->isAncestorOf(expected)) << name_of(t, expected);
        EXPECT_TRUE(sight_of(expected).whole_shown())
            << name_of(t, expected) << " took the focus out of sight, page scrolled to "
            << t.scroll()->value();
    }
}

// The page scrolled away from the focused field: a key shows the field before
// it changes it.
TEST(FocusInView, AKeyShowsTheFocusedFieldBeforeChangingIt) {
    ensure_qt_app();
    struct case_ {
        char const* name;
        std::function<QWidget*(tall_pages&)> field;
        std::function<void(tall_pages&)> away;
    };
    case_ const cases[] = {
        {"the first field, the page at its end", [](tall_pages& t) { return t.fields.front(); },
         [](tall_pages& t) {
             t.scroll()->setValue(t.scroll()->maximum());
         }},
        {"the list's first row, the list at its end", [](tall_pages& t) { return t.boxes.front(); },
         [](tall_pages& t) {
             t.list->verticalScrollBar()->setValue(t.list->verticalScrollBar()->maximum());
         }},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        tall_pages t;
        QWidget* w = c.field(t);
        w->setFocus();
        c.away(t);
        ASSERT_FALSE(sight_of(w).whole_shown());
        bool changed = false;
        bool shown_when_changed = false;
        auto const note = [&] {
            changed = true;
            shown_when_changed = sight_of(w).whole_shown();
        };
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            QObject::connect(e, &QLineEdit::textEdited, note);
            QTest::keyClick(e, Qt::Key_7);
        } else {
            auto* box = qobject_cast<QCheckBox*>(w);
            QObject::connect(box, &QCheckBox::toggled, note);
            QTest::keyClick(box, Qt::Key_Space);
        }
        EXPECT_TRUE(changed);
        EXPECT_TRUE(shown_when_changed) << "the key changed what the screen did not show";
    }
}

// A box half out of sight, clicked, takes the click where it is: the page
// does not move under the pointer.
TEST(FocusInView, AClickLeavesThePageWhereItIs) {
    ensure_qt_app();
    tall_pages t;
    QScrollArea* area = t.page->findChild<QScrollArea*>();
    QWidget* box = t.boxes.front();
    // The list's top row half under the page's lower edge.
    int const y = box->mapTo(area->widget(), QPoint(0, box->height() / 2)).y();
    t.scroll()->setValue(y - area->viewport()->height());
    QCoreApplication::processEvents();
    sight const before = sight_of(box);
    ASSERT_FALSE(before.seen.isEmpty());
    ASSERT_FALSE(before.whole_shown());
    int const at = t.scroll()->value();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 2));
    EXPECT_TRUE(box->hasFocus());
    EXPECT_TRUE(t.boxes.front()->isChecked());
    EXPECT_EQ(t.scroll()->value(), at);
}

} // namespace
