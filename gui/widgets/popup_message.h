#pragma once

#include <QList>
#include <QWidget>
#include <chrono>

class QPropertyAnimation;
class QTimer;

namespace qor::pd {}

// A short notice in the window's lower right corner that fades out by itself.
class popup_message : public QWidget {
    Q_OBJECT

public:
    static constexpr int max_on_screen = 10;
    static constexpr int margin = 12;

    // How long a popup shows before it fades, and how long the fade takes;
    // tests shorten them.
    struct timing {
        std::chrono::milliseconds life{2000};
        std::chrono::milliseconds fade{800};
    };
    static void set_timing(timing const& t) { timing_ = t; }
    static timing const& current_timing() { return timing_; }

    popup_message(QString const& text, QWidget* window);
    ~popup_message() override;

    // Stacks every popup upwards from the window's lower right corner.
    static void place_all(QWidget* window);

    static QList<popup_message*> active_popups;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fade_out();

    static timing timing_;

    QPropertyAnimation* fade = nullptr;
    QTimer* timer = nullptr;
};
