/*
 * Wraps Fusion in a proxy style that answers one style hint itself and passes the others on.
 */
#include "gui/theme/app_style.h"

#include <QProxyStyle>
#include <QStyleFactory>

namespace qor::theme {

namespace {

class app_style : public QProxyStyle {
public:
    // The proxy takes ownership of the Fusion style it is given.
    app_style() : QProxyStyle(QStyleFactory::create("fusion")) {}

    int styleHint(StyleHint hint, QStyleOption const* option, QWidget const* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

QStyle* make_app_style() {
    return new app_style;
}

} // namespace qor::theme
