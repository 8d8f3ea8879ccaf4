#include "commands/command.hpp"

#include "commands/dispatcher.hpp"

#include <cctype>

#include "runtime/overloaded.hpp"

namespace korimel::commands {

std::string camel_case(std::string_view snake_name) {
    std::string out;
    out.reserve(snake_name.size());
    bool upper = false;
    for (char c : snake_name) {
        if (c == '_') {
            upper = true;
            continue;
        }
        out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return out;
}

const nlohmann::json& Args::get(std::string_view snake_name) const {
    static const nlohmann::json null_value;
    auto it = object_.find(camel_case(snake_name));
    return it == object_.end() ? null_value : *it;
}

std::string Args::text(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    return v.is_string() ? v.get<std::string>() : std::string();
}

std::optional<std::string> Args::optional_text(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

bool Args::boolean(std::string_view snake_name) const {
    const auto& v = get(snake_name);
    return v.is_boolean() && v.get<bool>();
}

bool CommandSpec::asynchronous() const {
    return std::visit(overloaded{[](SyncHandler) { return false; }, [](AsyncHandler) { return true; }}, handler);
}

Answer not_available(std::string_view command_name) {
    for (const auto& spec : command_table()) {
        if (spec.name != command_name) continue;
        std::string text = "This part of Korimel is not available in this build yet.";
        switch (spec.error) {
            case ErrorForm::korimel: return Answer::error(new_korimel_error(ErrorKind::internal, text));
            case ErrorForm::recovery:
                return Answer::error(nlohmann::ordered_json{{"type", "IoError"}, {"message", text}});
            case ErrorForm::text: return Answer::error(nlohmann::json(text));
            case ErrorForm::none: return Answer::ok(nullptr);
        }
    }
    return surface_error(unknown_command_text(command_name));
}

}  // namespace korimel::commands
