// The entry file that describes one attachment, the view of it the pages receive, and the
// result of an import.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korimel::attachments {

struct Entry {
    std::string id;
    std::string name;
    std::string extension;
    std::string kind;
    std::uint64_t bytes = 0;
    std::string sha256;
    std::string mode;  // "copy" or "reference"
    std::string session_id;
    std::optional<std::string> source_path;  // references only
    std::optional<double> modified;          // references only: whole seconds since the epoch
    double created_ms = 0.0;

    bool operator==(const Entry&) const = default;
};

inline constexpr std::string_view kModeCopy = "copy";
inline constexpr std::string_view kModeReference = "reference";

// Two-space pretty JSON, keys in declared order, absent optionals left out, no final newline.
std::string encode_entry(const Entry& entry);
// The reader's rules (keys in any order, unknown keys skipped, a key twice refused); the reason
// on refusal.
std::expected<Entry, std::string> decode_entry(std::string_view text);

// The canonical text of a UUID: 36 characters, lower-case hexadecimal in groups 8-4-4-4-12.
bool is_canonical_uuid(std::string_view text);
// 64 lower-case hexadecimal characters.
bool is_sha256_hex(std::string_view text);

enum class AttachmentState { ready, missing, changed };

struct LocalAttachment {
    Entry entry;
    AttachmentState state = AttachmentState::ready;
    bool has_thumbnail = false;
};

// {"id", "session_id", "name", "extension", "kind", "media_type", "bytes", "sha256", "copied",
// "state", "has_thumbnail", "created_ms"} in this order.
nlohmann::ordered_json local_attachment_json(const LocalAttachment& attachment);

struct AttachmentImport {
    std::vector<LocalAttachment> attachments;
    std::vector<std::string> failures;
};

// {"attachments", "failures"} in this order.
nlohmann::ordered_json attachment_import_json(const AttachmentImport& result);

}  // namespace korimel::attachments
