#include "gui/settings/replace_file.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qor::pd {

namespace {

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A name beside `target` that no other file has: made with O_EXCL, so two
// writers never share one.
int open_beside(std::string const& target, std::string& made) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        made = target + ".part-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        int const fd = ::open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool replace_file(std::string const& path, std::string_view bytes) {
    // A link is followed: its target is what the user sees replaced.
    std::error_code ec;
    std::string target = path;
    if (std::filesystem::is_symlink(path, ec)) {
        auto const resolved = std::filesystem::weakly_canonical(path, ec);
        if (!ec)
            target = resolved.string();
    }
    struct stat old {};
    bool const exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode) && !S_ISDIR(old.st_mode)) {
        // Nothing there is kept that a rename could save, and a rename
        // would put a plain file in the device's place.
        int const fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool const written = write_all(fd, bytes);
        return ::close(fd) == 0 && written;
    }
    std::string made;
    int const fd = open_beside(target, made);
    if (fd < 0)
        return false;
    // The old file's permissions stay with the new one.
    bool ok = write_all(fd, bytes) && (!exists || ::fchmod(fd, old.st_mode & 07777) == 0) &&
              ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(made.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(made.c_str());
    return ok;
}

} // namespace qor::pd
