// A private temporary folder per test, and small file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace korimel::testing {

// Makes a unique folder through mkdtemp under the system temp folder and removes it on
// destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "korimel-ws-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        // Canonical, so that paths compare with what the folder checks answer.
        path_ = std::filesystem::canonical(pattern);
    }
    // Owner permissions are added back first so the folder can still be removed; any errors are
    // ignored through ec.
    ~TempDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    // Lets tests write dir / "a" instead of dir.path() / "a".
    std::filesystem::path operator/(const std::filesystem::path& rest) const { return path_ / rest; }

private:
    std::filesystem::path path_;
};

// Reads the whole file in binary mode, so bytes come back exactly as written.
inline std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates missing parent folders, then replaces any old contents; binary mode writes the text
// unchanged.
inline void write_file(const std::filesystem::path& file, std::string_view text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// Resolves name in a data folder next to this header's source path.
inline std::filesystem::path test_data(std::string_view name) {
    return std::filesystem::path(__FILE__).parent_path() / "data" / name;
}

// Sets an environment variable for the test's duration.
class ScopedEnv {
public:
    // Saves any previous value first; a null value unsets the variable.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable if it had none.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace korimel::testing
