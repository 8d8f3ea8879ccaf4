// Opening links and files with their default handler (browser, mail program, the application
// registered for a file type), and showing a file in the file manager.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace korimel::platform {

class Opener {
public:
    virtual ~Opener() = default;
    // Each answers the system's reason on failure.
    virtual std::expected<void, std::string> open_uri(const std::string& uri) = 0;
    virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;
    // Shows `path` selected in the file manager; where none offers that, opens its folder.
    virtual std::expected<void, std::string> reveal_path(const std::filesystem::path& path) = 0;
};

// The desktop's own handlers through GIO, and the file manager through its D-Bus interface.
std::shared_ptr<Opener> make_desktop_opener();

}  // namespace korimel::platform
