// The one file drop waiting to be imported, and its registration when files are dropped on the
// main window.
#pragma once

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace korimel {

inline constexpr std::size_t kMaxDroppedPaths = 20;
inline constexpr std::string_view kFilesDraggingEvent = "korimel://files-dragging";
inline constexpr std::string_view kFilesDroppedEvent = "korimel://files-dropped";

struct PendingDrop {
    std::string drop_id;
    std::vector<std::filesystem::path> paths;
};

struct FilesDropped {
    std::string drop_id;
    std::vector<std::string> names;

    // {"drop_id", "names"} in this order.
    nlohmann::ordered_json to_json() const;
};

// The pending drop behind its own lock. A new drop replaces the previous one; consuming it is
// the import's business.
class DropState {
public:
    void replace(PendingDrop drop);
    // Takes the drop when its id matches; the drop stays otherwise.
    std::optional<PendingDrop> take(std::string_view drop_id);
    std::optional<PendingDrop> peek() const;

private:
    mutable std::mutex mutex_;
    std::optional<PendingDrop> drop_;
};

// Keeps the first 20 paths under a fresh drop id, names them with the attachment-name cleaner
// and replaces the pending drop. Returns what to announce.
FilesDropped register_file_drop(DropState& state, const std::vector<std::filesystem::path>& paths);

// A random version 4 UUID, lower-case and hyphenated.
std::string new_uuid_v4();

}  // namespace korimel
