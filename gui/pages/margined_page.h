#pragma once

#include "gui/pages/page.h"

#include <string>

class QVBoxLayout;

namespace qor::pd {

// A page whose content is a scrollable column of sections, each holding one
// widget centred between 40 and 80 text lines wide.
class margined_page : public page {
    Q_OBJECT

public:
    class section : public QWidget {
    public:
        explicit section(QWidget* parent);
        void set(QWidget* content);

    private:
        QWidget* content_ = nullptr;
    };

    margined_page(std::string const& name, QWidget* parent);

    section* make_section();
    char const* display_name() const override { return name_.c_str(); }

private:
    std::string name_;
    QWidget* column_ = nullptr;
    QVBoxLayout* column_layout_ = nullptr;
};

} // namespace qor::pd
