// Library asset previews. The library part of the id chooses how the answer is delivered and
// the path part what it holds, so tests can ask for any size and kind:
//   demo:<name>.png|.jpg|.webp   small real pictures
//   lib:<kind>-<bytes>[.ext]     kind png, jpeg, webp or text, with Content-Length
//   chunked:<kind>-<bytes>[.ext] the same without Content-Length (chunked transfer)
//   mislabel:<kind>-<bytes>      the same, always labelled image/png
//   announce:<kind>-<bytes>      Content-Length of that many bytes, then silence
//   error:not-found              404 with the service's JSON error
//   error:not-found-html         404 with an HTML page
//   error:huge-<bytes>           404 with a body of that many bytes
//   error:refuse                 401 whatever the token
#include <sodium.h>

#include <regex>
#include <thread>

#include "standin.hpp"

namespace standin {

namespace {

// Upper bound for made bodies: 32u << 20 is 33554432 bytes, and made_body refuses any larger size,
// so such an id falls through to the 404 answer.
constexpr std::size_t kMaxBytes = 32u << 20;

// Decodes standard base64 into raw bytes. The buffer starts as long as the text, because decoding
// never grows the data, and is then cut to the length that sodium reports.
std::string from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t len = 0;
    sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                      nullptr, sodium_base64_VARIANT_ORIGINAL);
    out.resize(len);
    return out;
}

// 8 x 8 pictures of one colour.
const std::map<std::string, std::pair<std::string, std::string>>& demo_pictures() {
    // Built once, on the first call, and keyed by file extension; each entry holds the content
    // type and the picture's bytes.
    static const std::map<std::string, std::pair<std::string, std::string>> pictures = {
        {"png",
         {"image/png", from_base64("iVBORw0KGgoAAAANSUhEUgAAAAgAAAAIAQMAAAD+"
                                   "wSzIAAAAA1BMVEXgei9wmUFfAAAAC0lEQVQI12NgQAUAABAAAaHFIcEAAAAASUVORK5CYII=")}},
        {"jpg",
         {"image/jpeg",
          from_base64("/9j/4AAQSkZJRgABAQAAAQABAAD/"
                      "2wBDAAYEBQYFBAYGBQYHBwYIChAKCgkJChQODwwQFxQYGBcUFhYaHSUfGhsjHBYWICwgIyYnKSopGR8tMC0oMCUoKSj/"
                      "2wBDAQcHBwoIChMKChMoGhYaKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCj/"
                      "wAARCAAIAAgDASIAAhEBAxEB/8QAFQABAQAAAAAAAAAAAAAAAAAAAAX/xAAUEAEAAAAAAAAAAAAAAAAAAAAA/"
                      "8QAFQEBAQAAAAAAAAAAAAAAAAAABgf/xAAUEQEAAAAAAAAAAAAAAAAAAAAA/9oADAMBAAIRAxEAPwCqAAKC/9k=")}},
        {"webp",
         {"image/webp",
          from_base64("UklGRjgAAABXRUJQVlA4ICwAAADQAQCdASoIAAgAAgA0JaACdLoB+AADsAD+3tY/87Baqzfel/5xLHU7vMAAAA==")}},
    };
    return pictures;
}

struct Body {
    std::string content_type;
    std::string bytes;
};

// "<kind>-<bytes>": a body of exactly that size that starts like a file of that kind.
std::optional<Body> made_body(const std::string& path) {
    // Groups: the kind, a size of one to nine digits, and an optional extension that is matched
    // but never used. Nine digits keep stoull far from overflow before the kMaxBytes check.
    static const std::regex shape(R"(^(png|jpeg|webp|text)-([0-9]{1,9})(\.[A-Za-z0-9]+)?$)");
    std::smatch m;
    if (!std::regex_match(path, m, shape)) return std::nullopt;
    auto size = std::stoull(m[2]);
    if (size > kMaxBytes) return std::nullopt;
    std::string kind = m[1], start, type;
    if (kind == "png") {
        start = std::string("\x89PNG\r\n\x1a\n", 8);
        type = "image/png";
    } else if (kind == "jpeg") {
        start = "\xff\xd8\xff\xe0";
        type = "image/jpeg";
    } else if (kind == "webp") {
        // RIFF stores the size that follows its first 8 bytes, little-endian. For example,
        // webp-100 gives n = 92, written as 0x5C 0 0 0; sizes under 8 give 0.
        auto n = static_cast<std::uint32_t>(size >= 8 ? size - 8 : 0);
        start = std::string("RIFF") + static_cast<char>(n & 0xff) + static_cast<char>((n >> 8) & 0xff) +
                static_cast<char>((n >> 16) & 0xff) + static_cast<char>((n >> 24) & 0xff) + "WEBPVP8 ";
        type = "image/webp";
    } else {
        start = "This is not a picture. ";
        type = "text/plain";
    }
    // The header is cut to the size asked for, then padded with '.' for text or zero bytes for the
    // rest. For example, text-30 gives the 23-character sentence plus 7 dots, and png-4 gives only
    // the first 4 signature bytes.
    std::string bytes = start.substr(0, size);
    bytes.resize(size, kind == "text" ? '.' : '\0');
    return Body{type, std::move(bytes)};
}

// The bytes move into a shared_ptr so that the provider lambda owns them after this function
// returns. The lambda holds `s` by reference, so the Standin must outlive the response.
void send_chunked(Standin& s, Response& res, Body body) {
    auto bytes = std::make_shared<std::string>(std::move(body.bytes));
    res.set_chunked_content_provider(body.content_type, [&s, bytes](std::size_t offset, httplib::DataSink& sink) {
        // Returning false once the service stops ends the transfer mid-body instead of finishing
        // it.
        if (s.stopping()) return false;
        if (offset >= bytes->size()) {
            sink.done();
            return true;
        }
        // Sends pieces of at most 64 KiB. A 150000-byte body goes out as 65536, 65536 and 18928
        // bytes, and the next call, at the end offset, marks it done.
        auto n = std::min<std::size_t>(64 * 1024, bytes->size() - offset);
        return sink.write(bytes->data() + offset, n);
    });
}

}  // namespace

void add_asset_routes(Standin& s) {
    // Authorization comes first for every library, so each answer below, even the invented errors,
    // needs a valid token.
    s.route("GET", R"(/v1/assets/([^/]+)/preview)", [&s](const Request& req, Response& res) {
        auto user = s.authorize(req, res);
        if (!user) return;
        std::string id = req.matches[1];
        auto colon = id.find(':');
        if (colon == std::string::npos) return send_error(res, 404, "Asset not found.", "NOT_FOUND");
        // Splits at the first colon only, so the path may itself contain colons.
        auto library = id.substr(0, colon), path = id.substr(colon + 1);

        if (library == "demo") {
            auto dot = path.rfind('.');
            // The extension after the last dot picks the picture, and the name before it is
            // ignored: demo:x.png and demo:lantern.png answer the same.
            auto it = dot == std::string::npos ? demo_pictures().end() : demo_pictures().find(path.substr(dot + 1));
            if (it == demo_pictures().end()) return send_error(res, 404, "Asset not found.", "NOT_FOUND");
            res.set_content(it->second.second, it->second.first);
            return;
        }
        if (library == "error") {
            if (path == "refuse") return send_error(res, 401, "Your session has ended.", "UNAUTHORIZED");
            if (path == "not-found-html") {
                res.status = 404;
                res.set_content("<html><body><h1>404 Not Found</h1></body></html>", "text/html");
                return;
            }
            // Reuses made_body as text, so the 404 body starts with the text sentence padded with
            // dots and obeys the same size cap. A malformed size gets the JSON 404 instead.
            if (path.starts_with("huge-")) {
                if (auto body = made_body("text-" + path.substr(5))) {
                    res.status = 404;
                    res.set_content(body->bytes, "text/plain");
                    return;
                }
            }
            return send_error(res, 404, "Asset not found.", "NOT_FOUND");
        }
        auto body = made_body(path);
        // Only the body's size is used: the headers announce that many bytes, but the provider
        // writes none. It sleeps in 20 ms steps until the service stops, then returns false to
        // abort.
        if (library == "announce" && body) {
            res.set_content_provider(body->bytes.size(), body->content_type,
                                     [&s](std::size_t, std::size_t, httplib::DataSink&) {
                                         while (!s.stopping())
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         return false;
                                     });
            return;
        }
        // An unknown library, or a path that is not <kind>-<bytes>, ends here.
        if (!body || (library != "lib" && library != "chunked" && library != "mislabel"))
            return send_error(res, 404, "Asset not found.", "NOT_FOUND");
        // The bytes stay those of the requested kind; only the label changes.
        if (library == "mislabel") body->content_type = "image/png";
        if (library == "chunked") return send_chunked(s, res, std::move(*body));
        res.set_content(body->bytes, body->content_type);
    });
}

}  // namespace standin
