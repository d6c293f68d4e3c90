#pragma once

#include "core/fw_version.h"

#include <QList>
#include <QString>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace qor::core {
class fw_source;
}

namespace qor::pd {

// The packages imported, as (distribution id, version), in file order.
using imported_firmware = std::vector<std::pair<std::string, core::fw_version>>;

// Copies the files into the per-user firmware store, asking before it
// replaces a package already there, and names every file that failed in one
// box at the end. `parent` parents every box. Without a store nothing is
// imported.
imported_firmware import_firmware_files(QWidget* parent, QList<QString> const& files,
                                        core::fw_source const* store);

} // namespace qor::pd
