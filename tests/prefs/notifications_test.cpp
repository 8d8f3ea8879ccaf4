/*
 * Tests the native-notification command in three ways: the markup escaping of notification text,
 * the command against a fake notifier that records or refuses each call, and real desktop
 * notifications against a session-bus server that accepts every call but never replies. The
 * fixture puts a recording Notifier into the services in SetUp, and send drives the registered
 * async command body on the runtime until it produces an Answer. SilentServer runs its own main
 * context on its own thread, owns the well-known notification name, and keeps each invocation
 * unanswered, so only the client's own time bound can end a call. The last test times one send
 * alone, then three overlapping sends plus a blocking-pool task, to show that the waits overlap
 * and that the pool stays free.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fakes.hpp"
#include "platform/notifications.hpp"
#include "platform/services.hpp"
#include "support/invoke.hpp"

using namespace korimel;
using namespace korimel::commands;

namespace {

// Fake notifier: each show either records the title and body or, when refuse is set, fails with
// that text. The mutex serialises show calls, so shown is never appended to by two threads at
// once.
struct Notifier : platform::Notifications {
    std::vector<std::pair<std::string, std::optional<std::string>>> shown;
    std::optional<std::string> refuse;
    std::mutex mutex;
    void show(std::string_view title, std::optional<std::string_view> body, std::chrono::steady_clock::time_point,
              Done done) override {
        std::lock_guard guard(mutex);
        // A refusal records nothing and hands the text to done as the error.
        if (refuse) return done(std::unexpected(*refuse));
        // An absent body stays nullopt rather than becoming an empty string, so the tests can tell
        // a missing body from an empty one.
        shown.emplace_back(std::string(title), body ? std::optional<std::string>(std::string(*body)) : std::nullopt);
        done({});
    }
};

// A notification server on the session bus that takes every call and never answers it, on a
// connection and a thread of its own.
class SilentServer {
public:
    // Blocks until the server thread reports whether start() succeeded. The promise lives on this
    // stack frame, which is why the constructor waits on get() before returning; the thread does
    // not touch the promise after set_value.
    SilentServer() {
        std::promise<bool> owned;
        thread_ = std::thread([this, &owned] {
            // The connection and the object registration are made while context_ is this thread's
            // default, so their method calls are dispatched on loop_ in this thread.
            g_main_context_push_thread_default(context_);
            // The result is reported before the loop runs. A failed start still runs the loop, so
            // the destructor's quit and join work the same way in both cases.
            owned.set_value(start());
            g_main_loop_run(loop_);
            // Clean-up runs on the server thread once the loop has been quit: the connection is
            // closed, the held invocations (never answered) are released, then the connection
            // itself.
            if (connection_) g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            for (auto* call : held_) g_object_unref(call);
            if (connection_) g_object_unref(connection_);
            g_main_context_pop_thread_default(context_);
        });
        // A false ready makes the test's ASSERT fail, but the object is still destroyed normally.
        ready = owned.get_future().get();
    }
    ~SilentServer() {
        // The quit is queued onto context_, which is owned by the server thread, so it runs there.
        // The loop and context are unreffed only after join, once that thread can no longer use
        // them.
        g_main_context_invoke(
            context_,
            [](gpointer loop) {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
        g_main_loop_unref(loop_);
        g_main_context_unref(context_);
    }

    bool ready = false;

private:
    // Opens a private session-bus connection, registers the notification interface at the standard
    // object path, and asks for the well-known name without queueing. Each failing step returns
    // false, and only a reply of 1 returns true.
    bool start() {
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!address) return false;
        // A new connection rather than the shared bus singleton, so it belongs to this thread's
        // context and closes with the server. The message-bus flag performs the bus handshake that
        // RequestName needs.
        connection_ =
            g_dbus_connection_new_for_address_sync(address,
                                                   GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                   nullptr, nullptr, nullptr);
        g_free(address);
        if (!connection_) return false;
        // Declares GetCapabilities, GetServerInformation and Notify (susssasa{sv}i returning u),
        // which are the calls a client may make.
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
            "<node><interface name='org.freedesktop.Notifications'>"
            "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
            "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
            "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
            "<method name='Notify'><arg type='s'/><arg type='u'/><arg type='s'/><arg type='s'/><arg type='s'/>"
            "<arg type='as'/><arg type='a{sv}'/><arg type='i'/><arg type='u' direction='out'/></method>"
            "</interface></node>",
            nullptr);
        // The method handler only stores the invocation in held_ and never returns a value, so
        // each caller waits until its own timeout. The vtable is static because the registration
        // keeps pointing at it.
        static const GDBusInterfaceVTable vtable{
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* call, gpointer self) { static_cast<SilentServer*>(self)->held_.push_back(call); },
            nullptr,
            nullptr,
            {}};
        // interfaces[0] is the only interface in the XML. The registration holds its own reference
        // to the interface info, so the node is released right after.
        guint id = g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        if (id == 0) return false;
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // A null reply means the bus call itself failed.
        if (!reply) return false;
        guint32 result = 0;
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
        // Any other result, such as the name already being owned by a running daemon, counts as
        // not ready.
        return result == 1;  // the primary owner
    }

    // Declaration order matters: loop_ is built from context_, so context_ must be declared first.
    GMainContext* context_ = g_main_context_new();
    GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection_ = nullptr;
    // Touched only on the server thread, by the method handler and by the clean-up, so it needs no
    // lock.
    std::vector<GDBusMethodInvocation*> held_;
    std::thread thread_;
};

struct NotificationTest : ::testing::Test {
    runtime::Runtime rt{1, 1};
    std::shared_ptr<Notifier> notifier = std::make_shared<Notifier>();
    Context ctx{std::make_shared<fakes::App>(std::nullopt), std::make_shared<platform::Services>(), nullptr, &rt,
                "main"};
    // Runs after ctx is built, so every send in these tests reaches the recording notifier.
    void SetUp() override { ctx.services->notifications = notifier; }
    // Runs the registered async body of send_native_notification with the given arguments and
    // returns its Answer.
    Answer send(nlohmann::json args) {
        return fakes::run(rt, korimel::testing::async_body("send_native_notification")(ctx, Args(args)));
    }
};

}  // namespace

// The four characters < > & " are escaped only when the flag says the server reads markup;
// otherwise the text passes through unchanged.
TEST(NotificationText, EscapedOnlyForServersThatReadMarkup) {
    EXPECT_EQ(platform::notification_text("Run <b>done</b> & \"ok\"", true),
              "Run &lt;b&gt;done&lt;/b&gt; &amp; &quot;ok&quot;");
    EXPECT_EQ(platform::notification_text("Run <b>done</b> & \"ok\"", false), "Run <b>done</b> & \"ok\"");
}

// A title alone, an empty title with a null body, and a title with a body are all accepted. Only a
// missing body is checked to record nullopt.
TEST_F(NotificationTest, TitleAloneOrWithBody) {
    EXPECT_EQ(send({{"title", "Done"}}).kind, Answer::Kind::ok);
    EXPECT_EQ(send({{"title", ""}, {"body", nullptr}}).kind, Answer::Kind::ok);
    EXPECT_EQ(send({{"title", "Needs approval"}, {"body", "Render scene"}}).kind, Answer::Kind::ok);
    ASSERT_EQ(notifier->shown.size(), 3u);
    EXPECT_EQ(notifier->shown[0], (std::pair<std::string, std::optional<std::string>>{"Done", std::nullopt}));
    EXPECT_EQ(notifier->shown[1].first, "");
    EXPECT_EQ(notifier->shown[2].second, "Render scene");
}

// The refusal text reaches the page with one prefix and the log with another.
TEST_F(NotificationTest, RefusalAnswersTheText) {
    notifier->refuse = "GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon";
    fakes::LogRecord log;
    auto answer = send({{"title", "Done"}});
    EXPECT_EQ(answer.kind, Answer::Kind::error);
    EXPECT_EQ(answer.value,
              "Failed to send notification: GDBus.Error:org.freedesktop.DBus.Error.ServiceUnknown: no daemon");
    // The log is checked only for its prefix and the start of the refusal text.
    EXPECT_TRUE(log.has("[error] Failed to send native notification: GDBus.Error"));
}

// The real notifications against a server that never answers: every call answers within its
// bound, and the pool that workspace commands do their file work on stays free meanwhile.
TEST(DesktopNotifications, AServerThatNeverAnswersStallsNothing) {
    // Without a session bus address no server can be started, so the test is skipped rather than
    // failed.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (run under dbus-run-session)";
    SilentServer server;
    ASSERT_TRUE(server.ready) << "could not own org.freedesktop.Notifications on the session bus";
    runtime::Runtime rt{1, 1};
    Context ctx{std::make_shared<fakes::App>(std::nullopt), std::make_shared<platform::Services>(), nullptr, &rt,
                "main"};
    // Real desktop notifications, which talk to whoever owns the notification name, here
    // SilentServer.
    ctx.services->notifications = platform::make_desktop_notifications("Korimel test", "korimel-test");

    // Spawns each send onto the runtime executor and returns a future at once, so several sends
    // can be waiting at the same time.
    const auto send = [&](int i) {
        return asio::co_spawn(rt.executor(),
                              korimel::testing::async_body("send_native_notification")(
                                  ctx, Args(nlohmann::json{{"title", "Run " + std::to_string(i)}})),
                              asio::use_future);
    };
    // Every send must end with the three-second timeout text, because the server never replies.
    const auto expect_timed_out = [](std::future<Answer>& sent) {
        ASSERT_TRUE(korimel::testing::arrives(sent));
        Answer answer = sent.get();
        EXPECT_EQ(answer.kind, Answer::Kind::error);
        EXPECT_EQ(answer.value, "Failed to send notification: the notification server did not answer within 3 seconds");
    };
    // The control: one send alone, its wait and whatever this machine adds to it.
    auto started = std::chrono::steady_clock::now();
    auto alone = send(0);
    expect_timed_out(alone);
    // one_wait is the baseline: the timeout plus this machine's overhead.
    const auto one_wait = std::chrono::steady_clock::now() - started;

    started = std::chrono::steady_clock::now();
    std::vector<std::future<Answer>> sends;
    // All three sends are started before any of them can finish.
    for (int i = 1; i <= 3; ++i) sends.push_back(send(i));
    // The blocking-pool task is queued while all three sends are waiting.
    auto file_work =
        asio::co_spawn(rt.executor(), runtime::run_blocking(rt.blocking_pool(), [] { return 7; }), asio::use_future);
    // Done while every send still waits for the server: a pool held by the sends would run it only
    // once one of them gave up.
    ASSERT_TRUE(korimel::testing::arrives(file_work));
    // A zero wait_for returns timeout only while a future is still pending. This proves the pool
    // task finished before any send gave up.
    for (auto& sent : sends) EXPECT_EQ(sent.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_EQ(file_work.get(), 7);
    for (auto& sent : sends) expect_timed_out(sent);
    // The three waits ran side by side (one wait), not one after another (three).
    const auto three_waits = std::chrono::steady_clock::now() - started;
    // Sends run one after another would take about 3 × one_wait and fail this check, while
    // overlapping sends take about one_wait and pass.
    EXPECT_LT(three_waits, 2 * one_wait) << "one send took " << std::chrono::duration<double>(one_wait).count()
                                         << " s, three " << std::chrono::duration<double>(three_waits).count() << " s";
}
