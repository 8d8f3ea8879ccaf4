#include "korimel/executor/approvals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "korimel/atomic_file.hpp"
#include "runtime/log.hpp"

namespace korimel {

namespace {

// nullopt when the file is there but could not be read: that says nothing about its approvals.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}

std::set<std::string> parse_approvals(const std::string& text) {
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_array()) return {};
    std::set<std::string> ids;
    for (const auto& item : value) {
        if (!item.is_string()) return {};
        ids.insert(item.get<std::string>());
    }
    return ids;
}

}  // namespace

std::set<std::string> load_session_approvals(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    const auto text = read_text(*file);
    return text ? parse_approvals(*text) : std::set<std::string>{};
}

void save_session_approval(const std::optional<std::filesystem::path>& file, const std::string& session_id) {
    if (!file) return;
    // A read that failed must not be taken for an empty list: rewriting the file would drop every
    // saved approval.
    const auto text = read_text(*file);
    if (!text) {
        log::target("korimel_lib::korimel::executor::manager")
            ->warn("Couldn't read the session approvals; the new one is not saved");
        return;
    }
    auto ids = parse_approvals(*text);
    if (!ids.insert(session_id).second) return;
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids) array.push_back(id);
    auto temp = *file;
    temp += ".tmp";
    if (!files::replace_file(*file, temp, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        log::target("korimel_lib::korimel::executor::manager")->warn("Couldn't save the session approval");
    }
}

}  // namespace korimel
