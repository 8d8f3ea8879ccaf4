/*
 * Turns a chat link into a local path and decides what the page may learn or read of it.
 * parse_artifact_target accepts a file URL or an absolute path. find_in_project_folders
 * canonicalises the path and keeps it only if it is a regular file under a canonical project
 * folder. resolve_artifact adds the type check and chooses between the "outside" and "gone"
 * errors, and read_artifact_base64 builds on it. Folder containment compares components, so
 * "/home/a/proj" does not contain "/home/a/project2".
 */
#include "korimel/artifacts/artifacts.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <memory>

#include "korimel/attachments/names.hpp"
#include "korimel/base64.hpp"
#include "platform/file_read.hpp"
#include "runtime/trim.hpp"
#include "runtime/utf8.hpp"

namespace korimel::artifacts {

namespace fs = std::filesystem;

namespace {

// Compared byte for byte with the extension that lower_extension gives.
constexpr std::array<std::string_view, 36> kArtifactTypes = {
    "blend", "ma",   "mb",   "hip",  "hipnc", "hiplc", "nk",  "uasset", "umap", "uproject", "fbx", "obj",
    "glb",   "gltf", "usd",  "usda", "usdc",  "usdz",  "abc", "stl",    "ply",  "png",      "jpg", "jpeg",
    "exr",   "tif",  "tiff", "hdr",  "webp",  "mov",   "mp4", "json",   "txt",  "md",       "log", "csv",
};
constexpr std::array<std::string_view, 5> kPreviewTypes = {"glb", "png", "jpg", "jpeg", "webp"};

// Only the text is lowered, so the prefix must be written in lower case.
bool ascii_prefix_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (g_ascii_tolower(text[i]) != prefix[i]) return false;
    return true;
}

struct UriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};

Result<fs::path> parse_file_link(const std::string& text) {
    GError* error = nullptr;
    std::unique_ptr<GUri, UriDeleter> uri(
        g_uri_parse(text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_PARSE_RELAXED | G_URI_FLAGS_ENCODED), &error));
    if (!uri) {
        g_clear_error(&error);
        return fail(ErrorKind::validation, kMalformedFileLink);
    }
    const char* host = g_uri_get_host(uri.get());
    if (host && *host && g_ascii_strcasecmp(host, "localhost") != 0) return fail(ErrorKind::validation, kNetworkShare);
    const char* encoded = g_uri_get_path(uri.get());
    if (!encoded || encoded[0] != '/') return fail(ErrorKind::validation, kMalformedFileLink);
    GBytes* decoded = g_uri_unescape_bytes(encoded, -1, nullptr, &error);
    if (!decoded) {
        g_clear_error(&error);
        return fail(ErrorKind::validation, kMalformedFileLink);
    }
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(decoded, &size));
    std::string path(data ? data : "", size);
    g_bytes_unref(decoded);
    // A "%00" decodes to a NUL byte, and the path is refused rather than cut short there.
    if (path.find('\0') != std::string::npos) return fail(ErrorKind::validation, kNotLocalFile);
    return fs::path(path);
}

bool starts_with_drive(std::string_view text) {
    return text.size() >= 3 && g_ascii_isalpha(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\');
}

std::string lower_extension(const fs::path& path) {
    return attachments::extension_of(utf8::decode_lossy(path.filename().native()));
}

// Whether `inner` lies in `folder`, component by component.
bool within(const fs::path& inner, const fs::path& folder) {
    // Each component of the folder must equal the component of inner at the same position. An
    // empty component, the last component of "/home/a/proj/", is skipped.
    auto f = folder.begin();
    auto i = inner.begin();
    for (; f != folder.end(); ++f, ++i) {
        if (f->empty()) continue;  // a trailing separator
        if (i == inner.end() || *i != *f) return false;
    }
    return true;
}

// stat follows links, so a link to a regular file counts as one.
bool regular_file(const fs::path& path, struct stat* info) {
    return ::stat(path.c_str(), info) == 0 && S_ISREG(info->st_mode);
}

// Whether `path`, its links resolved as far as they exist and the rest taken as written, lies in
// one of `folders`.
bool lies_in_project_folders(const fs::path& path, const Folders& folders) {
    std::error_code ec;
    // Resolves the links in the part of the path that exists and keeps the missing tail as
    // written, so a file that is not there can still be placed inside or outside.
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return false;
    for (const auto& folder : folders) {
        // A folder that does not exist fails to canonicalise and is skipped rather than matched.
        const fs::path root = fs::canonical(folder, ec);
        if (!ec && within(resolved, root)) return true;
    }
    return false;
}

}  // namespace

bool is_artifact_type(std::string_view extension) {
    for (auto t : kArtifactTypes)
        if (t == extension) return true;
    return false;
}

bool is_preview_type(std::string_view extension) {
    for (auto t : kPreviewTypes)
        if (t == extension) return true;
    return false;
}

Result<fs::path> parse_artifact_target(std::string_view given) {
    const std::string text(utf8::valid(given) ? trim_white_space(given) : trim(given));
    // Empty text, more than 4096 bytes, or a NUL byte are all refused as not a local file.
    if (text.empty() || text.size() > kMaxLinkBytes || text.find('\0') != std::string::npos)
        return fail(ErrorKind::validation, kNotLocalFile);
    if (ascii_prefix_ignoring_case(text, "file://")) return parse_file_link(text);
    // Both "//server/share" and "\\server" are refused as network shares before the absolute-path
    // test.
    if (text.starts_with("//") || text.starts_with("\\\\")) return fail(ErrorKind::validation, kNetworkShare);
    if (!text.starts_with('/') || starts_with_drive(text)) return fail(ErrorKind::validation, kNotAbsolute);
    return fs::path(text);
}

std::optional<fs::path> find_in_project_folders(const fs::path& path, const Folders& folders) {
    std::error_code ec;
    // canonical needs the file to exist, so a missing file gives nullopt here.
    fs::path canonical = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    struct stat info {};
    if (!regular_file(canonical, &info)) return std::nullopt;
    for (const auto& folder : folders) {
        fs::path root = fs::canonical(folder, ec);
        if (ec) continue;
        if (within(canonical, root)) return canonical;
    }
    return std::nullopt;
}

Result<fs::path> resolve_artifact(std::string_view text, const Folders& folders) {
    fs::path path = KO_TRY(parse_artifact_target(text));
    // NOTE: the folders are checked before existence. Whether a file outside them exists is none
    // of the page's business (artifact_info does not tell it either), so every path outside gets
    // one answer, there or not; the links it goes through are resolved as far as they exist.
    if (!lies_in_project_folders(path, folders)) return fail(ErrorKind::validation, kOutsideProjects);
    auto found = find_in_project_folders(path, folders);
    if (!found) {
        // Something is there (a folder, or a link leading out or nowhere): not an artifact.
        struct stat info {};
        // lstat does not follow the last link, so a dangling link or a folder counts as present
        // and is called outside the projects rather than gone.
        if (::lstat(path.c_str(), &info) == 0) return fail(ErrorKind::validation, kOutsideProjects);
        return fail(ErrorKind::not_found, kNoLongerExists);
    }
    if (!is_artifact_type(lower_extension(*found))) return fail(ErrorKind::validation, kTypeNotOpenable);
    return *found;
}

// Only a parse failure makes this fail. A path outside the folders is still described as written,
// with exists and allowed false and no size or time.
Result<nlohmann::ordered_json> artifact_info(std::string_view text, const Folders& folders) {
    fs::path parsed = KO_TRY(parse_artifact_target(text));
    auto found = find_in_project_folders(parsed, folders);
    const fs::path& described = found ? *found : parsed;
    const std::string extension = lower_extension(described);
    nlohmann::ordered_json out;
    out["path"] = utf8::decode_lossy(described.native());
    out["name"] = utf8::decode_lossy(described.filename().native());
    // If the extension's bytes are not valid UTF-8, the extension is reported as empty.
    out["extension"] = utf8::valid(described.extension().native()) ? extension : "";
    struct stat info {};
    const bool exists = found && regular_file(described, &info);
    out["exists"] = exists;
    out["allowed"] = found && is_artifact_type(extension);
    if (exists) {
        out["bytes"] = static_cast<double>(info.st_size);
        // A time before 1970 is written as null. 1 s plus 500,000,000 ns gives 1500.
        if (info.st_mtim.tv_sec >= 0)
            out["modified_ms"] = static_cast<double>(info.st_mtim.tv_sec * 1000LL + info.st_mtim.tv_nsec / 1'000'000);
        else
            out["modified_ms"] = nullptr;
    } else {
        out["bytes"] = nullptr;
        out["modified_ms"] = nullptr;
    }
    return out;
}

Result<std::string> read_artifact_base64(std::string_view text, const Folders& folders) {
    fs::path path = KO_TRY(resolve_artifact(text, folders));
    if (!is_preview_type(lower_extension(path))) return fail(ErrorKind::validation, kCantPreview);
    auto opened = platform::open_regular_file(path, platform::Links::follow);
    if (!opened) return fail(ErrorKind::internal, kCouldNotRead);
    // The measured size is checked before the buffer is made, so an oversized file never gets a
    // buffer.
    if (opened->size > kMaxPreviewBytes) return fail(ErrorKind::validation, kTooLargeToPreview);
    // The bytes go to the end of a buffer as long as their text (and one byte more, which tells a
    // file that grew since it was measured), and are encoded there.
    const auto size = static_cast<std::size_t>(opened->size);
    // With padded Base64, 3 bytes take 4 characters, so the offset is 1 and the buffer holds 1 + 3
    // + 1 = 5 bytes, with the file's bytes at positions 1 to 3.
    const std::size_t offset = base64::encoded_size(size) - size;
    std::string buffer(offset + size + 1, '\0');
    auto have = platform::read_rest(opened->fd.get(), buffer, offset, kMaxPreviewBytes);
    if (!have && have.error().kind == platform::FileReadError::Kind::too_large)
        return fail(ErrorKind::validation, kTooLargeToPreview);
    if (!have) return fail(ErrorKind::internal, kCouldNotRead);
    base64::encode_in_place(buffer, offset, *have);
    return buffer;
}

}  // namespace korimel::artifacts
