import { create } from "zustand";
import { devtools } from "zustand/middleware";

export interface AppsState {
  // True while the Reconnect action runs.
  reconnecting: boolean;
  // True while switching the executor to another folder waits for a run to end.
  waitingForRun: boolean;
  // A change the running executor has not picked up yet (it restarts for it, now or after the run).
  changeToApply: boolean;
  // The first-run setup is shown instead of the panels.
  setupOpen: boolean;
  setReconnecting(reconnecting: boolean): void;
  setWaitingForRun(waiting: boolean): void;
  markChangeToApply(): void;
  clearChangeToApply(): void;
  setSetupOpen(open: boolean): void;
}

export const useAppsStore = create<AppsState>()(
  devtools(
    (set) => ({
      reconnecting: false,
      waitingForRun: false,
      changeToApply: false,
      setupOpen: false,
      setReconnecting: (reconnecting) => set({ reconnecting }),
      setWaitingForRun: (waitingForRun) => set({ waitingForRun }),
      markChangeToApply: () => set({ changeToApply: true }),
      clearChangeToApply: () => set({ changeToApply: false }),
      setSetupOpen: (setupOpen) => set({ setupOpen }),
    }),
    { name: "apps-store" },
  ),
);
