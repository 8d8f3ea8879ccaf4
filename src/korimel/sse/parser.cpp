#include "korimel/sse/parser.hpp"

namespace korimel::sse {

nlohmann::ordered_json to_json(const SseFrame& frame) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = frame.id ? nlohmann::ordered_json(*frame.id) : nlohmann::ordered_json(nullptr);
    out["event"] = frame.event;
    out["data"] = frame.data;
    return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            // Runs of ASCII are the common case: copy them in one go.
            std::size_t j = i + 1;
            while (j < n && s[j] < 0x80) ++j;
            out.append(bytes.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) need = 2, lo = 0xA0;
        else if (c >= 0xE1 && c <= 0xEC) need = 2;
        else if (c == 0xED) need = 2, hi = 0x9F;
        else if (c >= 0xEE && c <= 0xEF) need = 2;
        else if (c == 0xF0) need = 3, lo = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        else if (c == 0xF4) need = 3, hi = 0x8F;
        else {
            out.append(kReplacement);
            ++i;
            continue;
        }
        // Only the first continuation byte has a narrowed range; the rest are 80..BF.
        std::size_t k = 1;
        for (; k <= need; ++k) {
            if (i + k >= n) break;
            unsigned char b = s[i + k];
            unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
            if (b < l || b > h) break;
        }
        if (k > need) {
            out.append(bytes.substr(i, need + 1));
            i += need + 1;
        } else {
            out.append(kReplacement);
            i += k;
        }
    }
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
        if (pending_.empty()) {
            if (piece.size() > limit_) return fail(ErrorKind::http, kLineTooLong);
            if (auto r = line(piece, out); !r) return r;
        } else {
            if (pending_.size() + piece.size() > limit_) return fail(ErrorKind::http, kLineTooLong);
            pending_.append(piece);
            std::string whole = std::move(pending_);
            pending_.clear();
            if (auto r = line(whole, out); !r) return r;
        }
    }
    return {};
}

Result<void> SseParser::line(std::string_view bytes, std::vector<SseFrame>& out) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);

    if (bytes.empty()) {
        auto type = std::exchange(event_type_, std::nullopt);
        if (has_data_) {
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
        std::string value = decode_utf8_lossy(raw_value);
        std::size_t grown = data_.size() + (has_data_ ? 1 : 0) + value.size();
        // An event that never ends must not grow without bound either.
        if (grown > limit_) return fail(ErrorKind::http, kLineTooLong);
        if (has_data_) data_.push_back('\n');
        data_.append(value);
        has_data_ = true;
    } else if (name == "event") {
        event_type_ = decode_utf8_lossy(raw_value);
    } else if (name == "id") {
        if (raw_value.find('\0') == std::string_view::npos) last_id_ = decode_utf8_lossy(raw_value);
    }
    return {};
}

}  // namespace korimel::sse
