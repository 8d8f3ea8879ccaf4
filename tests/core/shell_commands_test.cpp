/*
 * Tests commands that reach the desktop shell, invoked by name through the Dispatcher: greeting,
 * connection details, opening web links, showing the log folder and the bundled legal texts, and
 * quitting. The fixture gives each call a fake app handle, services holding a fake opener that
 * records each path or URI instead of opening it, and optionally an application state. Link
 * checking is also tested directly through web_link_to_open, and the real desktop opener is run
 * once against a scheme with no handler. Many failures come back as an error whose value carries a
 * kind and a message, while some, such as greet's, carry a plain string.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "commands/dispatcher.hpp"
#include "korimel/links.hpp"
#include "korimel/state.hpp"
#include "platform/services.hpp"
#include "runtime/utf8.hpp"
#include "support/fake_app_handle.hpp"
#include "support/fake_opener.hpp"
#include "support/invoke.hpp"

namespace fs = std::filesystem;
using namespace korimel;
using namespace korimel::commands;
using korimel::testing::FakeAppHandle;
using korimel::testing::FakeOpener;

namespace {

struct ShellCommands : ::testing::Test {
    Dispatcher dispatcher;
    std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
    std::shared_ptr<FakeOpener> opener = std::make_shared<FakeOpener>();
    std::shared_ptr<platform::Services> services = std::make_shared<platform::Services>();
    fs::path dir = fs::temp_directory_path() / ("korimel-shell-" + std::to_string(::getpid()));

    void SetUp() override {
        services->opener = opener;
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Each call builds a fresh Context, and ko defaults to none, so commands that need the
    // application state find it missing unless a test passes one. The result of invoke is
    // dereferenced, so the named command must exist in the dispatcher.
    Answer call(std::string_view name, nlohmann::json args = nlohmann::json::object(),
                std::shared_ptr<Korimel> ko = {}) {
        Context ctx{app, services, std::move(ko), nullptr, "main"};
        return *korimel::testing::invoke(dispatcher, name, std::move(args), ctx);
    }
    // Reads the message member of an error value, giving an empty string when it is absent.
    static std::string message(const Answer& a) { return a.value.value("message", std::string()); }
};

}  // namespace

TEST_F(ShellCommands, GreetCountsCharactersNotBytes) {
    auto hello = call("greet", {{"name", "Ann"}});
    EXPECT_EQ(hello.kind, Answer::Kind::ok);
    EXPECT_EQ(hello.value, "Hello, Ann! You've been greeted from C++!");

    std::string hundred;
    // One hundred copies of a two-byte character make 200 bytes but only 100 characters, exactly
    // the limit, so this name passes while one more character is refused.
    for (int i = 0; i < 100; ++i) hundred += "ж";  // two bytes each
    EXPECT_EQ(call("greet", {{"name", hundred}}).kind, Answer::Kind::ok);
    auto refused = call("greet", {{"name", hundred + "a"}});
    EXPECT_EQ(refused.kind, Answer::Kind::error);
    EXPECT_EQ(refused.value, "Name too long (max 100 characters)");
    // An 8 MiB name (8 << 20 bytes) gets the same refusal as the 101-character one.
    EXPECT_EQ(call("greet", {{"name", std::string(8 << 20, 'a')}}).value, refused.value);

    // Counting stops at the limit, never inside a character.
    EXPECT_EQ(utf8::count(hundred, 10), 10u);
    // With a limit above the length, the true count comes back: 100 here. A 101-character string
    // against a limit of 101 also counts fully.
    EXPECT_EQ(utf8::count(hundred, 1000), 100u);
    EXPECT_EQ(utf8::count(hundred + "a", 101), 101u);
}

TEST_F(ShellCommands, ConnectionInfoInDeclaredOrderWithoutTrailingSlash) {
    auto ko = std::make_shared<Korimel>();
    // The trailing slash is dropped in the answer, and the member order api_url, portal_url,
    // development is kept, as the exact dump comparison checks.
    ko->api_base = "http://127.0.0.1:8787/";
    ko->portal_url = "https://portal.korimel.test";
    auto info = call("connection_info", nlohmann::json::object(), ko);
    EXPECT_EQ(info.kind, Answer::Kind::ok);
    EXPECT_EQ(info.value.dump(),
              R"({"api_url":"http://127.0.0.1:8787","portal_url":"https://portal.korimel.test","development":false})");

    // Without the state the command fails with a plain string value rather than a kind-and-message
    // object.
    auto without_state = call("connection_info");
    EXPECT_EQ(without_state.kind, Answer::Kind::error);
    EXPECT_TRUE(without_state.value.is_string());
}

TEST(WebLinks, OnlyWebAndMailLinksPassAndMailLinksLoseWhatAMailerCouldActOn) {
    struct Case {
        const char* url;
        const char* opened;  // null: refused with `refusal`
        std::string_view refusal;
    } cases[] = {
        {"https://korimel.example/docs?a=1#top", "https://korimel.example/docs?a=1#top", {}},
        {"HTTPS://Example.com/x", "https://Example.com/x", {}},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/", {}},
        {"mailto:help@korimel.example", "mailto:help@korimel.example", {}},
        {"mailto:a@b.example?subject=Hi&body=Text&cc=c@d.example&bcc=e@f.example&to=g@h.example",
         "mailto:a@b.example?subject=Hi&body=Text&cc=c@d.example&bcc=e@f.example&to=g@h.example",
         {}},
        {"mailto:a@b.example?attach=/etc/passwd&subject=Hi", "mailto:a@b.example?subject=Hi", {}},
        {"MAILTO:a@b.example?Attachment=~/.ssh/id_rsa&BODY=x", "mailto:a@b.example?BODY=x", {}},
        {"mailto:a@b.example?%61ttach=/etc/passwd", "mailto:a@b.example", {}},
        {"mailto:a@b.example?from=boss@b.example&in-reply-to=x#frag", "mailto:a@b.example", {}},
        {"mailto:?to=a@b.example&subject=%20Hi", "mailto:?to=a@b.example&subject=%20Hi", {}},
        {"file:///etc/passwd", nullptr, kLinkSchemeRefused},
        {"javascript:alert(1)", nullptr, kLinkSchemeRefused},
        {"data:text/html,hi", nullptr, kLinkSchemeRefused},
        {"ftp://example.com/file", nullptr, kLinkSchemeRefused},
        {"example.com", nullptr, kLinkMalformed},
        {"no scheme here", nullptr, kLinkMalformed},
        {"", nullptr, kLinkMalformed},
        {"http://", nullptr, kLinkMalformed},
        {"https://exa mple.com", nullptr, kLinkMalformed},
        // Read as a browser reads a pasted address: blanks around trimmed, inner blanks encoded.
        {"  https://example.com/a b?q=c d  \n", "https://example.com/a%20b?q=c%20d", {}},
        {"\thttps://example.com/x\n/y", "https://example.com/x/y", {}},
        {"mailto:a@b.example?subject=Two words", "mailto:a@b.example?subject=Two%20words", {}},
        {"file:///tmp/with space.txt", nullptr, kLinkSchemeRefused},
        {" javascript:alert(1) ", nullptr, kLinkSchemeRefused},
        {"   ", nullptr, kLinkMalformed},
        {"mailto:a@b.example?subject=%zz", nullptr, kLinkMalformed},
        {"1http://example.com", nullptr, kLinkMalformed},
    };
    // Each case either opens, and then the normalised text must match exactly, or is refused with
    // a validation error carrying the listed message. The expected values show the rules. The
    // scheme is lower-cased but the host is not, and a bare host gains a trailing slash.
    // Surrounding blanks are trimmed and inner blanks percent-encoded. A mailto link keeps
    // subject, body, cc, bcc and to, but drops attachment fields, from, in-reply-to and any
    // fragment, even when a field name is percent-encoded or capitalised.
    for (const auto& c : cases) {
        auto result = web_link_to_open(c.url);
        if (c.opened) {
            ASSERT_TRUE(result) << c.url << ": " << result.error().message;
            EXPECT_EQ(*result, c.opened) << c.url;
        } else {
            ASSERT_FALSE(result) << c.url << " opened as " << *result;
            EXPECT_EQ(result.error().kind, ErrorKind::validation) << c.url;
            EXPECT_EQ(result.error().message, c.refusal) << c.url;
        }
    }
}

TEST_F(ShellCommands, LinkOpenWebHandsTheCheckedLinkToTheSystem) {
    // The attach field is stripped before the link reaches the opener, which records only the
    // cleaned mailto link.
    EXPECT_EQ(call("link_open_web", {{"url", "mailto:a@b.example?attach=/etc/passwd"}}).kind, Answer::Kind::ok);
    EXPECT_EQ(opener->uris(), std::vector<std::string>{"mailto:a@b.example"});

    auto refused = call("link_open_web", {{"url", "file:///etc/passwd"}});
    EXPECT_EQ(message(refused), kLinkSchemeRefused);
    // A refused scheme never reaches the opener, so its count stays at one.
    EXPECT_EQ(opener->uris().size(), 1u);

    opener->fail = true;
    auto failed = call("link_open_web", {{"url", "https://example.com"}});
    // When the opener itself fails, the answer is an internal error with a fixed message.
    EXPECT_EQ(failed.value["kind"], "internal");
    EXPECT_EQ(message(failed), "The link could not be opened.");
}

// A link that reads as another place than the one it leads to never reaches the browser: a
// user name before the host, or an invisible control that reorders or hides part of it.
TEST_F(ShellCommands, LinkOpenWebRefusesDisguisedLinks) {
    struct Case {
        std::string url;
        std::string_view refusal;  // empty: opened
    };
    // Hidden characters are caught whether written directly or percent-encoded, and wherever they
    // sit: in the host, path, query, fragment or mailto address. The last cases must still open,
    // including ordinary encoded text and an address that appears only in the query.
    const std::vector<Case> cases = {
        {"https://user:pw@host.example/", kLinkCredentialsRefused},
        {"https://bank.example@evil.example/", kLinkCredentialsRefused},
        {"HTTP://:pw@host.example/", kLinkCredentialsRefused},
        {"https://@host.example/", kLinkCredentialsRefused},
        {"https://example.com/\u202Egnp.exe", kLinkHiddenCharacters},
        {"https://example.com/%E2%80%AEgnp.exe", kLinkHiddenCharacters},
        {"https://example.com/%e2%81%a9", kLinkHiddenCharacters},
        {"https://exa\u200Bmple.com/", kLinkHiddenCharacters},
        {"https://example.com/?q=\uFEFF", kLinkHiddenCharacters},
        {"https://example.com/#\u061C", kLinkHiddenCharacters},
        {"http://example.com/\u200E", kLinkHiddenCharacters},
        {"mailto:a\u2066@b.example", kLinkHiddenCharacters},
        {"mailto:a@b.example?subject=%E2%80%8D", kLinkHiddenCharacters},
        // Every other default-ignorable character as well.
        {"https://pay\u00ADpal.example/", kLinkHiddenCharacters},
        {"https://example.com/\u3164", kLinkHiddenCharacters},
        {"https://example.com/a\u2061b\u2064", kLinkHiddenCharacters},
        {"https://example.com/%F3%A0%80%81", kLinkHiddenCharacters},  // U+E0001, a tag character
        {"https://example.com/\U000E007F", kLinkHiddenCharacters},
        {"https://example.com/\uFE0F", kLinkHiddenCharacters},
        {"https://example.com/%EF%BE%A0", kLinkHiddenCharacters},  // U+FFA0
        {"https://example.com/\U0001BCA0", kLinkHiddenCharacters},
        {"https://example.com/\u034F", kLinkHiddenCharacters},
        {"https://example.com/%E2%80%90%E3%85%A5%EF%B8%90", ""},  // hyphen, a Hangul letter, a vertical comma
        {"http://example.com/", ""},
        {"https://example.com/caf%C3%A9?to=a@b.example", ""},
        {"https://example.com/%E2%80", ""},
        {"mailto:a@b.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The opener's count is taken before each call, so every case can check that it added
        // exactly one link or none.
        const std::size_t opened = opener->uris().size();
        auto answer = call("link_open_web", {{"url", c.url}});
        if (c.refusal.empty()) {
            EXPECT_EQ(answer.kind, Answer::Kind::ok) << answer.value.dump();
            EXPECT_EQ(opener->uris().size(), opened + 1);
            continue;
        }
        EXPECT_EQ(answer.kind, Answer::Kind::error);
        EXPECT_EQ(answer.value["kind"], "validation");
        EXPECT_EQ(message(answer), c.refusal);
        EXPECT_EQ(opener->uris().size(), opened);
    }
}

TEST_F(ShellCommands, LogFolderIsMadeThenShown) {
    auto none = call("apps_open_log_folder");
    EXPECT_EQ(none.value["kind"], "storage");
    EXPECT_EQ(message(none), "Can't find the log folder.");

    app->logs = dir / "state" / "logs";
    // Once a path is set, the command creates the missing state and logs folders before showing
    // the folder through the opener.
    EXPECT_EQ(call("apps_open_log_folder").kind, Answer::Kind::ok);
    EXPECT_TRUE(fs::is_directory(*app->logs));
    EXPECT_EQ(opener->paths(), std::vector<std::string>{app->logs->string()});

    // A file where the folder should be.
    fs::remove_all(*app->logs);
    // A regular file at the log path counts as no folder and gets the same storage message as an
    // unset path.
    std::ofstream(*app->logs) << "x";
    EXPECT_EQ(message(call("apps_open_log_folder")), "Can't find the log folder.");

    fs::remove(*app->logs);
    // The file is removed first, so this failure comes from the opener alone and is reported as
    // internal.
    opener->fail = true;
    auto failed = call("apps_open_log_folder");
    EXPECT_EQ(failed.value["kind"], "internal");
    EXPECT_EQ(message(failed), "The log folder could not be shown.");
}

TEST_F(ShellCommands, LegalOpenFindsTheBundledTexts) {
    // Three stages are checked. No resource folder gives an internal error, and a resource folder
    // without the legal texts gives not_found. With both files present, each document name opens
    // its own file.
    auto none = call("legal_open", {{"document", "license"}});
    EXPECT_EQ(none.value["kind"], "internal");
    EXPECT_EQ(message(none), "The app's files could not be found.");

    app->resources = dir / "share" / "korimel";
    auto missing = call("legal_open", {{"document", "license"}});
    EXPECT_EQ(missing.value["kind"], "not_found");
    EXPECT_EQ(message(missing), "This build does not include the legal texts.");

    fs::create_directories(*app->resources / "legal");
    std::ofstream(*app->resources / "legal" / "LICENSE.txt") << "licence";
    std::ofstream(*app->resources / "legal" / "THIRD-PARTY-NOTICES.txt") << "notices";
    EXPECT_EQ(call("legal_open", {{"document", "license"}}).kind, Answer::Kind::ok);
    EXPECT_EQ(call("legal_open", {{"document", "third_party_notices"}}).kind, Answer::Kind::ok);
    // license maps to LICENSE.txt and third_party_notices maps to THIRD-PARTY-NOTICES.txt, both in
    // the legal subfolder of the resource folder.
    EXPECT_EQ(opener->paths(),
              (std::vector<std::string>{(*app->resources / "legal" / "LICENSE.txt").string(),
                                        (*app->resources / "legal" / "THIRD-PARTY-NOTICES.txt").string()}));

    opener->fail = true;
    EXPECT_EQ(message(call("legal_open", {{"document", "license"}})), "The document could not be opened.");
}

TEST_F(ShellCommands, BuildBundlesTheLegalTexts) {
    const char* build = std::getenv("KORIMEL_BINARY_DIR");
    // The build-folder variable is set only when the test runs under CTest, so a direct run skips
    // this check.
    if (!build) GTEST_SKIP() << "run through CTest";
    EXPECT_TRUE(fs::is_regular_file(fs::path(build) / "share/korimel/legal/LICENSE.txt"));
    EXPECT_TRUE(fs::is_regular_file(fs::path(build) / "share/korimel/legal/THIRD-PARTY-NOTICES.txt"));
}

TEST_F(ShellCommands, QuitAsksTheShellToEndTheLoop) {
    auto quit = call("app_quit");
    EXPECT_EQ(quit.kind, Answer::Kind::ok);
    EXPECT_TRUE(quit.value.is_null());
    // The fake handle records the exit code it was asked for, so quitting is checked without
    // ending the test process.
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});
}

TEST(DesktopOpener, ALinkNoProgramHandlesFailsWithTheSystemsReason) {
    auto opener = platform::make_desktop_opener();
    // This uses the real platform opener: a scheme that no program handles must come back as an
    // error carrying the system's non-empty reason.
    auto opened = opener->open_uri("x-korimel-nothing-handles-this:hello");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().empty());
}
