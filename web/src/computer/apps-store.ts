import { create } from "zustand";
import { devtools } from "zustand/middleware";

export interface AppsState {
  // True while the Reconnect action runs.
  reconnecting: boolean;
  // True while switching the executor to another folder waits for a run to end.
  waitingForRun: boolean;
  setReconnecting(reconnecting: boolean): void;
  setWaitingForRun(waiting: boolean): void;
}

export const useAppsStore = create<AppsState>()(
  devtools(
    (set) => ({
      reconnecting: false,
      waitingForRun: false,
      setReconnecting: (reconnecting) => set({ reconnecting }),
      setWaitingForRun: (waitingForRun) => set({ waitingForRun }),
    }),
    { name: "apps-store" },
  ),
);
