#include "korimel/executor/approvals.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

#include "korimel/atomic_file.hpp"
#include "platform/file_read.hpp"
#include "runtime/log.hpp"

namespace korimel {

namespace {

// A list of session ids; a larger file is not one of ours.
constexpr std::uint64_t kApprovalsMaxBytes = 1024 * 1024;

// nullopt when the file is there but could not be read: that says nothing about its approvals.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    auto text = platform::read_regular_file(file, kApprovalsMaxBytes, platform::Links::refuse);
    if (text) return std::move(*text);
    if (text.error().kind == platform::FileReadError::Kind::missing) return std::string();
    return std::nullopt;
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

std::filesystem::path session_approvals_temporary(const std::filesystem::path& file) {
    auto temp = file;
    temp += ".tmp";
    return temp;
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
    if (!files::replace_file(*file, session_approvals_temporary(*file),
                             array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))) {
        log::target("korimel_lib::korimel::executor::manager")->warn("Couldn't save the session approval");
    }
}

}  // namespace korimel
