/*
 * Writes and reads the JSON entry file of one attachment and builds the JSON views handed to the
 * pages. decode_entry requires every field encode_entry always writes. It lets source_path and
 * modified be absent or null, and lets created_ms be absent, leaving zero. The view derives
 * media_type, copied and state from the entry and its LocalAttachment. An import result lists the
 * views of its attachments, then its failure texts. Two validators check the text forms of ids and
 * digests.
 */
#include "korimel/attachments/entry.hpp"

#include <cmath>

#include "korimel/attachments/kinds.hpp"
#include "runtime/expected.hpp"
#include "runtime/json.hpp"

namespace korimel::attachments {

namespace {

using Json = nlohmann::json;
using nlohmann::ordered_json;

// Floats that are not finite are written as null, as the file form has it.
ordered_json float_value(double value) {
    // NaN and the infinities have no JSON number form, so they become null.
    if (!std::isfinite(value)) return nullptr;
    return value;
}

std::string_view state_name(AttachmentState state) {
    switch (state) {
        case AttachmentState::ready: return "ready";
        case AttachmentState::missing: return "missing";
        case AttachmentState::changed: return "changed";
    }
    // Reached only for a value outside the three enumerators, which then reads as ready.
    return "ready";
}

std::expected<std::string, std::string> required_text(const Json& object, const char* key) {
    auto it = object.find(key);
    // The reason names the key, e.g. "missing field `sha256`".
    if (it == object.end()) return std::unexpected(std::string("missing field `") + key + "`");
    if (!it->is_string()) return std::unexpected(korimel::json::invalid_type(*it, "a string"));
    return it->get<std::string>();
}

}  // namespace

std::string encode_entry(const Entry& entry) {
    ordered_json out;
    out["id"] = entry.id;
    out["name"] = entry.name;
    out["extension"] = entry.extension;
    out["kind"] = entry.kind;
    out["bytes"] = entry.bytes;
    out["sha256"] = entry.sha256;
    out["mode"] = entry.mode;
    out["session_id"] = entry.session_id;
    if (entry.source_path) out["source_path"] = *entry.source_path;
    if (entry.modified) out["modified"] = float_value(*entry.modified);
    out["created_ms"] = float_value(entry.created_ms);
    return korimel::json::pretty(out);
}

std::expected<Entry, std::string> decode_entry(std::string_view text) {
    auto parsed = KO_TRY(korimel::json::parse_strict(text));
    const Json& object = parsed;
    if (!object.is_object()) return std::unexpected(korimel::json::invalid_type(object, "an attachment entry"));
    Entry entry;
    // Each pair ties a key to the member it fills; the first missing or non-string field ends
    // decoding with its reason.
    for (auto [key, slot] : {std::pair{"id", &entry.id},
                             {"name", &entry.name},
                             {"extension", &entry.extension},
                             {"kind", &entry.kind},
                             {"sha256", &entry.sha256},
                             {"mode", &entry.mode},
                             {"session_id", &entry.session_id}}) {
        auto value = KO_TRY(required_text(object, key));
        *slot = std::move(value);
    }
    auto bytes = object.find("bytes");
    if (bytes == object.end()) return std::unexpected(std::string("missing field `bytes`"));
    // Only a non-negative integer is taken: 12.0 and -1 are both refused, so the size is never
    // truncated or wrapped.
    if (!bytes->is_number_unsigned())
        return std::unexpected(korimel::json::invalid_type(*bytes, "an unsigned integer"));
    entry.bytes = bytes->get<std::uint64_t>();
    // Null reads the same as a missing key and leaves the optional empty.
    if (auto it = object.find("source_path"); it != object.end() && !it->is_null()) {
        if (!it->is_string()) return std::unexpected(korimel::json::invalid_type(*it, "a string"));
        entry.source_path = it->get<std::string>();
    }
    if (auto it = object.find("modified"); it != object.end() && !it->is_null()) {
        if (!it->is_number()) return std::unexpected(korimel::json::invalid_type(*it, "a number"));
        entry.modified = it->get<double>();
    }
    // A missing created_ms keeps the default 0.0.
    if (auto it = object.find("created_ms"); it != object.end()) {
        if (!it->is_number()) return std::unexpected(korimel::json::invalid_type(*it, "a number"));
        entry.created_ms = it->get<double>();
    }
    return entry;
}

bool is_canonical_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Positions 8, 13, 18 and 23 must be hyphens; every other position must be 0-9 or a-f, so
        // upper-case hexadecimal is refused.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool is_sha256_hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

ordered_json local_attachment_json(const LocalAttachment& attachment) {
    const Entry& e = attachment.entry;
    ordered_json out;
    out["id"] = e.id;
    out["session_id"] = e.session_id;
    out["name"] = e.name;
    out["extension"] = e.extension;
    out["kind"] = e.kind;
    out["media_type"] = attachment_media_type(e.extension);
    // Written as a JSON float, which keeps sizes exact up to 2^53.
    out["bytes"] = static_cast<double>(e.bytes);
    out["sha256"] = e.sha256;
    // True only for mode "copy"; "reference" or any other text reads as false.
    out["copied"] = e.mode == kModeCopy;
    out["state"] = state_name(attachment.state);
    out["has_thumbnail"] = attachment.has_thumbnail;
    out["created_ms"] = float_value(e.created_ms);
    return out;
}

ordered_json attachment_import_json(const AttachmentImport& result) {
    ordered_json out;
    out["attachments"] = ordered_json::array();
    for (const auto& a : result.attachments) out["attachments"].push_back(local_attachment_json(a));
    // The failures are the texts the import built, each "name: reason" or the too-many-files line.
    out["failures"] = result.failures;
    return out;
}

}  // namespace korimel::attachments
