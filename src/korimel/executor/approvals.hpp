// "session-approvals.json": the chat sessions whose later scene changes the artist allowed.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace korimel {

inline constexpr std::string_view kSessionApprovalsFile = "session-approvals.json";

// Never fails: no path, a missing or unreadable file, or anything but a JSON array of strings
// (white space around it allowed) reads as no sessions.
std::set<std::string> load_session_approvals(const std::optional<std::filesystem::path>& file);

// Adds the id and rewrites the file (compact, ascending) through a temporary file beside it and
// a rename, so a crash never leaves it half written. Nothing is written when the id was there,
// nor when the file is there but could not be read. Logs a warning when it is not saved.
void save_session_approval(const std::optional<std::filesystem::path>& file, const std::string& session_id);

// The temporary file save_session_approval writes before the rename.
std::filesystem::path session_approvals_temporary(const std::filesystem::path& file);

}  // namespace korimel
