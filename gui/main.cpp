#include "gui/application.h"

int main(int argc, char** argv) {
    return qor::pd::application::get_instance()->exec(argc, argv);
}
