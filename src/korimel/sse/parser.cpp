/*
 * Parses a server-sent event stream that arrives in arbitrary chunks. `feed` cuts the bytes into
 * lines and keeps an unfinished tail in `pending_` until its newline arrives. `line` reads each
 * line's field. It gathers `data` values until a blank line emits one frame. `limit_` bounds both
 * the kept tail and the gathered data.
 */
#include "korimel/sse/parser.hpp"

#include "runtime/utf8.hpp"

namespace korimel::sse {

// Keys come out in the order id, event, data. A frame without an id gets a JSON null.
nlohmann::ordered_json to_json(const SseFrame& frame) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = frame.id ? nlohmann::ordered_json(*frame.id) : nlohmann::ordered_json(nullptr);
    out["event"] = frame.event;
    out["data"] = frame.data;
    return out;
}

Result<void> SseParser::feed(std::string_view chunk, std::vector<SseFrame>& out) {
    while (!chunk.empty()) {
        auto lf = chunk.find('\n');
        if (lf == std::string_view::npos) {
            // The limit bounds what is kept, not what one chunk brings: a line of the allowed
            // length passes however the transport split it.
            if (pending_.size() + chunk.size() > limit_) return fail(ErrorKind::http, kLineTooLong);
            pending_.append(chunk);
            return {};
        }
        auto piece = chunk.substr(0, lf);
        chunk.remove_prefix(lf + 1);
        // With nothing pending, the line is read straight from the chunk without copying.
        if (pending_.empty()) {
            if (piece.size() > limit_) return fail(ErrorKind::http, kLineTooLong);
            if (auto r = line(piece, out); !r) return r;
        } else {
            if (pending_.size() + piece.size() > limit_) return fail(ErrorKind::http, kLineTooLong);
            pending_.append(piece);
            std::string whole = std::move(pending_);
            // The moved-from string's contents are unspecified, so it is cleared before the next
            // tail is appended.
            pending_.clear();
            if (auto r = line(whole, out); !r) return r;
        }
    }
    return {};
}

Result<void> SseParser::line(std::string_view bytes, std::vector<SseFrame>& out) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);

    if (bytes.empty()) {
        // The event type is reset at every blank line, even one that emits nothing, so a lone
        // `event:` never reaches a later frame.
        auto type = std::exchange(event_type_, std::nullopt);
        if (has_data_) {
            // The last id carries over to later frames. For example, "data: a\ndata: b\n\n" gives
            // one "message" frame with data "a\nb".
            out.push_back(SseFrame{last_id_, type ? std::move(*type) : std::string("message"), std::move(data_)});
            data_.clear();
            has_data_ = false;
        }
        return {};
    }
    if (bytes.front() == ':') return {};

    auto colon = bytes.find(':');
    auto name = bytes.substr(0, colon);
    std::string_view raw_value;
    if (colon != std::string_view::npos) {
        raw_value = bytes.substr(colon + 1);
        if (raw_value.starts_with(' ')) raw_value.remove_prefix(1);
    }

    if (name == "data") {
        std::string value = utf8::decode_lossy(raw_value);
        // This counts the newline that joins the value to earlier data.
        std::size_t grown = data_.size() + (has_data_ ? 1 : 0) + value.size();
        // An event that never ends must not grow without bound either.
        if (grown > limit_) return fail(ErrorKind::http, kLineTooLong);
        if (has_data_) data_.push_back('\n');
        data_.append(value);
        has_data_ = true;
    } else if (name == "event") {
        event_type_ = utf8::decode_lossy(raw_value);
    } else if (name == "id") {
        // An id containing NUL is ignored, and the previous id stays.
        if (raw_value.find('\0') == std::string_view::npos) last_id_ = utf8::decode_lossy(raw_value);
    }
    return {};
}

}  // namespace korimel::sse
