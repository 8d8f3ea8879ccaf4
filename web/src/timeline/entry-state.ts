import { createContext, useCallback, useContext, useState, useSyncExternalStore } from "react";

// What the artist did to a row (opened it, answered its approval, showed its other matches),
// kept by the page rather than by the rows or the list: the list draws only what is near the view
// and is made afresh for each session opened, and a row drawn again, after a scroll or after its
// session was left and opened again, must come back as it was left. Each kind of state is one
// `EntryState`, its value kept by the entry's id (a step's id is its request id).
export interface EntryState<T> {
  readonly initial: T;
}

export function entryState<T>(initial: T): EntryState<T> {
  return { initial };
}

export interface EntryStates {
  get<T>(state: EntryState<T>, id: string): T;
  set<T>(state: EntryState<T>, id: string, value: T): void;
  subscribe(listener: () => void): () => void;
}

const ENTRY_STATE_LIMIT = 2000;

// Each kind keeps the values of at most `limit` entries, those set last: a page open for weeks
// goes through any number of sessions.
export function createEntryStates(limit = ENTRY_STATE_LIMIT): EntryStates {
  const values = new Map<EntryState<unknown>, Map<string, unknown>>();
  const listeners = new Set<() => void>();
  const get = <T>(state: EntryState<T>, id: string): T => {
    const kept = values.get(state);
    return kept?.has(id) ? (kept.get(id) as T) : state.initial;
  };
  return {
    get,
    set(state, id, value) {
      if (Object.is(get(state, id), value)) return;
      let kept = values.get(state);
      if (!kept) values.set(state, (kept = new Map()));
      kept.delete(id);
      if (!Object.is(value, state.initial)) {
        kept.set(id, value);
        if (kept.size > limit) kept.delete(kept.keys().next().value as string);
      }
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

// The page's row states, for every session's list.
export const pageEntryStates = createEntryStates();

export const EntryStatesContext = createContext<EntryStates | null>(null);

const noSubscription = () => () => {};

// The entry's value of `state`, and the way to change it; a row drawn outside a list keeps its own.
export function useEntryState<T>(state: EntryState<T>, id: string): [T, (value: T) => void] {
  const states = useContext(EntryStatesContext);
  const [own, setOwn] = useState(state.initial);
  const kept = useSyncExternalStore(states?.subscribe ?? noSubscription, () =>
    states ? states.get(state, id) : state.initial,
  );
  const set = useCallback(
    (value: T) => (states ? states.set(state, id, value) : setOwn(() => value)),
    [states, state, id],
  );
  return [states ? kept : own, set];
}

// Which steps, groups, plans and inspections the artist opened.
const OPEN = entryState(false);

export function useEntryOpen(id: string): [boolean, (open: boolean) => void] {
  return useEntryState(OPEN, id);
}
