#include "korimel/executor/approvals.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "korimel/atomic_file.hpp"
#include "runtime/log.hpp"

namespace korimel {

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
    auto temp = *file;
    temp += ".tmp";
    if (!files::replace_file(*file, temp, array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        log::target("korimel_lib::korimel::executor::manager")->warn("Couldn't save the session approval");
    }
}

}  // namespace korimel
