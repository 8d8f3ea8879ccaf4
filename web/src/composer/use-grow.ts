import { useEffect, useLayoutEffect, useRef, type RefObject } from "react";

const GROW_SHARE = 0.4;

// Grows the field with its text up to a share of the window, scrolling beyond.
// The field is measured in the next frame, before it is drawn, not in the task of the key that
// changed it: keys that come faster than frames are measured once, and a key's task does not
// wait for a layout of the page (the timeline beside it, while a run streams, included).
// Text that only grew cannot need less room: then the field keeps its height unless its text no
// longer fits, and is not first let down to one line, which would lay the page out twice.
// `sized` runs after each measure (the caret the composer placed is shown again in the final
// height).
export function useGrow(field: RefObject<HTMLTextAreaElement | null>, text: string, sized?: () => void) {
  const last = useRef<string | null>(null);
  const frame = useRef(0);
  const after = useRef(sized);
  useLayoutEffect(() => {
    after.current = sized;
  });
  useLayoutEffect(() => {
    if (frame.current !== 0) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const el = field.current;
      if (!el) return;
      // The field's text now: later keys of the same frame are measured with it.
      const now = el.value;
      const grew = last.current !== null && now.startsWith(last.current) && el.style.height !== "";
      last.current = now;
      const limit = Math.round(window.innerHeight * GROW_SHARE);
      if (!(grew && el.scrollHeight <= el.clientHeight && el.clientHeight <= limit)) {
        if (!grew) el.style.height = "auto";
        el.style.height = `${Math.min(el.scrollHeight, limit)}px`;
        el.style.overflowY = el.scrollHeight > limit ? "auto" : "hidden";
      }
      after.current?.();
    });
  }, [field, text]);
  useEffect(
    () => () => {
      cancelAnimationFrame(frame.current);
      frame.current = 0;
    },
    [],
  );
}
