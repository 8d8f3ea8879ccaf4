import { lazy, Suspense, useState, type ComponentType, type ReactNode } from "react";

// A named export of a module that loads when first drawn: screens, dialogs and panes that are
// not on the first screen keep the first script small. `lazyNamed(() => import("./X"), "X")`.
export function lazyNamed<M extends Record<K, ComponentType>, K extends keyof M & string>(
  load: () => Promise<M>,
  name: K,
) {
  return lazy(async () => ({ default: (await load())[name] }));
}

// Draws a dialog's lazily loaded body from the first time it opens on, so it also closes as
// usual (focus return, the closing state) once loaded.
export function WhenFirstOpen({ open, children }: { open: boolean; children: ReactNode }) {
  const [opened, setOpened] = useState(open);
  if (open && !opened) setOpened(true);
  return opened || open ? <Suspense fallback={null}>{children}</Suspense> : null;
}
