#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "korimel/executor/launch.hpp"

namespace korimel {
namespace {

namespace fs = std::filesystem;

TEST(ExecutorLaunch, ResourcePath) {
    const fs::path root = fs::temp_directory_path() / ("korimel-launch-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "executor");
    const std::string build = std::string(kExecutorBuildMessage);

    auto missing_dir = resource_executor_path(std::nullopt);
    ASSERT_FALSE(missing_dir);
    EXPECT_EQ(missing_dir.error().kind, ErrorKind::executor);
    EXPECT_EQ(missing_dir.error().message, build);
    EXPECT_EQ(resource_executor_path(root).error().message, build);

    fs::create_directories(root / "executor" / "korimel-executor");
    EXPECT_EQ(resource_executor_path(root).error().message, build);  // a folder is not the program
    fs::remove(root / "executor" / "korimel-executor");

    std::ofstream(root / "real") << "x";
    fs::create_symlink(root / "real", root / "executor" / "korimel-executor");
    auto linked = resource_executor_path(root);
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, root / "executor" / "korimel-executor");
    fs::remove_all(root);
}

TEST(ExecutorLaunch, Arguments) {
    ExecutorLaunch l;
    l.api_url = "https://api.example/v";
    l.user_id = "u";
    l.device_id = "d";
    l.workspace_id = "w";
    l.workspace = "/home/a/My Project";
    EXPECT_EQ(executor_arguments(l),
              (std::vector<std::string>{"--control-stdio", "--api-url", "https://api.example/v", "--user-id", "u",
                                        "--device-id", "d", "--workspace-id", "w", "--workspace", "/home/a/My Project",
                                        "--approval-policy", "ask", "--script-fallback", "disabled"}));
    l.approval_allow = true;
    l.scripts = true;
    auto args = executor_arguments(l);
    EXPECT_EQ(std::vector<std::string>(args.end() - 4, args.end()),
              (std::vector<std::string>{"--approval-policy", "allow", "--script-fallback", "enabled"}));
}

TEST(ExecutorLaunch, InheritedEnvironmentIsTheExactAllowList) {
    ::setenv("PATH", "/usr/bin:/bin", 1);
    ::setenv("Path", "mixed", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    ::setenv("KORIMEL_NOT_LISTED", "secret", 1);
    ::setenv("ProgramFiles(x86)", "", 1);
    auto env = inherited_environment();
    auto has = [&](const std::string& n) {
        for (auto& [name, v] : env)
            if (name == n) return true;
        return false;
    };
    EXPECT_TRUE(has("PATH"));
    EXPECT_TRUE(has("LANG"));
    EXPECT_TRUE(has("ProgramFiles(x86)"));  // empty values pass
    EXPECT_FALSE(has("Path"));
    EXPECT_FALSE(has("KORIMEL_NOT_LISTED"));
    ::unsetenv("Path");
    ::unsetenv("KORIMEL_NOT_LISTED");
    ::unsetenv("ProgramFiles(x86)");
}

TEST(ExecutorLaunch, ApplicationEnvironment) {
    EXPECT_TRUE(application_environment({}, {}).empty());
    EXPECT_EQ(application_environment({{"blender", "/opt/blender/blender"}}, {"nuke"}),
              (EnvironmentList{{"VFX_BLENDER_EXE", "/opt/blender/blender"}, {"VFX_NUKE_OFF", "1"}}));
    EXPECT_EQ(application_environment({{"my-app_2ß", "/x"}}, {}), (EnvironmentList{{"VFX_MY-APP_2SS_EXE", "/x"}}));
}

// The names must not depend on the artist's locale: under Turkish casing rules "i" would become
// U+0130 and the executor would never find VFX_HOUDINI_EXE.
TEST(ExecutorLaunch, ApplicationEnvironmentIgnoresTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "tr_TR.UTF-8")) GTEST_SKIP() << "tr_TR.UTF-8 is not installed";
    const auto env = application_environment({{"houdini", "/opt/hfs/bin/houdini"}, {"my-app_2ß", "/x"}}, {"unreal"});
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(env,
              (EnvironmentList{
                  {"VFX_HOUDINI_EXE", "/opt/hfs/bin/houdini"}, {"VFX_MY-APP_2SS_EXE", "/x"}, {"VFX_UNREAL_OFF", "1"}}));
}

TEST(ExecutorLaunch, ModuleCommand) {
    ::setenv("PATH", "/usr/bin", 1);
    auto cmd = executor_module_command("/r/executor/korimel-executor", {"media", "prepare"});
    EXPECT_EQ(cmd.working_dir, fs::path("/r/executor"));
    EXPECT_EQ(cmd.arguments, (std::vector<std::string>{"media", "prepare"}));
    ASSERT_GE(cmd.environment.size(), 2u);
    EXPECT_EQ(cmd.environment[cmd.environment.size() - 2], (std::pair<std::string, std::string>{"PYTHONUTF8", "1"}));
    EXPECT_EQ(cmd.environment.back(), (std::pair<std::string, std::string>{"PYTHONDONTWRITEBYTECODE", "1"}));
}

}  // namespace
}  // namespace korimel
