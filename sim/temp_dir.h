#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qor::testing {

class temp_dir {
public:
    explicit temp_dir(std::string const& prefix = "pd-test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        root = pattern;
    }
    ~temp_dir() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    temp_dir(temp_dir const&) = delete;
    temp_dir& operator=(temp_dir const&) = delete;

    std::filesystem::path const& path() const { return root; }
    std::filesystem::path operator/(std::filesystem::path const& rel) const { return root / rel; }

private:
    std::filesystem::path root;
};

} // namespace qor::testing
