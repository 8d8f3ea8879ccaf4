import { create } from "zustand";
import { devtools } from "zustand/middleware";
import type { AppTestResult } from "../bindings";

export interface AppTestRecord {
  status: "running" | "passed" | "failed";
  // The last stage the helper reported, or null before the first.
  stage: string | null;
  startedAt: number;
  result: AppTestResult | null;
}

// Whether a change the executor must read waits to be applied: `now` until the apply watcher
// sees it, `after_run` while the current run goes on.
export type ApplyChange = "none" | "now" | "after_run";

export interface AppsState {
  // Per application id, the last test of this page.
  tests: Record<string, AppTestRecord>;
  apply: ApplyChange;
  // True while the Reconnect action runs.
  reconnecting: boolean;
  // True while switching the executor to another folder waits for a run to end.
  waitingForRun: boolean;
  // True while a connection for a folder starts the executor (a new session's, the setup's).
  connecting: boolean;
  // True while the first-run setup is shown.
  setupOpen: boolean;
  startTest(id: string, now?: number): void;
  setTestStage(id: string, stage: string): void;
  finishTest(id: string, result: AppTestResult): void;
  setApply(apply: ApplyChange): void;
  setReconnecting(reconnecting: boolean): void;
  setWaitingForRun(waiting: boolean): void;
  setConnecting(connecting: boolean): void;
  setSetupOpen(open: boolean): void;
}

export const useAppsStore = create<AppsState>()(
  devtools(
    (set) => ({
      tests: {},
      apply: "none",
      reconnecting: false,
      waitingForRun: false,
      connecting: false,
      setupOpen: false,
      startTest: (id, now = Date.now()) =>
        set((s) => ({ tests: { ...s.tests, [id]: { status: "running", stage: null, startedAt: now, result: null } } })),
      // A stage that arrives after the answer (the channel and the reply travel apart) is dropped.
      setTestStage: (id, stage) =>
        set((s) => {
          const record = s.tests[id];
          return record?.status === "running" ? { tests: { ...s.tests, [id]: { ...record, stage } } } : s;
        }),
      finishTest: (id, result) =>
        set((s) => {
          const record = s.tests[id];
          if (!record) return s;
          return { tests: { ...s.tests, [id]: { ...record, status: result.ok ? "passed" : "failed", result } } };
        }),
      setApply: (apply) => set({ apply }),
      setReconnecting: (reconnecting) => set({ reconnecting }),
      setWaitingForRun: (waitingForRun) => set({ waitingForRun }),
      setConnecting: (connecting) => set({ connecting }),
      setSetupOpen: (setupOpen) => set({ setupOpen }),
    }),
    { name: "apps-store" },
  ),
);

// A change the executor reads only when it starts: applied by the Apps screen's `useApplyChanges`.
export function markChangeToApply(): void {
  useAppsStore.getState().setApply("now");
}
