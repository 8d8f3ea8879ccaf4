// A project folder in a private temporary folder, and what the store tests look at on disk.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "korimel/attachments/digest.hpp"
#include "korimel/attachments/store.hpp"
#include "workspaces/fixture.hpp"

namespace korimel::testing {

// A session id as the service names sessions (the attachment commands take no other form).
inline const std::string kSession = "5e1f0c0a-9d3b-4c51-a1f0-2b7e9c3d4a10";

struct ProjectFolder {
    TempDir dir;
    std::filesystem::path project = dir / "project";
    std::filesystem::path root = attachments::attachment_root_of(project);

    ProjectFolder() { std::filesystem::create_directories(project); }

    std::filesystem::path file(const std::string& name, std::string_view bytes) {
        auto path = dir / "sources" / name;
        write_file(path, bytes);
        return path;
    }

    // The names in store/, sorted.
    std::vector<std::string> stored() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& item : std::filesystem::directory_iterator(root / "store", ec))
            names.push_back(item.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace korimel::testing
