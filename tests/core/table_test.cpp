// The command table as a whole: an entry whose body reaches the application state is answered
// by the dispatcher, with the same refusal, whenever that state is not there, so no body ever
// runs without what it reaches.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "commands/areas.hpp"
#include "commands/dispatcher.hpp"
#include "korimel/state.hpp"
#include "platform/services.hpp"
#include "runtime/runtime.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;
using korimel::testing::invoke;

namespace {

nlohmann::json sample(const TypeDesc& type);

nlohmann::json sample_fields(const std::vector<FieldDesc>& fields) {
    auto object = nlohmann::json::object();
    for (const auto& field : fields)
        if (!field.optional) object[field.name] = sample(*field.type);
    return object;
}

// A value of `type` that passes the dispatcher's argument check.
nlohmann::json sample(const TypeDesc& type) {
    using F = TypeDesc::Form;
    using Kind = NamedTypeDesc::Kind;
    switch (type.form) {
        case F::text: return "x";
        case F::boolean: return false;
        case F::u16:
        case F::u32:
        case F::f64: return 0;
        case F::list: return nlohmann::json::array();
        case F::map: return nlohmann::json::object();
        case F::nullable:
        case F::nothing:
        case F::any:
        case F::channel: return nullptr;
        case F::named: {
            const NamedTypeDesc* named = find_named_type(type.name);
            if (!named) return nullptr;
            switch (named->kind) {
                case Kind::builtin: return nullptr;
                case Kind::object: return sample_fields(named->fields);
                case Kind::string_enum: return named->variants.front().name;
                case Kind::tagged_union: {
                    auto value = sample_fields(named->variants.front().fields);
                    value[named->tag] = named->variants.front().name;
                    return value;
                }
            }
        }
    }
    return nullptr;
}

// Arguments that let a call of `spec` past the argument check, as the page sends them.
nlohmann::json sample_arguments(const CommandSpec& spec) {
    auto args = nlohmann::json::object();
    for (const auto& param : spec.params) args[camel_case(param.name)] = sample(*param.type);
    return args;
}

struct CommandTable : ::testing::Test {
    runtime::Runtime rt{2, 1};
    Dispatcher dispatcher;

    // Calls every entry that needs one of `parts` with state `ko` and services `services`, and
    // expects the missing-state refusal; answers how many entries were called.
    std::size_t expect_missing_state(Needs parts, std::shared_ptr<Korimel> ko,
                                     std::shared_ptr<platform::Services> services) {
        std::size_t called = 0;
        for (const auto& spec : command_table()) {
            if (!includes(spec.needs_state, parts)) continue;
            auto args = sample_arguments(spec);
            EXPECT_EQ(check_arguments(spec, args), std::nullopt) << spec.name;
            Context ctx{nullptr, services, ko, &rt, "main"};
            auto answer = invoke(dispatcher, spec.name, std::move(args), ctx);
            ++called;
            if (!answer) {
                ADD_FAILURE() << spec.name << " was not dispatched";
                continue;
            }
            EXPECT_EQ(answer->kind, Answer::Kind::error) << spec.name;
            EXPECT_EQ(answer->value, missing_state(spec.name).value) << spec.name;
        }
        return called;
    }
};

constexpr Needs kAnyPart = Needs::session | Needs::executor | Needs::workspaces | Needs::folder_picker;

}  // namespace

// The description and the pages' bindings follow the table entry for entry, so its order is
// the listed one, whatever order the areas declare their rows in.
TEST(CommandTableEntries, AreRegisteredInTheListedOrder) {
    std::vector<std::string_view> names;
    for (const auto& spec : command_table()) names.push_back(spec.name);
    const auto order = registration_order();
    EXPECT_EQ(names, std::vector<std::string_view>(order.begin(), order.end()));
}

TEST(CommandTableEntries, ARowWithoutAPlaceOrWithTwoIsRefused) {
    auto row = [](const char* name) { return CommandSpec{.name = name}; };
    const std::string_view order[] = {"a", "b", "c"};
    auto registered = register_in_order({{row("c"), row("a")}, {row("b")}}, order);
    ASSERT_TRUE(registered) << registered.error();
    std::vector<std::string> names;
    for (const auto& spec : *registered) names.push_back(spec.name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

    struct Case {
        std::vector<std::vector<CommandSpec>> areas;
        std::vector<std::string_view> order;
        std::string error;
    };
    const Case cases[] = {
        {{{row("a"), row("b")}, {row("c"), row("d")}}, {"a", "b", "c"}, "d has no place in the order"},
        {{{row("a"), row("b")}, {row("c"), row("b")}}, {"a", "b", "c"}, "b has two rows"},
        {{{row("a")}, {row("c")}}, {"a", "b", "c"}, "b has no row"},
        {{{row("a"), row("b")}}, {"a", "b", "a"}, "a is listed twice"},
    };
    for (const auto& c : cases) {
        auto failed = register_in_order(c.areas, c.order);
        ASSERT_FALSE(failed) << c.error;
        EXPECT_EQ(failed.error(), c.error);
    }
}

TEST(CommandTableEntries, EveryEntryHasABody) {
    for (const auto& spec : command_table())
        EXPECT_TRUE(std::visit([](auto body) { return body != nullptr; }, spec.handler)) << spec.name;
}

TEST_F(CommandTable, WithoutTheStateEveryEntryThatNeedsItIsRefusedBeforeItsBodyRuns) {
    std::size_t needing = 0;
    for (const auto& spec : command_table()) needing += spec.needs_state != Needs::nothing;
    EXPECT_EQ(expect_missing_state(Needs::state | kAnyPart, nullptr, nullptr), needing);
    EXPECT_EQ(missing_state("executor_status").value,
              "state not managed for field `ko` on command `executor_status`. You must call `.manage()` before "
              "using this command");
}

TEST_F(CommandTable, AStateWithoutThePartAnEntryReachesIsRefusedTheSameWay) {
    // A bare state: no session, executor or workspaces, and no folder dialog among the services.
    for (Needs part : {Needs::session, Needs::executor, Needs::workspaces, Needs::folder_picker})
        EXPECT_GT(expect_missing_state(part, std::make_shared<Korimel>(), std::make_shared<platform::Services>()), 0u)
            << "no entry needs part " << static_cast<int>(part);
}

TEST_F(CommandTable, UpdatesAnswerThatThisBuildDoesNotUpdateItself) {
    Context ctx{nullptr, nullptr, nullptr, &rt, "main"};
    auto info = invoke(dispatcher, "update_info", nlohmann::json::object(), ctx);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->value.dump(), fmt::format(R"({{"enabled":false,"version":"{}","platform":"{}"}})", KORIMEL_VERSION,
#if defined(__aarch64__)
                                              "linux-aarch64"
#else
                                              "linux-x86_64"
#endif
                                              ));
    auto snapshot = invoke(dispatcher, "update_snapshot", nlohmann::json::object(), ctx);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->value.dump(), R"({"phase":"idle"})");
}
