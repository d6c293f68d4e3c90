#include "gui/settings/spin_box_model.h"
