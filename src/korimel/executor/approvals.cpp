#include "korimel/executor/approvals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "runtime/log.hpp"

namespace korimel {
namespace {

bool write_file_replacing(const std::filesystem::path& target, const std::string& text) {
    auto temp = target;
    temp += ".tmp-" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::set<std::string> load_session_approvals(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    std::ifstream in(*file, std::ios::binary);
    if (!in) return {};
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_array()) return {};
    std::set<std::string> ids;
    for (const auto& item : value) {
        if (!item.is_string()) return {};
        ids.insert(item.get<std::string>());
    }
    return ids;
}

void save_session_approval(const std::optional<std::filesystem::path>& file, const std::string& session_id) {
    if (!file) return;
    auto ids = load_session_approvals(file);
    if (!ids.insert(session_id).second) return;
    nlohmann::json array = nlohmann::json::array();
    for (const auto& id : ids) array.push_back(id);
    if (!write_file_replacing(*file, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        log::target("korimel_lib::korimel::executor::manager")->warn("Couldn't save the session approval");
    }
}

}  // namespace korimel
