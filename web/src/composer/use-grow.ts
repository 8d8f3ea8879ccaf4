import { useLayoutEffect, useRef, type RefObject } from "react";

const GROW_SHARE = 0.4;

// Grows the field with its text up to a share of the window, scrolling beyond.
// Text that only grew cannot need less room: then the field keeps its height unless its text no
// longer fits, and is not first let down to one line, which would lay the page out twice for
// every key typed (the timeline beside it, while a run streams, included).
export function useGrow(field: RefObject<HTMLTextAreaElement | null>, text: string) {
  const last = useRef<string | null>(null);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    const grew = last.current !== null && text.startsWith(last.current) && el.style.height !== "";
    last.current = text;
    const limit = Math.round(window.innerHeight * GROW_SHARE);
    if (grew && el.scrollHeight <= el.clientHeight && el.clientHeight <= limit) return;
    if (!grew) el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, limit)}px`;
    el.style.overflowY = el.scrollHeight > limit ? "auto" : "hidden";
  }, [field, text]);
}
