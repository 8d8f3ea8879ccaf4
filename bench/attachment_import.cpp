// Imports one file into a fresh attachment store, as the attach commands do, and removes the
// store again: what importing costs beside reading and hashing the file alone.
//
//   korimel-bench-import FILE [read_write|range|automatic]
#include <cstdio>
#include <filesystem>
#include <string>

#include "korimel/attachments/import.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [read_write|range|automatic]\n", argv[0]);
        return 2;
    }
    korimel::attachments::ImportOptions options;
    const std::string method = argc > 2 ? argv[2] : "automatic";
    if (method == "read_write") options.copy_method = korimel::platform::CopyMethod::read_write;
    if (method == "range") options.copy_method = korimel::platform::CopyMethod::range;
    // Beside the file, so that the copy stays on its file system.
    const fs::path project = fs::path(argv[1]).parent_path() / ("bench-project-" + std::to_string(::getpid()));
    const auto root = project / ".vfx" / "attachments";
    auto result =
        korimel::attachments::import_attachment_files(root, "5e1f0c0a-9d3b-4c51-a1f0-2b7e9c3d4a10", {argv[1]}, options);
    std::error_code ec;
    fs::remove_all(project, ec);
    if (result.attachments.size() != 1) {
        std::fprintf(stderr, "%s\n", result.failures.empty() ? "no attachment" : result.failures[0].c_str());
        return 1;
    }
    std::printf("%s\n", result.attachments[0].entry.sha256.c_str());
    return 0;
}
