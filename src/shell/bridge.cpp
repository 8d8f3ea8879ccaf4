// The page bridge: invoke with reply, events with a ready handshake, ordered channels, and the
// application handle the domain uses to reach the pages.
#include <fmt/format.h>

#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/grants.hpp"
#include "shell/page_script.hpp"
#include "shell/shell.hpp"

namespace korimel::shell {

namespace {

// A channel argument must carry this member with an integer id chosen by the page; it comes back
// as "id" with each delivered message.
constexpr std::string_view kChannelKey = "__korimel_channel__";
// A window that has not said ready queues at most this many events; later ones are dropped.
constexpr std::size_t kMaxQueuedEvents = 1000;
// Test builds only (--test-hooks): runs the drop handling of "main" with the given paths, as a
// drag from the desktop would.
constexpr std::string_view kTestDropOperation = "test:drop";
// Test builds only: sends numbered messages into a page channel from a runtime thread.
constexpr std::string_view kTestChannelOperation = "test:channel";

// Runs fn once on the thread that owns GLib's default main context. The boxed function is freed by
// the destroy notify after its single run, because the source callback returns G_SOURCE_REMOVE.
void post_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A reply kept until the command answers, possibly from a runtime thread.
struct PendingReply {
    // Takes its own references to the WebKit reply and the JS context, so the answer can come
    // after on_script_message has returned. Copying is deleted so that each ref gets exactly one
    // unref.
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(js);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // A reject fails the page's call with an error message: a string value as is, anything else as
    // its JSON text. ok and err both return a JSON string such as {"ok":1}, dumped with invalid
    // UTF-8 replaced so the dump does not throw.
    void answer(const commands::Answer& answer) {
        using Kind = commands::Answer::Kind;
        if (answer.kind == Kind::reject) {
            std::string text = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
            webkit_script_message_reply_return_error_message(reply, text.c_str());
            return;
        }
        nlohmann::json wrapped = {{answer.kind == Kind::ok ? "ok" : "err", answer.value}};
        std::string text = wrapped.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        JSCValue* value = jsc_value_new_string(js, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

// A channel tied to one page life. It stops accepting messages once the window loads another page,
// the shell is gone, or the page's delivery function returns false. send may be called from any
// thread; the delivery itself is posted to the main thread.
class PageChannel final : public Channel {
public:
    PageChannel(std::weak_ptr<Shell> shell, std::string window, std::shared_ptr<PageLife> life, std::string page_id,
                std::int64_t id)
        : shell_(std::move(shell)), window_(std::move(window)), life_(std::move(life)), page_id_(std::move(page_id)),
          id_(id) {}

    bool send(const nlohmann::json& message) override {
        // The closed flag is shared with every posted delivery and its async callback. A refusal
        // seen on the main thread therefore makes later sends from any thread fail at once.
        if (closed_->load(std::memory_order_acquire)) return false;
        {
            std::lock_guard lock(life_->mutex);
            if (life_->page_id != page_id_) {
                closed_->store(true, std::memory_order_release);
                return false;
            }
        }
        if (shell_.expired()) return false;
        // Each send takes the next number, so one channel's messages carry 0, 1, 2… in the order
        // the numbers were taken.
        std::int64_t seq = next_seq_.fetch_add(1);
        std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        post_main([shell = shell_, window = window_, life = life_, page_id = page_id_, closed = closed_, id = id_, seq,
                   text = std::move(text)] {
            auto s = shell.lock();
            if (!s) return;
            PageWindow* w = s->window(window);
            if (!w) return;
            {
                std::lock_guard lock(life->mutex);
                // The window may have loaded another page between send and this posted run, so the
                // page id is checked again before the view is touched.
                if (life->page_id != page_id) {
                    closed->store(true, std::memory_order_release);
                    return;
                }
            }
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int64(id));
            g_variant_builder_add(&args, "{sv}", "seq", g_variant_new_int64(seq));
            g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(text.c_str()));
            // A heap copy of the flag travels as user data through the async call and is reclaimed
            // by the unique_ptr in the callback.
            auto* flag = new std::shared_ptr<std::atomic<bool>>(closed);
            webkit_web_view_call_async_javascript_function(
                w->view, kDeliverChannelBody.data(), static_cast<gssize>(kDeliverChannelBody.size()),
                g_variant_builder_end(&args), nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* result, gpointer data) {
                    std::unique_ptr<std::shared_ptr<std::atomic<bool>>> closed(
                        static_cast<std::shared_ptr<std::atomic<bool>>*>(data));
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result,
                                                                                           &error);
                    // The page dropped the channel (or is gone): later sends fail.
                    if (!value || !jsc_value_to_boolean(value)) (*closed)->store(true, std::memory_order_release);
                    if (value) g_object_unref(value);
                    if (error) g_error_free(error);
                },
                flag);
        });
        // True means only that delivery was posted, not that the page accepted the message.
        return true;
    }

private:
    std::weak_ptr<Shell> shell_;
    std::string window_;
    std::shared_ptr<PageLife> life_;
    std::string page_id_;
    std::int64_t id_;
    std::atomic<std::int64_t> next_seq_{0};
    std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace

// The payload is serialized on the calling thread. The shell is reached through a weak pointer, so
// an emit after the shell has ended does nothing.
void ShellHandle::emit(std::string_view event, const nlohmann::json& payload) {
    std::string text = payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    post_main([shell = shell_, event = std::string(event), text = std::move(text)] {
        if (auto s = shell.lock()) s->emit_all(event, text);
    });
}

void ShellHandle::post_to_main(std::function<void()> fn) { post_main(std::move(fn)); }

std::expected<std::shared_ptr<Channel>, std::string> ShellHandle::channel(std::string_view window,
                                                                          const nlohmann::json& argument) {
    auto s = shell_.lock();
    if (!s) return std::unexpected("the window shell has ended");
    // Expects {"__korimel_channel__": <integer id>}; anything else is refused, and the message
    // states the expected form.
    if (!argument.is_object() || !argument.contains(kChannelKey) || !argument[kChannelKey].is_number_integer())
        return std::unexpected(fmt::format("invalid channel argument: expected {{\"{}\": <id>}}", kChannelKey));
    // Windows live on the main thread; their page lives are shared and locked.
    std::shared_ptr<PageLife> life;
    {
        // NOTE: the window map only changes on the main thread while windows are created;
        // commands run after that, so reading it here is safe.
        PageWindow* w = s->window(window);
        if (!w) return std::unexpected(fmt::format("no window \"{}\"", window));
        life = w->life;
    }
    // The channel keeps the page id current now. After a reload, page_load_started clears the id,
    // so the channel's next send closes it.
    std::string page_id;
    {
        std::lock_guard lock(life->mutex);
        page_id = life->page_id;
    }
    return std::make_shared<PageChannel>(shell_, std::string(window), life, page_id,
                                         argument[kChannelKey].get<std::int64_t>());
}

void ShellHandle::request_exit(int code) {
    // Posted like emit, so the exit request runs on the main thread and is dropped if the shell
    // has ended.
    post_main([shell = shell_, code] {
        if (auto s = shell.lock()) s->request_exit(code);
    });
}

std::optional<std::filesystem::path> ShellHandle::data_dir() const {
    // Each of these directory getters returns nullopt once the shell has ended.
    auto s = shell_.lock();
    return s ? s->data_dir() : std::nullopt;
}
std::optional<std::filesystem::path> ShellHandle::log_dir() const {
    auto s = shell_.lock();
    return s ? s->log_dir() : std::nullopt;
}
std::optional<std::filesystem::path> ShellHandle::resource_dir() const {
    auto s = shell_.lock();
    return s ? s->resource_dir() : std::nullopt;
}

// Runs when a new load begins. Clearing the page id lets the new page's first message claim the
// life; events queued for the old page are dropped, and ready stays false until the new page says
// ready.
void Shell::page_load_started(PageWindow& w) {
    std::lock_guard lock(w.life->mutex);
    w.life->page_id.clear();
    w.ready = false;
    w.queued_events.clear();
}

void Shell::emit_all(const std::string& event, const std::string& payload_json) {
    // Runs on the main thread, reached through emit's post. Ready windows get the event now;
    // others queue it until kMaxQueuedEvents, after which it is silently dropped.
    for (auto& [label, w] : windows_) {
        if (w->ready) {
            deliver_event(*w, event, payload_json);
        } else if (w->queued_events.size() < kMaxQueuedEvents) {
            w->queued_events.emplace_back(event, payload_json);
        }
    }
}

void Shell::deliver_event(PageWindow& w, const std::string& event, const std::string& payload_json) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    // No callback is passed, so a failure in the page's delivery function goes unnoticed here.
    webkit_web_view_call_async_javascript_function(w.view, kDeliverEventBody.data(),
                                                   static_cast<gssize>(kDeliverEventBody.size()),
                                                   g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

void Shell::on_script_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
    auto refuse = [&](const std::string& text) { webkit_script_message_reply_return_error_message(reply, text.c_str()); };
    // Each refusal answers with an error message, so the page's call fails instead of waiting
    // forever.
    if (!jsc_value_is_string(value)) return refuse("message refused: not from this window's page");
    char* raw = jsc_value_to_string(value);
    auto message = nlohmann::json::parse(raw, nullptr, false);
    g_free(raw);
    // The token lives only in the top frame of this window's page; the view must show one of
    // the program's own pages.
    const char* uri = webkit_web_view_get_uri(w.view);
    // Accepted only when the message is a JSON object carrying this window's token under "t" and
    // the view shows a URI from the page origin. A parse error yields a discarded value rather
    // than an exception.
    if (message.is_discarded() || !message.is_object() || message.value("t", "") != w.token || !uri ||
        !std::string_view(uri).starts_with(kPageOrigin))
        return refuse("message refused: not from this window's page");
    std::string page_id = message.value("p", "");
    {
        std::lock_guard lock(w.life->mutex);
        // The first message after a load claims the life for its "p" id. From then on, a message
        // with another id is refused.
        if (w.life->page_id.empty()) w.life->page_id = page_id;
        if (w.life->page_id != page_id) return refuse("message refused: the page that sent it is gone");
    }
    // ready is set before the queue is flushed. Both steps run on the main thread, so no emit can
    // slip in between and overtake the queued events.
    if (message.value("kind", "") == "ready") {
        w.ready = true;
        while (!w.queued_events.empty()) {
            auto [event, payload] = std::move(w.queued_events.front());
            w.queued_events.pop_front();
            deliver_event(w, event, payload);
        }
        JSCValue* done = jsc_value_new_string(jsc_value_get_context(value), R"({"ok":null})");
        webkit_script_message_reply_return_value(reply, done);
        g_object_unref(done);
        return;
    }
    if (!message.contains("cmd") || !message["cmd"].is_string()) return refuse("message refused: no command");
    std::string cmd = message["cmd"].get<std::string>();
    // Missing args become an empty object.
    nlohmann::json args = message.contains("args") ? message["args"] : nlohmann::json::object();

    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    // Synchronous commands answer on this thread; asynchronous ones from the runtime.
    auto answer_on_main = [pending](commands::Answer answer) {
        if (g_main_context_is_owner(g_main_context_default())) return pending->answer(answer);
        post_main([pending, answer = std::move(answer)] { pending->answer(answer); });
    };

    if (options_.test_hooks && cmd == kTestDropOperation) {
        std::vector<std::filesystem::path> paths;
        for (const auto& path : args.value("paths", nlohmann::json::array()))
            if (path.is_string()) paths.emplace_back(path.get<std::string>());
        files_dragging(paths.size());
        if (!paths.empty()) {
            files_dragging(0);
            files_dropped(paths);
        }
        return pending->answer(commands::Answer::ok());
    }
    if (options_.test_hooks && cmd == kTestChannelOperation) {
        // Sends `count` numbered messages (`interval_ms` apart) into the page's channel from a
        // runtime thread and answers how many sends were accepted.
        auto channel = handle_->channel(w.options.label, args.value("channel", nlohmann::json()));
        if (!channel) return pending->answer(commands::Answer::reject(channel.error()));
        int count = args.value("count", 0);
        auto interval = std::chrono::milliseconds(args.value("interval_ms", 0));
        // The sends run on a runtime executor so they take the cross-thread path; the sleeps block
        // that thread. Five messages 100 ms apart sleep four times, 400 ms in total.
        asio::post(runtime_->executor(), [channel = *channel, count, interval, answer_on_main] {
            int accepted = 0;
            for (int i = 0; i < count; ++i) {
                if (i > 0 && interval.count() > 0) std::this_thread::sleep_for(interval);
                accepted += channel->send(nlohmann::json{{"n", i}}) ? 1 : 0;
            }
            answer_on_main(commands::Answer::ok(accepted));
        });
        return;
    }
    if (is_builtin(cmd)) {
        // Built-in commands are checked against the window's grants first. Their callback calls
        // pending->answer directly, without the thread check that answer_on_main makes.
        if (!context_.grants.allows(w.options.label, cmd)) return pending->answer(commands::Answer::reject(refusal_text(w.options.label, cmd)));
        return run_builtin(w, cmd, args, [pending](commands::Answer answer) { pending->answer(answer); });
    }

    // Other commands go to the dispatcher with a context naming the window's label. A false return
    // means there is no such command, and it is answered here as a rejection.
    commands::Context ctx{handle_, services_, state_, runtime_.get(), w.options.label};
    if (!dispatcher_.dispatch(cmd, std::move(args), std::move(ctx), answer_on_main))
        pending->answer(commands::Answer::reject(commands::unknown_command_text(cmd)));
}

}  // namespace korimel::shell
