#pragma once
// Included once by a test program that reads or writes the firmware stores
// or trusts a test certificate authority: the whole program runs in a mount
// namespace of its own (needs root) in which
// - the application resource directory (<exe dir>/../res) is a fresh folder,
//   so its "firmware" folder is a shipped store the tests fill;
// - HOME is a fresh folder, so the per-user store is the tests' own;
// - `trust` binds a CA file over the first bundle the HTTPS client looks for.
// Mounts made here never reach the rest of the machine.

#include "core/utils.h"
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

class firmware_sandbox : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << "needs root: " << std::strerror(errno);
        ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
            << std::strerror(errno);
        root = std::make_unique<temp_dir>("pd-firmware-sandbox");
        std::filesystem::create_directories(*root / "app");
        std::filesystem::create_directories(*root / "home");
        std::filesystem::path const app = core::get_app_resource_dir();
        std::error_code ec;
        std::filesystem::create_directories(app, ec);
        ASSERT_EQ(bind(*root / "app", app), 0) << std::strerror(errno);
        ::setenv("HOME", (*root / "home").c_str(), 1);
    }
    void TearDown() override {
        ::umount2(core::get_app_resource_dir().c_str(), MNT_DETACH);
        root.reset();
    }

    static firmware_sandbox& get() { return *instance; }

    // Empties both stores' directories (the stores themselves go too).
    static void reset() {
        for (auto const& dir : {core::get_app_resource_dir(), core::get_resource_dir()}) {
            std::error_code ec;
            for (auto const& entry : std::filesystem::directory_iterator(dir, ec))
                std::filesystem::remove_all(entry.path(), ec);
        }
    }
    static std::filesystem::path app_store() { return core::get_app_resource_dir() / "firmware"; }
    static std::filesystem::path user_store() { return core::get_resource_dir() / "firmware"; }

    // The HTTPS client's first CA bundle becomes this file.
    static bool trust(std::filesystem::path const& ca_file) {
        std::filesystem::path const bundle = "/etc/ssl/certs/ca-certificates.crt";
        std::error_code ec;
        if (!std::filesystem::exists(bundle, ec)) {
            // Nothing to bind over: a private folder in its place.
            std::filesystem::create_directories(bundle.parent_path(), ec);
            if (::mount("tmpfs", bundle.parent_path().c_str(), "tmpfs", 0, nullptr) != 0)
                return false;
            std::ofstream(bundle).put('\n');
        }
        ::umount2(bundle.c_str(), MNT_DETACH); // an earlier trust
        return bind(ca_file, bundle) == 0;
    }

    // Makes a folder read-only for everyone, root too (until `writable`).
    static bool read_only(std::filesystem::path const& folder) {
        return bind(folder, folder) == 0 && ::mount("none", folder.c_str(), nullptr,
                                                    MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    static void writable(std::filesystem::path const& folder) {
        ::umount2(folder.c_str(), MNT_DETACH);
    }
    // Puts a disk of `kib` KiB in place of the folder (until `writable`): a
    // disk that fills.
    static bool small_disk(std::filesystem::path const& folder, int kib) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        std::string const size = "size=" + std::to_string(kib) + "k";
        return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }

private:
    static int bind(std::filesystem::path const& from, std::filesystem::path const& to) {
        return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr);
    }

    std::unique_ptr<temp_dir> root;
    static inline firmware_sandbox* instance = nullptr;

public:
    firmware_sandbox() { instance = this; }
};

inline ::testing::Environment* const firmware_sandbox_environment =
    ::testing::AddGlobalTestEnvironment(new firmware_sandbox);

} // namespace qor::testing
