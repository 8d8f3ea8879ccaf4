import { createContext, useCallback, useContext, useState, useSyncExternalStore } from "react";

// Which steps, groups and plans the artist opened, kept by the list rather than by the rows: the
// list draws only what is near the view, and a row drawn again must come back as it was left.
export interface OpenEntries {
  has(id: string): boolean;
  set(id: string, open: boolean): void;
  subscribe(listener: () => void): () => void;
}

export function createOpenEntries(): OpenEntries {
  const open = new Set<string>();
  const listeners = new Set<() => void>();
  return {
    has: (id) => open.has(id),
    set(id, value) {
      if (open.has(id) === value) return;
      if (value) open.add(id);
      else open.delete(id);
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export const OpenEntriesContext = createContext<OpenEntries | null>(null);

const noSubscription = () => () => {};

// Whether the entry is open, and the way to change it; a row drawn outside a list keeps its own.
export function useEntryOpen(id: string): [boolean, (open: boolean) => void] {
  const entries = useContext(OpenEntriesContext);
  const [own, setOwn] = useState(false);
  const kept = useSyncExternalStore(entries?.subscribe ?? noSubscription, () => entries?.has(id) ?? false);
  const set = useCallback((open: boolean) => (entries ? entries.set(id, open) : setOwn(open)), [entries, id]);
  return [entries ? kept : own, set];
}
