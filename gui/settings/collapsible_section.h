#pragma once

#include <QWidget>
#include <functional>

class QGridLayout;
class QParallelAnimationGroup;
class QScrollArea;
class QToolButton;

namespace qor::pd {

// A titled block that opens and closes with a short animation. Its content
// is made by the factory the first time it is opened or closed; while the
// block is closed, its content takes neither the focus nor keys.
class collapsible_section : public QWidget {
    Q_OBJECT
public:
    collapsible_section(QString const& title, std::function<QWidget*(QWidget*)> const& factory,
                        QWidget* parent);

    void init();
    void expand();
    void close();
    void on_press(bool checked);
    QScrollArea* get_content_area() const { return content_area; }
    QWidget* get_container() const { return content; }
    bool is_expanded() const { return expanded; }
    QToolButton* get_toggle() const { return toggle; }
    // Runs each time the section opens, before its content takes input.
    void set_on_open(std::function<void()> run) { on_open = std::move(run); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_up_animation();
    // The height the content area takes when open: the content's own at the
    // area's width, and a toggle's height more.
    int content_height() const;
    // Sizes an open section to its content.
    void follow_content();
    // Lets the content take the focus and keys, or not.
    void take_input(bool open);

    QGridLayout* layout = nullptr;
    QToolButton* toggle = nullptr;
    QParallelAnimationGroup* animation = nullptr;
    QScrollArea* content_area = nullptr;
    QWidget* content = nullptr;
    std::function<QWidget*(QWidget*)> factory;
    std::function<void()> on_open;
    bool expanded = false;
};

} // namespace qor::pd
