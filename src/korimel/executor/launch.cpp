/*
 * Works out how the executor program is started: its path under the resource folder, its fixed
 * command line, and an environment built from scratch rather than inherited whole.
 * executor_environment starts from the allow-listed variables of this process, then adds the
 * Python switches, then the per-application VFX entries, all through set_entry, so a later entry
 * of a name overwrites an earlier one. executor_module_command instead appends two Python switches
 * to the inherited list and runs the program from its own folder.
 */
#include "korimel/executor/launch.hpp"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <string_view>

// The process environment as "NAME=VALUE" strings ended by a null pointer; inherited_environment
// walks it.
extern char** environ;

namespace korimel {
namespace {

// Only these names pass from this process to the executor; matching is exact and case-sensitive,
// so "Path" does not match "PATH".
constexpr std::array<std::string_view, 36> kInheritedNames{
    "PATH",
    "HOME",
    "USER",
    "USERNAME",
    "USERPROFILE",
    "USERDOMAIN",
    "HOMEDRIVE",
    "HOMEPATH",
    "SYSTEMROOT",
    "SYSTEMDRIVE",
    "WINDIR",
    "COMSPEC",
    "PATHEXT",
    "OS",
    "TEMP",
    "TMP",
    "TMPDIR",
    "LOCALAPPDATA",
    "APPDATA",
    "PROGRAMDATA",
    "ALLUSERSPROFILE",
    "PUBLIC",
    "ProgramFiles",
    "ProgramFiles(x86)",
    "ProgramW6432",
    "CommonProgramFiles",
    "CommonProgramFiles(x86)",
    "CommonProgramW6432",
    "NUMBER_OF_PROCESSORS",
    "PROCESSOR_ARCHITECTURE",
    "LANG",
    "LC_ALL",
    "UV_CACHE_DIR",
    "XDG_CACHE_HOME",
    "XDG_RUNTIME_DIR",
    "DISPLAY",
};

bool inherited(std::string_view name) {
    for (auto allowed : kInheritedNames) {
        if (allowed == name) return true;
    }
    return false;
}

// g_utf8_strup follows the process locale (under tr_TR "i" becomes U+0130), and the executor looks
// the names up as written. ASCII is cased by hand; any other character is cased alone, where no
// locale rule applies (the Turkish one touches only ASCII "i", the Lithuanian one needs a neighbour),
// so expansions such as "ß" -> "SS" are kept.
std::string upper(const std::string& id) {
    // Invalid UTF-8 comes back unchanged, since stepping by characters needs well-formed input.
    if (!g_utf8_validate(id.data(), static_cast<gssize>(id.size()), nullptr)) return id;
    std::string out;
    out.reserve(id.size());
    const char* p = id.data();
    const char* end = p + id.size();
    while (p < end) {
        const char* next = g_utf8_next_char(p);
        // Only a to z change among ASCII bytes: "nuke_13" becomes "NUKE_13".
        if (static_cast<unsigned char>(*p) < 0x80) {
            out += (*p >= 'a' && *p <= 'z') ? static_cast<char>(*p - 'a' + 'A') : *p;
        } else {
            // One character at a time; when the call yields nothing, the original bytes are kept.
            gchar* up = g_utf8_strup(p, next - p);
            out += up ? up : std::string(p, next);
            g_free(up);
        }
        p = next;
    }
    return out;
}

// A later entry of the same name replaces the earlier one in place.
void set_entry(EnvironmentList& env, std::string name, std::string value) {
    // Linear search, so the first position of a name is kept: [PATH=a, HOME=b] with PATH=c gives
    // [PATH=c, HOME=b].
    for (auto& [n, v] : env) {
        if (n == name) {
            v = std::move(value);
            return;
        }
    }
    env.emplace_back(std::move(name), std::move(value));
}

}  // namespace

Result<std::filesystem::path> resource_executor_path(const std::optional<std::filesystem::path>& resource_dir) {
    // A missing resource folder and a missing program give the same message.
    if (!resource_dir) return fail(ErrorKind::executor, kExecutorBuildMessage);
    auto path = *resource_dir / "executor" / "korimel-executor";
    std::error_code ec;
    // The error_code overload turns a failed status check into "not a regular file" instead of an
    // exception.
    if (!std::filesystem::is_regular_file(path, ec)) return fail(ErrorKind::executor, kExecutorBuildMessage);
    return path;
}

// One bare switch, then seven flag and value pairs; the two booleans become words.
std::vector<std::string> executor_arguments(const ExecutorLaunch& launch) {
    return {
        "--control-stdio",
        "--api-url",
        launch.api_url,
        "--user-id",
        launch.user_id,
        "--device-id",
        launch.device_id,
        "--workspace-id",
        launch.workspace_id,
        "--workspace",
        launch.workspace.string(),
        "--approval-policy",
        launch.approval_allow ? "allow" : "ask",
        "--script-fallback",
        launch.scripts ? "enabled" : "disabled",
    };
}

EnvironmentList inherited_environment() {
    EnvironmentList out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const auto eq = text.find('=');
        // An entry with no "=" is skipped; the name ends at the first "=", so a value may hold
        // more.
        if (eq == std::string_view::npos) continue;
        auto name = text.substr(0, eq);
        if (inherited(name)) out.emplace_back(std::string(name), std::string(text.substr(eq + 1)));
    }
    return out;
}

EnvironmentList application_environment(const std::map<std::string, std::string>& application_paths,
                                        const std::set<std::string>& applications_off) {
    EnvironmentList out;
    // Map and set iterate by ascending id; "houdini" with path p gives VFX_HOUDINI_EXE=p.
    for (const auto& [id, path] : application_paths) out.emplace_back("VFX_" + upper(id) + "_EXE", path);
    for (const auto& id : applications_off) out.emplace_back("VFX_" + upper(id) + "_OFF", "1");
    return out;
}

EnvironmentList executor_environment(const ExecutorLaunch& launch) {
    EnvironmentList env;
    // Duplicate inherited names collapse to their last value, and an application entry sharing a
    // name replaces that value in place.
    for (auto& [n, v] : inherited_environment()) set_entry(env, std::move(n), std::move(v));
    set_entry(env, "PYTHONUTF8", "1");
    set_entry(env, "PYTHONUNBUFFERED", "1");
    set_entry(env, "PYTHONDONTWRITEBYTECODE", "1");
    for (auto& [n, v] : application_environment(launch.application_paths, launch.applications_off))
        set_entry(env, std::move(n), std::move(v));
    return env;
}

// No PYTHONUNBUFFERED and no application entries here; plain appends, with nothing replaced.
ModuleCommand executor_module_command(const std::filesystem::path& program, std::vector<std::string> arguments) {
    EnvironmentList env = inherited_environment();
    env.emplace_back("PYTHONUTF8", "1");
    env.emplace_back("PYTHONDONTWRITEBYTECODE", "1");
    return {program, std::move(arguments), program.parent_path(), std::move(env)};
}

}  // namespace korimel
