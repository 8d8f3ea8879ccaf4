#include <gtest/gtest.h>

#include "commands/handlers.hpp"
#include "fakes.hpp"
#include "platform/notifications.hpp"
#include "platform/services.hpp"

using namespace korimel;
using namespace korimel::commands;

namespace {

struct Notifier : platform::Notifications {
    std::vector<std::pair<std::string, std::optional<std::string>>> shown;
    std::optional<std::string> refuse;
    std::mutex mutex;
    std::expected<void, std::string> show(std::string_view title, std::optional<std::string_view> body) override {
        std::lock_guard guard(mutex);
        if (refuse) return std::unexpected(*refuse);
        shown.emplace_back(std::string(title), body ? std::optional<std::string>(std::string(*body)) : std::nullopt);
        return {};
    }
};

struct NotificationTest : ::testing::Test {
    runtime::Runtime rt{1, 1};
    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    Context ctx{std::make_shared<fakes::App>(std::nullopt), std::make_shared<platform::Services>(), nullptr, &rt, "main"};
    void SetUp() override { ctx.services->notifications = notifier; }
    Answer send(nlohmann::json args) { return fakes::run(rt, handlers::send_native_notification(ctx, Args(args))); }
};

}  // namespace

TEST(NotificationText, EscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(platform::notification_text("Run <b>done</b> & \"ok\"", true),
              "Run &lt;b&gt;done&lt;/b&gt; &amp; &quot;ok&quot;");
    EXPECT_EQ(platform::notification_text("Run <b>done</b> & \"ok\"", false), "Run <b>done</b> & \"ok\"");
}

TEST_F(NotificationTest, TitleAloneOrWithBody) {
    EXPECT_EQ(send({{"title", "Done"}}).kind, Answer::Kind::ok);
    EXPECT_EQ(send({{"title", ""}, {"body", nullptr}}).kind, Answer::Kind::ok);
    EXPECT_EQ(send({{"title", "Needs approval"}, {"body", "Render scene"}}).kind, Answer::Kind::ok);
    ASSERT_EQ(notifier->shown.size(), 3u);
    EXPECT_EQ(notifier->shown[0], (std::pair<std::string, std::optional<std::string>>{"Done", std::nullopt}));
    EXPECT_EQ(notifier->shown[1].first, "");
    EXPECT_EQ(notifier->shown[2].second, "Render scene");
}

TEST_F(NotificationTest, RefusalAnswersTheText) {
    notifier->refuse = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon";
    fakes::LogRecord log;
    auto answer = send({{"title", "Done"}});
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.value, "Failed to send notification: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon");
    EXPECT_TRUE(log.has("[error] Failed to send native notification: GDBus.Error"));
}
