// The program as a test drives it: pivotdesk's own start and exit, with the
// event script named by PD_EVENT_SCRIPT played against its window.
#include "gui/application.h"
#include "tests/gui/driver/event_script.h"

#include <QObject>
#include <QtGlobal>

int main(int argc, char** argv) {
    QString const script = qEnvironmentVariable(qor::pd::EVENT_SCRIPT_VARIABLE);
    return qor::pd::application::get_instance()->exec(
        argc, argv, [&script](qor::pd::main_window& window) -> std::unique_ptr<QObject> {
            if (script.isEmpty())
                return nullptr;
            return qor::pd::start_event_script(script, &window);
        });
}
