// One window's side of the page bridge, without GTK: the token its page proves itself with,
// which page load is current, the ready handshake and the events held until then.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "shell/bridge/message.hpp"

namespace korimel::shell::bridge {

inline constexpr std::size_t kMaxQueuedEvents = 1000;
// The answer to the page's ready message.
inline constexpr std::string_view kReadyReply = R"({"ok":null})";

// The page's life as the native side knows it: which page load (random id) is current.
// Shared with channels, which live on other threads.
struct PageLife {
    std::mutex mutex;
    std::string page_id;  // "" while a page is loading
};

// An event for a page, its payload already in JSON text.
struct PageEvent {
    std::string name;
    std::string payload_json;
};

// What a received message asks of the window.
struct Refusal {
    std::string_view text;
};
struct Ready {
    std::deque<PageEvent> held;  // deliver these now, in order
};
// A hello, listen or unlisten message was taken in: answer it with kReadyReply.
struct Noted {};
using Received = std::variant<Refusal, Ready, CallMessage, Noted>;

class PageBridge {
public:
    explicit PageBridge(std::string token) : token_(std::move(token)) {}

    const std::string& token() const { return token_; }
    const std::shared_ptr<PageLife>& life() const { return life_; }
    bool ready() const { return ready_; }

    // A page load started (or the page's process ended): no page is current, held events go.
    void load_started();

    // A message from the view. `shows_own_page` is false when the view shows anything but one
    // of the program's pages; the token lives only in their top frame.
    Received receive(std::string_view text, bool shows_own_page);

    // The event when it is to be delivered now; otherwise it is held (up to kMaxQueuedEvents,
    // later ones are dropped) until the page is ready. A page gets only the events it listens
    // to: the others would cost the main thread a call the page ignores.
    std::optional<PageEvent> offer(PageEvent event);
    bool listens(std::string_view event) const { return listened_.contains(event); }

private:
    std::string token_;
    std::shared_ptr<PageLife> life_ = std::make_shared<PageLife>();
    bool ready_ = false;
    std::deque<PageEvent> held_;
    std::set<std::string, std::less<>> listened_;
};

}  // namespace korimel::shell::bridge
