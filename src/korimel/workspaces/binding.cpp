#include "korimel/workspaces/binding.hpp"

#include <sodium.h>

#include <fmt/format.h>
#include <algorithm>
#include <cstdint>

#include "korimel/clock.hpp"
#include "korimel/workspaces/projects_root.hpp"
#include "korimel/workspaces/record_reader.hpp"
#include "platform/file_read.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {

// Two ids; a larger file is no binding of ours.
constexpr std::uint64_t kBindingMaxBytes = 64 * 1024;

// Whether a record holding `id` belongs to another account, or still has its folder (the folder
// being bound is then a copy, not the same folder moved).
bool shared_with_another_folder(const std::vector<Workspace>& workspaces, std::string_view id,
                                std::string_view user_id) {
    return std::ranges::any_of(
        workspaces, [&](const Workspace& w) { return w.id == id && (w.user_id != user_id || folder_exists(w.path)); });
}

}  // namespace

std::filesystem::path binding_file_path(const std::filesystem::path& folder) {
    return folder / ".vfx" / "product-execution" / "binding.json";
}

Result<std::optional<Binding>> read_binding(const std::filesystem::path& folder) {
    auto file = binding_file_path(folder);
    // NOTE: the folder may come from anywhere. A link is followed (a folder may be assembled from
    // links), but only a small regular file is read.
    auto text = platform::read_regular_file(file, kBindingMaxBytes, platform::Links::follow);
    if (!text && text.error().kind == platform::FileReadError::Kind::too_large)
        return fail(ErrorKind::executor, kBindingDamaged);
    if (!text || !utf8::valid_text(*text)) return std::optional<Binding>();

    auto tree = workspaces::parse_json_tree(*text);
    if (!tree) return fail(ErrorKind::executor, kBindingDamaged);
    auto slots = workspaces::record_slots(*tree, {"user_id", "workspace_id"}, "struct Binding");
    if (!slots) return fail(ErrorKind::executor, kBindingDamaged);
    auto user_id = workspaces::read_text(slots->values[0], "user_id");
    auto workspace_id = workspaces::read_text(slots->values[1], "workspace_id");
    if (!user_id || !workspace_id || workspace_id->empty()) return fail(ErrorKind::executor, kBindingDamaged);
    return std::optional<Binding>(Binding{std::move(*user_id), std::move(*workspace_id)});
}

std::string new_workspace_id() {
    unsigned char b[16];
    randombytes_buf(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return fmt::format(
        "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}", b[0],
        b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

Result<Workspace> bind_workspace_folder(WorkspaceStore& store, std::string_view folder_text, std::string_view user_id) {
    auto canonical = KO_TRY(validate_projects_root(folder_text));
    // Validation refused paths that are not UTF-8, so the text is the path itself.
    const std::string path = canonical.native();

    for (auto& w : store.workspaces) {
        if (w.path == path && w.user_id == user_id) {
            w.last_used_at = unix_now_ms();
            w.available = true;
            store.active_id = w.id;
            return w;
        }
    }

    auto binding = KO_TRY(read_binding(canonical));
    std::string name = canonical.filename().native();
    if (name.empty()) name = path;
    std::string id;
    if (binding) {
        if (binding->user_id != user_id) return fail(ErrorKind::executor, kBindingOtherAccount);
        id = binding->workspace_id;
        // The account's folder was moved: its record follows it, keeping the id the binding file
        // names and the folder's settings.
        Workspace* own = find_own_workspace(store.workspaces, id, user_id);
        if (own && !shared_with_another_folder(store.workspaces, id, user_id)) {
            own->path = path;
            own->name = name;
            own->last_used_at = unix_now_ms();
            own->available = true;
            store.active_id = own->id;
            return *own;
        }
        // A folder copied with its binding file, or a record of another account, already
        // carries this id: sharing it would let one folder's commands act on the other.
        if (find_workspace(store.workspaces, id)) id = new_workspace_id();
    } else {
        id = new_workspace_id();
    }

    auto policy = ApprovalPolicy::ask;
    if (auto account = store.accounts.find(std::string(user_id)); account != store.accounts.end())
        policy = account->second.approval_policy;
    Workspace record{
        .id = id,
        .path = path,
        .name = name,
        .user_id = std::string(user_id),
        .last_used_at = unix_now_ms(),
        .approval_policy = policy,
        .scripts = true,
        .assets = AssetLibraries::ask,
        .available = true,
    };
    store.active_id = record.id;
    store.workspaces.push_back(record);
    return record;
}

}  // namespace korimel
