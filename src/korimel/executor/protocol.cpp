/*
 * Turns executor standard output lines into typed ControlEvent values, and builds the compact JSON
 * lines written back to the executor. A control line is the marker followed by one JSON value:
 * either an object carrying an "event" tag or an array whose first element is the tag. parse_value
 * checks the JSON, parse_control_event finds the tag, parse_control_event_kind maps it to a kind,
 * and decode reads the members into the matching event struct through Members and the read_*
 * helpers. Any malformed member makes the whole line yield nothing, while a well-formed line with
 * an unlisted string tag yields event::Unknown. The output builders share compact, so each
 * produces JSON with no line breaks.
 */
#include "korimel/executor/protocol.hpp"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <unordered_set>

namespace korimel::executor {
namespace {

using J = nlohmann::json;

// Counts every open object and array together, so a value may nest 127 containers; opening the
// 128th refuses the line.
constexpr int kMaxDepth = 127;

// Parses the value after the marker: one JSON value, white space around it, no member twice in
// any object, nested at most kMaxDepth levels.
std::optional<J> parse_value(std::string_view text) {
    // depth and keys track the current nesting. keys holds one set of member names per open
    // object, innermost last, so a name may repeat across sibling or nested objects but not within
    // one object.
    int depth = 0;
    bool refused = false;
    std::vector<std::unordered_set<std::string>> keys;
    // Runs for each parse event. Once refused is set, it returns false for every later event, and
    // the caller checks the flag before looking at the parsed result.
    auto watch = [&](int, nlohmann::detail::parse_event_t event, J& parsed) {
        using E = nlohmann::detail::parse_event_t;
        switch (event) {
            // Objects push a fresh name set and then share the depth count with arrays.
            case E::object_start: keys.emplace_back(); [[fallthrough]];
            case E::array_start:
                if (++depth > kMaxDepth) refused = true;
                break;
            case E::object_end:
                if (!keys.empty()) keys.pop_back();
                [[fallthrough]];
            case E::array_end: --depth; break;
            case E::key:
                // On a key event, parsed holds the member name; insert returning false means the
                // name was already in the innermost object, so {"a":1,"a":2} is refused.
                if (!keys.empty() && !keys.back().insert(parsed.get_ref<const std::string&>()).second) refused = true;
                break;
            default: break;
        }
        return !refused;
    };
    // Non-throwing parse: a syntax error or trailing text other than white space comes back as a
    // discarded value rather than an exception.
    J value = J::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
    if (refused || value.is_discarded()) return std::nullopt;
    return value;
}

// Where a record's members are read: the object itself, or an object made from the array form.
class Members {
public:
    // `names`: the record's members in declared order, for the array form.
    static std::optional<Members> of(const J& value, std::span<const std::string_view> names, std::size_t skip = 0) {
        // The object form is borrowed, not copied, so the Members must not outlive value; extra
        // members are simply never looked up.
        if (value.is_object()) return Members(&value);
        if (!value.is_array()) return std::nullopt;
        // The array form needs exactly one element per declared name after the skipped ones. For
        // Connecting with skip 1, ["connecting", 3] has size 2 and becomes {"attempt": 3}, while
        // ["connecting"] and ["connecting", 3, 4] are refused.
        if (value.size() != names.size() + skip) return std::nullopt;
        J object = J::object();
        // Elements are copied into an owned object, so find works the same way for both forms.
        for (std::size_t i = 0; i < names.size(); ++i) object[std::string(names[i])] = value[i + skip];
        return Members(std::move(object));
    }

    const J* find(std::string_view name) const {
        auto it = object().find(name);
        return it == object().end() ? nullptr : &*it;
    }

private:
    explicit Members(const J* borrowed) : borrowed_(borrowed) {}
    explicit Members(J owned) : owned_(std::move(owned)) {}
    // borrowed_ wins when set; owned_ is only filled for the array form.
    const J& object() const { return borrowed_ ? *borrowed_ : owned_; }

    const J* borrowed_ = nullptr;
    J owned_;
};

bool read_text(const Members& m, std::string_view name, std::string& out) {
    const J* v = m.find(name);
    if (!v || !v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool read_optional_text(const Members& m, std::string_view name, std::optional<std::string>& out) {
    const J* v = m.find(name);
    // An absent member and an explicit null both read as no value; only a present non-string is an
    // error.
    if (!v || v->is_null()) {
        out.reset();
        return true;
    }
    if (!v->is_string()) return false;
    out = v->get<std::string>();
    return true;
}

bool read_count_value(const J& v, std::uint32_t& out) {
    // Only non-negative integers pass: negative numbers, floating values such as 3.0, and strings
    // are refused.
    if (!v.is_number_unsigned()) return false;
    const auto n = v.get<std::uint64_t>();
    // Values above 4294967295 are refused rather than wrapped.
    if (n > std::numeric_limits<std::uint32_t>::max()) return false;
    out = static_cast<std::uint32_t>(n);
    return true;
}

bool read_count(const Members& m, std::string_view name, std::uint32_t& out) {
    const J* v = m.find(name);
    return v && read_count_value(*v, out);
}

bool read_number(const Members& m, std::string_view name, double& out) {
    const J* v = m.find(name);
    // Any JSON number, integer or floating, is accepted and converted to double.
    if (!v || !v->is_number()) return false;
    out = v->get<double>();
    return true;
}

bool read_texts(const Members& m, std::string_view name, std::vector<std::string>& out) {
    const J* v = m.find(name);
    if (!v || !v->is_array()) return false;
    // out is cleared first; a failure partway leaves it partly filled, and decode then drops the
    // whole event.
    out.clear();
    out.reserve(v->size());
    for (const auto& item : *v) {
        if (!item.is_string()) return false;
        out.push_back(item.get<std::string>());
    }
    return true;
}

// Member order for the array form of an application record; read_application skips no leading
// element.
constexpr std::array<std::string_view, 8> kApplicationMembers{"name",     "status",   "version",   "executable",
                                                              "guidance", "declared", "available", "unsupported"};

std::optional<ApplicationStatus> read_application(const J& value) {
    auto m = Members::of(value, kApplicationMembers);
    if (!m) return std::nullopt;
    ApplicationStatus a;
    if (!read_text(*m, "name", a.name) || !read_text(*m, "status", a.status) ||
        !read_optional_text(*m, "version", a.version) || !read_optional_text(*m, "executable", a.executable) ||
        !read_text(*m, "guidance", a.guidance) || !read_count(*m, "declared", a.declared) ||
        !read_count(*m, "available", a.available) || !read_count(*m, "unsupported", a.unsupported))
        return std::nullopt;
    return a;
}

// Member order for the array form of a script; truncated keeps its fifth position here even though
// it is read separately.
constexpr std::array<std::string_view, 6> kScriptMembers{"script_id", "host", "sha256", "source", "truncated", "error"};

std::optional<ApprovalScript> read_script(const J& value) {
    auto m = Members::of(value, kScriptMembers);
    if (!m) return std::nullopt;
    ApprovalScript s;
    if (!read_text(*m, "script_id", s.script_id) || !read_optional_text(*m, "host", s.host) ||
        !read_optional_text(*m, "sha256", s.sha256) || !read_optional_text(*m, "source", s.source) ||
        !read_optional_text(*m, "error", s.error))
        return std::nullopt;
    // truncated is optional: when absent it keeps the default false, but a present null or any
    // non-boolean refuses the script.
    if (const J* t = m->find("truncated")) {
        if (!t->is_boolean()) return std::nullopt;
        s.truncated = t->get<bool>();
    }
    return s;
}

// Reads an array member, calling read_one on each element; one bad element fails the list and so
// the event.
template <class T, class F>
bool read_list(const Members& m, std::string_view name, std::vector<T>& out, F read_one) {
    const J* v = m.find(name);
    if (!v || !v->is_array()) return false;
    out.clear();
    out.reserve(v->size());
    for (const auto& item : *v) {
        auto one = read_one(item);
        if (!one) return false;
        out.push_back(std::move(*one));
    }
    return true;
}

// Used for top-level events, whose name lists leave out the tag, so their array form needs
// names.size() + 1 elements.
template <std::size_t N>
std::optional<Members> members_of(const J& value, const std::array<std::string_view, N>& names) {
    // For the array form, element 0 is the tag.
    return Members::of(value, names, value.is_array() ? 1 : 0);
}

// The five tag-only kinds ignore everything else in the value; the others need every required
// member present and well-typed.
std::optional<ControlEvent> decode(ControlEventKind kind, const J& value) {
    using K = ControlEventKind;
    switch (kind) {
        case K::starting: return event::Starting{};
        case K::catalog_loading: return event::CatalogLoading{};
        case K::token_required: return event::TokenRequired{};
        case K::stopped: return event::Stopped{};
        case K::unknown: return event::Unknown{};
        case K::catalog: {
            static constexpr std::array<std::string_view, 3> names{"digest", "declared", "applications"};
            auto m = members_of(value, names);
            event::Catalog e;
            if (!m || !read_text(*m, "digest", e.digest) || !read_count(*m, "declared", e.declared) ||
                !read_list(*m, "applications", e.applications, read_application))
                return std::nullopt;
            return e;
        }
        case K::connecting: {
            static constexpr std::array<std::string_view, 1> names{"attempt"};
            auto m = members_of(value, names);
            event::Connecting e;
            if (!m || !read_count(*m, "attempt", e.attempt)) return std::nullopt;
            return e;
        }
        case K::connected: {
            static constexpr std::array<std::string_view, 2> names{"applications", "operations"};
            auto m = members_of(value, names);
            event::Connected e;
            if (!m || !read_texts(*m, "applications", e.applications) || !read_count(*m, "operations", e.operations))
                return std::nullopt;
            return e;
        }
        case K::disconnected: {
            static constexpr std::array<std::string_view, 2> names{"outcome", "detail"};
            auto m = members_of(value, names);
            event::Disconnected e;
            if (!m || !read_text(*m, "outcome", e.outcome) || !read_text(*m, "detail", e.detail)) return std::nullopt;
            return e;
        }
        case K::approval_pending: {
            static constexpr std::array<std::string_view, 7> names{
                "request_id", "operation", "application", "description", "arguments", "scripts", "expires_in"};
            auto m = members_of(value, names);
            event::ApprovalPending e;
            // expires_in is read as a double, so it may be fractional; application is the only
            // optional text member here.
            if (!m || !read_text(*m, "request_id", e.request_id) || !read_text(*m, "operation", e.operation) ||
                !read_optional_text(*m, "application", e.application) || !read_text(*m, "description", e.description) ||
                !read_text(*m, "arguments", e.arguments) || !read_number(*m, "expires_in", e.expires_in))
                return std::nullopt;
            // An absent script list is empty; null is refused.
            if (m->find("scripts") && !read_list(*m, "scripts", e.scripts, read_script)) return std::nullopt;
            return e;
        }
        case K::approval_resolved: {
            static constexpr std::array<std::string_view, 1> names{"request_id"};
            auto m = members_of(value, names);
            event::ApprovalResolved e;
            if (!m || !read_text(*m, "request_id", e.request_id)) return std::nullopt;
            return e;
        }
        case K::session_allowed: {
            static constexpr std::array<std::string_view, 1> names{"session_id"};
            auto m = members_of(value, names);
            event::SessionAllowed e;
            if (!m || !read_text(*m, "session_id", e.session_id)) return std::nullopt;
            return e;
        }
        case K::request_started: {
            static constexpr std::array<std::string_view, 2> names{"request_id", "operation"};
            auto m = members_of(value, names);
            event::RequestStarted e;
            if (!m || !read_text(*m, "request_id", e.request_id) || !read_text(*m, "operation", e.operation))
                return std::nullopt;
            return e;
        }
        case K::request_finished: {
            static constexpr std::array<std::string_view, 2> names{"request_id", "error_code"};
            auto m = members_of(value, names);
            event::RequestFinished e;
            if (!m || !read_text(*m, "request_id", e.request_id) || !read_optional_text(*m, "error_code", e.error_code))
                return std::nullopt;
            return e;
        }
        case K::warning: {
            static constexpr std::array<std::string_view, 1> names{"code"};
            auto m = members_of(value, names);
            event::Warning e;
            if (!m || !read_text(*m, "code", e.code)) return std::nullopt;
            return e;
        }
        case K::fatal: {
            static constexpr std::array<std::string_view, 2> names{"code", "message"};
            auto m = members_of(value, names);
            event::Fatal e;
            if (!m || !read_text(*m, "code", e.code) || !read_text(*m, "message", e.message)) return std::nullopt;
            return e;
        }
    }
    // Reached only for a kind value outside the enumerators.
    return std::nullopt;
}

// No indentation and no ASCII escaping. Invalid UTF-8 inside a string is replaced rather than
// throwing, so building a line cannot fail on bad input bytes.
std::string compact(const J& value) { return value.dump(-1, ' ', false, J::error_handler_t::replace); }

}  // namespace

// Linear scan over the 15 tags. Matching is exact and case-sensitive, so "Connected" maps to
// unknown.
ControlEventKind parse_control_event_kind(std::string_view tag) {
    using K = ControlEventKind;
    static constexpr std::array<std::pair<std::string_view, K>, 15> table{{
        {"starting", K::starting},
        {"catalog_loading", K::catalog_loading},
        {"catalog", K::catalog},
        {"connecting", K::connecting},
        {"connected", K::connected},
        {"disconnected", K::disconnected},
        {"token_required", K::token_required},
        {"approval_pending", K::approval_pending},
        {"approval_resolved", K::approval_resolved},
        {"session_allowed", K::session_allowed},
        {"request_started", K::request_started},
        {"request_finished", K::request_finished},
        {"warning", K::warning},
        {"fatal", K::fatal},
        {"stopped", K::stopped},
    }};
    for (const auto& [name, kind] : table) {
        if (name == tag) return kind;
    }
    return K::unknown;
}

std::optional<ControlEvent> parse_control_event(std::string_view line) {
    // The marker must begin at the very first byte; a line with leading white space is not a
    // control line.
    if (!line.starts_with(kControlMarker)) return std::nullopt;
    auto value = parse_value(line.substr(kControlMarker.size()));
    if (!value) return std::nullopt;
    const J* tag = nullptr;
    if (value->is_object()) {
        auto it = value->find("event");
        if (it == value->end()) return std::nullopt;
        tag = &*it;
    } else if (value->is_array()) {
        // An empty array has no tag, so the line is refused.
        if (value->empty()) return std::nullopt;
        tag = &(*value)[0];
    } else {
        return std::nullopt;
    }
    // A non-string tag, such as a number, refuses the line, unlike an unlisted string tag, which
    // decodes to Unknown.
    if (!tag->is_string()) return std::nullopt;
    return decode(parse_control_event_kind(tag->get_ref<const std::string&>()), *value);
}

// nlohmann::json keeps object members sorted by name, which is the byte order the lines need.
std::string auth_line(std::string_view access_token, std::string_view device_credential) {
    J line{{"type", "auth"}, {"access_token", access_token}, {"device_credential", device_credential}};
    return compact(line);
}

std::string renewal_auth_line(std::string_view access_token) {
    J line{{"type", "auth"}, {"access_token", access_token}};
    return compact(line);
}

// std::set iterates in ascending order, so the ids come out sorted with no duplicates.
std::string allow_sessions_line(const std::set<std::string>& session_ids) {
    J ids = J::array();
    for (const auto& id : session_ids) ids.push_back(id);
    J line{{"type", "allow_sessions"}, {"session_ids", std::move(ids)}};
    return compact(line);
}

std::string approval_line(std::string_view request_id, bool approved, bool for_session) {
    J line{{"type", "approval"},
           {"approved", approved},
           {"for_session", approved && for_session},
           {"request_id", request_id}};
    return compact(line);
}

// Written as a literal; it is the same text compact would produce for this one-member object.
std::string shutdown_line() { return R"({"type":"shutdown"})"; }

}  // namespace korimel::executor
