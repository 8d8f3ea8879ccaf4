/*
 * Checks the command descriptions from build_bindings against command_table(). There must be one
 * description per table row, in the same order, with a matching mode, documentation and result
 * shape. Names must be snake_case and stay distinct after camel_case, every parameter must be
 * typed, and every named type in the table must be defined exactly once. built() builds everything
 * once into a static that all the tests only read. Fixed catalogues pin which fields are optional
 * and which use 16- or 32-bit integers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "commands/description.hpp"

using namespace korimel::commands;

namespace {

// types is declared before commands, so it exists when the constructor body passes it to
// build_bindings to fill.
struct Built {
    TypeTable types;
    std::vector<CommandDescription> commands;
    Built() { commands = build_bindings(types); }
};
const Built& built() {
    static const Built b;
    return b;
}

// Linear search by name; an unknown name throws, which fails the calling test.
const CommandDescription& command(const std::string& name) {
    for (const auto& c : built().commands)
        if (c.name == name) return c;
    throw std::runtime_error("no command " + name);
}

// Every field of every named type, as "Type.field" (variants as "Type.Variant.field").
template <class Fn>
void each_field(Fn fn) {
    for (const auto& entry : built().types.entries()) {
        const auto* def = entry.definition;
        if (!def) continue;  // reported by TypeTableHoldsEveryReachableNamedTypeOnce
        for (const auto& f : def->fields) fn(def->name + "." + f.name, f);
        for (const auto& v : def->variants)
            for (const auto& f : v.fields) fn(def->name + "." + v.name + "." + f.name, f);
    }
}

}  // namespace

// Accepts only lowercase letters, digits and single inner underscores: "run_id" passes; "", "_id",
// "run_", "run__id" and "Run" fail.
bool snake_case(const std::string& name) {
    if (name.empty() || name.front() == '_' || name.back() == '_' || name.find("__") != std::string::npos) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// The description follows the table row by row: mode, parameters, result and error shape.
TEST(Description, EveryCommandIsDescribedInRegistrationOrderWithItsModeAndResultShape) {
    const auto& table = command_table();
    const auto& commands = built().commands;
    // The sizes must match before the loop can pair table row i with description i.
    ASSERT_EQ(commands.size(), table.size());
    std::set<std::string> names, page_names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const CommandSpec& spec = table[i];
        const CommandDescription& c = commands[i];
        SCOPED_TRACE(spec.name);
        EXPECT_EQ(c.name, spec.name);
        EXPECT_TRUE(snake_case(c.name));
        EXPECT_TRUE(names.insert(c.name).second) << "registered twice";
        // Names are also compared after camel_case, the spelling the pages call.
        EXPECT_TRUE(page_names.insert(camel_case(c.name)).second) << "two commands share a name in the pages";
        EXPECT_EQ(c.asynchronous, spec.asynchronous());
        EXPECT_EQ(c.documentation, spec.doc);
        // Each result form fixes which of the success and error descriptions exist and whether the
        // spec declares an error form.
        switch (c.result) {
            case ResultForm::success_or_error:
                EXPECT_TRUE(c.success && c.error);
                EXPECT_NE(spec.error, ErrorForm::none);
                break;
            case ResultForm::plain_value:
                EXPECT_TRUE(c.success);
                EXPECT_FALSE(c.error);
                EXPECT_EQ(spec.error, ErrorForm::none) << "a plain value has no error to carry it";
                break;
            case ResultForm::none:
                EXPECT_FALSE(c.success || c.error);
                EXPECT_EQ(spec.error, ErrorForm::none);
                break;
        }
        // Only a body spawned as a task can be reached by later calls or hold a channel open.
        if (!spec.asynchronous()) {
            EXPECT_EQ(spec.on_receive, nullptr);
            for (const auto& p : c.parameters) EXPECT_NE(p.type->form, TypeDesc::Form::channel) << p.name;
        }
    }
}

// Every parameter carries a type the dispatcher checks and the pages' bindings spell.
TEST(Description, EveryParameterIsTypedUnderASnakeCaseName) {
    for (const auto& c : built().commands) {
        std::set<std::string> seen;
        for (const auto& p : c.parameters) {
            SCOPED_TRACE(c.name + "." + p.name);
            EXPECT_TRUE(snake_case(p.name));
            EXPECT_TRUE(seen.insert(camel_case(p.name)).second) << "two parameters share a name in the pages";
            ASSERT_NE(p.type, nullptr);
            if (p.type->form == TypeDesc::Form::named) {
                EXPECT_NE(built().types.find(p.type->name), nullptr) << p.type->name;
            }
        }
    }
}

TEST(Description, DocumentedCommandsGiveEveryLineOneLeadingBlank) {
    for (const auto& c : built().commands) {
        if (c.documentation.empty()) continue;
        std::size_t start = 0;
        while (start <= c.documentation.size()) {
            // The text after the last '\n' is also checked: " A.\n B." yields " A." and " B.".
            // With a trailing '\n', start reaches size and the empty last line fails.
            const std::size_t end = std::min(c.documentation.find('\n', start), c.documentation.size());
            const std::string line = c.documentation.substr(start, end - start);
            // Exactly one blank, then a non-blank, so a line that is only " " fails too.
            EXPECT_TRUE(line.size() > 1 && line[0] == ' ' && line[1] != ' ') << c.name << ": \"" << line << '"';
            start = end + 1;
        }
    }
}

TEST(Description, ParametersKeepTheirDeclaredNamesAndOrder) {
    const auto& stream = command("api_stream_run_events");
    std::vector<std::string> names;
    for (const auto& p : stream.parameters) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"stream_id", "run_id", "last_event_id", "channel"}));
    // The fourth parameter is a channel whose inner type is the named SseFrame.
    EXPECT_EQ(stream.parameters[3].type->form, TypeDesc::Form::channel);
    EXPECT_EQ(stream.parameters[3].type->inner->name, "SseFrame");
    EXPECT_EQ(command("apps_test").parameters[1].type->inner->form, TypeDesc::Form::text);
    // The letter after each underscore is uppercased and the underscore dropped; digits stay as
    // they are: "data_base64" gives "dataBase64".
    EXPECT_EQ(camel_case("data_base64"), "dataBase64");
    EXPECT_EQ(camel_case("on_stage"), "onStage");
}

TEST(Description, TypeTableHoldsEveryReachableNamedTypeOnce) {
    const auto& types = built().types;
    std::set<std::uint64_t> ids;
    std::set<std::string> names;
    for (const auto& entry : types.entries()) {
        // A null definition means a type was named but never defined; ids and names must each be
        // unique across entries.
        EXPECT_NE(entry.definition, nullptr) << "the command table names an unknown type " << entry.name;
        EXPECT_TRUE(ids.insert(entry.id).second) << entry.name;
        EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
    }
    for (const char* name : {"JsonValue", "Channel", "Workspace", "ApprovalPolicy", "LocalAttachment", "KorimelError",
                             "RecoveryError", "ErrorKind", "UpdateStep", "RuntimeKind", "ApprovalScript"})
        EXPECT_NE(types.find(name), nullptr) << name;
}

TEST(Description, OptionalFieldsAndIntegerWidthsAreExactlyTheCatalogues) {
    std::set<std::string> optional, u16, u32;
    // Only each field's outer form is classified, so a u16 wrapped in a nullable is not counted as
    // u16.
    each_field([&](const std::string& where, const FieldDesc& f) {
        if (f.optional) optional.insert(where);
        auto* type = f.type.get();
        if (type->form == TypeDesc::Form::u16) u16.insert(where);
        if (type->form == TypeDesc::Form::u32) u32.insert(where);
    });
    EXPECT_EQ(optional,
              (std::set<std::string>{"Workspace.scripts", "Workspace.assets", "Workspace.available",
                                     "AppPreferences.run_notifications", "AppInstall.supported", "AppCheck.install",
                                     "AppCheck.reason", "PendingApproval.scripts", "ApprovalScript.host",
                                     "ApprovalScript.sha256", "ApprovalScript.source", "ApprovalScript.truncated",
                                     "ApprovalScript.error", "HelperBuild.version", "HelperBuild.commit",
                                     "HelperBuild.catalog_digest", "HelperBuild.commands"}));
    EXPECT_TRUE(u16.empty());  // the status is u16 behind its nullable mark
    EXPECT_EQ(u32, (std::set<std::string>{"RecoveryError.DataTooLarge.max_bytes", "ApplicationStatus.declared",
                                          "ApplicationStatus.available", "ApplicationStatus.unsupported",
                                          "ExecutorSnapshot.declared_operations",
                                          "ExecutorSnapshot.advertised_operations", "ExecutorSnapshot.restarts"}));
    const auto* error = built().types.find("KorimelError")->definition;
    // KorimelError's third field is the nullable wrapper whose inner form is u16.
    EXPECT_EQ(error->fields[2].type->inner->form, TypeDesc::Form::u16);

    const auto* recovery = built().types.find("RecoveryError")->definition;
    // RecoveryError variants are told apart by a "type" field, and its first variant carries no
    // fields.
    EXPECT_EQ(recovery->tag, "type");
    EXPECT_TRUE(recovery->variants[0].fields.empty());
    const auto* helper = built().types.find("HelperBuild")->definition;
    // HelperBuild's fourth field is a nullable list.
    EXPECT_EQ(helper->fields[3].type->form, TypeDesc::Form::nullable);
    EXPECT_EQ(helper->fields[3].type->inner->form, TypeDesc::Form::list);
}

TEST(Description, DocumentationLinesBeginWithOneBlank) {
    // Each source line keeps its one leading blank; lines are joined by '\n' with none at the end.
    EXPECT_EQ(command("load_preferences").documentation,
              " Loads user preferences from disk.\n Returns default preferences if the file doesn't exist.");
    const auto* check = built().types.find("AppCheck")->definition;
    EXPECT_EQ(check->doc, " The answer to \"Locate…\": the place the artist picked, resolved and checked.");
    const auto* kinds = built().types.find("ErrorKind")->definition;
    EXPECT_EQ(kinds->variants[2].name, "session_expired");
    EXPECT_EQ(kinds->variants[2].doc, " The stored session can no longer be renewed. Sign in again.");
}
