/*
 * Checks the executor's line protocol in both directions. `parse_control_event` turns one output
 * line into a typed `ControlEvent` variant, or into nothing when the line is not a well-formed
 * control event and is treated as plain output. The tests cover a table of accepted and refused
 * lines, the members of records nested inside events, the parser's depth limit, and the exact
 * bytes of each line sent to the executor.
 */
#include <gtest/gtest.h>

#include "korimel/executor/protocol.hpp"

namespace korimel::executor {
namespace {

struct DecodeCase {
    const char* line;
    std::optional<ControlEventKind> kind;  // none: not an event (logged as stdout)
};

// Casting the variant's index to `ControlEventKind` only gives the right kind while the
// enumerators are listed in the same order as the variant's alternatives.
ControlEventKind kind_of(const ControlEvent& e) { return static_cast<ControlEventKind>(e.index()); }

TEST(ControlProtocol, DecodingTable) {
    using K = ControlEventKind;
    // The table pins these rules. The prefix is case-sensitive, must start the line and must be
    // followed by whitespace. A bare prefix is refused. Trailing whitespace and unrecognised
    // members are accepted. A duplicate key, a second value or trailing text refuses the line.
    // `attempt` must be a non-negative integer literal no larger than 4294967295. An unrecognised
    // event name yields `unknown`, but a non-string name yields nothing. The array form is
    // positional and needs exactly as many entries as its event takes.
    const DecodeCase cases[] = {
        {R"(KORIMEL_CONTROL {"event":"starting"})", K::starting},
        {R"( KORIMEL_CONTROL {"event":"starting"})", std::nullopt},
        {R"(korimel_control {"event":"starting"})", std::nullopt},
        {R"(KORIMEL_CONTROL{"event":"starting"})", std::nullopt},
        {R"(KORIMEL_CONTROL   	{"event":"starting"} 	)", K::starting},
        {"KORIMEL_CONTROL ", std::nullopt},
        {"KORIMEL_CONTROL   ", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"stopped","whatever":[1,{"x":2}]})", K::stopped},
        {R"(KORIMEL_CONTROL {"extra":1,"event":"catalog_loading"})", K::catalog_loading},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":2})", K::connecting},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":2.0})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":2e0})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":-1})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":"2"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":4294967295})", K::connecting},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":4294967296})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"connecting","attempt":1,"attempt":2})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"request_finished","request_id":"r"})", K::request_finished},
        {R"(KORIMEL_CONTROL {"event":"request_finished","request_id":"r","error_code":null})", K::request_finished},
        {R"(KORIMEL_CONTROL {"event":"request_finished","request_id":"r","error_code":7})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"approval_pending","request_id":"r","operation":"o","description":"d","arguments":"{}","expires_in":1.5})",
         K::approval_pending},
        {R"(KORIMEL_CONTROL {"event":"approval_pending","request_id":"r","operation":"o","description":"d","arguments":"{}","expires_in":1,"scripts":null})",
         std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"Starting"})", K::unknown},
        {R"(KORIMEL_CONTROL {"event":"something_new","x":1})", K::unknown},
        {R"(KORIMEL_CONTROL {"kind":"starting"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":7})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"starting","event":"stopped"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"starting"} {"event":"stopped"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"starting"} x)", std::nullopt},
        {R"(KORIMEL_CONTROL "starting")", std::nullopt},
        {R"(KORIMEL_CONTROL ["connecting",3])", K::connecting},
        {R"(KORIMEL_CONTROL ["connecting",3,4])", std::nullopt},
        {R"(KORIMEL_CONTROL ["connecting"])", std::nullopt},
        {R"(KORIMEL_CONTROL ["stopped",1,2])", K::stopped},
        {R"(KORIMEL_CONTROL [])", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"fatal","code":"catalog_mismatch","message":"m"})", K::fatal},
        {R"(KORIMEL_CONTROL {"event":"fatal","code":"catalog_mismatch"})", std::nullopt},
        {R"(KORIMEL_CONTROL {"event":"warning","code":null})", std::nullopt},
        {"plain output line", std::nullopt},
    };
    // Checking presence with `ASSERT` first means `*c.kind` is only read when both the parse and
    // the expectation hold a kind.
    for (const auto& c : cases) {
        auto event = parse_control_event(c.line);
        ASSERT_EQ(event.has_value(), c.kind.has_value()) << c.line;
        if (event) {
            EXPECT_EQ(kind_of(*event), *c.kind) << c.line;
        }
    }
}

// An application record can be an object or a positional array of name, status, version,
// executable, guidance, declared, available and unsupported. A null version leaves the optional
// empty.
TEST(ControlProtocol, MembersAndNestedRecords) {
    auto e = parse_control_event(
        R"(KORIMEL_CONTROL {"event":"catalog","digest":"d1","declared":3,"applications":[)"
        R"({"name":"blender","status":"INSTALLED","version":"4.2","executable":"/usr/bin/blender","guidance":"","declared":3,"available":2,"unsupported":1},)"
        R"(["maya","UNAVAILABLE",null,null,"Install it",0,0,0]]})");
    ASSERT_TRUE(e);
    const auto& c = std::get<event::Catalog>(*e);
    EXPECT_EQ(c.digest, "d1");
    ASSERT_EQ(c.applications.size(), 2u);
    EXPECT_EQ(c.applications[0].executable, "/usr/bin/blender");
    EXPECT_EQ(c.applications[0].unsupported, 1u);
    EXPECT_EQ(c.applications[1].name, "maya");
    EXPECT_FALSE(c.applications[1].version);
    // An application record in array form must give every member.
    EXPECT_FALSE(parse_control_event(
        R"(KORIMEL_CONTROL {"event":"catalog","digest":"d","declared":0,"applications":[["maya","OFF"]]})"));

    // The script record gives no `truncated` member, so the parsed flag stays false. Null `sha256`
    // and `error` are accepted.
    auto a = parse_control_event(
        R"(KORIMEL_CONTROL {"event":"approval_pending","request_id":"r1","operation":"op","application":null,"description":"d","arguments":"{}","expires_in":60,)"
        R"x("scripts":[{"script_id":"s","host":"blender","sha256":null,"source":"print(1)","error":null}]})x");
    ASSERT_TRUE(a);
    const auto& p = std::get<event::ApprovalPending>(*a);
    ASSERT_EQ(p.scripts.size(), 1u);
    EXPECT_FALSE(p.scripts[0].truncated);
    EXPECT_EQ(p.scripts[0].source, "print(1)");
    EXPECT_FALSE(p.application);
    EXPECT_EQ(p.expires_in, 60.0);

    // Leaving `scripts` out gives an empty list, while an explicit `"scripts":null` is refused by
    // the table above.
    auto none = parse_control_event(
        R"(KORIMEL_CONTROL {"event":"approval_pending","request_id":"r","operation":"o","description":"d","arguments":"{}","expires_in":1})");
    ASSERT_TRUE(none);
    EXPECT_TRUE(std::get<event::ApprovalPending>(*none).scripts.empty());
}

TEST(ControlProtocol, NestingDepth) {
    // Worked example: `nested(128)` builds 127 opening and 127 closing brackets inside the event
    // object, a depth of 128. That is one past the deepest accepted depth of 127.
    auto nested = [](int levels) {
        // The event object is level 1; the member adds levels - 1 arrays.
        std::string v = std::string(levels - 1, '[') + std::string(levels - 1, ']');
        return std::string(R"(KORIMEL_CONTROL {"event":"stopped","x":)") + v + "}";
    };
    EXPECT_TRUE(parse_control_event(nested(127)));
    EXPECT_FALSE(parse_control_event(nested(128)));
}

// Keys come out in alphabetical order, with `type` last, and are byte-for-byte fixed.
TEST(ControlProtocol, InputLinesByteForByte) {
    EXPECT_EQ(auth_line("tok", "cred"), R"({"access_token":"tok","device_credential":"cred","type":"auth"})");
    EXPECT_EQ(renewal_auth_line("tok2"), R"({"access_token":"tok2","type":"auth"})");
    EXPECT_EQ(allow_sessions_line({}), R"({"session_ids":[],"type":"allow_sessions"})");
    // Session ids are sorted, so `a"q` precedes `b`, and the embedded quote is escaped.
    EXPECT_EQ(allow_sessions_line({"b", "a\"q"}), R"({"session_ids":["a\"q","b"],"type":"allow_sessions"})");
    EXPECT_EQ(approval_line("r1", true, true),
              R"({"approved":true,"for_session":true,"request_id":"r1","type":"approval"})");
    // A refusal never allows the session.
    EXPECT_EQ(approval_line("r1", false, true),
              R"({"approved":false,"for_session":false,"request_id":"r1","type":"approval"})");
    // The line itself carries no newline; the caller appends one.
    EXPECT_EQ(shutdown_line() + "\n", "{\"type\":\"shutdown\"}\n");
    // `{"type":"shutdown"}` is 19 bytes, plus the newline makes 20.
    EXPECT_EQ(shutdown_line().size() + 1, 20u);
}

}  // namespace
}  // namespace korimel::executor
