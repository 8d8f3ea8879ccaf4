/*
 * Exercises the command dispatcher against two tables: the program's own, reached through a
 * default-built Dispatcher, and a small local one whose handlers cover synchronous and coroutine
 * bodies, each error form and thrown failures. Tests call dispatch directly or go through invoke,
 * passing a fresh Context that points at the fixture's runtime and the window "main", then check
 * the answer's kind and JSON value. Argument refusals are compared word for word in the form
 * "invalid args `key` for command `name`: reason". The DeclaredForm tests intercept the failures
 * reported by expect_declared_form and by a fake app's channels, so each misfit answer or message
 * counts as exactly one failure.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <thread>

#include "commands/dispatcher.hpp"
#include "runtime/runtime.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;
using korimel::testing::invoke;

namespace {

// A small table beside the program's own, to route every mode and error form the same way.
std::thread::id g_ran_on;

// Records the thread it runs on, so a test can tell whether the body ran on the caller's thread,
// and answers with the arguments unchanged.
Answer echo_sync(Context&, const Args& args) {
    g_ran_on = std::this_thread::get_id();
    return Answer::ok(args.raw());
}
// Context and Args are taken by value because a coroutine's reference parameters could dangle once
// it suspends. It reads the snake_case names, while callers send camelCase keys, so the test shows
// the dispatcher maps one to the other.
asio::awaitable<Answer> echo_async(Context, Args args) {
    g_ran_on = std::this_thread::get_id();
    co_return Answer::ok(
        nlohmann::json{{"deviceName", args.text("device_name")}, {"forSession", args.boolean("for_session")}});
}
// Answers with a tagged object, so the test can check that the recovery error form reaches the
// page unchanged.
asio::awaitable<Answer> recovery_missing(Context, Args) {
    co_return Answer::error(nlohmann::json{{"type", "FileNotFound"}});
}
// The co_return makes this a coroutine, so the exception is raised while the dispatcher runs the
// body and not when the handler is called.
asio::awaitable<Answer> throws_async(Context, Args) {
    throw std::runtime_error("disk on fire");
    co_return Answer::ok();
}
// A synchronous body that throws, checked against the text error form.
Answer throws_sync(Context&, const Args&) { throw std::runtime_error("lock broken"); }

// The table is built once, by the lambda, the first time it is needed; static local initialisation
// also serialises concurrent first calls. Inside the lambda, t names the vector, but a name
// followed by :: is looked up only among namespaces and types, so t::text() still reaches the type
// helpers.
const std::vector<CommandSpec>& test_table() {
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> t;
        // A plain function as handler makes the command synchronous, and its errors use the text
        // form.
        t.push_back({.name = "echo_sync",
                     .params = {{"label", t::text()}},
                     .result = ResultForm::success_or_error,
                     .success = t::any(),
                     .error = ErrorForm::text,
                     .handler = &echo_sync});
        // Declares the parameters by their snake_case names; the page must still send deviceName
        // and forSession.
        t.push_back({.name = "echo_async",
                     .params = {{"device_name", t::text()}, {"for_session", t::boolean()}},
                     .result = ResultForm::success_or_error,
                     .success = t::any(),
                     .error = ErrorForm::korimel,
                     .handler = &echo_async});
        // Takes no parameters, so an empty object is accepted.
        t.push_back({.name = "recovery_missing",
                     .result = ResultForm::success_or_error,
                     .success = t::any(),
                     .error = ErrorForm::recovery,
                     .handler = &recovery_missing});
        // t::nothing() declares that success carries no value; a throw in this body takes the
        // korimel error form.
        t.push_back({.name = "throws_async",
                     .result = ResultForm::success_or_error,
                     .success = t::nothing(),
                     .error = ErrorForm::korimel,
                     .handler = &throws_async});
        // The same failure as throws_async, but with the text error form, so the thrown message
        // comes back as a string.
        t.push_back({.name = "throws_sync",
                     .result = ResultForm::success_or_error,
                     .success = t::nothing(),
                     .error = ErrorForm::text,
                     .handler = &throws_sync});
        return t;
    }();
    return table;
}

// Each test gets a fresh runtime and two dispatchers: program uses its default table (the
// program's commands, such as greet) and local uses test_table().
struct DispatcherTest : ::testing::Test {
    runtime::Runtime rt{2, 1};
    Dispatcher program;
    Dispatcher local{test_table()};
    // Builds a new Context on every call, so no state carried by one dispatch reaches the next.
    Context ctx() {
        Context c;
        c.runtime = &rt;
        c.window = "main";
        return c;
    }
};

}  // namespace

// A synchronous handler must run to completion inside dispatch: the callback has set answered by
// the time dispatch returns true, and g_ran_on equals the test's own thread.
TEST_F(DispatcherTest, SynchronousCommandsAnswerBeforeDispatchReturnsOnTheCallingThread) {
    bool answered = false;
    EXPECT_TRUE(local.dispatch("echo_sync", {{"label", "x"}}, ctx(), [&](Answer a) {
        answered = true;
        EXPECT_EQ(a.kind, Answer::Kind::ok);
        // The raw arguments come back with their key order kept, as an ordered_json.
        EXPECT_EQ(a.value, nlohmann::ordered_json({{"label", "x"}}));
    }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(g_ran_on, std::this_thread::get_id());
}

// invoke hands back the answer only once the coroutine body has finished, so reading g_ran_on
// afterwards shows that the body ran on a runtime thread and not on the test's.
TEST_F(DispatcherTest, AsynchronousCommandsRunOnTheRuntimeAndReadCamelCaseKeys) {
    auto answer = invoke(local, "echo_async", {{"deviceName", "Studio"}, {"forSession", true}}, ctx());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->kind, Answer::Kind::ok);
    EXPECT_EQ(answer->value["deviceName"], "Studio");
    EXPECT_EQ(answer->value["forSession"], true);
    EXPECT_NE(g_ran_on, std::this_thread::get_id());

    // The snake_case key is not the page's key.
    auto wrong = invoke(local, "echo_async", {{"device_name", "Studio"}, {"forSession", true}}, ctx());
    EXPECT_EQ(wrong->kind, Answer::Kind::error);
    EXPECT_EQ(wrong->value,
              "invalid args `deviceName` for command `echo_async`: command echo_async missing required key deviceName");
}

// Only exact names route: a trailing space, a capital letter, an empty name and a trailing
// underscore all make dispatch return false without calling the callback.
TEST_F(DispatcherTest, UnknownNamesAreNotAnswered) {
    for (const char* name : {"greet ", "Greet", "", "greet_"})
        EXPECT_FALSE(program.dispatch(name, nlohmann::json::object(), ctx(), [](Answer) { FAIL() << "answered"; }))
            << name;
    EXPECT_EQ(unknown_command_text("Greet"), "Command Greet not found");
}

// Errors of the command surface are error answers holding a JSON string, never a rejection
// the page would receive as an Error.
TEST_F(DispatcherTest, ArgumentsOfTheWrongFormAreRefusedWithTheReadersReason) {
    // Each case names a program command, the arguments sent and the exact refusal expected. Keys
    // in the refusal are camelCase. Enumerations list their variants, records given as arrays
    // report their length (2 and 5 against 3 or 4), and a null element is a type error.
    struct Case {
        const char* command;
        nlohmann::json args;
        const char* refusal;
    } cases[] = {
        {"greet",
         {{"name", 5}},
         "invalid args `name` for command `greet`: invalid type: integer `5`, expected a string"},
        {"greet", nlohmann::json::object(),
         "invalid args `name` for command `greet`: command greet missing required key name"},
        {"greet",
         {{"name", nullptr}},
         "invalid args `name` for command `greet`: invalid type: null, expected a string"},
        {"auth_verify_email",
         {{"registration_id", "r"}, {"code", "1"}},
         "invalid args `registrationId` for command `auth_verify_email`: command auth_verify_email missing required "
         "key "
         "registrationId"},
        {"legal_open",
         {{"document", "License"}},
         "invalid args `document` for command `legal_open`: unknown variant `License`, expected `license` or "
         "`third_party_notices`"},
        {"executor_resolve_approval",
         {{"requestId", "r"}, {"approved", "yes"}, {"forSession", false}},
         "invalid args `approved` for command `executor_resolve_approval`: invalid type: string \"yes\", expected a "
         "boolean"},
        {"workspace_set_policy",
         {{"id", "w"}, {"policy", "sometimes"}},
         "invalid args `policy` for command `workspace_set_policy`: unknown variant `sometimes`, expected `ask` or "
         "`allow`"},
        {"workspace_set_policy",
         {{"id", "w"}, {"policy", {{"allow", 1}}}},
         "invalid args `policy` for command `workspace_set_policy`: invalid type: map, expected enum ApprovalPolicy"},
        {"save_preferences",
         {{"preferences", {"dark", nullptr}}},
         "invalid args `preferences` for command `save_preferences`: invalid length 2, expected 3 or 4 elements"},
        {"save_preferences",
         {{"preferences", {"dark", nullptr, nullptr, true, 1}}},
         "invalid args `preferences` for command `save_preferences`: invalid length 5, expected 3 or 4 elements"},
        {"save_preferences",
         {{"preferences", {nullptr, nullptr, nullptr}}},
         "invalid args `preferences` for command `save_preferences`: invalid type: null, expected a string"},
    };
    // Every refusal must be an error answer whose value is the refusal string; ASSERT stops at the
    // first case that comes back unanswered.
    for (const auto& c : cases) {
        auto answer = invoke(program, c.command, c.args, ctx());
        ASSERT_TRUE(answer) << c.command;
        EXPECT_EQ(answer->kind, Answer::Kind::error) << c.command;
        EXPECT_EQ(answer->value, c.refusal) << c.command;
    }
    // A nullable argument may be missing or null.
    auto shortcut = invoke(program, "update_quick_pane_shortcut", nlohmann::json::object(), ctx());
    EXPECT_FALSE(shortcut->value.is_string() && shortcut->value.get<std::string>().starts_with("invalid args"))
        << shortcut->value;
}

// A record may come as the array of its values, an enumeration member as the only key of an
// object holding null: both reach the command's body.
TEST_F(DispatcherTest, RecordsAsArraysAndEnumerationsAsSingleKeyObjectsPassTheArgumentCheck) {
    // Records come as arrays of 3 or 4 values, the fourth being optional, and enumeration members
    // as an object whose only key is the member and whose value is null.
    const std::pair<const char*, nlohmann::json> accepted[] = {
        {"save_preferences", {{"preferences", {"dark", nullptr, "fr"}}}},
        {"save_preferences", {{"preferences", {"light", "Ctrl+Shift+K", nullptr, false}}}},
        {"legal_open", {{"document", {{"license", nullptr}}}}},
        {"workspace_set_policy", {{"id", "w"}, {"policy", {{"allow", nullptr}}}}},
    };
    for (const auto& [command, args] : accepted) {
        // find gives the command's spec, or null for an unknown name; check_arguments gives
        // nullopt when the arguments are accepted.
        const CommandSpec* spec = program.find(command);
        ASSERT_NE(spec, nullptr) << command;
        EXPECT_EQ(check_arguments(*spec, args), std::nullopt) << command << " " << args;
    }
}

// A 101-character name is one past greet's limit of 100 and yields a plain JSON string. The link
// error carries all five KorimelError members, including the null and empty ones, with keys in
// name order.
TEST_F(DispatcherTest, ErrorsReachThePageInTheirDeclaredForms) {
    // Plain text.
    auto greet = invoke(program, "greet", {{"name", std::string(101, 'a')}}, ctx());
    EXPECT_EQ(greet->kind, Answer::Kind::error);
    EXPECT_EQ(greet->value.dump(), R"j("Name too long (max 100 characters)")j");
    // KorimelError, members sorted by name.
    auto link = invoke(program, "link_open_web", {{"url", "javascript:alert(1)"}}, ctx());
    EXPECT_EQ(link->kind, Answer::Kind::error);
    EXPECT_EQ(
        link->value.dump(),
        R"({"code":null,"details":[],"kind":"validation","message":"Only web and email links can be opened.","status":null})");
    // RecoveryError, tagged.
    auto recovery = invoke(local, "recovery_missing", nlohmann::json::object(), ctx());
    EXPECT_EQ(recovery->kind, Answer::Kind::error);
    EXPECT_EQ(recovery->value.dump(), R"({"type":"FileNotFound"})");
}

// How a thrown exception is turned into an answer follows the declared error form: under korimel
// it becomes a KorimelError of kind internal, and under text it becomes the exception's message.
TEST_F(DispatcherTest, AFailureThrownInsideABodyBecomesAnErrorAnswer) {
    auto async = invoke(local, "throws_async", nlohmann::json::object(), ctx());
    EXPECT_EQ(async->kind, Answer::Kind::error);
    EXPECT_EQ(async->value["kind"], "internal");
    auto sync = invoke(local, "throws_sync", nlohmann::json::object(), ctx());
    EXPECT_EQ(sync->kind, Answer::Kind::error);
    EXPECT_EQ(sync->value, "lock broken");
}

// The suites hold every answer to its command's declared types: an answer the pages' bindings
// would mistype fails the test that received it, in the strict reading; arguments keep the
// reader's lenient one.
TEST(DeclaredForm, AnAnswerOutsideItsDeclaredTypesFailsTheTestThatReceivedIt) {
    // Builds an error answer with surface set, which claims that the dispatcher itself produced
    // it; the cases show that this claim alone does not make the answer fit.
    const auto passed_off = [](nlohmann::ordered_json value) {
        Answer answer = Answer::error(std::move(value));
        answer.surface = true;
        return answer;
    };
    // Specs with no handler, used only to check answers against declared forms: a structured
    // result, two plain values, and two commands with no value.
    const CommandSpec account{.name = "account",
                              .params = {{"account_id", t::text()}},
                              .result = ResultForm::success_or_error,
                              .success = t::named("Account"),
                              .error = ErrorForm::korimel};
    const CommandSpec phase{.name = "phase", .result = ResultForm::plain_value, .success = t::named("UpdatePhase")};
    const CommandSpec end{.name = "end", .result = ResultForm::plain_value, .success = t::named("StreamEnd")};
    const CommandSpec none{.name = "none", .result = ResultForm::none};
    const CommandSpec text{.name = "text", .result = ResultForm::none, .error = ErrorForm::text};
    // A KorimelError with all five members present, which the account spec's error form accepts.
    const nlohmann::json error{{"code", nullptr},
                               {"details", nlohmann::json::array()},
                               {"kind", "network"},
                               {"message", "m"},
                               {"status", nullptr}};
    struct Case {
        const CommandSpec* spec;
        Answer answer;
        bool fits;
    };
    // In the strict reading a record must be an object with exactly its members: one missing, one
    // extra or the array form all fail. Refusals pass only when they name this command and one of
    // its own camelCase parameters. A text error fits only a text error form, and an UpdatePhase
    // needs both its version and a known phase.
    const Case cases[] = {
        {&account, Answer::ok(nlohmann::json{{"id", "u"}, {"email", "e"}, {"role", "r"}}), true},
        {&account, Answer::ok(nlohmann::json{{"id", "u"}, {"email", "e"}}), false},
        {&account, Answer::ok(nlohmann::json{{"id", "u"}, {"email", "e"}, {"role", "r"}, {"name", "n"}}), false},
        {&account, Answer::ok(nlohmann::json::array({"u", "e", "r"})), false},
        {&account, Answer::error(error), true},
        {&account, Answer::error(nlohmann::json{{"kind", "network"}, {"message", "m"}}), false},
        {&account, Answer::error(nlohmann::json{{"type", "FileNotFound"}}), false},
        {&account, invalid_argument("account", "accountId", "…"), true},
        {&account, missing_state("account"), true},
        // Only what the surface says of this command passes as the surface's: a body's failure
        // marked as one, another command's refusal or an argument it does not take do not.
        {&account, passed_off("Can't reach the Korimel API."), false},
        {&account, invalid_argument("account", "x", "…"), false},
        {&account, invalid_argument("other", "accountId", "…"), false},
        {&account, missing_state("other"), false},
        {&account, unknown_command("account"), false},
        // A body's text where a structured error is declared: the page reads no kind from it.
        {&account, Answer::error(nlohmann::json("Can't reach the Korimel API.")), false},
        {&text, Answer::error(nlohmann::json("Failed to send notification")), true},
        {&text, Answer::error(error), false},
        {&none, Answer::error(nlohmann::json("failed")), false},
        {&phase, Answer::ok(nlohmann::json{{"phase", "ready"}, {"version", "1.2.0"}}), true},
        {&phase, Answer::ok(nlohmann::json{{"phase", "ready"}}), false},
        {&phase, Answer::ok(nlohmann::json{{"phase", "idle"}, {"version", "1.2.0"}}), false},
        {&phase, Answer::ok(nullptr), false},
        {&end, Answer::ok("closed"), true},
        {&end, Answer::ok(nlohmann::json{{"closed", nullptr}}), false},
        {&end, Answer::error(error), false},
        {&none, Answer::ok(nullptr), true},
        {&none, Answer::ok("done"), false},
    };
    // The fake reporter catches failures raised on this thread inside the block, so a misfit is
    // counted in failures instead of failing this test; each misfit must produce exactly one
    // failure.
    for (const auto& c : cases) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            korimel::testing::expect_declared_form(*c.spec, c.answer);
        }
        EXPECT_EQ(failures.size(), c.fits ? 0 : 1) << c.spec->name << " " << c.answer.value.dump();
    }
    // The same values as arguments: the reader takes a record as an array, an enumeration as a
    // single-key object, and a nullable field left out as null.
    EXPECT_EQ(check_value(*t::named("Account"), nlohmann::json::array({"u", "e", "r"})), std::nullopt);
    // StreamEnd as a single-key object holding null is accepted here, while as an answer only the
    // bare string "closed" fits.
    EXPECT_EQ(check_value(*t::named("StreamEnd"), nlohmann::json{{"closed", nullptr}}), std::nullopt);
    // code and status may be left out: the reader takes a missing nullable field as null.
    EXPECT_EQ(check_value(*t::named("KorimelError"),
                          nlohmann::json{{"kind", "network"}, {"message", "m"}, {"details", nlohmann::json::array()}}),
              std::nullopt);
}

// Messages a command sends on a page channel are held as its answers are: the call's helpers
// declare each channel argument's message type, and the stand-in's channel checks every message
// sent on it in the strict reading. A channel no call declared fails the test that opened it.
TEST(DeclaredForm, AChannelMessageOutsideItsDeclaredTypeFailsTheTestThatSentIt) {
    // The channels are created on the fake app through ctx.app, so each message sent is checked
    // against the type its command declared.
    auto app = std::make_shared<korimel::testing::FakeAppHandle>();
    Context ctx;
    ctx.app = app;
    // Channel ids can be strings or numbers: "frames" is declared for api_stream_run_events and 3
    // for apps_test, both in the window "main".
    korimel::testing::declare_channels(korimel::testing::spec_of("api_stream_run_events"),
                                       Args(nlohmann::json{{"channel", "frames"}}), ctx);
    korimel::testing::declare_channels(korimel::testing::spec_of("apps_test"), Args(nlohmann::json{{"onStage", 3}}),
                                       ctx);
    auto frames = app->channel("main", "frames");
    auto stages = app->channel("main", 3);
    ASSERT_TRUE(frames && stages);
    struct Case {
        Channel* channel;
        nlohmann::ordered_json message;
        bool fits;
    };
    // A frame must be an object with exactly id (which may be null), event and data, and data must
    // be a string. A stage message is a bare string.
    const Case cases[] = {
        {frames->get(), {{"id", "1"}, {"event", "e"}, {"data", "x"}}, true},
        {frames->get(), {{"id", nullptr}, {"event", "message"}, {"data", ""}}, true},
        {frames->get(), {{"event", "e"}, {"data", "x"}}, false},
        {frames->get(), {{"id", "1"}, {"event", "e"}, {"body", "x"}}, false},
        {frames->get(), {{"id", "1"}, {"event", "e"}, {"data", 5}}, false},
        {frames->get(), {{"id", "1"}, {"event", "e"}, {"data", "x"}, {"retry", 10}}, false},
        {frames->get(), nlohmann::ordered_json::array({"1", "e", "x"}), false},
        {stages->get(), "saving", true},
        {stages->get(), {{"stage", "saving"}}, false},
    };
    for (const auto& c : cases) {
        ::testing::TestPartResultArray failures;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
            c.channel->send(c.message);
        }
        EXPECT_EQ(failures.size(), c.fits ? 0 : 1) << c.message.dump();
    }
    // Asking for a channel that no call declared raises one non-fatal failure whose text contains
    // "no one declared".
    EXPECT_NONFATAL_FAILURE(app->channel("main", "never-declared"), "no one declared");
}
