#include "gui/settings/replace_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qor::pd {

bool replace_file(QString const& path, QByteArray const& bytes) {
    QFileInfo const target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        // Nothing there is kept that a rename could save, and a rename
        // would put a plain file in the device's place.
        QFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() && out.flush();
    }
    // Unbuffered, so that a write that fails (a full disk) fails here and
    // is not lost in a flush at the commit; the new file is removed unless
    // committed.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    if (out.write(bytes) != bytes.size())
        return false;
    return out.commit();
}

} // namespace qor::pd
