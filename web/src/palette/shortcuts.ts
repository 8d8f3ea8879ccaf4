import { useEffect, useRef } from "react";
import { useUiStore } from "../lib/stores/ui-store";
import { panelsShown } from "./lock";
import { commandContext } from "./registry";

// What a key press with Cmd or Ctrl does on the page, or null. The palette's K takes any other
// modifiers; the rest want neither Alt nor Shift.
export function pageShortcut(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "altKey" | "shiftKey">,
): (() => void) | null {
  if (!e.ctrlKey && !e.metaKey) return null;
  const ui = useUiStore.getState();
  if (e.key.toLowerCase() === "k") return ui.toggleCommandPalette;
  if (e.altKey || e.shiftKey) return null;
  const key = e.key.toLowerCase();
  if (key === ",") return commandContext.openPreferences;
  if (!panelsShown()) return null;
  switch (key) {
    case "n":
      return () => ui.setNewSessionOpen(true);
    case "1":
      return ui.toggleLeftSidebar;
    case "2":
      return ui.toggleRightSidebar;
    default:
      return null;
  }
}

// The page's keyboard shortcuts, wherever the focus is; none of them while `locked()` says the
// interface waits for a required update.
export function usePageShortcuts(locked: () => boolean) {
  const isLocked = useRef(locked);
  useEffect(() => {
    isLocked.current = locked;
  });
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const action = pageShortcut(e);
      if (!action || isLocked.current()) return;
      e.preventDefault();
      // A key held down presses again and again: the shortcut acts once, for the first press (a
      // sidebar or the palette would be shown and hidden again).
      if (!e.repeat) action();
    };
    document.addEventListener("keydown", onKeyDown);
    return () => document.removeEventListener("keydown", onKeyDown);
  }, []);
}
