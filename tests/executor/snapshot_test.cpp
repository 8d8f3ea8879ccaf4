/*
 * Checks how apply_control_event folds executor control events into an ExecutorSnapshot, and which
 * follow-up it returns for token requests and allowed sessions. It also checks that
 * serialize_executor_snapshot writes every member in a fixed order, that disconnect_sentence turns
 * a reason and detail into the text shown to the user, and that unix_now_ms gives whole
 * milliseconds. The fold helper builds a snapshot from a list of events stamped with one time, so
 * most cases only state events and read the result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "korimel/clock.hpp"
#include "korimel/executor/snapshot.hpp"

namespace korimel {
namespace {

using namespace executor::event;

// Starts from a default snapshot and applies each event in order with the same time (1000 unless
// given), so a case can state just a sequence of events and the end state it expects.
ExecutorSnapshot fold(std::initializer_list<executor::ControlEvent> events, double now = 1000) {
    ExecutorSnapshot s;
    for (const auto& e : events) apply_control_event(s, e, now);
    return s;
}

TEST(ExecutorSnapshot, ConnectingReadsAsReconnectionAfterConnectedOrAboveAttemptOne) {
    // On a fresh snapshot, attempts 0 and 1 read as a first connection, attempt 2 reads as a
    // reconnection, and any attempt after a Connected event also reads as a reconnection.
    EXPECT_EQ(fold({Connecting{1}}).state, ExecutorState::connecting);
    EXPECT_EQ(fold({Connecting{0}}).state, ExecutorState::connecting);
    EXPECT_EQ(fold({Connecting{2}}).state, ExecutorState::reconnecting);
    EXPECT_EQ(fold({Connected{{"maya"}, 3}, Connecting{1}}).state, ExecutorState::reconnecting);
}

TEST(ExecutorSnapshot, FoldsEachEvent) {
    ExecutorSnapshot s;
    // Set to a nonzero count so the Connected event below can be seen resetting it to 0.
    s.restarts = 4;
    apply_control_event(s, Starting{}, 1);
    EXPECT_EQ(s.state, ExecutorState::starting);
    apply_control_event(s, CatalogLoading{}, 1);
    EXPECT_EQ(s.state, ExecutorState::loading_catalog);
    apply_control_event(s, Catalog{"dg", 7, {executor::ApplicationStatus{"maya", "INSTALLED"}}}, 1);
    // A catalog records its digest, declared operation count and applications but leaves the state
    // at loading_catalog.
    EXPECT_EQ(s.state, ExecutorState::loading_catalog);
    EXPECT_EQ(s.catalog_digest, "dg");
    EXPECT_EQ(s.declared_operations, 7u);
    EXPECT_EQ(s.applications.size(), 1u);
    apply_control_event(s, Fatal{"catalog_mismatch", "Mismatch"}, 1);
    EXPECT_EQ(s.state, ExecutorState::error);
    EXPECT_EQ(s.last_error, (ExecutorIssue{"catalog_mismatch", "Mismatch"}));
    // Connected clears the last error and the restart count, stamps connected_at_ms with the time
    // passed (1234), keeps the advertised count and asks nothing of the caller.
    auto follow = apply_control_event(s, Connected{{"maya", "nuke"}, 9}, 1234);
    EXPECT_EQ(follow.kind, ControlFollowUp::Kind::none);
    EXPECT_EQ(s.state, ExecutorState::connected);
    EXPECT_FALSE(s.last_error);
    EXPECT_EQ(s.restarts, 0u);
    EXPECT_EQ(s.connected_at_ms, 1234);
    EXPECT_EQ(s.advertised_operations, 9u);

    // These two events ask the caller to act through the returned follow-up; the session id
    // travels in it.
    EXPECT_EQ(apply_control_event(s, TokenRequired{}, 1).kind, ControlFollowUp::Kind::token_needed);
    auto allowed = apply_control_event(s, SessionAllowed{"sess"}, 1);
    EXPECT_EQ(allowed.kind, ControlFollowUp::Kind::session_allowed);
    EXPECT_EQ(allowed.session_id, "sess");

    // The events below must leave the snapshot equal to this copy: an unknown event, a warning,
    // and a resolution and a finish for ids it doesn't hold.
    const auto before = s;
    apply_control_event(s, Unknown{}, 1);
    apply_control_event(s, Warning{"slow"}, 1);
    apply_control_event(s, ApprovalResolved{"nobody"}, 1);
    apply_control_event(s, RequestFinished{"nobody", "x"}, 1);
    EXPECT_EQ(s, before);
}

TEST(ExecutorSnapshot, Approvals) {
    ExecutorSnapshot s;
    // Approvals are kept by request id: re-sending "a" drops its first entry and appends the new
    // one, so the order becomes b, a, and the expiry is now plus expires_in seconds, 5000 + 1 ×
    // 1000 = 6000.
    apply_control_event(s, ApprovalPending{"a", "op1", std::nullopt, "d", "{}", {}, 60}, 5000);
    apply_control_event(s, ApprovalPending{"b", "op", std::nullopt, "d", "{}", {}, 1}, 5000);
    apply_control_event(s, ApprovalPending{"a", "op2", "maya", "d", "{}", {}, 1}, 5000);
    ASSERT_EQ(s.pending_approvals.size(), 2u);
    EXPECT_EQ(s.pending_approvals[0].request_id, "b");
    EXPECT_EQ(s.pending_approvals[1].operation, "op2");
    EXPECT_EQ(s.pending_approvals[1].expires_at_ms, 6000);
    // 7000 + 60 × 1000 = 67000.
    apply_control_event(s, ApprovalPending{"c", "op", std::nullopt, "d", "{}", {}, 60}, 7000);
    EXPECT_EQ(s.pending_approvals.back().expires_at_ms, 67000);
    // Removing "b" leaves "a" and "c".
    apply_control_event(s, ApprovalResolved{"b"}, 1);
    EXPECT_EQ(s.pending_approvals.size(), 2u);
    const auto state = s.state;
    // Stopped clears the pending approvals without changing the state.
    apply_control_event(s, Stopped{}, 1);
    EXPECT_TRUE(s.pending_approvals.empty());
    EXPECT_EQ(s.state, state);

    // An expiry of 1e308 seconds in milliseconds is too large to write as a number, and the JSON
    // form writes null for it.
    apply_control_event(s, ApprovalPending{"x", "op", std::nullopt, "d", "{}", {}, 1e308}, 1);
    EXPECT_TRUE(serialize_executor_snapshot(s)["pending_approvals"][0]["expires_at_ms"].is_null());
    // A disconnect also clears the approvals and moves the state to reconnecting.
    apply_control_event(s, Disconnected{"closed", ""}, 1);
    EXPECT_TRUE(s.pending_approvals.empty());
    EXPECT_EQ(s.state, ExecutorState::reconnecting);
}

TEST(ExecutorSnapshot, RecentRequests) {
    ExecutorSnapshot s;
    // 31 starts stamped at times 1 to 31: the list keeps at most 30, newest first, so r1 falls off
    // the end.
    for (int i = 1; i <= 31; ++i) apply_control_event(s, RequestStarted{"r" + std::to_string(i), "op"}, i);
    ASSERT_EQ(s.recent_requests.size(), 30u);
    EXPECT_EQ(s.recent_requests.front().request_id, "r31");
    EXPECT_EQ(s.recent_requests.back().request_id, "r2");

    ExecutorSnapshot t;
    // Two starts with the same id both stay; a finish marks only the newest one, at index 0.
    apply_control_event(t, RequestStarted{"same", "old"}, 1);
    apply_control_event(t, RequestStarted{"same", "new"}, 2);
    apply_control_event(t, RequestFinished{"same", "boom"}, 3);
    EXPECT_EQ(t.recent_requests[0].finished_at_ms, 3);
    EXPECT_EQ(t.recent_requests[0].error_code, "boom");
    EXPECT_FALSE(t.recent_requests[1].finished_at_ms);
    // A finish without an error code clears the code an earlier finish left.
    apply_control_event(t, RequestFinished{"same", std::nullopt}, 4);
    EXPECT_FALSE(t.recent_requests[0].error_code);
}

TEST(ExecutorSnapshot, DisconnectSentences) {
    // For a rejection the detail is ignored.
    EXPECT_EQ(disconnect_sentence("rejected", "anything"), "Korimel's service didn't accept this computer");
    EXPECT_EQ(disconnect_sentence("unreachable", ""), "Can't reach the Korimel API");
    EXPECT_EQ(disconnect_sentence("closed", ""), "Connection closed");
    // A closed connection whose detail is a token rotation reads as a renewal rather than a
    // closure.
    EXPECT_EQ(disconnect_sentence("closed", "Rotating access token"), "Renewing the connection");
    // 200 two-byte characters come back as 160 characters, 320 bytes, so the cut counts characters
    // and keeps each character whole.
    std::string accented;
    for (int i = 0; i < 200; ++i) accented += "é";
    const auto cut = disconnect_sentence("closed", accented);
    EXPECT_EQ(cut.size(), 160u * 2);
}

TEST(ExecutorSnapshot, JsonFormKeepsEveryMemberInOrder) {
    ExecutorSnapshot s;
    auto j = serialize_executor_snapshot(s);
    std::vector<std::string> keys;
    // Keys are read in iteration order, which must match the member order listed below.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"state", "workspace_id", "device_id", "runtime", "catalog_digest",
                                        "declared_operations", "advertised_operations", "applications",
                                        "connected_applications", "last_error", "last_disconnect", "pending_approvals",
                                        "recent_requests", "restarts", "started_at_ms", "connected_at_ms"}));
    // A default snapshot: state stopped, every optional member null, counts zero, lists empty.
    EXPECT_EQ(j.dump(),
              R"({"state":"stopped","workspace_id":null,"device_id":null,"runtime":null,"catalog_digest":null,)"
              R"("declared_operations":0,"advertised_operations":0,"applications":[],"connected_applications":[],)"
              R"("last_error":null,"last_disconnect":null,"pending_approvals":[],"recent_requests":[],"restarts":0,)"
              R"("started_at_ms":null,"connected_at_ms":null})");
    // Optional members inside nested records are written as null, not left out.
    s.runtime = RuntimeInfo{RuntimeKind::bundled, "/x/korimel-executor"};
    s.applications.push_back({"maya", "OFF", std::nullopt, std::nullopt, "", 1, 0, 0});
    s.pending_approvals.push_back(
        {"r", "op", std::nullopt, "d", "{}", {{"s1", std::nullopt, std::nullopt, "src", true, std::nullopt}}, 5});
    auto k = serialize_executor_snapshot(s);
    EXPECT_EQ(k["runtime"].dump(), R"({"kind":"bundled","location":"/x/korimel-executor"})");
    EXPECT_EQ(
        k["applications"][0].dump(),
        R"({"name":"maya","status":"OFF","version":null,"executable":null,"guidance":"","declared":1,"available":0,"unsupported":0})");
    EXPECT_EQ(k["pending_approvals"][0]["scripts"][0].dump(),
              R"({"script_id":"s1","host":null,"sha256":null,"source":"src","truncated":true,"error":null})");
}

TEST(Clock, WholeMillisecondsSinceTheEpoch) {
    const double now = unix_now_ms();
    EXPECT_GT(now, 1.7e12);
    // Equal to its floor means no fractional milliseconds; the lower bound rules out a clock in
    // seconds or a zero value.
    EXPECT_EQ(now, std::floor(now));
}

}  // namespace
}  // namespace korimel
