/*
 * Builds the script put into each page: a function called at once, with the window label, platform
 * and token as JSON-quoted constants ahead of the bridge body. The body defines a frozen,
 * non-enumerable window.__KORIMEL_IPC__ with invoke, listen and the channel calls, plus hidden
 * __event and __channel functions for the native side to call. Every message posted to the korimel
 * handler is a JSON string stamped with the token as t and a page id, random at each load, as p.
 * The page sends hello first, then listen or unlisten as the first listener of an event arrives
 * and the last one leaves, then ready once the document is parsed. invoke resolves with the
 * reply's ok field and rejects with its err field.
 */
#include "shell/page_script.hpp"

#include <nlohmann/json.hpp>

#include "shell/config.hpp"

namespace korimel::shell {

namespace {

// NOTE: the handler is captured before any page script runs, so a page cannot swap it; the
// token lives only in this closure, out of reach of other frames. Messages carry the page's
// random id, so the native side tells a reloaded page from the one that opened a channel.
constexpr std::string_view kBridge = R"JS(
  if (window.top !== window || window.__KORIMEL_IPC__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korimel;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const page = Array.from(crypto.getRandomValues(new Uint8Array(16)), (b) => b.toString(16).padStart(2, "0")).join("");
  const listeners = new Map();
  const channels = new Map();
  let nextChannel = 1;

  const send = (message) =>
    new Promise((resolve) => resolve(JSON.stringify(Object.assign({ t: TOKEN, p: page }, message)))).then(post);
  // The page's first message: the native side takes messages of this page only from now on.
  send({ kind: "hello" }).catch(() => {});

  const invoke = (cmd, args) =>
    send({ cmd: String(cmd), args: args === undefined ? {} : args }).then((text) => {
      const reply = JSON.parse(text);
      if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
      return reply.ok;
    });

  // The native side sends a page only the events it listens to: it hears of the first listener
  // of an event and of the last one leaving.
  const listen = (event, handler) => {
    const key = String(event);
    if (!listeners.has(key)) {
      listeners.set(key, new Set());
      send({ kind: "listen", event: key }).catch(() => {});
    }
    const entry = (payload) => handler(payload);
    listeners.get(key).add(entry);
    return () => {
      const set = listeners.get(key);
      if (!set || !set.delete(entry) || set.size > 0) return;
      listeners.delete(key);
      send({ kind: "unlisten", event: key }).catch(() => {});
    };
  };

  const openChannel = (deliver) => {
    const id = nextChannel++;
    channels.set(id, { deliver, next: 0, pending: new Map() });
    return id;
  };

  const closeChannel = (id) => channels.delete(id);

  const deliverEvent = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return false;
    const value = JSON.parse(payload);
    for (const entry of Array.from(set)) {
      try { entry(value); } catch (e) { console.error(e); }
    }
    return true;
  };

  // One batch: a JSON array of consecutive messages numbered from seq.
  const deliverChannel = (id, seq, messages) => {
    const channel = channels.get(id);
    if (!channel) return false;
    const batch = JSON.parse(messages);
    if (seq === channel.next && channel.pending.size === 0) {
      // The next batch, as they nearly always come: straight through.
      channel.next += batch.length;
      for (const value of batch) {
        try { channel.deliver(value); } catch (e) { console.error(e); }
      }
      return true;
    }
    batch.forEach((message, i) => channel.pending.set(seq + i, message));
    while (channel.pending.has(channel.next)) {
      const value = channel.pending.get(channel.next);
      channel.pending.delete(channel.next);
      channel.next += 1;
      try { channel.deliver(value); } catch (e) { console.error(e); }
    }
    return true;
  };

  const bridge = { window: WINDOW, platform: PLATFORM, invoke, listen, openChannel, closeChannel };
  Object.defineProperty(bridge, "__event", { value: deliverEvent });
  Object.defineProperty(bridge, "__channel", { value: deliverChannel });
  Object.defineProperty(window, "__KORIMEL_IPC__", { value: Object.freeze(bridge), enumerable: false });

  // The program's log records, each as its log line, in the main page's console.
  if (WINDOW === "main") {
    const methods = { WARN: "warn", ERROR: "error" };
    listen("korimel://log", (records) => {
      for (const record of records) console[methods[record.level] || "info"](record.line);
    });
  }

  const ready = () => send({ kind: "ready" }).catch(() => {});
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready, { once: true });
  else ready();
)JS";

}  // namespace

std::string page_script(std::string_view window, std::string_view token) {
    std::string out = "(() => {\n  const WINDOW = ";
    // Dumping as JSON quotes and escapes the label, so a quote or backslash in it cannot end the
    // string literal early.
    out += nlohmann::json(std::string(window)).dump();
    out += ";\n  const PLATFORM = ";
    out += nlohmann::json(std::string(kOsPlatform)).dump();
    out += ";\n  const TOKEN = ";
    // The token is a constant inside the closure and never becomes a property that page code could
    // read.
    out += nlohmann::json(std::string(token)).dump();
    out += ";\n";
    // The body's early return statements are valid only because it is spliced inside this
    // function; they skip subframes and a page that already has the bridge.
    out += kBridge;
    // Channel batches may arrive out of order: with next at 0, a batch at seq 2 waits in pending,
    // and when the batch of two at seq 0 arrives, all three are delivered in order and next
    // becomes 3.
    out += "})();\n";
    return out;
}

}  // namespace korimel::shell
