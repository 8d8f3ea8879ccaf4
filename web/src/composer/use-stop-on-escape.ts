import { useEffect, useState } from "react";

// Escape anywhere in the page asks before stopping a run: whether the question is open, and
// the setter that closes it.
export function useStopOnEscape(runActive: boolean) {
  const [asked, setAsked] = useState(false);
  useEffect(() => {
    if (!runActive) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || event.defaultPrevented || event.isComposing) return;
      event.preventDefault();
      setAsked(true);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [runActive]);
  return [asked, setAsked] as const;
}
