import { useLayoutEffect, type RefObject } from "react";

const GROW_SHARE = 0.4;

// Grows the field with its text up to a share of the window, scrolling beyond.
export function useGrow(field: RefObject<HTMLTextAreaElement | null>, text: string) {
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    const limit = Math.round(window.innerHeight * GROW_SHARE);
    el.style.height = `${Math.min(el.scrollHeight, limit)}px`;
    el.style.overflowY = el.scrollHeight > limit ? "auto" : "hidden";
  }, [field, text]);
}
