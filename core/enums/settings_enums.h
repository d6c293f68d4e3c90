#pragma once

// Every settings enumeration with its global map.

#include "core/enums/bus_enums.h"
#include "core/enums/device_enums.h"
#include "core/enums/ethernet_enums.h"
