#include <gtest/gtest.h>

#include <set>

#include "commands/description.hpp"

using namespace korimel::commands;

namespace {

const std::vector<std::string> kRegistrationOrder = {"greet",
                                                     "load_preferences",
                                                     "save_preferences",
                                                     "send_native_notification",
                                                     "save_emergency_data",
                                                     "load_emergency_data",
                                                     "cleanup_old_recovery_files",
                                                     "show_quick_pane",
                                                     "dismiss_quick_pane",
                                                     "toggle_quick_pane",
                                                     "get_default_quick_pane_shortcut",
                                                     "update_quick_pane_shortcut",
                                                     "connection_info",
                                                     "auth_restore",
                                                     "auth_login",
                                                     "auth_register",
                                                     "auth_verify_email",
                                                     "auth_resend_verification",
                                                     "auth_logout",
                                                     "api_request",
                                                     "api_stream_run_events",
                                                     "api_cancel_stream",
                                                     "device_ensure",
                                                     "workspace_list",
                                                     "workspace_pick",
                                                     "workspace_create",
                                                     "workspace_select",
                                                     "workspace_remove",
                                                     "workspace_set_policy",
                                                     "workspace_set_scripts",
                                                     "workspace_set_assets",
                                                     "asset_preview",
                                                     "executor_start",
                                                     "executor_stop",
                                                     "executor_status",
                                                     "executor_logs",
                                                     "executor_resolve_approval",
                                                     "artifact_info",
                                                     "artifact_open",
                                                     "artifact_reveal",
                                                     "artifact_read",
                                                     "link_open_web",
                                                     "attachment_pick",
                                                     "attachment_import_drop",
                                                     "attachment_import_bytes",
                                                     "attachment_paste_clipboard",
                                                     "attachment_list",
                                                     "attachment_remove",
                                                     "attachment_thumbnail",
                                                     "attachment_open",
                                                     "attachment_prepare",
                                                     "attachment_cancel",
                                                     "apps_list",
                                                     "apps_locate",
                                                     "apps_choose",
                                                     "apps_set_enabled",
                                                     "apps_test",
                                                     "apps_test_cancel",
                                                     "app_icon",
                                                     "apps_helper_build",
                                                     "app_reveal",
                                                     "apps_open_log_folder",
                                                     "setup_status",
                                                     "setup_mark_seen",
                                                     "setup_set_approval_default",
                                                     "setup_pick_projects_root",
                                                     "update_info",
                                                     "update_status",
                                                     "update_snapshot",
                                                     "update_download",
                                                     "update_install",
                                                     "app_quit",
                                                     "legal_open"};

struct Built {
    TypeTable types;
    std::vector<CommandDescription> commands;
    Built() { commands = build_bindings(types); }
};
const Built& built() {
    static const Built b;
    return b;
}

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

TEST(Description, CommandsInRegistrationOrderWithTheirModesAndResultForms) {
    const auto& commands = built().commands;
    std::vector<std::string> names;
    for (const auto& c : commands) names.push_back(c.name);
    EXPECT_EQ(names, kRegistrationOrder);
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 73u);

    int async = 0, success_or_error = 0, plain = 0, none = 0, korimel = 0, recovery = 0, text = 0, undocumented = 0,
        no_params = 0;
    for (const auto& c : commands) {
        async += c.asynchronous;
        undocumented += c.documentation.empty();
        no_params += c.parameters.empty();
        switch (c.result) {
            case ResultForm::success_or_error:
                ++success_or_error;
                ASSERT_TRUE(c.success && c.error) << c.name;
                if (c.error->form == TypeDesc::Form::text)
                    ++text;
                else if (c.error->name == "KorimelError")
                    ++korimel;
                else if (c.error->name == "RecoveryError")
                    ++recovery;
                break;
            case ResultForm::plain_value: ++plain; break;
            case ResultForm::none:
                ++none;
                EXPECT_FALSE(c.success) << c.name;
                break;
        }
    }
    EXPECT_EQ(async, 53);
    EXPECT_EQ(success_or_error, 63);
    EXPECT_EQ(plain, 6);
    EXPECT_EQ(none, 4);
    EXPECT_EQ(korimel, 52);
    EXPECT_EQ(recovery, 3);
    EXPECT_EQ(text, 8);
    EXPECT_EQ(undocumented, 19);
    EXPECT_EQ(no_params, 25);

    for (const char* name : {"api_cancel_stream", "attachment_cancel", "apps_test_cancel", "app_quit"})
        EXPECT_EQ(command(name).result, ResultForm::none) << name;
    for (const char* name : {"get_default_quick_pane_shortcut", "connection_info", "executor_status", "executor_logs",
                             "update_info", "update_snapshot"})
        EXPECT_EQ(command(name).result, ResultForm::plain_value) << name;
}

TEST(Description, ParametersKeepTheirDeclaredNamesAndOrder) {
    const auto& stream = command("api_stream_run_events");
    std::vector<std::string> names;
    for (const auto& p : stream.parameters) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"stream_id", "run_id", "last_event_id", "channel"}));
    EXPECT_EQ(stream.parameters[3].type->form, TypeDesc::Form::channel);
    EXPECT_EQ(stream.parameters[3].type->inner->name, "SseFrame");
    EXPECT_EQ(command("apps_test").parameters[1].type->inner->form, TypeDesc::Form::text);
    EXPECT_EQ(camel_case("data_base64"), "dataBase64");
    EXPECT_EQ(camel_case("on_stage"), "onStage");
}

TEST(Description, TypeTableHoldsEveryReachableNamedTypeOnce) {
    const auto& types = built().types;
    EXPECT_EQ(types.size(), 46u);
    std::set<std::uint64_t> ids;
    for (const auto& entry : types.entries()) {
        EXPECT_NE(entry.definition, nullptr) << "the command table names an unknown type " << entry.name;
        ids.insert(entry.id);
    }
    EXPECT_EQ(ids.size(), 46u);
    for (const char* name : {"JsonValue", "Channel", "Workspace", "ApprovalPolicy", "LocalAttachment", "KorimelError",
                             "RecoveryError", "ErrorKind", "UpdateStep", "RuntimeKind", "ApprovalScript"})
        EXPECT_NE(types.find(name), nullptr) << name;
}

TEST(Description, OptionalFieldsAndIntegerWidthsAreExactlyTheCatalogues) {
    std::set<std::string> optional, u16, u32;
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
    EXPECT_EQ(error->fields[2].type->inner->form, TypeDesc::Form::u16);

    const auto* recovery = built().types.find("RecoveryError")->definition;
    EXPECT_EQ(recovery->tag, "type");
    EXPECT_TRUE(recovery->variants[0].fields.empty());
    const auto* helper = built().types.find("HelperBuild")->definition;
    EXPECT_EQ(helper->fields[3].type->form, TypeDesc::Form::nullable);
    EXPECT_EQ(helper->fields[3].type->inner->form, TypeDesc::Form::list);
}

TEST(Description, DocumentationLinesBeginWithOneBlank) {
    EXPECT_EQ(command("load_preferences").documentation,
              " Loads user preferences from disk.\n Returns default preferences if the file doesn't exist.");
    const auto* check = built().types.find("AppCheck")->definition;
    EXPECT_EQ(check->doc, " The answer to \"Locate…\": the place the artist picked, resolved and checked.");
    const auto* kinds = built().types.find("ErrorKind")->definition;
    EXPECT_EQ(kinds->variants[2].name, "session_expired");
    EXPECT_EQ(kinds->variants[2].doc, " The stored session can no longer be renewed. Sign in again.");
}
