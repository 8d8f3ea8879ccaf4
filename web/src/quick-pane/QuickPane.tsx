import { useEffect, useRef, useState, type FormEvent } from "react";
import { emit, invoke, listen, QUICK_PANE_SUBMIT } from "../lib/bridge";
import { applyTheme, storedTheme, THEME_EVENT } from "../settings/theme";

// The text the panel hands over, or null for a field of nothing but white space.
export function entryOf(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}

const FOCUS_SETTLE_MS = 150;

// Hiding the panel gives up the keyboard too; a failure leaves the panel as it is, unannounced.
const dismiss = () => invoke("dismiss_quick_pane").catch(() => {});

// The panel wears the theme the main page stored (the desktop's until one is chosen), read again
// whenever it is announced and whenever the panel comes forward, since it may have changed while
// the panel was hidden.
function useStoredTheme() {
  useEffect(() => {
    let stop = applyTheme(storedTheme("system"));
    const apply = () => {
      stop();
      stop = applyTheme(storedTheme("system"));
    };
    const unlisten = listen(THEME_EVENT, apply);
    window.addEventListener("focus", apply);
    return () => {
      unlisten();
      window.removeEventListener("focus", apply);
      stop();
    };
  }, []);
}

// One line for the main window: Enter hands it over, Escape or a click elsewhere puts the panel
// away. The page lives as long as the program, so a line typed and not sent is there next time.
export function QuickPane() {
  const [text, setText] = useState("");
  const input = useRef<HTMLInputElement>(null);
  useStoredTheme();

  useEffect(() => {
    const focused = () => input.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      void dismiss();
    };
    // A keyboard grab (the global shortcut's own key press among them) takes the focus away for a
    // moment and gives it back: only a focus the shown panel loses, and that stays away, puts it
    // away. (A focus lost while hiding must not hide the panel the next shortcut shows.)
    let away = 0;
    const blurred = () => {
      window.clearTimeout(away);
      if (document.hidden) return;
      away = window.setTimeout(() => {
        if (!document.hidden && !document.hasFocus()) void dismiss();
      }, FOCUS_SETTLE_MS);
    };
    // A focus lost before the panel was put away and shown again belongs to the earlier showing:
    // the web view holds back a hidden page's timers, so its check could come only after the next
    // shortcut had shown the panel, and put that one away.
    const shownOrHidden = () => window.clearTimeout(away);
    window.addEventListener("focus", focused);
    window.addEventListener("blur", blurred);
    window.addEventListener("keydown", onKey);
    document.addEventListener("visibilitychange", shownOrHidden);
    return () => {
      window.clearTimeout(away);
      window.removeEventListener("focus", focused);
      window.removeEventListener("blur", blurred);
      window.removeEventListener("keydown", onKey);
      document.removeEventListener("visibilitychange", shownOrHidden);
    };
  }, []);

  const submit = (e: FormEvent) => {
    e.preventDefault();
    const entry = entryOf(text);
    if (entry !== null) {
      emit(QUICK_PANE_SUBMIT, { text: entry }).catch(() => {});
      setText("");
    }
    void dismiss();
  };

  return (
    <form
      onSubmit={submit}
      className="flex h-full items-center rounded-[12px] border border-zinc-200 bg-white px-4 font-sans text-zinc-900 dark:border-zinc-700 dark:bg-zinc-900 dark:text-zinc-100"
      data-testid="quick-pane"
    >
      <input
        ref={input}
        value={text}
        onChange={(e) => setText(e.target.value)}
        placeholder="Enter text..."
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellCheck={false}
        dir="auto"
        aria-label="Enter text..."
        autoFocus
        className="w-full bg-transparent text-2xl outline-none placeholder:text-zinc-400 dark:placeholder:text-zinc-500"
        data-testid="quick-pane-input"
      />
    </form>
  );
}
