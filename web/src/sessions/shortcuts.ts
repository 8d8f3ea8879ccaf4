import { useEffect, useRef } from "react";
import { currentPlatform } from "../lib/host";
import { useUpdateStore } from "../lib/stores/update-store";

// Ctrl (⌘ on macOS) with `key` and no other modifier runs `action`, wherever the focus is, unless
// a required update holds the page.
export function useCommandShortcut(key: string, action: () => void) {
  const latest = useRef(action);
  useEffect(() => {
    latest.current = action;
  });
  useEffect(() => {
    const mac = currentPlatform() === "macos";
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== key || e.shiftKey || e.altKey || (mac ? !e.metaKey || e.ctrlKey : !e.ctrlKey || e.metaKey)) return;
      e.preventDefault();
      if (!useUpdateStore.getState().locked) latest.current();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, [key]);
}
