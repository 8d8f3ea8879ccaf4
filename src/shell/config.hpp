// The built-in application context: identity, the main window, the content-security policy,
// package information, the updater key and the per-window grants. Built once per run from
// constants on a start-up thread of its own.
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/grants.hpp"

namespace korimel::shell {

inline constexpr std::string_view kProductName = "Korimel";
inline constexpr std::string_view kIdentifier = "com.korimel.desktop";
// The loopback origin of the shell's IPC, listed in connect-src.
inline constexpr std::string_view kIpcOrigin = "http://ipc.localhost";
// The platform the pages are told they run on: `shell:os.platform` answers it, and the page
// bridge carries it so the first render need not ask.
inline constexpr std::string_view kOsPlatform = "linux";
inline constexpr std::string_view kUpdateEndpointTemplate = "/v1/app/update/{{target}}/{{arch}}/{{current_version}}";

struct WindowEffect {
    std::string name = "hudWindow";  // the macOS material; nothing draws it on Linux
    int material = 13;
    std::string state = "active";
    double radius = 12;
};

// What the shell makes a page window with: the configured windows and the quick-entry panel
// alike.
struct PageWindowFrame {
    std::string label;
    std::string page;  // key of the embedded assets, without the leading "/"
    std::string title;
    int width = 0, height = 0;
    int min_width = 0, min_height = 0;
    bool centre = true;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool visible = true;
    bool accepts_drops = true;
};

struct WindowSpec : PageWindowFrame {
    bool create_at_start = true;
    std::optional<WindowEffect> effect;
    bool minimizable = true, maximizable = true, closable = true;
    bool shadow = true;
    bool focus = true;
    bool fullscreen = false, maximized = false, always_on_top = false;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSpec> windows;
    std::string policy;              // the content-security policy of the pages
    nlohmann::ordered_json plugins;  // {"updater": {"pubkey": …}}
};

struct PackageInfo {
    std::string name, version, authors, description, short_name;
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    std::shared_ptr<const AssetTable> assets;
    GrantTable grants;
};

// The policy of the pages: the configured directives with the IPC origin.
std::string content_security_policy();

// The minisign public key that proves updates authentic (152 Base64 characters; empty turns
// self-updating off).
std::string_view updater_public_key();

// Straight-line construction from constants; cannot fail.
AppContext build_app_context();

// Runs build_app_context on its own thread with an 8 MiB stack. Nothing when the thread
// cannot be made.
std::optional<AppContext> produce_app_context();

// The updater's settings when self-updating applies: a valid API base URL (its text), a key
// that is not blank, and an endpoint that begins with "https://". The key is trimmed.
std::optional<nlohmann::ordered_json> updater_settings(const std::optional<std::string>& api_base,
                                                       std::string_view public_key);

}  // namespace korimel::shell
