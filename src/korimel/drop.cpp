/*
 * Keeps at most one pending file drop behind a mutex. register_file_drop gives each drop a fresh
 * random id, announces cleaned names of its first paths and replaces any earlier drop. take later
 * hands the paths over only to a caller with the matching id, and only once.
 */
#include "korimel/drop.hpp"

#include <fmt/format.h>

#include <random>

#include "korimel/attachments/names.hpp"
#include "runtime/utf8.hpp"

namespace korimel {

nlohmann::ordered_json FilesDropped::to_json() const {
    return nlohmann::ordered_json{{"drop_id", drop_id}, {"names", names}};
}

void DropState::replace(PendingDrop drop) {
    std::lock_guard lock(mutex_);
    drop_ = std::move(drop);
}

std::optional<PendingDrop> DropState::take(std::string_view drop_id) {
    std::lock_guard lock(mutex_);
    if (!drop_ || drop_->drop_id != drop_id) return std::nullopt;
    auto out = std::move(drop_);
    // A moved-from optional stays engaged, so reset is what empties it.
    drop_.reset();
    return out;
}

std::optional<PendingDrop> DropState::peek() const {
    std::lock_guard lock(mutex_);
    return drop_;
}

std::string new_uuid_v4() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t hi = engine(), lo = engine();
    // Sets version nibble 4 in the third group.
    hi = (hi & 0xFFFFFFFFFFFF0FFFull) | 0x0000000000004000ull;
    // Sets the top two bits to 10 for the RFC 4122 variant.
    lo = (lo & 0x3FFFFFFFFFFFFFFFull) | 0x8000000000000000ull;
    return fmt::format("{:08x}-{:04x}-{:04x}-{:04x}-{:012x}", hi >> 32, (hi >> 16) & 0xFFFF, hi & 0xFFFF, lo >> 48,
                       lo & 0xFFFFFFFFFFFFull);
}

FilesDropped register_file_drop(DropState& state, const std::vector<std::filesystem::path>& paths) {
    PendingDrop drop{new_uuid_v4(), {}};
    FilesDropped announced{drop.drop_id, {}};
    for (const auto& path : paths) {
        // Later paths are dropped silently.
        if (drop.paths.size() == kMaxDroppedPaths) break;
        // "/a/b/" names "b"; "/" and "" have no final component.
        auto trimmed = path.has_filename() ? path : path.parent_path();
        std::string last = trimmed.has_relative_path() ? trimmed.filename().string() : std::string();
        announced.names.push_back(
            attachments::sanitize_attachment_name(utf8::decode_lossy(last, utf8::Replace::each_byte)));
        drop.paths.push_back(path);
    }
    state.replace(std::move(drop));
    return announced;
}

}  // namespace korimel
