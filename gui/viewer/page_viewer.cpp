/*
 * Joins the navigation list to a stack of pages and builds settings pages on demand. The hash of
 * pages maps a name to its stack index, and the same name is the row's label in the list, so names
 * must match between the two. Pages are registered first, then refresh_nav() or finalize() derives
 * the rows from their names. A row chosen in the list arrives at set_current_view(), which builds
 * the page if needed, shows it, refreshes it and selects its row. Ordering and grouping in the
 * list rest on the names alone.
 */
#include "gui/viewer/page_viewer.h"

#include "core/utils.h"
#include "gui/settings/focus_in_view.h"
#include "gui/settings/generic_setting.h"
#include "gui/settings/page.h"
#include "gui/viewer/nav_list_view.h"
#include "gui/viewer/tab_order.h"

#include <QApplication>
#include <QFontMetrics>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <map>
#include <set>

namespace qor::pd {

namespace {

// What a page holds, not the page: a page is often its setting's own
// widget, which the setting enables by its rules.
void enable_contents(QWidget* page, bool on) {
    // Direct children are enough, since Qt disables a widget's descendants along with it.
    for (auto* part : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        part->setEnabled(on);
}

// Lower comes first; numbered pages ("DW CAN 02") take the priority of their
// base name.
std::unordered_map<std::string, int> const& priorities() {
    // Names with equal numbers, such as "Ethernet 10G" and "SFP Ethernet" at 18, are ordered by
    // id_comp() through plain string comparison.
    static std::unordered_map<std::string, int> const table{
        {"Info", 0},
        {"Firmware", 1},
        {"Runelet Script", 2},
        {"Communication Settings", 3},
        {"Linux Settings", 3},
        {"Storage Disk", 4},
        {"MACsec", 5},
        {"Network Enables", 6},
        {"DW CAN", 7},
        {"LSFT CAN", 8},
        {"SW CAN", 9},
        {"CAN Terminations", 10},
        {"FlexRay", 11},
        {"LIN", 12},
        {"ISO9141/KeyWord 2000/K-Line", 13},
        {"Selectable Network", 14},
        {"Ethernet Tap", 15},
        {"AE", 16},
        {"Ethernet", 17},
        {"Ethernet 10G", 18},
        {"SFP Ethernet", 18},
        {"ISO15765-2", 19},
    };
    return table;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Same length, equal but for the last two bytes, and both end in two digits.
bool siblings(std::string const& a, std::string const& b) {
    std::size_t const n = a.size();
    if (b.size() != n || n < 2)
        return false;
    // "DW CAN 01" and "DW CAN 02" are 9 bytes long and share the first 7, so only the digits
    // differ.
    if (a.compare(0, n - 2, b, 0, n - 2) != 0)
        return false;
    return is_digit(a[n - 2]) && is_digit(a[n - 1]) && is_digit(b[n - 2]) && is_digit(b[n - 1]);
}

// Lets std::map keep the groups and lone pages in navigation order.
struct by_id {
    bool operator()(std::string const& a, std::string const& b) const {
        return page_viewer::id_comp(a, b);
    }
};

} // namespace

int page_viewer::priority_of(std::string const& name) {
    auto const& table = priorities();
    // The whole name is tried before a number is cut off, so an entry of its own wins over a base
    // name.
    if (auto it = table.find(name); it != table.end())
        return it->second;
    std::size_t const n = name.size();
    // "DW CAN 02" ends in a number after a space, so "DW CAN" is looked up and gives 7. The length
    // test keeps n - 3 from wrapping round.
    if (n > 2 && core::is_uint(name.substr(n - 2)) && name[n - 3] == ' ') {
        if (auto it = table.find(name.substr(0, n - 3)); it != table.end())
            return it->second;
    }
    return -1;
}

bool page_viewer::id_comp(std::string const& a, std::string const& b) {
    int const pa = priority_of(a);
    int const pb = priority_of(b);
    // Two known names go by number, a known name goes before an unknown one, and the rest go by
    // string. This stays a strict ordering, which the map in refresh_nav() needs; names compare
    // equivalent only when they are identical.
    if (pa >= 0 && pb >= 0 && pa != pb)
        return pa < pb;
    if ((pa >= 0) != (pb >= 0))
        return pa >= 0;
    return a < b;
}

page_viewer::page_viewer(QWidget* parent) : QWidget(parent) {
    int const line = QFontMetrics(QApplication::font()).height();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(splitter);

    nav_panel = new QWidget(splitter);
    // The width is measured in line heights so that it grows with the application font: 18 lines
    // of 16 pixels give 288.
    nav_panel->setMinimumWidth(18 * line);
    auto* nav_layout = new QVBoxLayout(nav_panel);
    nav_layout->setContentsMargins(0, 0, 0, 0);
    nav = new nav_list_view(nav_panel);
    nav_layout->addWidget(nav);

    stack = new QStackedWidget(splitter);
    splitter->addWidget(nav_panel);
    splitter->addWidget(stack);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 4);
    splitter->setCollapsible(0, false);
    splitter->setCollapsible(1, false);

    connect(nav, &nav_list_view::page_selected, this, &page_viewer::set_current_view);
    // Every page's fields, those of pages built later too.
    keep_focus_in_view(this);
}

void page_viewer::add_net_enable(std::string const& name, net_enable_setting* net_enable) {
    // Only stored here; the list gets it at the next refresh_nav().
    page_net_enables[name] = net_enable;
}

void page_viewer::add_settings(generic_setting* root) {
    settings_root = root;
    if (!root)
        return;
    for (auto const& child : root->get_children()) {
        // The name is enough for a row; index -1 makes set_current_view() build the page when it
        // is first asked for.
        if (child->get_ui_type() == generic_setting::ui_type::page)
            pages[QString::fromStdString(child->get_name())] = page_data{true, -1};
    }
}

void page_viewer::add_page(page* p) {
    // The index is kept for later lookups, so a page must not be removed from the stack or
    // inserted before others.
    int const index = stack->addWidget(p);
    order_tabs_by_layout(p);
    pages[QString::fromUtf8(p->display_name())] = page_data{false, index};
}

void page_viewer::refresh_nav() {
    nav->clear();

    std::set<std::string> remaining;
    for (auto it = pages.cbegin(); it != pages.cend(); ++it)
        remaining.insert(it.key().toStdString());

    std::map<std::string, std::set<std::string>, by_id> groups;
    while (!remaining.empty()) {
        std::string const id = *remaining.begin();
        remaining.erase(remaining.begin());
        // Cuts the separator and two digits, so "DW CAN 01" gives "DW CAN". It is used only if a
        // sibling turns up; the size test keeps the subtraction from wrapping round.
        std::string const group = id.size() < 3 ? id : id.substr(0, id.size() - 3);
        bool found = false;
        for (auto const& other : remaining) {
            // One pass finds the whole group, because names that are siblings of the same id are
            // siblings of one another.
            if (siblings(id, other)) {
                groups[group].insert(other);
                found = true;
            }
        }
        if (found) {
            auto& members = groups[group];
            members.insert(id);
            // Erased only now, as erasing inside the search loop would invalidate its iterator.
            for (auto const& member : members)
                remaining.erase(member);
        } else {
            // An empty member set marks a page without siblings, so a lone "DW CAN 01" becomes a
            // top-level row under its full name.
            groups.try_emplace(id);
        }
    }

    for (auto const& [name, members] : groups) {
        if (members.empty()) {
            nav->add_page(QString::fromStdString(name), false, nullptr);
            continue;
        }
        nav->add_section(QString::fromStdString(name));
        for (auto const& member : members)
            nav->add_page(QString::fromStdString(member), true, nullptr);
    }

    // This has to follow the rows, since set_net_enable() looks for an existing one and ignores a
    // name it does not find.
    for (auto const& [name, net_enable] : page_net_enables)
        nav->set_net_enable(QString::fromStdString(name), net_enable);
}

void page_viewer::finalize() {
    refresh_nav();
    // New rows start expanded, so folding comes after they are made.
    nav->collapse_all();
}

int page_viewer::initialize_child(generic_setting* child) {
    QWidget* widget = child->init(stack);
    // No widget leaves the index at -1, so a later request tries the build again.
    if (!widget)
        return -1;
    // Catches up with a set_settings_enabled(false) made before this page existed.
    if (!settings_enabled)
        enable_contents(widget, false);
    int const index = stack->addWidget(widget);
    order_tabs_by_layout(widget);
    auto it = pages.find(QString::fromStdString(child->get_name()));
    if (it != pages.end())
        it->index = index;
    return index;
}

void page_viewer::set_settings_enabled(bool on) {
    // Remembered for pages not yet built; the loop handles those already in the stack and leaves
    // fixed pages alone.
    settings_enabled = on;
    for (auto const& data : pages)
        if (data.is_setting && data.index >= 0)
            if (auto* widget = stack->widget(data.index))
                enable_contents(widget, on);
}

void page_viewer::set_current_view(QString const& name) {
    auto it = pages.find(name);
    if (it == pages.end())
        return;
    if (it->is_setting && it->index < 0) {
        generic_setting* child = settings_root ? settings_root->get(name.toStdString()) : nullptr;
        if (!child)
            return;
        if (initialize_child(child) < 0)
            return;
        // Looked up again because the build runs the child's own code, and an iterator does not
        // survive a change to the hash.
        it = pages.find(name);
    }
    stack->setCurrentIndex(it->index);
    // A settings page is refreshed each time it is shown: the root's refresh
    // leaves the pages it does not show to this.
    if (auto* p = qobject_cast<page*>(stack->currentWidget()))
        p->update();
    else if (generic_setting* child =
                 it->is_setting && settings_root ? settings_root->get(name.toStdString()) : nullptr)
        child->refresh();
    // Tab follows the page as shown, whatever order its parts were made in.
    order_tabs_by_layout(stack->currentWidget());
    // The list's report of its new row would show the page a second time
    // (a page that asks the user something would ask twice).
    QSignalBlocker quiet(nav);
    // Only the list's own signals are blocked; its selection model still moves, so the row is
    // highlighted when the call did not come from the list.
    nav->select_page(name);
}

page_viewer::page_data const* page_viewer::find_page(QString const& name) const {
    auto it = pages.find(name);
    // The pointer goes into the hash and is good only until the hash is next changed.
    return it == pages.end() ? nullptr : &*it;
}

void page_viewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
}

} // namespace qor::pd
