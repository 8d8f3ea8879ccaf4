import { createJSONStorage, type StateStorage } from "zustand/middleware";

// The stores keep a few fields on disk but are set many times a second while a run streams (the
// running flags, the scroll anchor): an item is written only when its text changed.
const changedOnly: StateStorage = {
  getItem: (name) => localStorage.getItem(name),
  setItem: (name, value) => {
    if (localStorage.getItem(name) !== value) localStorage.setItem(name, value);
  },
  removeItem: (name) => localStorage.removeItem(name),
};

export const persistedStorage = <T>() => createJSONStorage<T>(() => changedOnly);
