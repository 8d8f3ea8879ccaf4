import { useEffect } from "react";
import { Channel, invoke, listen, QUICK_PANE_SUBMIT } from "../lib/bridge";
import { commands } from "../lib/commands";
import { currentPlatform, currentWindow, systemLocale } from "../lib/host";
import { queryClient } from "../lib/query";
import { useComposerStore } from "../lib/stores/composer-store";
import { useUiStore } from "../lib/stores/ui-store";
import { useWorkspaceStore } from "../lib/stores/workspace-store";
import { i18next, startupLanguage } from "../lib/i18n";
import { preferencesQuery } from "../settings/preferences";

// Once after the first render: the language from the preferences (or the system's), and the
// removal of old recovery files. Failures leave the page in English and change nothing else.
export function useStartup() {
  useEffect(() => {
    void (async () => {
      const loaded = await queryClient.fetchQuery(preferencesQuery);
      const saved = loaded.read ? loaded.preferences.language : null;
      await i18next.changeLanguage(await startupLanguage(saved, systemLocale));
    })().catch(() => {});
    commands.cleanupOldRecoveryFiles().catch(() => {});
  }, []);

  // Square corners while full screen, except on macOS.
  useEffect(() => {
    if (currentPlatform() === "macos") return;
    const setSquare = useUiStore.getState().setSquareCorners;
    const check = () => {
      currentWindow.isFullscreen().then(setSquare, () => {});
    };
    check();
    window.addEventListener("resize", check);
    return () => window.removeEventListener("resize", check);
  }, []);
}

// A line from the quick-entry panel: the main window comes forward (its close control only hid
// it) and the line goes into the open session's draft, or, with no session open, into the draft
// of the session the new-session dialog makes. Registered once for the page's lifetime.
export function useQuickPaneEntries() {
  useEffect(
    () =>
      listen<{ text: string }>(QUICK_PANE_SUBMIT, ({ payload }) => {
        if (typeof payload?.text !== "string") return;
        const ui = useUiStore.getState();
        ui.setLastQuickPaneEntry(payload.text);
        currentWindow.focus().catch(() => {});
        // The composer that shows next takes it in front of what its draft holds.
        useComposerStore.getState().requestInsert(payload.text);
        const workspace = useWorkspaceStore.getState();
        if (!workspace.account) return;
        if (workspace.activeSessionId === null) ui.setNewSessionOpen(true);
        else if (workspace.view !== "session") workspace.setView("session");
      }),
    [],
  );
}

// The end-to-end tests' way to make a screen fail while rendering; only a program started with
// its test hooks grants "test:channel", so elsewhere the listener is never installed.
export function useTestCrash(crash: () => void) {
  useEffect(() => {
    let stop = () => {};
    let alive = true;
    const probe = new Channel();
    invoke("test:channel", { count: 0, channel: probe })
      .finally(() => probe.close())
      .then(() => {
        if (alive) stop = listen("korimel://test-crash", crash);
      })
      .catch(() => {});
    return () => {
      alive = false;
      stop();
    };
  }, [crash]);
}
