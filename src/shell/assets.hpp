// Serving the embedded pages: the lookup, the fallback chain for a requested path, the content
// type and the policy header of pages.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace korimel::shell {

inline constexpr std::string_view kPageOrigin = "app://localhost";

class AssetTable {
public:
    AssetTable(std::span<const EmbeddedAsset> entries, std::span<const std::string_view> script_digests);

    // The decompressed contents of the entry whose key ("/…") equals `key`.
    std::optional<std::string> lookup(std::string_view key) const;
    const std::vector<std::string>& script_digests() const { return digests_; }

private:
    std::unordered_map<std::string_view, const EmbeddedAsset*> by_key_;
    std::vector<std::string> digests_;
};

struct ServedAsset {
    int status = 200;
    std::string key;  // the entry served, "" for a failure
    std::string content_type;
    std::optional<std::string> policy;  // the Content-Security-Policy header, pages only
    std::string body;
};

// Step 1 of serving: the path of a request URI, cut at "?" or "#", without the page origin,
// one trailing "/" and the leading "/", percent-decoded. "" stands for the main page.
std::string request_path(std::string_view uri);

// Answers a request: "/" + path, then path + ".html", then path + "/index.html", then the main
// page. Every lookup uses the "/"-prefixed key, and the content type comes from the entry
// actually served.
ServedAsset serve_asset(const AssetTable& table, std::string_view uri, std::string_view page_policy);

// The content type of an entry: from its first bytes where they identify a format, else from
// the key's extension.
std::string content_type_for(std::string_view key, std::string_view bytes);

// The policy of a served page: `policy` with the script digests added to script-src.
std::string page_policy(std::string_view policy, std::span<const std::string> script_digests);

}  // namespace korimel::shell
