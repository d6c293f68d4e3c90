#pragma once

#include <QByteArray>
#include <QString>

namespace qor::pd {

// Replaces the file at `path` with `bytes`: they are written to a new file
// in the same folder, flushed and closed, and that file is renamed over the
// old one. On any failure the new file is removed and the file at `path`
// stays as it was. A path that names no regular file (a device, a pipe) is
// written in place. False when the bytes did not all arrive.
bool replace_file(QString const& path, QByteArray const& bytes);

} // namespace qor::pd
