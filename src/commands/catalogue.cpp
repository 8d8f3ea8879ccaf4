// The catalogue of the program's own named types that commands reach, and the two built-ins.
// Field and variant names are the JSON names; documentation texts are stored as the description
// keeps them (lines joined by "\n", each beginning with one blank).
#include "commands/types.hpp"

#include <unordered_map>

namespace korimel::commands {

namespace {

using Kind = NamedTypeDesc::Kind;

// Lets each entry write its documentation as a braced list of lines, such as doc({"First line.",
// "Second line."}), and hands the joining to doc_lines so every stored text has the same shape.
std::string doc(std::initializer_list<const char*> lines) { return doc_lines(lines); }

// A required field: the TypeScript writer emits it as `name: type;` with no question mark. Paired
// with maybe(), the key stays but its value may be null, so req("status", maybe(u16())) becomes
// `status: number | null;`.
FieldDesc req(std::string name, TypeRef type, std::string text = {}) {
    return FieldDesc{std::move(name), std::move(type), false, std::move(text)};
}
// An optional field: the writer emits `name?: type;`, so the key may be left out of the JSON.
// Given opt("available", boolean()), the output is `available?: boolean;`. Paired with maybe(), as
// in ApprovalScript, the key may be either absent or null.
FieldDesc opt(std::string name, TypeRef type, std::string text = {}) {
    return FieldDesc{std::move(name), std::move(type), true, std::move(text)};
}
// The fields only matter for tagged unions. The string-enum writer reads just the variant's name
// and doc, so fields given to an enumeration's variant never reach the TypeScript.
VariantDesc v(std::string name, std::string text = {}, std::vector<FieldDesc> fields = {}) {
    return VariantDesc{std::move(name), std::move(text), std::move(fields)};
}

// The aggregate's order is name, doc, kind, fields, tag and variants. An object fills only the
// fields and leaves the tag and variant list empty.
NamedTypeDesc object(std::string name, std::string text, std::vector<FieldDesc> fields) {
    return NamedTypeDesc{std::move(name), std::move(text), Kind::object, std::move(fields), {}, {}};
}
// A string enum keeps only its variants. The writer lists them as `| "name"` lines and turns the
// last line feed into the closing semicolon.
NamedTypeDesc enumeration(std::string name, std::string text, std::vector<VariantDesc> variants) {
    return NamedTypeDesc{std::move(name), std::move(text), Kind::string_enum, {}, {}, std::move(variants)};
}
// The tag is the JSON key that tells the variants apart. Each variant becomes one object literal
// that holds the tag with the variant's name as its value, followed by that variant's fields.
NamedTypeDesc tagged(std::string name, std::string text, std::string tag, std::vector<VariantDesc> variants) {
    return NamedTypeDesc{std::move(name), std::move(text), Kind::tagged_union, {}, std::move(tag), std::move(variants)};
}

// These short wrappers over the t:: factories keep the long entry lists below readable; each one
// returns a fresh TypeRef.
TypeRef text() { return t::text(); }
TypeRef boolean() { return t::boolean(); }
TypeRef u16() { return t::u16(); }
TypeRef u32() { return t::u32(); }
TypeRef f64() { return t::f64(); }
// named() holds only the name string, so an entry can name a type that is pushed later, as
// Workspace names ApprovalPolicy. The name must match an entry's name exactly for find_named_type
// to find it.
TypeRef named(const char* name) { return t::named(name); }
// The writer renders nullable as `T | null` and puts parentheses around it inside a list, so
// list(maybe(text())) becomes `(string | null)[]`. By contrast, maybe(list(text())) becomes
// `string[] | null`.
TypeRef maybe(TypeRef inner) { return t::nullable(std::move(inner)); }
TypeRef list(TypeRef inner) { return t::list(std::move(inner)); }

// Builds the program's own types as plain values; build_catalogue then moves them into a map keyed
// by name. Because lookups go through that map by name, the order of the pushes here does not
// decide which references resolve.
std::vector<NamedTypeDesc> own_types() {
    std::vector<NamedTypeDesc> all;

    // Error type and command results.
    all.push_back(
        enumeration("ErrorKind", {},
                    {
                        v("network", doc({"The API could not be reached (offline, DNS, refused, timeout)."})),
                        v("unauthorized", doc({"Wrong credentials or an unverified email."})),
                        v("session_expired", doc({"The stored session can no longer be renewed. Sign in again."})),
                        v("not_found"),
                        v("conflict"),
                        v("validation"),
                        v("rate_limited"),
                        v("http", doc({"Any other non-success HTTP status."})),
                        v("storage", doc({"OS credential storage failed."})),
                        v("executor", doc({"Local executor or workspace problem."})),
                        v("internal"),
                    }));
    // The kind, message and details keys are always present. The status and code keys are required
    // but nullable, so their values may be null. A u16 status is written as `number` in
    // TypeScript, the same as u32 and f64.
    all.push_back(
        object("KorimelError", {},
               {
                   req("kind", named("ErrorKind")),
                   req("message", text()),
                   req("status", maybe(u16())),
                   req("code", maybe(text()), doc({"API error code (e.g. `CONFLICT`) when the server supplied one."})),
                   req("details", list(text())),
               }));

    // Shell commands.
    all.push_back(object("ConnectionInfo", {},
                         {
                             req("api_url", text()),
                             req("portal_url", text(), doc({"The web portal, where plans and payments are managed."})),
                             req("development", boolean(),
                                 doc({"Development build: a local `korimel-api` checkout can supply the executor."})),
                         }));
    // Neither variant has a doc, so write_doc writes nothing for them. The output is `export type
    // LegalDocument =`, then `  | "license"` and `  | "third_party_notices";`, where the final
    // semicolon replaces the last line feed.
    all.push_back(enumeration("LegalDocument", {}, {v("license"), v("third_party_notices")}));

    // Preferences and crash recovery.
    all.push_back(object("AppPreferences",
                         doc({"Application preferences that persist to disk.",
                              "Only contains settings that should be saved between sessions."}),
                         {
                             req("theme", text()),
                             req("quick_pane_shortcut", maybe(text()),
                                 doc({"Global shortcut for quick pane (e.g., \"CommandOrControl+Shift+.\")",
                                      "If None, uses the default shortcut"})),
                             req("language", maybe(text()),
                                 doc({"User's preferred language (e.g., \"en\", \"es\", \"de\")",
                                      "If None, uses system locale detection"})),
                             opt("run_notifications", boolean(),
                                 doc({"A native notification when a run finishes or needs approval while the",
                                      "window is not focused. On unless the artist turns it off."})),
                         }));
    // Discriminated by the key "type". A variant without fields becomes `| { type: "FileNotFound"
    // }`. DataTooLarge becomes `| { type: "DataTooLarge"; max_bytes: number }`. The tagged-union
    // writer drops field docs, so only variant docs appear as JSDoc.
    all.push_back(
        tagged("RecoveryError", doc({"Error types for recovery operations (typed for frontend matching)"}), "type",
               {
                   v("FileNotFound", doc({"File does not exist (expected case, not a failure)"})),
                   v("ValidationError", doc({"Filename validation failed"}), {req("message", text())}),
                   v("DataTooLarge", doc({"Data exceeds size limit"}), {req("max_bytes", u32())}),
                   v("IoError", doc({"File system read/write error"}), {req("message", text())}),
                   v("ParseError", doc({"JSON serialization/deserialization error"}), {req("message", text())}),
               }));

    // Service connection and updates.
    all.push_back(object("Account", {}, {req("id", text()), req("email", text()), req("role", text())}));
    // registered_now is a plain boolean that is always present, so the page can tell whether this
    // call created the device without checking for a missing key.
    all.push_back(object("LocalDevice", {},
                         {
                             req("id", text()),
                             req("name", text()),
                             req("registered_now", boolean(), doc({"True when this call created the device."})),
                         }));
    // Only id is nullable; event and data are always strings, even when a frame carries an empty
    // payload.
    all.push_back(object(
        "SseFrame", {},
        {
            req("id", maybe(text()), doc({"Persisted event ID (the API uses a monotonically increasing integer)."})),
            req("event", text()),
            req("data", text()),
        }));
    // "cancelled" has no doc, so write_doc returns early and that union member is written without
    // a JSDoc block.
    all.push_back(enumeration("StreamEnd", {},
                              {
                                  v("closed", doc({"The server closed the stream (normally after `run_finished`)."})),
                                  v("idle", doc({"No data within the idle timeout."})),
                                  v("interrupted", doc({"The connection dropped."})),
                                  v("cancelled"),
                              }));
    all.push_back(object(
        "AssetPreview", doc({"A library asset's preview image, read through the API."}),
        {
            req("media_type", text(), doc({"`image/png`, `image/jpeg` or `image/webp`, from the bytes themselves."})),
            req("data", text(), doc({"Base64, for a `data:` URL: the webview shows no remote images."})),
        }));
    // platform is nullable, while enabled and version are always present.
    all.push_back(object(
        "UpdaterInfo", doc({"What the webview needs to know about this build."}),
        {
            req("enabled", boolean(),
                doc({"False in development and without a public key: say nothing about updates."})),
            req("version", text(), doc({"The version the app shell reports, stamped at build time."})),
            req("platform", maybe(text()), doc({"`darwin-aarch64`, `windows-x86_64`: the API's platform names."})),
        }));
    // Named by the "failed" variant of UpdatePhase through its step field, so these two names must
    // stay in step with that reference.
    all.push_back(enumeration("UpdateStep", {}, {v("download"), v("install")}));
    // Named as the reason of UpdatePhase's "failed" variant; the page maps each variant to its own
    // sentence.
    all.push_back(enumeration(
        "UpdateFailure", doc({"Why a download or install failed, for a sentence in the artist's language."}),
        {
            v("network", doc({"The update server or the download could not be reached."})),
            v("unavailable", doc({"The server offers no update for this computer."})),
            v("signature", doc({"The file did not match its signature: it was not installed."})),
            v("install", doc({"Replacing the app failed (permissions, disk, a running installer)."})),
        }));
    // Discriminated by "phase". For example, downloading becomes `| { phase: "downloading";
    // version: string; downloaded: number; total: number | null }`, with the byte counts as f64.
    // idle has neither fields nor a doc, so it becomes `| { phase: "idle" }`.
    all.push_back(
        tagged("UpdatePhase",
               doc({"Where the download and install stand.",
                    "Kept on the native side, so a reloaded webview finds it again."}),
               "phase",
               {
                   v("idle"),
                   v("checking", doc({"Asking the update server what to download."})),
                   v("downloading", doc({"`downloaded` and `total` in bytes; `total` is null when unknown."}),
                     {req("version", text()), req("downloaded", f64()), req("total", maybe(f64()))}),
                   v("ready", doc({"Downloaded and verified: installing restarts the app."}), {req("version", text())}),
                   v("installing", {}, {req("version", text())}),
                   v("failed", {}, {req("step", named("UpdateStep")), req("reason", named("UpdateFailure"))}),
               }));

    // Project folders.
    all.push_back(object("Workspace", {},
                         {
                             req("id", text()),
                             req("path", text()),
                             req("name", text()),
                             req("user_id", text(), doc({"Account that owns the workspace binding."})),
                             req("last_used_at", f64(), doc({"Unix milliseconds."})),
                             req("approval_policy", named("ApprovalPolicy")),
                             opt("scripts", boolean(),
                                 doc({"Korimel may run Python it writes inside the DCCs for this folder. Each",
                                      "script still passes the approval policy above. On unless switched off."})),
                             opt("assets", named("AssetLibraries"),
                                 doc({"Ready-made assets from the free libraries; Ask unless changed."})),
                             opt("available", boolean(), doc({"Computed on read: the directory still exists."})),
                         }));
    // Named by both Workspace and SetupStatus; renaming it means changing both of those named()
    // references.
    all.push_back(
        enumeration("ApprovalPolicy", {},
                    {
                        v("ask", doc({"Scene-changing operations wait for the artist on this computer."})),
                        v("allow", doc({"Scene-changing operations run without a prompt in this workspace."})),
                    }));
    // Named by Workspace's optional assets field. The multi-line doc is split at each "\n" into
    // separate JSDoc lines.
    all.push_back(enumeration("AssetLibraries",
                              doc({"Whether Korimel may bring in ready-made assets from the free (CC0)",
                                   "libraries for this folder. Sent as `assets` with every message; the API",
                                   "treats a message without it as `never`."}),
                              {
                                  v("ask", doc({"The first search of a request waits for the artist's answer."})),
                                  v("always", doc({"Search without asking."})),
                                  v("never", doc({"The agent gets no library tools."})),
                              }));
    // All four keys are required. approval_policy reuses the ApprovalPolicy enum rather than a
    // plain string.
    all.push_back(
        object("SetupStatus", doc({"First-run setup and the defaults it sets, per account on this computer."}),
               {
                   req("setup_seen", boolean(), doc({"The setup was shown, finished or put off."})),
                   req("notice_seen", boolean(), doc({"The one-time \"Executors is now Apps\" line was dismissed."})),
                   req("projects_root", text(), doc({"Where new project folders are made."})),
                   req("approval_policy", named("ApprovalPolicy"),
                       doc({"For new project folders: ask before changing a scene."})),
               }));
    // Two plain variants without docs. This enum is separate from the two booleans of SetupStatus
    // and is not referenced by any field in this catalogue.
    all.push_back(enumeration("SetupSeen", {}, {v("setup"), v("notice")}));
    // t::map() is always written as `{ [key in string]: string }`, so application_paths can only
    // map strings to strings.
    all.push_back(object("WorkspaceList", {},
                         {
                             req("workspaces", list(named("Workspace"))),
                             req("active_id", maybe(text())),
                             req("application_paths", t::map()),
                         }));
    // bytes and created_ms are f64, so both appear as `number` on the page. state names the
    // AttachmentState enum pushed next.
    all.push_back(
        object("LocalAttachment", doc({"An attachment as the composer and chat history show it."}),
               {
                   req("id", text()),
                   req("session_id", text()),
                   req("name", text()),
                   req("extension", text()),
                   req("kind", text()),
                   req("media_type", text()),
                   req("bytes", f64()),
                   req("sha256", text()),
                   req("copied", boolean(), doc({"Copied into the project folder (`true`) or referenced in place."})),
                   req("state", named("AttachmentState")),
                   req("has_thumbnail", boolean()),
                   req("created_ms", f64()),
               }));
    // Named only by LocalAttachment.state in this catalogue.
    all.push_back(enumeration("AttachmentState", {},
                              {
                                  v("ready", doc({"Stored and unchanged."})),
                                  v("missing", doc({"A referenced original or the stored copy is gone."})),
                                  v("changed", doc({"A referenced original was modified after it was attached."})),
                              }));
    // bytes and modified_ms are nullable numbers, so a path that does not exist can still be
    // described.
    all.push_back(
        object("ArtifactInfo", {},
               {
                   req("path", text(), doc({"The resolved absolute path, or the parsed path when it does not exist."})),
                   req("name", text()),
                   req("extension", text(), doc({"Lowercase extension without the dot."})),
                   req("exists", boolean()),
                   req("allowed", boolean(),
                       doc({"Inside a project folder with an allowed extension: open and reveal work."})),
                   req("bytes", maybe(f64())),
                   req("modified_ms", maybe(f64()), doc({"Unix milliseconds."})),
               }));
    // Both lists are always present and may be empty; failures holds free text rather than a typed
    // error.
    all.push_back(object(
        "AttachmentImport", {},
        {
            req("attachments", list(named("LocalAttachment"))),
            req("failures", list(text()), doc({"One line per file that could not be attached, with the reason."})),
        }));
    // meta uses the JSON built-in through t::any(). The writer renders it as `JsonValue | null`
    // and defines the JsonValue alias from the built-in entry that build_catalogue adds.
    all.push_back(object("AttachmentPrepared", {},
                         {
                             req("id", text()),
                             req("status", text(), doc({"`ready`, `failed` or `cancelled`."})),
                             req("message", maybe(text())),
                             req("meta", maybe(t::any()),
                                 doc({"Format details from the media engine (dimensions, duration, pages...)."})),
                         }));
    // kind is plain text rather than an enum, so the three values named in the doc are not
    // enforced by the generated type.
    all.push_back(object("ClipboardPaste",
                         doc({"What a paste attached: `files` (copied in Finder or Explorer), `image`",
                              "(screenshot or copied image data) or `none` (nothing attachable)."}),
                         {
                             req("kind", text()),
                             req("attachments", list(named("LocalAttachment"))),
                             req("failures", list(text())),
                         }));

    // Local executor and applications.
    all.push_back(object(
        "ExecutorSnapshot", {},
        {
            req("state", named("ExecutorState")),
            req("workspace_id", maybe(text())),
            req("device_id", maybe(text())),
            req("runtime", maybe(named("RuntimeInfo"))),
            req("catalog_digest", maybe(text())),
            req("declared_operations", u32()),
            req("advertised_operations", u32()),
            req("applications", list(named("ApplicationStatus"))),
            req("connected_applications", list(text()), doc({"Applications advertised on the live connection."})),
            req("last_error", maybe(named("ExecutorIssue"))),
            req("last_disconnect", maybe(text())),
            req("pending_approvals", list(named("PendingApproval"))),
            req("recent_requests", list(named("LocalRequest"))),
            req("restarts", u32()),
            req("started_at_ms", maybe(f64())),
            req("connected_at_ms", maybe(f64())),
        }));
    // A string enum with no docs. Its variant order is the order in which the members are written
    // to the union.
    all.push_back(enumeration("ExecutorState", {},
                              {
                                  v("stopped"),
                                  v("starting"),
                                  v("loading_catalog"),
                                  v("connecting"),
                                  v("connected"),
                                  v("reconnecting"),
                                  v("stopping"),
                                  v("error"),
                              }));
    // kind names RuntimeKind and location is free text.
    all.push_back(object("RuntimeInfo", {}, {req("kind", named("RuntimeKind")), req("location", text())}));
    // Each variant carries a doc, so each union member gets its own JSDoc block indented by two
    // spaces.
    all.push_back(enumeration(
        "RuntimeKind", {},
        {
            v("dev_checkout", doc({"Python executor from a `korimel-api/local_runtime` checkout (development)."})),
            v("bundled", doc({"Verified helper bundled with the app."})),
        }));
    // status is text, so the page must treat any value other than the three documented ones as
    // unusable. Counts are u32 and appear as numbers.
    all.push_back(object("ApplicationStatus", {},
                         {
                             req("name", text()),
                             req("status", text(),
                                 doc({"`INSTALLED`, `UNAVAILABLE` or `OFF` (turned off by the artist), as the",
                                      "executor detected it. Any other value reads as not usable."})),
                             req("version", maybe(text())),
                             req("executable", maybe(text())),
                             req("guidance", text()),
                             req("declared", u32(), doc({"Catalog declarations for this application."})),
                             req("available", u32(), doc({"Operations this workstation can execute right now."})),
                             req("unsupported", u32(), doc({"Declarations with no compatible isolated route."})),
                         }));
    // Both fields are required strings; ExecutorSnapshot.last_error holds it as nullable.
    all.push_back(object("ExecutorIssue", {}, {req("code", text()), req("message", text())}));
    // scripts is optional, so the key may be missing entirely; expires_at_ms is a required number.
    all.push_back(
        object("PendingApproval", {},
               {
                   req("request_id", text()),
                   req("operation", text()),
                   req("application", maybe(text())),
                   req("description", text()),
                   req("arguments", text(), doc({"Short JSON preview of the request arguments."})),
                   opt("scripts", list(named("ApprovalScript")),
                       doc({"Exact registered script sources this request would run, read on this workstation."})),
                   req("expires_at_ms", f64()),
               }));
    // Every field except script_id combines opt with maybe, giving for example `host?: string |
    // null`, where both a missing key and null have to be handled.
    all.push_back(object("ApprovalScript", {},
                         {
                             req("script_id", text()),
                             opt("host", maybe(text())),
                             opt("sha256", maybe(text())),
                             opt("source", maybe(text())),
                             opt("truncated", boolean()),
                             opt("error", maybe(text())),
                         }));
    // finished_at_ms and error_code stay null while a request is still running or has not failed.
    all.push_back(object("LocalRequest", {},
                         {
                             req("request_id", text()),
                             req("operation", text()),
                             req("started_at_ms", f64()),
                             req("finished_at_ms", maybe(f64())),
                             req("error_code", maybe(text())),
                         }));
    // A flat object of three required fields.
    all.push_back(object("LogLine", {}, {req("at_ms", f64()), req("stream", text()), req("text", text())}));
    // origin names the AppsOrigin enum that follows, and apps names HelperApp.
    all.push_back(
        object("AppsReport", {}, {req("apps", list(named("HelperApp"))), req("origin", named("AppsOrigin"))}));
    // Tells which path produced an AppsReport; catalog_pending means the report may be incomplete.
    all.push_back(
        enumeration("AppsOrigin", {},
                    {
                        v("helper", doc({"The helper's own `apps` command answered."})),
                        v("catalog", doc({"An older helper: read from the running executor's `catalog` event."})),
                        v("catalog_pending", doc({"An older helper whose catalog has not arrived yet."})),
                    }));
    // installs is a list of AppInstall and is ordered newest first, as its doc states; chosen is
    // nullable.
    all.push_back(
        object("HelperApp", {},
               {
                   req("id", text()),
                   req("name", text()),
                   req("vendor", text()),
                   req("installs", list(named("AppInstall")), doc({"Newest first."})),
                   req("chosen", maybe(text()), doc({"The executable the artist chose, echoed back."})),
                   req("searched", list(text()), doc({"Where the helper looked, home written as `~`."})),
                   req("enabled", boolean(), doc({"False when the artist turned the app off on this computer."})),
               }));
    // supported is optional, so a missing key is distinct from false.
    all.push_back(object("AppInstall", {},
                         {
                             req("version", maybe(text())),
                             req("executable", text(), doc({"The program the helper starts."})),
                             req("location", text(),
                                 doc({"What a person recognises and what carries the icon: the `.app` bundle",
                                      "on macOS, the program or its folder on Windows."})),
                             req("source", text(), doc({"`standard`, `path` or `chosen`."})),
                             opt("supported", boolean(), doc({"False for a release older than Korimel can use."})),
                         }));
    // install and reason are optional and nullable. The reason codes are documented as text, not
    // modelled as an enum.
    all.push_back(object(
        "AppCheck", doc({"The answer to \"Locate…\": the place the artist picked, resolved and checked."}),
        {
            req("ok", boolean()),
            req("id", text()),
            opt("install", maybe(named("AppInstall"))),
            opt("reason", maybe(text()), doc({"`not_found`, `not_this_app`, `unsupported_version` or `unreadable`."})),
        }));
    // Every field except ok and id is nullable; reason carries one of the codes listed in its doc
    // as plain text.
    all.push_back(
        object("AppTestResult", {},
               {
                   req("ok", boolean()),
                   req("id", text()),
                   req("version", maybe(text())),
                   req("seconds", maybe(f64())),
                   req("preview", maybe(text()), doc({"The made scene as a `data:` URL, when the app gave one."})),
                   req("reason", maybe(text()),
                       doc({"`app_did_not_start`, `no_licence`, `timed_out`, `failed`, `not_found`,",
                            "`cancelled`, or `unsupported` from a helper that cannot test."})),
               }));
    // commands is maybe(list(text())), written as `string[] | null`. Every field is optional too,
    // so each may be absent as well as null.
    all.push_back(object("HelperBuild", doc({"The helper's build, from `--version`; all `null` from an older helper."}),
                         {
                             opt("version", maybe(text())),
                             opt("commit", maybe(text())),
                             opt("catalog_digest", maybe(text())),
                             opt("commands", maybe(list(text())),
                                 doc({"What the helper answers besides connecting: `apps`, `apps.check`,",
                                      "`apps.test`. `null` from a helper too old to say."})),
                         }));
    return all;
}

// Turns the list into a map keyed by type name. emplace never replaces an existing key, so a
// repeated name keeps its first entry. An own type named like a built-in would also keep that
// name, and the built-in emplace below would then be ignored.
std::unordered_map<std::string, NamedTypeDesc> build_catalogue() {
    std::unordered_map<std::string, NamedTypeDesc> types;
    for (auto& type : own_types()) {
        // The name is copied into its own string before the type is moved into the map.
        std::string name = type.name;
        types.emplace(std::move(name), std::move(type));
    }
    // The built-ins: any JSON value, and the channel the page hands over for streamed messages
    // (its one generic parameter is the type of the messages sent on it).
    types.emplace(kJsonValueType, NamedTypeDesc{kJsonValueType, {}, Kind::builtin, {}, {}, {}});
    // The channel built-in is never written as a type by the TypeScript writer. A channel field
    // renders as the channel name with its message type in angle brackets, and the class itself is
    // imported from the bridge module.
    types.emplace(kChannelType, NamedTypeDesc{kChannelType, {}, Kind::builtin, {}, {}, {}});
    return types;
}

}  // namespace

// The catalogue is built on the first call and kept for the life of the program; C++ runs this
// static initialisation only once, even across threads. The map is const, so returned pointers
// stay valid. An unknown name yields nullptr.
const NamedTypeDesc* find_named_type(const std::string& name) {
    static const auto catalogue = build_catalogue();
    auto it = catalogue.find(name);
    return it == catalogue.end() ? nullptr : &it->second;
}

}  // namespace korimel::commands
