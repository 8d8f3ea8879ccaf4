/*
 * Reads and writes the saved window states as one JSON object keyed by window label. Reading goes
 * through a bounded read that refuses links, then keeps only object entries whose label keeps
 * state and whose size is positive; each field is taken only when its JSON type is right, else the
 * default stays. Writing builds the same shape for the kept labels in map order, writes it to a
 * sibling temporary file, then renames that file into place.
 */
#include "shell/window_state.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/file_read.hpp"

namespace korimel::shell {

bool keeps_window_state(std::string_view label) { return label != "quick-pane"; }

std::expected<WindowStates, std::string> read_window_states(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file, kWindowStateMaxBytes, platform::Links::refuse);
    if (!text) {
        // A missing file is the normal first run and reads as an empty map; every other read
        // failure, such as a link or a file past the bound, becomes an error text.
        if (text.error().kind == platform::FileReadError::Kind::missing) return WindowStates{};
        return std::unexpected("cannot read " + file.string() + ": " + text.error().reason());
    }
    // Parsed with exceptions off: malformed text gives a discarded value instead of throwing, and
    // both that and a non-object top level count as damage.
    auto json = nlohmann::json::parse(*text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::unexpected("damaged window state file " + file.string());
    WindowStates states;
    for (const auto& [label, value] : json.items()) {
        if (!value.is_object() || !keeps_window_state(label)) continue;
        WindowState s;
        auto number = [&](const char* key, int& out) {
            // A field of the wrong type keeps its default, e.g. "x": "10" or "x": 10.5 leaves x at
            // 0.
            if (auto it = value.find(key); it != value.end() && it->is_number_integer()) out = it->get<int>();
        };
        auto flag = [&](const char* key, bool& out) {
            if (auto it = value.find(key); it != value.end() && it->is_boolean()) out = it->get<bool>();
        };
        number("width", s.width);
        number("height", s.height);
        number("x", s.x);
        number("y", s.y);
        flag("maximized", s.maximized);
        flag("visible", s.visible);
        flag("decorated", s.decorated);
        flag("fullscreen", s.fullscreen);
        // An entry without a positive width and height is dropped whole, e.g. {"width": 800} alone
        // leaves height 0, so nothing is restored for that label.
        if (s.width <= 0 || s.height <= 0) continue;
        states.emplace(label, s);
    }
    return states;
}

std::filesystem::path window_state_temporary(const std::filesystem::path& file) {
    auto tmp = file;
    tmp += ".tmp";
    return tmp;
}

std::expected<void, std::string> write_window_states(const std::filesystem::path& file, const WindowStates& states) {
    // ordered_json keeps each entry's fields in the order written below; labels arrive sorted
    // because the map is ordered.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const auto& [label, s] : states) {
        if (!keeps_window_state(label)) continue;
        json[label] = {{"width", s.width},
                       {"height", s.height},
                       {"x", s.x},
                       {"y", s.y},
                       {"maximized", s.maximized},
                       {"visible", s.visible},
                       {"decorated", s.decorated},
                       {"fullscreen", s.fullscreen}};
    }
    std::error_code ec;
    // The error is ignored here: if the folder cannot be made, the temporary file fails to open
    // and the flush check reports it.
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto tmp = window_state_temporary(file);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << json.dump(2);
        // Flushing a stream that never opened also fails, so this one check covers both a failed
        // open and a failed write.
        if (!out.flush()) return std::unexpected("cannot write " + tmp.string());
    }
    // The target is replaced only after the new content is complete; if the rename fails, the
    // temporary file stays behind.
    std::filesystem::rename(tmp, file, ec);
    if (ec) return std::unexpected("cannot replace " + file.string() + ": " + ec.message());
    return {};
}

}  // namespace korimel::shell
