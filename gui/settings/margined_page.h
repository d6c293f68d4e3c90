#pragma once

#include "gui/settings/page.h"

#include <string>
#include <vector>

class QScrollArea;
class QVBoxLayout;

namespace qor::pd {

class form;
class generic_setting;

// A page whose content is a scrolling column of sections, centred, 40 to 80
// text lines wide where the page area has the room and no narrower than its
// sections need where it has not, with margins above and below and at either
// side; the sections share the column's width.
class margined_page : public page {
    Q_OBJECT

public:
    // One section of the page's centred column: content made with the
    // section as its parent is built where it stays, so the style sheet
    // polishes it once instead of again when it is moved.
    class section : public QWidget {
    public:
        section(margined_page* page, QWidget* parent);
        // Puts the widget into the section; a form is titled by the page.
        void set(QWidget* widget);
        QWidget* content() const { return content_; }
        // At least 40 lines wide where the page has the room.
        QSize sizeHint() const override;

    private:
        margined_page* page_;
        int wide_ = 0;
        QWidget* content_ = nullptr;
        QVBoxLayout* column_layout;
    };

    margined_page(std::string const& display_name, QWidget* parent);

    // The room at either side of a page's column, the same on every page:
    // half a line of the application font. A page narrower than the page
    // area is centred, with more.
    static int side_margin();

    section* make_section();
    // A section holding the setting's editor.
    section* make_section(generic_setting* setting);
    char const* display_name() const override { return display_name_.c_str(); }
    std::vector<section*> const& get_sections() const { return sections; }

protected:
    // Called when a section gets a form: it takes the page's name as title.
    virtual void on_outer_form_set(form* f);

private:
    std::string display_name_;
    QScrollArea* scroll = nullptr;
    QWidget* inner = nullptr;
    QWidget* column = nullptr;
    QVBoxLayout* sections_layout = nullptr;
    std::vector<section*> sections;
};

} // namespace qor::pd
