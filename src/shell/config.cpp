/*
 * Assembles the shell's fixed application context from constants, the embedded assets and the
 * built-in grants. produce_app_context runs build_app_context on a thread of its own and hands the
 * result back after joining it. updater_settings turns an optional API base and the build's key
 * into updater settings only when both are usable.
 */
#include "shell/config.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include "korimel/version.hpp"
#include "runtime/trim.hpp"
#include "updater_key.hpp"

namespace korimel::shell {

namespace {

// The build's own (cmake/parts/updates.cmake): a release build's option, else the key pair
// made in the build folder; empty turns self-updating off.
constexpr std::string_view kUpdaterPublicKey = KORIMEL_UPDATER_PUBLIC_KEY;

// 8 × 1024 × 1024 = 8 388 608 bytes, the stack of the thread that build_app_context runs on.
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

}  // namespace

std::string content_security_policy() {
    // kIpcOrigin is the only placeholder, so it lands in connect-src between ipc: and blob:.
    return fmt::format(
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
        "font-src 'self' data:; connect-src 'self' ipc: {} blob:; object-src 'none'; base-uri 'none'; "
        "frame-ancestors 'none'; form-action 'none'",
        kIpcOrigin);
}

std::string_view updater_public_key() { return kUpdaterPublicKey; }

AppContext build_app_context() {
    AppContext context;
    AppConfig& config = context.config;
    config.product_name = kProductName;
    config.version = package_version();
    config.identifier = kIdentifier;
    WindowSpec main;
    main.label = "main";
    main.page = "index.html";
    main.title = "Korimel";
    // The start size is also the minimum size, so the window can never be made smaller than it
    // opens.
    main.width = main.min_width = 1000;
    main.height = main.min_height = 700;
    main.centre = true;
    main.decorations = false;
    main.transparent = true;
    main.effect = WindowEffect{};
    config.windows.push_back(std::move(main));
    config.policy = content_security_policy();
    config.plugins = {{"updater", {{"pubkey", std::string(updater_public_key())}}}};
    context.package = {.name = "Korimel",
                       .version = std::string(package_version()),
                       .authors = "Korimel",
                       .description = "Korimel Desktop: AI assistant for professional 3D and VFX workflows",
                       .short_name = "korimel"};
    context.assets = std::make_shared<const AssetTable>(embedded_assets(), embedded_script_digests());
    context.grants = GrantTable::built_in();
    return context;
}

std::optional<AppContext> produce_app_context() {
    // The thread writes its result here, and pthread_join finishes before the result is read, so
    // nothing else has to synchronise the two threads.
    struct Job {
        std::optional<AppContext> result;
    } job;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return std::nullopt;
    pthread_attr_setstacksize(&attr, kContextStackBytes);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* arg) -> void* {
            static_cast<Job*>(arg)->result = build_app_context();
            return nullptr;
        },
        &job);
    // The attributes are destroyed whether or not the thread started, and a failed pthread_create
    // leaves nothing to join.
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::nullopt;
    pthread_join(thread, nullptr);
    return std::move(job.result);
}

std::optional<nlohmann::ordered_json> updater_settings(const std::optional<std::string>& api_base,
                                                       std::string_view public_key) {
    if (!api_base) return std::nullopt;
    std::string_view key = trim(public_key);
    if (key.empty()) return std::nullopt;
    std::string base = *api_base;
    while (base.ends_with('/')) base.pop_back();
    std::string endpoint = base + std::string(kUpdateEndpointTemplate);
    // This is checked on the joined endpoint, so a base with any other scheme, or with none, turns
    // self-updating off.
    if (!endpoint.starts_with("https://")) return std::nullopt;
    return nlohmann::ordered_json{{"pubkey", std::string(key)}, {"endpoints", {endpoint}}};
}

}  // namespace korimel::shell
