/*
 * Keeps a path prefix behind one mutex and puts it before absolute paths; callers get copies, so
 * no reference to the guarded string outlives the lock.
 */
#include "libtorvex/system_root.h"

#include <mutex>
#include <utility>

namespace torvex {

namespace {

std::mutex rootLock;
std::string root;

} // namespace

void SetSystemRoot(std::string prefix) {
    std::lock_guard guard(rootLock);
    root = std::move(prefix);
}

std::string SystemRoot() {
    std::lock_guard guard(rootLock);
    return root;
}

std::string SystemPath(std::string_view absolute) {
    std::lock_guard guard(rootLock);
    std::string path = root;
    path.append(absolute);
    return path;
}

} // namespace torvex
