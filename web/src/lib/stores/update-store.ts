import { create } from "zustand";
import { devtools } from "zustand/middleware";
import type { UpdatePhase } from "../../bindings";

// Why an update is required when the page itself decided it: a request the service refused as
// too old, or the computer's tools no longer matching the service's catalog.
export type RequiredReason = "minimum_version" | "catalog";

export interface UpdateState {
  phase: UpdatePhase;
  forced: RequiredReason | null;
  afterRun: boolean;
  locked: boolean;
  lastCheckAt: number;
  setPhase(phase: UpdatePhase): void;
  force(reason: RequiredReason): void;
  // Gives up a forced requirement that no release can meet (the download found none).
  dismissForced(): void;
  setAfterRun(afterRun: boolean): void;
  setLocked(locked: boolean): void;
  markChecked(time?: number): void;
  restarted(phase: UpdatePhase): void;
}

// Nothing here outlives the page: the native side keeps the phase, and a restart is what ends
// a requirement.
export const useUpdateStore = create<UpdateState>()(
  devtools(
    (set) => ({
      phase: { phase: "idle" },
      forced: null,
      afterRun: false,
      locked: false,
      lastCheckAt: 0,
      setPhase: (phase) => set({ phase }),
      force: (reason) => set((s) => (s.forced === null ? { forced: reason } : s)),
      dismissForced: () => set({ forced: null }),
      setAfterRun: (afterRun) => set({ afterRun }),
      setLocked: (locked) => set({ locked }),
      markChecked: (time = Date.now()) => set({ lastCheckAt: time }),
      restarted: (phase) => set({ phase, forced: null, afterRun: false }),
    }),
    { name: "update-store" },
  ),
);
