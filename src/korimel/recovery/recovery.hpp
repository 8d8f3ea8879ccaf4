// Crash-recovery copies of unsaved work: JSON files in "recovery" of the application data
// folder, named by the interface.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace korimel {

class AppHandle;

inline constexpr std::string_view kRecoveryLog = "korimel_lib::commands::recovery";

inline constexpr std::size_t kRecoveryMaxBytes = 10 * 1024 * 1024;
inline constexpr std::int64_t kRecoveryMaxAgeSeconds = 7 * 86400;
// Arrays and objects inside one another; a deeper file is refused as unparsable before it is
// parsed, since writing the value out (sorted keys at every depth) recurses once per level.
inline constexpr std::size_t kRecoveryMaxNesting = 512;
inline constexpr std::string_view kRecoveryTooDeep = "nesting too deep";

struct RecoveryError {
    enum class Type { FileNotFound, ValidationError, DataTooLarge, IoError, ParseError };
    Type type = Type::IoError;
    std::string message;  // ValidationError, IoError, ParseError

    static RecoveryError not_found() { return {Type::FileNotFound, {}}; }
    static RecoveryError validation(std::string m) { return {Type::ValidationError, std::move(m)}; }
    static RecoveryError too_large() { return {Type::DataTooLarge, {}}; }
    static RecoveryError io(std::string m) { return {Type::IoError, std::move(m)}; }
    static RecoveryError parse(std::string m) { return {Type::ParseError, std::move(m)}; }
    bool operator==(const RecoveryError&) const = default;
};

// {"type": variant, then the variant's own member}.
nlohmann::ordered_json to_json(const RecoveryError& error);

// The refusal text, or nothing when the name may be used.
std::optional<std::string> validate_recovery_filename(std::string_view name);

inline constexpr std::string_view kRecoveryFolder = "recovery";

// Whether `name` in the recovery folder is a temporary of save_recovery_file ("<name>.tmp").
bool is_recovery_temporary(std::string_view file_name);

// "<data folder>/recovery", created (with its parents) every time it is asked for.
std::expected<std::filesystem::path, std::string> recovery_folder_path(const AppHandle& app);

// The stored text: pretty-printed, object keys in ascending byte order at every depth;
// DataTooLarge past 10 MiB.
std::expected<std::string, RecoveryError> recovery_content(const nlohmann::json& data);

// The command bodies on a known folder; `name` has passed validate_recovery_filename.
std::expected<void, RecoveryError> save_recovery_file(const std::filesystem::path& folder, std::string_view name,
                                                      std::string_view content);
// ParseError for a file that is not JSON or nests deeper than kRecoveryMaxNesting levels.
std::expected<nlohmann::json, RecoveryError> load_recovery_file(const std::filesystem::path& folder,
                                                                std::string_view name);
// Removes the "*.json" files last modified more than 7 days before `now_seconds` (seconds since
// the Unix epoch, negative before it). Answers how many were removed.
std::expected<std::uint32_t, RecoveryError> remove_old_recovery_files(const std::filesystem::path& folder,
                                                                      std::int64_t now_seconds);

}  // namespace korimel
