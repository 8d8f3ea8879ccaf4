/*
 * Checks names, stores and loads crash-recovery JSON files in the recovery folder, and ages them
 * out. It also turns recovery errors into tagged JSON for the interface. A save passes through
 * recovery_content, which pretty-prints and caps the text, then save_recovery_file, which replaces
 * "<name>.json" by way of "<name>.tmp". A load checks, in this order, existence, size, nesting
 * depth and JSON syntax. remove_old_recovery_files deletes ".json" files by modification time and
 * counts them, logging each file's failure without stopping.
 */
#include "korimel/recovery/recovery.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "korimel/app_handle.hpp"
#include "korimel/atomic_file.hpp"
#include "runtime/json.hpp"
#include "runtime/log.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

namespace {

auto recovery_log() { return log::target(kRecoveryLog); }

constexpr std::string_view kEmptyName = "Filename cannot be empty";
constexpr std::string_view kNameTooLong = "Filename too long (max 100 characters)";
constexpr std::string_view kInvalidName =
    "Invalid filename: only alphanumeric characters, dashes, underscores, and dots allowed";

const RE2& recovery_filename_pattern() {
    // Anchored: one or more ASCII letters, digits, "_" or "-", then at most one "." with an
    // alphanumeric extension. So "draft-1.v2" passes, while ".hidden", "a..b", "a/b" and "a.b.c"
    // fail.
    static const RE2 pattern("^[a-zA-Z0-9_-]+(\\.[a-zA-Z0-9]+)?$");
    return pattern;
}

std::filesystem::path recovery_file(const std::filesystem::path& folder, std::string_view name) {
    // The ".json" is always added, so "draft.v2" is stored as "draft.v2.json".
    return folder / (std::string(name) + ".json");
}

std::string quoted(const std::filesystem::path& path) { return fmt::format("\"{}\"", path.string()); }

}  // namespace

nlohmann::ordered_json to_json(const RecoveryError& error) {
    using T = RecoveryError::Type;
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    switch (error.type) {
        // ValidationError, IoError and ParseError carry their message, DataTooLarge carries the
        // fixed limit, and FileNotFound carries its type alone. For example: {"type":
        // "DataTooLarge", "max_bytes": 10485760}.
        case T::FileNotFound: out["type"] = "FileNotFound"; break;
        case T::ValidationError:
            out["type"] = "ValidationError";
            out["message"] = error.message;
            break;
        case T::DataTooLarge:
            out["type"] = "DataTooLarge";
            out["max_bytes"] = kRecoveryMaxBytes;
            break;
        case T::IoError:
            out["type"] = "IoError";
            out["message"] = error.message;
            break;
        case T::ParseError:
            out["type"] = "ParseError";
            out["message"] = error.message;
            break;
    }
    return out;
}

std::optional<std::string> validate_recovery_filename(std::string_view name) {
    if (name.empty()) return std::string(kEmptyName);
    // Length is checked before the pattern. A 101-character name therefore gets the too-long
    // message even if the pattern would also refuse it; the count comes from utf8::count.
    if (utf8::count(name) > 100) return std::string(kNameTooLong);
    if (!RE2::FullMatch(re2::StringPiece(name.data(), name.size()), recovery_filename_pattern()))
        return std::string(kInvalidName);
    return std::nullopt;
}

bool is_recovery_temporary(std::string_view file_name) {
    constexpr std::string_view kSuffix = ".tmp";
    // validate_recovery_filename answers nothing for a usable name, hence the negation. So
    // "draft.tmp" counts as a temporary, while ".tmp" (an empty name) and "a b.tmp" do not.
    return file_name.ends_with(kSuffix) &&
           !validate_recovery_filename(file_name.substr(0, file_name.size() - kSuffix.size()));
}

std::expected<std::filesystem::path, std::string> recovery_folder_path(const AppHandle& app) {
    auto data = app.data_dir();
    if (!data) return std::unexpected(std::string(kNoAppDataDirectory));
    auto folder = *data / kRecoveryFolder;
    std::error_code ec;
    // Runs on every call, so a folder removed while the program runs is made again; a folder that
    // already exists is no error.
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(fmt::format("Failed to create recovery directory: {}", files::os_reason(ec)));
    return folder;
}

std::expected<std::string, RecoveryError> recovery_content(const nlohmann::json& data) {
    // nlohmann::json keeps object members in ascending byte order of their keys at every depth.
    std::string text = json::pretty(data);
    // The limit applies to the pretty-printed text, indentation included. Data whose compact form
    // is under 10 MiB can still be refused.
    if (text.size() > kRecoveryMaxBytes) return std::unexpected(RecoveryError::too_large());
    return text;
}

std::expected<void, RecoveryError> save_recovery_file(const std::filesystem::path& folder, std::string_view name,
                                                      std::string_view text) {
    auto target = recovery_file(folder, name);
    auto temp = folder / (std::string(name) + ".tmp");  // see is_recovery_temporary
    auto replaced = files::replace_file(target, temp, text);
    if (!replaced) {
        const auto& failure = replaced.error();
        // Both failing steps return IoError with the same reason; only the log line differs. A
        // temporary that could not be removed afterwards is only warned about.
        if (failure.step == files::ReplaceError::Step::write) {
            recovery_log()->error("Failed to write emergency data file: {}", failure.reason);
        } else {
            recovery_log()->error("Failed to finalize emergency data file: {}", failure.reason);
            if (failure.cleanup_reason)
                recovery_log()->warn("Failed to remove temp file after rename failure: {}", *failure.cleanup_reason);
        }
        return std::unexpected(RecoveryError::io(failure.reason));
    }
    recovery_log()->info("Successfully saved emergency data to {}", quoted(target));
    return {};
}

std::expected<nlohmann::json, RecoveryError> load_recovery_file(const std::filesystem::path& folder,
                                                                std::string_view name) {
    auto path = recovery_file(folder, name);
    struct stat st {};
    // Any stat failure, including a refused permission, counts as FileNotFound rather than
    // IoError.
    if (::stat(path.c_str(), &st) != 0) {
        recovery_log()->info("Recovery file not found: {}", quoted(path));
        return std::unexpected(RecoveryError::not_found());
    }
    // Read with the same 10 MiB cap as saving. A larger file becomes DataTooLarge, and any other
    // read failure becomes IoError.
    auto text = files::read_utf8(path, kRecoveryMaxBytes);
    if (!text) {
        recovery_log()->error("Failed to read recovery file: {}", text.error().reason());
        if (text.error().kind == platform::FileReadError::Kind::too_large)
            return std::unexpected(RecoveryError::too_large());
        return std::unexpected(RecoveryError::io(text.error().reason()));
    }
    if (!json::json_nesting_within(*text, kRecoveryMaxNesting)) {
        recovery_log()->error("Failed to parse recovery JSON: {}", kRecoveryTooDeep);
        return std::unexpected(RecoveryError::parse(std::string(kRecoveryTooDeep)));
    }
    // Parsed first without exceptions. Only on failure is the text parsed again with exceptions,
    // just to get the library's message for the log and the ParseError.
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        std::string reason = "invalid JSON";
        try {
            [[maybe_unused]] auto again = nlohmann::json::parse(*text);
        } catch (const nlohmann::json::exception& e) {
            reason = e.what();
        }
        recovery_log()->error("Failed to parse recovery JSON: {}", reason);
        return std::unexpected(RecoveryError::parse(reason));
    }
    recovery_log()->info("Successfully loaded emergency data");
    return value;
}

std::expected<std::uint32_t, RecoveryError> remove_old_recovery_files(const std::filesystem::path& folder,
                                                                      std::int64_t now_seconds) {
    // Signed: near the epoch the cut-off lies before it, and nothing can be older than that.
    const std::int64_t cutoff = now_seconds - kRecoveryMaxAgeSeconds;
    std::error_code ec;
    // A folder that cannot be opened fails the whole call with IoError; problems with single
    // entries below are only warned about.
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) {
        recovery_log()->error("Failed to read recovery directory: {}", files::os_reason(ec));
        return std::unexpected(RecoveryError::io(files::os_reason(ec)));
    }
    std::uint32_t removed = 0;
    for (std::filesystem::directory_iterator end; it != end;) {
        const auto path = it->path();
        // Only ".json" entries are aged out, so the ".tmp" temporaries of save_recovery_file stay.
        if (path.extension() == ".json") {
            struct stat st {};
            // Each file's failure is logged and skipped, so one bad entry does not stop the rest.
            if (::stat(path.c_str(), &st) != 0) {
                recovery_log()->warn("Failed to get file metadata: {}", files::os_reason(errno));
            } else if (st.st_mtim.tv_sec < 0) {
                recovery_log()->warn("Failed to convert modification time: {}", "the time lies before the Unix epoch");
            } else if (static_cast<std::int64_t>(st.st_mtim.tv_sec) < cutoff) {
                if (::unlink(path.c_str()) == 0) {
                    recovery_log()->info("Removed old recovery file: {}", quoted(path));
                    ++removed;
                } else {
                    recovery_log()->warn("Failed to remove old recovery file: {}", files::os_reason(errno));
                }
            }
        }
        // increment with an error code replaces ++. A failed read ends the loop with a warning,
        // and the count so far is still returned as success.
        it.increment(ec);
        if (ec) {
            recovery_log()->warn("Failed to read directory entry: {}", files::os_reason(ec));
            break;
        }
    }
    recovery_log()->info("Cleanup complete. Removed {} old recovery files", removed);
    return removed;
}

}  // namespace korimel
