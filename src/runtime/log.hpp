// Logging by target. A target is a module path ("korimel_lib::korimel::auth"); each target is a
// spdlog logger sharing the program's sinks (standard output, the rotating log file, and any
// sink the shell adds, such as the web view's).
//
//   korimel::log::target("korimel_lib::korimel::auth")->warn("Session renewal failed: {}", kind);
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace korimel::log {

// The log file's name in the log folder: named after the application.
inline constexpr const char* kLogFileName = "Korimel.log";
// Past this size the log file starts afresh; only the current file is kept.
inline constexpr std::size_t kMaxFileBytes = 40000;

// The logger of `target`, made on first use with the program's current sinks.
std::shared_ptr<spdlog::logger> target(std::string_view name);

// Standard output only, level info. Safe to call more than once; the first call wins until
// init_file adds the file sink.
void init_console();

// Adds the log file `<dir>/<file_name>` (rotated at 40000 bytes, only the current file kept).
// Returns false when the folder or file cannot be made; console logging goes on.
bool init_file(const std::filesystem::path& dir, std::string_view file_name);

// Adds a further sink to every logger (existing and future).
void add_sink(spdlog::sink_ptr sink);

// The folder the file sink writes into, once init_file succeeded.
std::optional<std::filesystem::path> log_dir();

// Every line's form, UTC: "[2026-03-01][14:05:09][korimel_lib::korimel::auth][WARN] message".
// Shells that add their own sink (the web view's) give it this formatter.
std::unique_ptr<spdlog::formatter> line_formatter();
std::string_view level_name(spdlog::level::level_enum level);

// Appends `text` with every control character (below 0x20, and 0x7f) written as an escape:
// "\\n", "\\r", "\\t", else "\\x" and two hex digits. Every record's message goes through it.
void escape_controls(std::string_view text, spdlog::memory_buf_t& dest);

// A descriptor appending to the log file, opened by init_file for the fatal-error hook; -1 before.
int fatal_record_fd();

// Writes out what every logger holds (before the process dies).
void flush_all();

}  // namespace korimel::log
