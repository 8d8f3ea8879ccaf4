/*
 * Serves pages that are built into the program as Brotli-compressed entries. AssetTable indexes
 * the entries by key and decompresses one on each lookup. request_path turns a request URI into a
 * path, and serve_asset tries a chain of candidate keys built from it, answering 500 only when all
 * of them miss. Served HTML also gets a Content-Security-Policy: the given policy with the table's
 * script digests added to its script-src directive.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include "runtime/log.hpp"

namespace korimel::shell {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" followed by two hex digits becomes that byte; any other "%" is copied as is. So "a%2Fb"
// gives "a/b", while "100%" stays unchanged.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

AssetTable::AssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::string_view> script_digests) {
    // The map keeps views of each entry's key and pointers into `entries`, so that storage must
    // outlive the table. With duplicate keys the first entry wins, since emplace does not
    // overwrite.
    for (const auto& entry : entries) by_key_.emplace(entry.key, &entry);
    for (auto digest : script_digests) digests_.emplace_back(digest);
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
    auto it = by_key_.find(key);
    if (it == by_key_.end()) return std::nullopt;
    const EmbeddedAsset& entry = *it->second;
    // The buffer is sized to the recorded uncompressed size. A decode failure or any other decoded
    // length yields nullopt, just like a missing key.
    std::string out(entry.size, '\0');
    size_t decoded = out.size();
    if (BrotliDecoderDecompress(entry.packed.size(), entry.packed.data(), &decoded,
                                reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != entry.size)
        return std::nullopt;
    return out;
}

std::string request_path(std::string_view uri) {
    if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
    if (uri.starts_with(kPageOrigin)) uri.remove_prefix(kPageOrigin.size());
    if (uri.ends_with('/')) uri.remove_suffix(1);
    std::string path = percent_decode(uri);
    if (path.starts_with('/')) path.erase(0, 1);
    return path;
}

std::string content_type_for(std::string_view key, std::string_view bytes) {
    // Leading bytes that identify a format win over the extension, so such content gets that type
    // whatever its key says.
    if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (bytes.starts_with("wOF2") || bytes.starts_with("wOFF")) return "application/font-woff";
    if (ends_with(key, ".html")) return "text/html";
    if (ends_with(key, ".js") || ends_with(key, ".mjs")) return "text/javascript";
    if (ends_with(key, ".css")) return "text/css";
    if (ends_with(key, ".svg")) return "image/svg+xml";
    if (ends_with(key, ".png")) return "image/png";
    if (ends_with(key, ".woff2") || ends_with(key, ".woff")) return "application/font-woff";
    if (ends_with(key, ".json")) return "application/json";
    if (ends_with(key, ".ico")) return "image/vnd.microsoft.icon";
    return "application/octet-stream";
}

std::string page_policy(std::string_view policy, std::span<const std::string> script_digests) {
    std::string out;
    std::size_t pos = 0;
    // The <= bound lets the segment after the last ";" be read too. Empty directives and leading
    // spaces are dropped and the rest rejoined with "; ". Digests go only to a directive that is
    // exactly script-src or starts with "script-src ", so script-src-elem is left unchanged.
    while (pos <= policy.size()) {
        std::size_t end = policy.find(';', pos);
        if (end == std::string_view::npos) end = policy.size();
        std::string_view directive = policy.substr(pos, end - pos);
        while (directive.starts_with(' ')) directive.remove_prefix(1);
        if (!directive.empty()) {
            if (!out.empty()) out += "; ";
            out += directive;
            if (directive.starts_with("script-src ") || directive == "script-src")
                for (const auto& digest : script_digests) out += " " + digest;
        }
        pos = end + 1;
    }
    return out;
}

ServedAsset serve_asset(const AssetTable& table, std::string_view uri, std::string_view policy) {
    static const auto logger = log::target("korimel_lib::shell::assets");
    std::string path = request_path(uri);
    if (path.empty()) path = "index.html";
    // For path "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html", then
    // "/index.html". The last one makes any unknown path fall back to the main page.
    const std::string candidates[] = {"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (std::size_t i = 0; i < std::size(candidates); ++i) {
        auto bytes = table.lookup(candidates[i]);
        if (!bytes) {
            if (i + 1 < std::size(candidates))
                logger->debug("Asset `{}` not found; fallback to {}", candidates[i], candidates[i + 1]);
            continue;
        }
        ServedAsset served;
        served.key = candidates[i];
        served.content_type = content_type_for(served.key, *bytes);
        if (ends_with(served.key, ".html")) served.policy = page_policy(policy, table.script_digests());
        served.body = std::move(*bytes);
        return served;
    }
    logger->error("asset not found: {}", path);
    return ServedAsset{
        .status = 500, .key = {}, .content_type = "text/plain", .policy = std::nullopt, .body = "asset not found"};
}

}  // namespace korimel::shell
