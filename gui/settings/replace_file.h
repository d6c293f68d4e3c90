#pragma once

#include <string>
#include <string_view>

namespace qor::pd {

// Replaces the file at `path` with `bytes`: they are written to a new file
// in the same folder, flushed to the disk and closed, and that file is
// renamed over the old one. On any failure the new file is removed and the
// file at `path` stays as it was. A path that names no regular file (a
// device, a pipe) is written in place. False when the bytes did not all
// arrive. Plain C++ and POSIX, so that units without Qt can use it.
bool replace_file(std::string const& path, std::string_view bytes);

} // namespace qor::pd
