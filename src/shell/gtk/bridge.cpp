// The page bridge's GTK side: it carries bytes between the views and the bridge core
// (src/shell/bridge/) and holds the replies; the protocol itself lives in the core.
#include <fmt/format.h>

#include "platform/main_thread.hpp"
#include "runtime/log.hpp"
#include "runtime/runtime.hpp"
#include "shell/bridge/channel.hpp"
#include "shell/bridge/reply.hpp"
#include "shell/grants.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/page_script.hpp"

namespace korimel::shell {

namespace {

void post_main(std::function<void()> fn) { platform::MainThread::program().post(std::move(fn)); }

void require_main_thread() { g_assert(g_main_context_is_owner(g_main_context_default())); }

void return_refusal(WebKitScriptMessageReply* reply, std::string_view text) {
    webkit_script_message_reply_return_error_message(reply, std::string(text).c_str());
}

void return_text(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
    GObjectRef<JSCValue> value(jsc_value_new_string(js, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

// An answer whose message's JS context WebKit has let go meanwhile: its value is made in the
// context WebKit uses now, which a trivial call into a page brings back (the reply serialises the
// value, so any context of the program's one VM will do). Making a context of our own would put
// a second VM beside WebKit's, and the destruction of either with the other alive crashes.
void return_text_later(WebKitWebView* view, ScriptReplyRef reply, std::string text) {
    if (!view) return return_refusal(reply.get(), bridge::kHandlingFailed);
    struct Later {
        ScriptReplyRef reply;
        std::string text;
    };
    webkit_web_view_call_async_javascript_function(
        view, "return 0;", -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            GError* error = nullptr;
            GObjectRef<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
            if (error) g_error_free(error);
            if (!value) return return_refusal(later->reply.get(), bridge::kHandlingFailed);
            return_text(later->reply.get(), jsc_value_get_context(value.get()), later->text);
        },
        new Later{std::move(reply), std::move(text)});
}

// Hands one batch of channel messages to the page on the main thread; the page answers false
// once it dropped the channel.
void deliver_channel(const std::weak_ptr<Shell>& shell, const std::string& window, bridge::ChannelBatch batch,
                     std::function<void(bool)> taken) {
    require_main_thread();
    auto s = shell.lock();
    PageWindow* w = s ? s->window(window) : nullptr;
    if (!w) return taken(false);
    // One JSON array text: each message already is JSON, and the page parses the batch once.
    std::size_t size = 2;
    for (const auto& text : batch.texts) size += text.size() + 1;
    std::string messages;
    messages.reserve(size);
    messages.push_back('[');
    for (const auto& text : batch.texts) {
        if (messages.size() > 1) messages.push_back(',');
        messages += text;
    }
    messages.push_back(']');
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "id", g_variant_new_int64(batch.id));
    g_variant_builder_add(&args, "{sv}", "seq", g_variant_new_int64(batch.first_seq));
    g_variant_builder_add(&args, "{sv}", "messages", g_variant_new_string(messages.c_str()));
    auto* pending = new std::function<void(bool)>(std::move(taken));
    webkit_web_view_call_async_javascript_function(
        w->view, kDeliverChannelBody.data(), static_cast<gssize>(kDeliverChannelBody.size()),
        g_variant_builder_end(&args), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> taken(static_cast<std::function<void(bool)>*>(data));
            GError* error = nullptr;
            GObjectRef<JSCValue> value(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
            (*taken)(value && jsc_value_to_boolean(value.get()));
            if (error) g_error_free(error);
        },
        pending);
}

// Runs `fn` on the main thread once `delay` has passed since this call (not since the main
// thread got to it).
void post_main_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    const auto due = std::chrono::steady_clock::now() + delay;
    post_main([due, fn = std::move(fn)]() mutable {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fn();
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(left.count()),
            +[](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            new std::function<void()>(std::move(fn)),
            +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    });
}

}  // namespace

std::uint64_t PendingReplies::hold(WebKitScriptMessageReply* reply, JSCContext* js) {
    require_main_thread();
    std::uint64_t id = next_id_++;
    pending_.emplace(id, std::make_unique<Pending>(ScriptReplyRef(webkit_script_message_reply_ref(reply)), js));
    return id;
}

void PendingReplies::answer(std::uint64_t id, const commands::Answer& answer, WebKitWebView* view) {
    require_main_thread();
    auto node = pending_.extract(id);
    if (node.empty()) return;
    auto& pending = *node.mapped();
    auto encoded = bridge::encode_reply(answer);
    if (encoded.kind == bridge::EncodedReply::Kind::refusal) return return_refusal(pending.reply.get(), encoded.text);
    // WebKit still holds the context while this strong reference lives, so it is never the last.
    if (auto js = pending.js.get()) return return_text(pending.reply.get(), js.get(), encoded.text);
    return_text_later(view, std::move(pending.reply), std::move(encoded.text));
}

void ShellHandle::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    std::string text = bridge::json_text(payload);
    post_main([shell = shell_, event = std::string(event), text = std::move(text)] {
        if (auto s = shell.lock()) s->emit_all(event, text);
    });
}

void ShellHandle::post_to_main(std::function<void()> fn) { post_main(std::move(fn)); }

std::expected<std::shared_ptr<Channel>, std::string> ShellHandle::channel(std::string_view window,
                                                                          const nlohmann::json& argument) {
    auto s = shell_.lock();
    if (!s) return std::unexpected("the window shell has ended");
    auto id = KO_TRY(bridge::channel_id(argument));
    // NOTE: the window map only changes on the main thread while windows are created;
    // commands run after that, so reading it here is safe. Page lives are shared and locked.
    PageWindow* w = s->window(window);
    if (!w) return std::unexpected(fmt::format("no window \"{}\"", window));
    auto schedule = [shell = shell_](std::chrono::milliseconds delay, std::function<void()> flush) {
        if (shell.expired()) return false;
        post_main_after(delay, std::move(flush));
        return true;
    };
    auto deliver = [shell = shell_, window = std::string(window)](bridge::ChannelBatch batch,
                                                                  std::function<void(bool)> taken) {
        deliver_channel(shell, window, std::move(batch), std::move(taken));
    };
    return std::make_shared<bridge::PageChannel>(w->bridge.life(), id, std::move(schedule), std::move(deliver));
}

void ShellHandle::request_exit(int code) {
    post_main([shell = shell_, code] {
        if (auto s = shell.lock()) s->request_exit(code);
    });
}

void ShellHandle::request_restart(const std::filesystem::path& executable) {
    post_main([shell = shell_, executable] {
        if (auto s = shell.lock()) s->request_restart(executable);
    });
}

std::optional<std::filesystem::path> ShellHandle::data_dir() const {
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

void Shell::page_load_started(PageWindow& w) {
    w.bridge.load_started();
    follow_log_reader(w);
}

void Shell::relay_log() {
    if (log_relay_) return;
    log_relay_ = std::make_shared<bridge::LogRelay>([shell = weak_from_this()] {
        post_main_after(bridge::kFrameInterval, [shell] {
            if (auto s = shell.lock()) s->deliver_log();
        });
    });
    log::add_sink(log_relay_);
}

void Shell::follow_log_reader(PageWindow& w) {
    if (!log_relay_ || w.options.label != "main") return;
    log_relay_->set_reading(w.bridge.ready() && w.bridge.listens(bridge::kLogEvent));
}

void Shell::deliver_log() {
    auto payload = log_relay_ ? log_relay_->take() : std::nullopt;
    if (!payload) return;
    PageWindow* w = window("main");
    if (!w || !w->bridge.ready()) return;
    deliver_event(*w, {std::string(bridge::kLogEvent), std::move(*payload)});
}

void Shell::emit_all(const std::string& event, const std::string& payload_json) {
    for (auto& [label, w] : windows_)
        if (auto now = w->bridge.offer({event, payload_json})) deliver_event(*w, *now);
}

void Shell::deliver_event(PageWindow& w, const bridge::PageEvent& event) {
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(event.name.c_str()));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(event.payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        w.view, kDeliverEventBody.data(), static_cast<gssize>(kDeliverEventBody.size()), g_variant_builder_end(&args),
        nullptr, nullptr, nullptr, nullptr, nullptr);
}

std::function<void(commands::Answer)> Shell::post_answer(std::uint64_t reply) {
    // Only the id and the answer cross threads; the reply itself never leaves the main thread.
    return [shell = weak_from_this(), reply](commands::Answer answer) {
        post_main([shell, reply, answer = std::move(answer)] {
            if (auto s = shell.lock()) s->answer_pending(reply, answer);
        });
    };
}

void Shell::answer_pending(std::uint64_t id, const commands::Answer& answer) {
    PageWindow* w = window("main");
    if (!w && !windows_.empty()) w = windows_.begin()->second.get();
    pending_replies_.answer(id, answer, w ? w->view : nullptr);
}

void Shell::on_script_message(PageWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(value)) return return_refusal(reply, bridge::kNotFromPage);
    const char* uri = webkit_web_view_get_uri(w.view);
    bool shows_own_page = uri && std::string_view(uri).starts_with(kPageOrigin);
    bridge::Received received;
    {
        // NOTE: read in place and parsed once: a pasted image makes this tens of megabytes. The
        // bytes come with their length, so nothing walks them to find their end.
        std::unique_ptr<GBytes, decltype(&g_bytes_unref)> raw(jsc_value_to_string_as_bytes(value), g_bytes_unref);
        gsize size = 0;
        const auto* data = raw ? static_cast<const char*>(g_bytes_get_data(raw.get(), &size)) : nullptr;
        received = w.bridge.receive(data ? std::string_view(data, size) : std::string_view(), shows_own_page);
    }
    if (!std::holds_alternative<bridge::CallMessage>(received)) follow_log_reader(w);
    if (auto* refusal = std::get_if<bridge::Refusal>(&received)) return return_refusal(reply, refusal->text);
    if (std::holds_alternative<bridge::Noted>(received))
        return return_text(reply, jsc_value_get_context(value), std::string(bridge::kReadyReply));
    if (auto* ready = std::get_if<bridge::Ready>(&received)) {
        for (const auto& event : ready->held) deliver_event(w, event);
        return return_text(reply, jsc_value_get_context(value), std::string(bridge::kReadyReply));
    }
    auto& call = std::get<bridge::CallMessage>(received);
    std::uint64_t pending = pending_replies_.hold(reply, jsc_value_get_context(value));
    try {
        if (const BuiltinOperation* operation = builtins_.find(call.cmd)) {
            if (!context_.grants.allows(w.options.label, call.cmd))
                return answer_pending(pending, commands::Answer::reject(refusal_text(w.options.label, call.cmd)));
            return run_builtin(w, *operation, call.args, pending);
        }
        if (is_builtin(call.cmd))
            return answer_pending(pending, commands::Answer::reject(refusal_text(w.options.label, call.cmd)));

        commands::Context ctx{handle_, services_, state_, runtime_.get(), w.options.label};
        if (!dispatcher_.dispatch(call.cmd, std::move(call.args), std::move(ctx), post_answer(pending)))
            answer_pending(pending, commands::unknown_command(call.cmd));
    } catch (const std::exception& e) {
        log::target("korimel_lib")->error("handling {} failed: {}", call.cmd, e.what());
        answer_pending(pending, commands::Answer::reject(std::string(bridge::kHandlingFailed)));
    }
}

}  // namespace korimel::shell
