/*
 * Checks the app context from produce_app_context: the main window's fixed size and flags, the
 * package version against the build's KORIMEL_VERSION, the main window's close grant, and which
 * base URLs and keys updater_settings turns into updater settings.
 */
#include <gtest/gtest.h>

#include "shell/config.hpp"

using namespace korimel::shell;

TEST(AppConfiguration, MainWindowIdentityAndPackage) {
    auto context = produce_app_context();
    ASSERT_TRUE(context);
    const auto& config = context->config;
    EXPECT_EQ(config.version, KORIMEL_VERSION);
    EXPECT_EQ(config.identifier, "com.korimel.desktop");
    ASSERT_EQ(config.windows.size(), 1u);
    const auto& main = config.windows[0];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.page, "index.html");
    EXPECT_EQ(main.width, 1000);
    EXPECT_EQ(main.height, 700);
    // The minimum size equals the opening size, so the main window cannot be made smaller than it
    // opens.
    EXPECT_EQ(main.min_width, 1000);
    EXPECT_EQ(main.min_height, 700);
    EXPECT_TRUE(main.centre);
    EXPECT_FALSE(main.decorations);
    EXPECT_TRUE(main.transparent);
    EXPECT_EQ(config.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
    EXPECT_EQ(context->package.version, KORIMEL_VERSION);
    // The grant table is part of the produced context, and the main window may call the close
    // operation through it.
    EXPECT_TRUE(context->grants.allows("main", "shell:window.close"));
}

TEST(AppConfiguration, UpdaterSettingsOnlyForHttpsWithAKey) {
    std::string key(updater_public_key());
    // The key arrives padded with spaces and a newline, yet the expected pubkey is the bare key,
    // so surrounding whitespace is trimmed; the endpoint is the base URL with a templated update
    // path appended, and the base's trailing slash is not doubled.
    auto https = updater_settings("https://api.korimel.example/", "  " + key + "\n");
    ASSERT_TRUE(https);
    EXPECT_EQ(https->dump(), nlohmann::ordered_json({{"pubkey", key},
                                                     {"endpoints",
                                                      {"https://api.korimel.example/v1/app/update/{{target}}/{{arch}}/"
                                                       "{{current_version}}"}}})
                                 .dump());
    // A plain http base is refused even with a valid key, and so are a whitespace-only key and an
    // absent base URL.
    EXPECT_FALSE(updater_settings("http://127.0.0.1:8080", key));
    EXPECT_FALSE(updater_settings("https://api.korimel.example", " \t "));
    EXPECT_FALSE(updater_settings(std::nullopt, key));
}
