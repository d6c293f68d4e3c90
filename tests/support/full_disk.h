#pragma once
// A folder on a disk that is already full, for tests of what a failed write
// leaves behind. The calling thread moves to a mount namespace of its own
// (needs root), so the disk is seen by that thread alone and never by the
// rest of the machine.

#include "sim/temp_dir.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/mount.h>
// <sys/mount.h> defines BLOCK_SIZE, a name the queue headers use.
#undef BLOCK_SIZE

namespace qor::testing {

class full_disk {
public:
    // Two pages of disk, which `fill` takes whole: a small file and the new
    // one beside it fit once the filling file is gone.
    static constexpr std::size_t size = 8192;

    full_disk() : place("pd-full-disk") {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("needs root: ") + std::strerror(errno);
            return;
        }
        std::string const options = "size=" + std::to_string(size);
        if (::mount("tmpfs", place.path().c_str(), "tmpfs", 0, options.c_str()) != 0)
            failure = std::string("no tmpfs: ") + std::strerror(errno);
        else
            mounted = true;
    }
    ~full_disk() {
        if (mounted)
            ::umount2(place.path().c_str(), MNT_DETACH);
    }
    full_disk(full_disk const&) = delete;
    full_disk& operator=(full_disk const&) = delete;

    // Empty when the disk is in place; else why not.
    std::string const& error() const { return failure; }
    std::filesystem::path folder() const { return place.path(); }
    std::filesystem::path operator/(std::string const& name) const { return place / name; }

    // Writes a file of `size` bytes, the disk's whole room; its bytes.
    std::string fill(std::string const& name) const {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<char>('a' + i % 26));
        std::ofstream(place / name, std::ios::binary) << bytes;
        return bytes;
    }
    // What the file holds, or "<none>".
    static std::string contents(std::filesystem::path const& file) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return "<none>";
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The names in the folder.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (auto const& entry : std::filesystem::directory_iterator(place.path()))
            out.push_back(entry.path().filename().string());
        return out;
    }

private:
    temp_dir place;
    std::string failure;
    bool mounted = false;
};

} // namespace qor::testing
