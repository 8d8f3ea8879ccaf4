// "workspaces.json": what the writer produces and what the reader accepts.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "korimel/clock.hpp"
#include "korimel/workspaces/record_reader.hpp"
#include "korimel/workspaces/store.hpp"
#include "platform/file_read.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"

namespace korimel {

using workspaces::Decoded;
using workspaces::JsonNode;
using workspaces::read_bool;
using workspaces::read_enum_name;
using workspaces::read_number;
using workspaces::read_text;
using workspaces::record_slots;

namespace {

// Same target string as the one note_broken logs under.
constexpr std::string_view kLogTarget = "korimel_lib::korimel::workspaces";

// An absent optional becomes JSON null, which read_optional_text reads back as absent.
nlohmann::ordered_json optional_text_json(const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

// ---- reading ----

Decoded<std::optional<std::string>> read_optional_text(const JsonNode* node, std::string_view field) {
    // A missing field and an explicit null both mean absent. Any other kind must be a string.
    if (!node || node->kind == JsonNode::Kind::null) return std::optional<std::string>();
    auto text = KO_TRY(read_text(node, field));
    return std::optional<std::string>(std::move(text));
}

// Both enum forms are accepted through read_enum_name. For example, {"allow": null} gives allow,
// while "Allow" is refused as an unknown variant.
Decoded<ApprovalPolicy> read_policy(const JsonNode* node, std::string_view field) {
    auto name = KO_TRY(read_enum_name(node, field));
    if (name == "ask") return ApprovalPolicy::ask;
    if (name == "allow") return ApprovalPolicy::allow;
    return std::unexpected(fmt::format("unknown variant `{}` for `{}`, expected `ask` or `allow`", name, field));
}

Decoded<AssetLibraries> read_assets(const JsonNode* node, std::string_view field) {
    auto name = KO_TRY(read_enum_name(node, field));
    if (name == "ask") return AssetLibraries::ask;
    if (name == "always") return AssetLibraries::always;
    if (name == "never") return AssetLibraries::never;
    return std::unexpected(
        fmt::format("unknown variant `{}` for `{}`, expected `ask`, `always` or `never`", name, field));
}

// This field order fixes the positions in the array form (v[0] is id through v[8] available) and
// matches the key order of workspace_json. The first six fields are required; scripts, assets and
// available keep their defaults when absent.
Decoded<Workspace> read_workspace(const JsonNode& node) {
    auto slots = KO_TRY(record_slots(
        node, {"id", "path", "name", "user_id", "last_used_at", "approval_policy", "scripts", "assets", "available"},
        "struct Workspace"));
    const auto& v = slots.values;
    Workspace w;
    w.id = KO_TRY(read_text(v[0], "id"));
    w.path = KO_TRY(read_text(v[1], "path"));
    w.name = KO_TRY(read_text(v[2], "name"));
    w.user_id = KO_TRY(read_text(v[3], "user_id"));
    w.last_used_at = KO_TRY(read_number(v[4], "last_used_at"));
    // This read has no presence test, so a missing approval_policy refuses the record as a missing
    // field.
    w.approval_policy = KO_TRY(read_policy(v[5], "approval_policy"));
    if (v[6]) w.scripts = KO_TRY(read_bool(v[6], "scripts"));
    if (v[7]) w.assets = KO_TRY(read_assets(v[7], "assets"));
    // The stored value is read only to check its type; load_workspace_store recomputes it from the
    // file system.
    if (v[8]) w.available = KO_TRY(read_bool(v[8], "available"));
    return w;
}

// Each of the three fields is optional, so an empty object or empty array gives the default
// AccountSetup.
Decoded<AccountSetup> read_account(const JsonNode& node) {
    auto slots = KO_TRY(record_slots(node, {"setup_seen", "notice_seen", "approval_policy"}, "struct AccountSetup"));
    const auto& v = slots.values;
    AccountSetup a;
    if (v[0]) a.setup_seen = KO_TRY(read_bool(v[0], "setup_seen"));
    if (v[1]) a.notice_seen = KO_TRY(read_bool(v[1], "notice_seen"));
    if (v[2]) a.approval_policy = KO_TRY(read_policy(v[2], "approval_policy"));
    return a;
}

// For fields that are present but of the wrong container kind.
std::unexpected<std::string> expected_kind(std::string_view field, const JsonNode& node, std::string_view what) {
    return std::unexpected(
        fmt::format("invalid type for `{}`: {}, expected {}", field, workspaces::describe(node.kind), what));
}

// ---- files ----

bool write_all(int fd, std::string_view bytes) {
    // A short write leaves the rest in the view for the next call. EINTR is retried, and any other
    // error stops with false.
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Moves `from` to `to` unless `to` exists. Falls back to link + unlink where the file system
// cannot rename without replacing.
bool rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    // With RENAME_NOREPLACE the call fails with EEXIST when the target exists. EINVAL or ENOSYS
    // mean the file system or kernel lacks the flag, and only those errors lead to the fallback.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // link also fails with EEXIST on an existing target, so the fallback never replaces a file
    // either.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

// Renames a store file that could not be used to "<name>.damaged-<ms>" (then "-2", "-3", ...)
// beside it, so that a later save never overwrites the folders it may still hold.
std::optional<std::filesystem::path> keep_aside(const std::filesystem::path& file) {
    // All attempts share one stamp S, so the names run ".damaged-S", ".damaged-S-2", and so on.
    auto stamp = fmt::format("{:.0f}", unix_now_ms());
    // Gives up after 100 names.
    for (int n = 1; n <= 100; ++n) {
        auto aside = file;
        aside += n == 1 ? fmt::format(".damaged-{}", stamp) : fmt::format(".damaged-{}-{}", stamp, n);
        if (rename_no_replace(file, aside)) return aside;
        // Any error other than "the name is taken" ends the search. errno is left in place for
        // set_aside's log line.
        if (errno != EEXIST) return std::nullopt;
    }
    return std::nullopt;
}

// Answers the empty store whether or not the file could be renamed aside. Only the warning differs
// between the two cases.
WorkspaceStore set_aside(const std::filesystem::path& file, std::string_view why) {
    auto log = log::target(kLogTarget);
    if (auto aside = keep_aside(file))
        log->warn("Project folders file {} could not be used ({}); kept it as {} and started with none", file.string(),
                  why, aside->string());
    else
        log->warn("Project folders file {} could not be used ({}) and could not be kept aside: {}; started with none",
                  file.string(), why, std::strerror(errno));
    return {};
}

}  // namespace

// The key order here follows read_workspace's declared fields.
nlohmann::ordered_json workspace_json(const Workspace& w) {
    // A value that is not finite would become null, which the reader refuses: it is kept as the
    // start of the epoch instead, so one bad time can never empty the whole store.
    double last_used_at = std::isfinite(w.last_used_at) ? w.last_used_at : 0.0;
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["id"] = w.id;
    record["path"] = w.path;
    record["name"] = w.name;
    record["user_id"] = w.user_id;
    record["last_used_at"] = last_used_at;
    record["approval_policy"] = wire_name(w.approval_policy);
    record["scripts"] = w.scripts;
    record["assets"] = wire_name(w.assets);
    record["available"] = w.available;
    return record;
}

// The maps and the set iterate in byte order, so equal stores encode to the same text. Application
// paths and accounts are written as objects keyed by their ids.
std::string encode_workspace_store(const WorkspaceStore& store) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    auto& workspaces = root["workspaces"] = nlohmann::ordered_json::array();
    for (const auto& w : store.workspaces) workspaces.push_back(workspace_json(w));
    root["active_id"] = optional_text_json(store.active_id);
    auto& paths = root["application_paths"] = nlohmann::ordered_json::object();
    for (const auto& [id, path] : store.application_paths) paths[id] = path;
    auto& off = root["applications_off"] = nlohmann::ordered_json::array();
    for (const auto& id : store.applications_off) off.push_back(id);
    root["projects_root"] = optional_text_json(store.projects_root);
    auto& accounts = root["accounts"] = nlohmann::ordered_json::object();
    for (const auto& [user, setup] : store.accounts) {
        nlohmann::ordered_json record = nlohmann::ordered_json::object();
        record["setup_seen"] = setup.setup_seen;
        record["notice_seen"] = setup.notice_seen;
        record["approval_policy"] = wire_name(setup.approval_policy);
        accounts[user] = std::move(record);
    }
    return json::pretty(root);
}

// Only workspaces and application_paths are required. Through record_slots, the root may also be
// an array of the six values in declared order.
std::expected<WorkspaceStore, std::string> decode_workspace_store(std::string_view text) {
    auto tree = KO_TRY(workspaces::parse_json_tree(text));
    auto slots = KO_TRY(record_slots(
        tree, {"workspaces", "active_id", "application_paths", "applications_off", "projects_root", "accounts"},
        "struct WorkspaceStore"));
    const auto& v = slots.values;
    // Presence is checked for both required fields before either one's kind is checked.
    if (!v[0]) return std::unexpected(std::string("missing field `workspaces`"));
    if (!v[2]) return std::unexpected(std::string("missing field `application_paths`"));

    WorkspaceStore store;
    // One bad workspace record refuses the whole file; none are skipped.
    if (v[0]->kind != JsonNode::Kind::array) return expected_kind("workspaces", *v[0], "an array");
    for (const auto& item : v[0]->items) {
        auto w = KO_TRY(read_workspace(item));
        store.workspaces.push_back(std::move(w));
    }
    store.active_id = KO_TRY(read_optional_text(v[1], "active_id"));
    if (v[2]->kind != JsonNode::Kind::object) return expected_kind("application_paths", *v[2], "an object");
    for (const auto& member : v[2]->members) {
        // The key doubles as the field name in the error message.
        auto path = KO_TRY(read_text(&member.value, member.key));
        // insert_or_assign means that if a key appears twice among the members, the later value
        // wins.
        store.application_paths.insert_or_assign(member.key, std::move(path));
    }
    if (v[3]) {
        if (v[3]->kind != JsonNode::Kind::array) return expected_kind("applications_off", *v[3], "an array");
        for (const auto& item : v[3]->items) {
            // Every element must be a string. Repeated ids collapse into one entry in the set.
            auto id = KO_TRY(read_text(&item, "applications_off"));
            store.applications_off.insert(std::move(id));
        }
    }
    store.projects_root = KO_TRY(read_optional_text(v[4], "projects_root"));
    if (v[5]) {
        if (v[5]->kind != JsonNode::Kind::object) return expected_kind("accounts", *v[5], "an object");
        for (const auto& member : v[5]->members) {
            auto account = KO_TRY(read_account(member.value));
            // Account setups use the same later-wins rule for repeated keys.
            store.accounts.insert_or_assign(member.key, account);
        }
    }
    return store;
}

WorkspaceStore load_workspace_store(const std::filesystem::path& file) {
    // The read is bounded at kWorkspaceStoreMaxBytes and refuses symbolic links.
    auto text = platform::read_regular_file(file, kWorkspaceStoreMaxBytes, platform::Links::refuse);
    if (!text) {
        // Only a missing file gives the empty store without renaming anything. Every other read
        // failure sets the file aside.
        if (text.error().kind == platform::FileReadError::Kind::missing) return {};
        return set_aside(file, text.error().reason());
    }
    // Checked before decoding, so non-UTF-8 text is set aside with its own reason.
    if (!g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
        return set_aside(file, "not UTF-8 text");
    auto store = decode_workspace_store(*text);
    if (!store) return set_aside(file, store.error());
    // The stored available flags are replaced by a fresh check of each folder.
    for (auto& w : store->workspaces) w.available = folder_exists(w.path);
    return std::move(*store);
}

std::filesystem::path workspace_store_temporary(const std::filesystem::path& file) {
    // For example, "workspaces.json" becomes "workspaces.json.tmp". A name with no extension, such
    // as "store", becomes "store.json.tmp".
    return std::filesystem::path(file).replace_extension("json.tmp");
}

Result<void> save_workspace_store(const WorkspaceStore& store, const std::filesystem::path& file) {
    // A bare file name has an empty parent, and no folder is created for it.
    if (auto parent = file.parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        // The second test also refuses a parent that exists but is not a folder.
        if (ec || !std::filesystem::is_directory(parent, ec))
            return fail(ErrorKind::storage, kCantCreateSettingsFolder);
    }
    std::string text;
    // An encoding exception becomes an internal error here instead of propagating out of the save.
    try {
        text = encode_workspace_store(store);
    } catch (const std::exception&) {
        return fail(ErrorKind::internal, kCantEncodeWorkspaces);
    }
    const auto temporary = workspace_store_temporary(file);
    // O_TRUNC overwrites any temporary file left by an earlier failed save. The 0666 mode is
    // reduced by the process umask.
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(ErrorKind::storage, kCantSaveProjectFolders);
    // Flushed before the rename: a crash right after it must find the new text, not an empty file.
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    // close runs even when the write or fsync failed, so the descriptor is always released. A
    // failed close also counts as not written.
    written = ::close(fd) == 0 && written;
    // A half-written or unplaceable temporary file is of no use to anyone: take it away.
    if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail(ErrorKind::storage, kCantSaveProjectFolders);
    }
    // The rename itself is durable once the folder is flushed; a failure here loses nothing.
    auto folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
    // Best effort: if the folder cannot be opened or flushed, the save still reports success.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace korimel
