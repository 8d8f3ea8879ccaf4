import { create } from "zustand";
import { devtools, persist } from "zustand/middleware";
import { persistedStorage } from "./storage";
import type { Account } from "../contracts/account";

export type MainView = "session" | "apps";

export interface WorkspaceState {
  account: Account | null;
  view: MainView;
  activeSessionId: string | null;
  previewPath: string | null;
  scrollAnchors: Record<string, unknown>;
  runningSessions: Record<string, true>;
  setSessionRunning(id: string, running: boolean): void;
  // Drops the flags of sessions the service no longer has: one that went away while it ran
  // (a service restarted mid-run) would otherwise count as running until sign-out.
  forgetRunningExcept(ids: ReadonlySet<string>): void;
  setScrollAnchor(id: string, anchor: unknown | null): void;
  setAccount(account: Account | null): void;
  setView(view: MainView): void;
  openSession(id: string): void;
  showPreview(path: string | null): void;
}

export const WORKSPACE_STORE_KEY = "korimel-last-session";

// Only the open session outlives the page, so the next start opens it again.
export const useWorkspaceStore = create<WorkspaceState>()(
  devtools(
    persist(
      (set) => ({
        account: null,
        view: "session",
        activeSessionId: null,
        previewPath: null,
        scrollAnchors: {},
        runningSessions: {},
        setSessionRunning: (id, running) =>
          set((s) => {
            if (Boolean(s.runningSessions[id]) === running) return s;
            const next = { ...s.runningSessions };
            if (running) next[id] = true;
            else delete next[id];
            return { runningSessions: next };
          }),
        forgetRunningExcept: (ids) =>
          set((s) => {
            const kept = Object.keys(s.runningSessions).filter((id) => ids.has(id));
            if (kept.length === Object.keys(s.runningSessions).length) return s;
            return { runningSessions: Object.fromEntries(kept.map((id) => [id, true as const])) };
          }),
        setScrollAnchor: (id, anchor) =>
          set((s) => {
            const next = { ...s.scrollAnchors };
            if (anchor === null) delete next[id];
            else next[id] = anchor;
            return { scrollAnchors: next };
          }),
        setAccount: (account) =>
          set(
            account
              ? { account }
              : {
                  account: null,
                  activeSessionId: null,
                  previewPath: null,
                  scrollAnchors: {},
                  runningSessions: {},
                  view: "session",
                },
          ),
        setView: (view) => set({ view }),
        openSession: (activeSessionId) => set({ activeSessionId, view: "session", previewPath: null }),
        showPreview: (previewPath) => set({ previewPath }),
      }),
      {
        name: WORKSPACE_STORE_KEY,
        storage: persistedStorage(),
        partialize: (s) => ({ activeSessionId: s.activeSessionId }),
      },
    ),
    { name: "workspace-store" },
  ),
);
