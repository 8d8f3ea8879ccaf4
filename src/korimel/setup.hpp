// The part of start-up that needs no window: builds the application state `Korimel` from the
// shell's folders, the service URLs, the network client, the session, the executor manager and
// the workspace store. The shell's setup step runs its window-facing steps first (shortcut,
// panel), then this, then registers the state.
#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "korimel/notifiers.hpp"
#include "korimel/state.hpp"
#include "runtime/error.hpp"

namespace korimel {

namespace platform {
struct Services;
}

struct SetupInputs {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<platform::Services> services;
    runtime::Runtime* runtime = nullptr;  // outlives the state
    std::string package_version;          // from the built-in configuration
    std::string bundle_id;                // names the application data folder
    // The updater's settings ({"pubkey", "endpoints"}) when start-up turned self-updating on.
    nlohmann::json updater;
    // The running program, whose install root the updater switches.
    std::filesystem::path executable;
    // The test mode's certificate bundle for the service connection (HttpClientSettings::ca_file).
    std::string test_ca_file;
};

inline constexpr std::string_view kNoDataFolder = "Can't find the app data folder.";
inline constexpr std::string_view kCantCreateDataFolder = "Can't create the app data folder.";

// The state, or the failure whose message ends start-up ("Failed to setup app: " + message).
// The notifiers it makes are handed to the parts that publish events.
Result<std::shared_ptr<Korimel>> build_state(const SetupInputs& in);

}  // namespace korimel
