/*
 * Picks the projects root and validates a folder chosen for it. resolve_projects_root answers the
 * stored root, else a Korimel folder in Documents, else one in home. validate_projects_root turns
 * user text into a canonical directory, refusing the file system root, the home folder and shallow
 * paths.
 */
#include "korimel/workspaces/projects_root.hpp"

#include <cstdlib>

#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

Result<std::filesystem::path> resolve_projects_root(const WorkspaceStore& store, const platform::UserFolders& folders) {
    if (store.projects_root) return std::filesystem::path(*store.projects_root);
    if (folders.documents) return *folders.documents / "Korimel";
    if (folders.home) return *folders.home / "Korimel";
    return fail(ErrorKind::storage, kNoDocumentsFolder);
}

Result<std::filesystem::path> validate_projects_root(std::string_view path_text) {
    if (!utf8::valid_text(path_text)) return fail(ErrorKind::executor, kFolderCantBeOpened);
    std::string_view text = trim_white_space(path_text);
    // After trimming, only absolute paths pass, so "~/x" or "projects" are refused.
    if (text.empty() || text.front() != '/') return fail(ErrorKind::executor, kChooseAbsolutePath);

    std::error_code ec;
    auto canonical = std::filesystem::canonical(std::filesystem::path(text), ec);
    // canonical follows links and fails on a missing path. The resolved path is checked for UTF-8
    // again because a link can lead to any name.
    if (ec || !utf8::valid_text(canonical.native())) return fail(ErrorKind::executor, kFolderCantBeOpened);
    if (!std::filesystem::is_directory(canonical, ec)) return fail(ErrorKind::executor, kChooseFolderNotFile);
    if (canonical == canonical.root_path()) return fail(ErrorKind::executor, kChooseDedicatedFolder);

    const char* home = std::getenv("HOME");
    if (!home) home = std::getenv("USERPROFILE");
    // Without HOME or USERPROFILE, or when home cannot be resolved, this check is skipped.
    if (home) {
        auto home_canonical = std::filesystem::canonical(std::filesystem::path(home), ec);
        if (!ec && home_canonical == canonical) return fail(ErrorKind::executor, kChooseDedicatedFolder);
    }

    // The root counts as one component: "/" has one, "/srv" two, "/srv/projects" three.
    std::size_t components = std::distance(canonical.begin(), canonical.end());
    if (components < 3) return fail(ErrorKind::executor, kChooseDedicatedFolder);
    return canonical;
}

}  // namespace korimel
