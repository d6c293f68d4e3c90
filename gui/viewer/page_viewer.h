#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <string>
#include <unordered_map>

class QResizeEvent;
class QStackedWidget;

namespace qor::pd {

class generic_setting;
class nav_list_view;
class net_enable_setting;
class page;

// The body of a device view: the navigation list beside a stack of pages.
// Settings pages are only named until first shown; fixed pages go into the
// stack at once.
class page_viewer : public QWidget {
    Q_OBJECT

public:
    struct page_data {
        bool is_setting = false;
        // Stack index; -1 while a settings page has not been built.
        int index = -1;
    };

    explicit page_viewer(QWidget* parent = nullptr);

    void add_net_enable(std::string const& name, net_enable_setting* net_enable);
    // Registers every direct child of the root that wants a page of its own.
    void add_settings(generic_setting* root);
    void add_page(page* p);
    void refresh_nav();
    void finalize();
    int initialize_child(generic_setting* child);
    // Whether the settings pages take input, those built later included.
    void set_settings_enabled(bool on);
    void set_current_view(QString const& name);

    // Whether a name goes before another in the navigation.
    static bool id_comp(std::string const& a, std::string const& b);
    // The navigation priority of a page name; negative when it has none.
    static int priority_of(std::string const& name);

    nav_list_view* get_nav() const { return nav; }
    QStackedWidget* get_stack() const { return stack; }
    QWidget* get_nav_panel() const { return nav_panel; }
    page_data const* find_page(QString const& name) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QStackedWidget* stack = nullptr;
    nav_list_view* nav = nullptr;
    QWidget* nav_panel = nullptr;
    QHash<QString, page_data> pages;
    std::unordered_map<std::string, net_enable_setting*> page_net_enables;
    generic_setting* settings_root = nullptr;
    bool settings_enabled = true;
};

} // namespace qor::pd
